# shellcheck shell=bash
# The static analysis: clang-tidy with the checks of .clang-tidy. Sourced by the scripts, from
# the project's root; each function configures its tree (no build needed: CMake's
# compile_commands.json is all clang-tidy reads), prints every finding, and fails on any.
#   lint_native [DIR]    every translation unit of the native build, the programs, the
#                        simulator, the tests and the fuzz targets (default build/lint)
#   lint_windows [DIR]   the sources that only the MinGW build compiles or compiles differently:
#                        frontends/win32, platform/win32, the Wine tests, and field/, trace/ and
#                        the field kit's tests with their Windows branches (default
#                        build/lint-windows); the tests only once scripts/build-windows --tests
#                        has built GoogleTest for MinGW
# The tests (tests/) are analysed with every check but the path-sensitive analyser
# (clang-analyzer-*): it takes two thirds of clang-tidy's time on a test file, and what it
# looks for there (a null or garbage read, a leak on some path) is what AddressSanitizer and
# UndefinedBehaviorSanitizer catch when the asan stage runs those same tests, each path they
# have. The programs' own sources keep the analyser: their paths are not all run by a test.
# JOBS (default 2) clang-tidy processes run side by side. A unit passed clean before with the
# same text in it and in every header it reads, the same flags and the same .clang-tidy is
# not analysed again (scripts/lib/tidy_cache.py; VENTRA_TIDY_CACHE=0 analyses every unit).
# Needs clang-tidy, clang, python3, and for lint_windows the MinGW-w64 cross compiler.

# clang-tidy over the units of a compilation database that match the last argument.
lint_run() {  # dir, clang-tidy arguments..., file regex
    local dir=$1
    shift
    python3 scripts/lib/tidy_cache.py -p "$dir" --jobs "${JOBS:-2}" "$@"
}

lint_native() {
    local dir=${1:-build/lint}
    mkdir -p "$(dirname "$dir")"
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVENTRA_FUZZ=ON \
        >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    local status=0
    lint_run "$dir" "$PWD/(?!tests/)" || status=1
    lint_run "$dir" -checks=-clang-analyzer-\* "$PWD/tests/" || status=1
    return $status
}

lint_windows() {
    local dir=${1:-build/lint-windows}
    mkdir -p "$(dirname "$dir")"
    local tests=(-DVENTRA_TESTS=OFF)
    local gtest=$PWD/build/windows-googletest/install/lib/cmake/GTest
    if [ -f "$gtest/GTestConfig.cmake" ]; then
        tests=(-DVENTRA_TESTS=ON -DGTest_DIR="$gtest")
    else
        echo "lint_windows: the Wine tests are left out: GoogleTest for MinGW is not built (scripts/build-windows --tests)"
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${tests[@]}" >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; return 1; }
    # clang 14 takes MinGW's C headers from its sysroot but not libstdc++'s, which Debian keeps
    # beside the cross compiler's own files (/usr/lib/gcc/x86_64-w64-mingw32/VERSION-posix).
    local cxx
    cxx=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")/include/c++
    local mingw=(-extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-isystem"$cxx"
        -extra-arg=-isystem"$cxx/x86_64-w64-mingw32" -extra-arg=-isystem"$cxx/backward")
    local status=0
    lint_run "$dir" "${mingw[@]}" "$PWD/(frontends/win32|platform/win32|field|trace)/" || status=1
    lint_run "$dir" "${mingw[@]}" -checks=-clang-analyzer-\* "$PWD/(tests/wine|tests/field)/" || status=1
    return $status
}
