# Installs the Debian packages named, where any is missing. Sourced by the scripts.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# What building and running the native programs needs.
native_packages=(build-essential cmake ninja-build pkg-config libncurses-dev)
# What the tests need besides: GoogleTest, clang with libFuzzer, tmux for the terminal tests.
test_packages=(libgtest-dev libgmock-dev googletest clang libclang-rt-14-dev tmux)
# The Windows build and its tests under Wine on a virtual display.
windows_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb xdotool x11-utils imagemagick python3)
# scripts/bench: instruction counts (callgrind) and system-call counts (strace).
bench_packages=(valgrind strace)
