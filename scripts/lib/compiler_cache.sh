# shellcheck shell=bash
# shellcheck disable=SC2034  # cache is read by the scripts that source this file
# The compiler cache for the test trees. Sourced by the scripts, from the project's root.
# A translation unit compiled before with the same compiler, flags and text (another stage's
# tree, the next run of the tests, a fresh clone of the same commit in another folder) comes
# from ccache's store (~/.cache/ccache) instead of the compiler: paths are taken relative to
# the project's root, so that a clone elsewhere finds the same entries. The objects are the
# compiler's own; a file that uses __TIME__ is compiled every time. VENTRA_CCACHE=0 turns it
# off; without ccache installed nothing changes.
#   cache_options   sets cache to the CMake options that put ccache in front of the compilers
#                   (none when off) and exports ccache's settings to the builds that follow; run
#                   it in the calling shell, not in a subshell, or the settings are lost
cache_options() {
    cache=()
    [ "${VENTRA_CCACHE:-1}" = 0 ] && return 0
    command -v ccache >/dev/null || return 0
    # The build's date and time reach the sources through -D...=__DATE__/__TIME__, which ccache's
    # direct mode does not see: it would give back an object of another day. Its preprocessor
    # mode hashes the text with the date and time written in.
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true CCACHE_NODIRECT=true
    cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
