#!/usr/bin/env bash
# The manual pages against the programs they describe: every option that --help names has
# its entry under OPTIONS and every entry there is an option that --help names, and the
# same for the fault kinds (FAULT KINDS) of a program with --list-faults (whose kinds its
# --help lists too, each of them and no other) or whose --help lists some, and the pump
# faults (PUMP FAULTS) of a program with --list-pump-faults; the page
# carries the version that --version prints; man renders the page without a warning (and
# mandoc -T lint finds nothing, where mandoc is installed).
# Usage: manual_pages.sh PROGRAM PAGE [PROGRAM PAGE]...
set -uo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The options that a text names, one a line, sorted: --word-word.
options_in() {
    grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u
}

# The tags of the .TP entries of a section (".SH OPTIONS" to the next ".SH"), as plain text.
page_tags() {  # page, section title
    awk -v title="$2" '/^\.SH / { line = $0; sub(/^\.SH "?/, "", line); sub(/"$/, "", line); inside = (line == title) }
        inside && tag { print; tag = 0 } inside && /^\.TP/ { tag = 1 }' "$1" | sed 's/\\-/-/g'
}
page_options() {
    page_tags "$1" OPTIONS | options_in
}

# The names in the "Fault kinds" list of a --help text ("  name  what it does").
help_fault_kinds() {
    awk '/^Fault kinds/ { inside = 1; next } inside && !/^  / { inside = 0 } inside && /^  [a-z]/ { print $1 }' | sort -u
}

check() {
    local program=$1 page=$2 name before=$failures
    name=$(basename "$page" .1)
    [ -x "$program" ] || { fail "$program: not an executable"; return; }
    [ -f "$page" ] || { fail "$page: no such page"; return; }

    local help documented
    help=$("$program" --help | options_in)
    documented=$(page_options "$page")
    local missing extra
    missing=$(comm -23 <(echo "$help") <(echo "$documented"))
    extra=$(comm -13 <(echo "$help") <(echo "$documented"))
    # shellcheck disable=SC2086  # split on purpose: the lists' lines become words of one message
    [ -z "$missing" ] || fail "$name(1) lacks an OPTIONS entry for what --help names:" $missing
    # shellcheck disable=SC2086  # split on purpose, as above
    [ -z "$extra" ] || fail "$name(1) describes options that --help does not name:" $extra

    # The fault kinds, for a program that has them: as --list-faults prints them (the first
    # word of each line), and the same in --help's list.
    local kinds help_kinds
    help_kinds=$("$program" --help | help_fault_kinds)
    kinds=$help_kinds
    if "$program" --help | grep -q -- '--list-faults'; then
        kinds=$("$program" --list-faults | awk '{ print $1 }' | sort -u)
        [ -n "$kinds" ] || fail "$name --list-faults printed no fault kind"
        # shellcheck disable=SC2086  # split on purpose, as above
        [ "$kinds" = "$help_kinds" ] || fail "$name --help's fault kinds:" $help_kinds "; --list-faults:" $kinds
    fi
    local page_kinds
    page_kinds=$(page_tags "$page" "FAULT KINDS" | sed 's/^\.B //' | sort -u)
    # shellcheck disable=SC2086  # split on purpose, as above
    [ "$kinds" = "$page_kinds" ] || fail "$name(1) FAULT KINDS:" $page_kinds "; the program's:" $kinds
    # The pump faults, for a program with --list-pump-faults: its section lists those kinds.
    if "$program" --help | grep -q -- '--list-pump-faults'; then
        kinds=$("$program" --list-pump-faults | awk '{ print $1 }' | sort -u)
        page_kinds=$(page_tags "$page" "PUMP FAULTS" | sed 's/^\.B //; s/\\-/-/g' | sort -u)
        # shellcheck disable=SC2086  # split on purpose, as above
        [ "$kinds" = "$page_kinds" ] || fail "$name(1) PUMP FAULTS:" $page_kinds "; the program's:" $kinds
    fi

    # .TH NAME 1 "date" "name N.NN" ...: the version that --version prints.
    local page_version
    page_version=$(sed -n 's/^\.TH .*"[^"]* \([0-9][0-9.]*\)".*/\1/p' "$page" | head -1)
    [ -n "$page_version" ] || fail "$name(1): no version in its .TH line"
    "$program" --version | grep -qE " $page_version, built [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$" ||
        fail "$name --version ($("$program" --version)) does not print the page's version $page_version and a build date"

    # As lintian renders it: warnings from man, groff and the man macros go to stderr.
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name(1) renders with warnings:"$'\n'"$warnings"
    if command -v mandoc >/dev/null; then
        warnings=$(mandoc -T lint -W warning "$page" 2>&1)
        [ -z "$warnings" ] || fail "mandoc -T lint on $name(1):"$'\n'"$warnings"
    fi
    [ "$failures" -eq "$before" ] &&
        echo "$name(1): $(echo "$documented" | wc -l) options, as --help lists them; version $page_version; renders cleanly"
}

# shellcheck disable=SC2015  # pairs of arguments, or the usage
[ $# -ge 2 ] && [ $(($# % 2)) -eq 0 ] || { echo "usage: manual_pages.sh PROGRAM PAGE [PROGRAM PAGE]..." >&2; exit 2; }
while [ $# -ge 2 ]; do
    check "$1" "$2"
    shift 2
done
[ "$failures" -eq 0 ]
