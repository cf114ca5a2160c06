# Installs the Debian packages named, where any is missing. Sourced by the scripts.
# shellcheck shell=bash
# shellcheck disable=SC2034  # the package lists below are read by the scripts that source this file
ensure_packages() {
    # A machine that is already set up (or has no network) may say so.
    [ "${VENTRA_SKIP_INSTALL:-0}" = 1 ] && return 0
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
# What the native tests need besides: GoogleTest (packaged), tmux for the terminal tests;
# man-db, groff and mandoc to render and lint the manual pages; strace counts the terminal
# program's system calls while its line is down, python3 drives a terminal that hangs up under it;
# ncurses-bin's tic and infocmp make a terminal description without a cursor save; Chromium's
# headless shell opens the field report (its DOM, a screenshot, a PDF print) for python3 to check;
# ccache keeps the compiled objects between runs (scripts/lib/compiler_cache.sh).
test_packages=(libgtest-dev libgmock-dev tmux man-db groff-base mandoc strace python3 ncurses-bin
    chromium-headless-shell ccache)
# The fuzz targets: clang with libFuzzer.
fuzz_packages=(clang libclang-rt-14-dev)
# The Windows programs: the MinGW-w64 cross compiler and Python for the icon and picture.
windows_build_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build python3 ccache)
# Their tests: GoogleTest's sources (built with MinGW), Wine on a virtual display, and the
# native tools that build ventra-sim, which the Wine tests talk to.
windows_packages=("${windows_build_packages[@]}" googletest wine wine64 xvfb xdotool x11-utils imagemagick
    "${native_packages[@]}")
# Making and checking the packages: dpkg-shlibdeps and dpkg-buildflags, lintian, python3 to
# read the zip.
package_packages=(dpkg-dev lintian python3)
# scripts/bench: instruction counts (callgrind) and system-call counts (strace).
bench_packages=(valgrind strace)
# scripts/test lint: the shell scripts' checker, the C++ formatter and analyser (clang-tidy reads
# the compile commands of a native clang tree and of a MinGW tree, so both tool sets too).
lint_packages=(shellcheck clang-format clang-tidy "${native_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}"
    "${windows_build_packages[@]}")
