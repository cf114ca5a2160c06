#!/usr/bin/env bash
# Checks the releases that scripts/package made in build/packages:
#   the .deb  its control fields; a Depends naming the package of every shared library that
#             the programs load; its files; lintian with no error; installed (on this machine
#             with apt-get when running as root and it is not installed already, otherwise
#             unpacked into a throw-away root), the programs run from PATH (--version,
#             --help, a reply), the manual pages render without a warning and match --help;
#             removed, nothing of it is left
#             built again from a clean tree elsewhere (scripts/package): the same bytes;
#             the build date the programs show is the last commit's, as __DATE__ writes it
#   the zip   its contents; the .exe files are the very ones that the Wine tests passed with
#             (build/windows/wine-tested.sha256, written by scripts/test windows); the
#             read-me and the settings file are plain ASCII with CRLF line ends; the file
#             turns the kit on and holds nothing else; the read-me tells how to run the
#             program alone and what every key of the file means
# Usage: tests/package/check_packages.sh   (from anywhere; exits non-zero on any failure)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 1

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
say() { echo "  $*"; }

work=$(mktemp -d /tmp/ventra-package-check.XXXXXX)
installed_here=0
cleanup() {
    if [ $installed_here -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 ventra-tester >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^#define VENTRA_VERSION "\([0-9.]*\)"$/\1/p' shell/version.h)
arch=$(dpkg --print-architecture)
deb=build/packages/ventra-tester_${version}_$arch.deb
zip=build/packages/ventra-tester-$version-windows-x64.zip

# ---- The .deb -------------------------------------------------------------------------------
echo "--- $deb"
[ -f "$deb" ] || { echo "FAIL: no $deb (run scripts/package)" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ventra-tester ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), shell/version.h says $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), this machine is $arch"
[ "$(field Section)" = comm ] || fail "Section: $(field Section)"
field Maintainer | grep -qE '^[^<]+ <[^@ ]+@[^> ]+>$' || fail "Maintainer is not 'Name <address>': $(field Maintainer)"
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description has no long description"
depends=$(field Depends)
say "Depends: $depends"

dpkg-deb -x "$deb" "$work/unpacked"
# Every shared library that the programs load must come from a package that Depends names.
for program in ventra-tester ventra-sim; do
    binary=$work/unpacked/usr/bin/$program
    [ -x "$binary" ] || { fail "no executable usr/bin/$program in the package"; continue; }
    ldd "$binary" | grep -q 'not found' && fail "$program: a library is not found: $(ldd "$binary" | grep 'not found')"
    while read -r library; do
        owner=$(dpkg -S "$(readlink -f "$library")" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$owner" ] || owner=$(dpkg -S "$library" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$owner" ] || { fail "$program loads $library, which no package owns"; continue; }
        echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$owner" ||
            fail "$program loads $library from $owner, which Depends does not name"
    done < <(ldd "$binary" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }')
done

# The files: the programs, the pages, the documents, and nothing outside /usr.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
for path in /usr/bin/ventra-tester /usr/bin/ventra-sim \
    /usr/share/man/man1/ventra-tester.1.gz /usr/share/man/man1/ventra-sim.1.gz \
    /usr/share/doc/ventra-tester/README.md /usr/share/doc/ventra-tester/docs/guide.md \
    /usr/share/doc/ventra-tester/docs/protocol.md \
    /usr/share/doc/ventra-tester/copyright /usr/share/doc/ventra-tester/changelog.gz; do
    echo "$contents" | grep -qx "$path" || fail "the package lacks $path"
done
outside=$(echo "$contents" | grep -v -e '^/$' -e '^/usr/' -e '^/usr$')
[ -z "$outside" ] || fail "files outside /usr: $outside"
say "$(echo "$contents" | grep -vc '/$') files"
# No maintainer scripts: dpkg's own removal of the listed files is the whole removal.
scripts=$(dpkg-deb -I "$deb" | grep -oE '\b(pre|post)(inst|rm)\b' | sort -u | tr '\n' ' ')
[ -z "$scripts" ] || fail "maintainer scripts in the package: $scripts"
changelog_version=$(zcat "$work/unpacked/usr/share/doc/ventra-tester/changelog.gz" | sed -n '1s/^ventra-tester (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] || fail "the changelog's latest entry is $changelog_version, not $version"

# lintian: errors fail; the warnings and notes are printed for the record.
lintian_output=$(lintian --fail-on error --display-info "$deb" 2>&1)
lintian_status=$?
echo "$lintian_output" | grep -v 'running with root privileges' | sed 's/^/  lintian: /'
[ $lintian_status -eq 0 ] || fail "lintian reports errors"

# Install: on this machine where that is allowed and safe, else into a throw-away root.
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' ventra-tester 2>/dev/null | grep -q 'install ok installed'; then
    if DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 "./$deb" >"$work/apt.log" 2>&1; then
        installed_here=1
        prefix=/
        say "installed on this machine with apt-get"
    else
        cat "$work/apt.log" >&2
        fail "apt-get install ./$deb failed"
    fi
fi
if [ $installed_here -eq 0 ]; then
    prefix=$work/unpacked
    say "unpacked into a throw-away root ($prefix): not installed on this machine"
fi

if [ -n "${prefix:-}" ]; then
    export PATH=${prefix%/}/usr/bin:$PATH
    hash -r
    [ "$(command -v ventra-tester)" = "${prefix%/}/usr/bin/ventra-tester" ] || fail "ventra-tester from PATH is $(command -v ventra-tester)"
    tester_version=$(ventra-tester --version) || fail "ventra-tester --version failed"
    sim_version=$(ventra-sim --version) || fail "ventra-sim --version failed"
    say "$tester_version"
    say "$sim_version"
    date_pattern='[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}'
    echo "$tester_version" | grep -qE "^ventra-tester \(Orvel Ventra tester\) $version, built $date_pattern$" ||
        fail "ventra-tester --version: $tester_version"
    echo "$sim_version" | grep -qE "^ventra-sim $version, built $date_pattern$" || fail "ventra-sim --version: $sim_version"
    # One clean build made both: the same build date, the last commit's (scripts/package
    # sets SOURCE_DATE_EPOCH so), in UTC and in the form of __DATE__ ("Jun  9 2017").
    [ "${tester_version##*, built }" = "${sim_version##*, built }" ] || fail "the two programs give different build dates"
    commit_time=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || commit_time=""
    if [ -n "${SOURCE_DATE_EPOCH:-$commit_time}" ]; then
        commit_date=$(LC_ALL=C date -u -d "@${SOURCE_DATE_EPOCH:-$commit_time}" '+%b %e %Y')
        [ "${tester_version##*, built }" = "$commit_date" ] ||
            fail "ventra-tester gives the build date ${tester_version##*, built }, not the last commit's $commit_date"
    fi
    # The whole text taken first: grep -q stopping at the first line would otherwise break
    # the pipe while the program still writes, and fail the check under pipefail.
    # shellcheck disable=SC2015  # the text and its usage line, or the failure
    help=$(ventra-tester --help) && grep -q '^Usage: ventra-tester' <<<"$help" || fail "ventra-tester --help"
    # shellcheck disable=SC2015  # as above
    help=$(ventra-sim --help) && grep -q '^Usage: ventra-sim' <<<"$help" || fail "ventra-sim --help"
    reply=$(ventra-sim --frozen --reply-for "3A 30 33 5A 04 05") || fail "ventra-sim --reply-for failed"
    echo "$reply" | grep -qE '^3A 30 33 5A( [0-9A-F]{2})+$' || fail "ventra-sim --reply-for gave: $reply"

    # The installed pages, as man finds them and against the installed programs' --help.
    pages=${prefix%/}/usr/share/man/man1
    for page in ventra-tester ventra-sim; do
        zcat "$pages/$page.1.gz" >"$work/$page.1" || fail "$page.1.gz is not gzip"
    done
    bash tests/docs/manual_pages.sh "$(command -v ventra-tester)" "$work/ventra-tester.1" \
        "$(command -v ventra-sim)" "$work/ventra-sim.1" | sed 's/^/  /' || fail "the installed manual pages"
    if [ $installed_here -eq 1 ]; then
        warnings=$(MANWIDTH=80 man --warnings ventra-tester 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man ventra-tester: $warnings"
        man -w ventra-sim | grep -q '^/usr/share/man/man1/ventra-sim.1.gz$' || fail "man -w ventra-sim: $(man -w ventra-sim 2>&1)"
    fi
fi

if [ $installed_here -eq 1 ]; then
    if DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 ventra-tester >>"$work/apt.log" 2>&1; then
        installed_here=0
        # Purged: dpkg has forgotten the package, or knows it as not installed; config-files would be a leftover.
        status=$(dpkg-query -W -f='${db:Status-Status}' ventra-tester 2>/dev/null)
        case $status in
        "" | not-installed) ;;
        *) fail "ventra-tester is still known to dpkg ($status)" ;;
        esac
        left=""
        # shellcheck disable=SC2001  # the sed below takes a slash off the end of every line of the list
        while read -r path; do
            case $path in
            / | /usr | /usr/bin | /usr/share | /usr/share/man | /usr/share/man/man1 | /usr/share/doc) continue ;;
            esac
            [ -e "$path" ] || [ -L "$path" ] && left="$left ${path}"
        done < <(echo "$contents" | sed 's|/$||')
        if [ -z "$left" ]; then
            say "removed: nothing of it is left"
        else
            fail "left behind after removal:$left"
        fi
    else
        cat "$work/apt.log" >&2
        fail "apt-get purge ventra-tester failed"
    fi
fi

# ---- The .deb again -----------------------------------------------------------------------
# From a clean tree in another folder, with the same sources: the same bytes. (The build date
# is the last commit's; file times in the package are that date too; the build folder is
# mapped out of the programs.)
echo "--- the .deb built again from a clean tree in $work/release"
if RELEASE_DIR=$work/release PACKAGES_DIR=$work/again scripts/package deb >"$work/again.log" 2>&1; then
    if cmp -s "$deb" "$work/again/$(basename "$deb")"; then
        say "identical, byte for byte: $(sha256sum "$deb" | cut -c1-16)"
    else
        fail "the .deb built again differs from $deb: $(cmp "$deb" "$work/again/$(basename "$deb")" 2>&1)"
        # Which files differ, for the record.
        mkdir -p "$work/first" "$work/second"
        dpkg-deb -R "$deb" "$work/first" && dpkg-deb -R "$work/again/$(basename "$deb")" "$work/second" &&
            diff -rq "$work/first" "$work/second" | sed 's/^/  /'
    fi
else
    cat "$work/again.log" >&2
    fail "scripts/package deb could not build the .deb again"
fi

# ---- cmake --install elsewhere: the prefix and DESTDIR are honoured ---------------------------
echo "--- cmake --install build/release --prefix /opt/ventra, DESTDIR=$work/destdir"
if DESTDIR=$work/destdir cmake --install build/release --prefix /opt/ventra >"$work/install.log" 2>&1; then
    for path in bin/ventra-tester bin/ventra-sim share/man/man1/ventra-tester.1.gz share/man/man1/ventra-sim.1.gz \
        share/doc/ventra-tester/README.md share/doc/ventra-tester/docs/guide.md \
        share/doc/ventra-tester/docs/protocol.md; do
        [ -f "$work/destdir/opt/ventra/$path" ] || fail "cmake --install made no $path under the prefix"
    done
    stray=$(cd "$work/destdir" && find . -type f ! -path './opt/ventra/*')
    [ -z "$stray" ] || fail "cmake --install wrote outside the prefix: $stray"
    say "$(cd "$work/destdir" && find . -type f | wc -l) files, all under DESTDIR/opt/ventra"
else
    cat "$work/install.log" >&2
    fail "cmake --install failed"
fi

# ---- The zip --------------------------------------------------------------------------------
echo "--- $zip"
if [ ! -f "$zip" ]; then
    fail "no $zip (run scripts/package)"
else
    name=ventra-tester-$version-windows-x64
    listing=$(python3 -m zipfile -l "$zip") || fail "$zip is not a zip"
    # shellcheck disable=SC2001  # every line of the listing indented
    echo "$listing" | sed 's/^/  /'
    entries=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist() if not i.is_dir())))' "$zip")
    expected=$(printf '%s\n' "$name/README.txt" "$name/ventra-command.exe" "$name/ventra-tester.exe" "$name/ventra-tester.ini")
    [ "$entries" = "$expected" ] || fail "the zip holds"$'\n'"$entries"$'\n'"not"$'\n'"$expected"
    python3 -m zipfile -e "$zip" "$work/zip"
    record=build/windows/wine-tested.sha256
    if [ ! -f "$record" ]; then
        fail "no $record: the Wine tests have not passed with build/windows (run scripts/test windows package)"
    else
        (cd "$work/zip/$name" && sha256sum --quiet -c "$root/$record") ||
            fail "the zip's .exe files are not the ones that the Wine tests passed with (run scripts/test windows package)"
        for exe in ventra-tester.exe ventra-command.exe; do
            cmp -s "$work/zip/$name/$exe" "build/windows/$exe" || fail "$exe in the zip differs from build/windows/$exe"
        done
        say "the .exe files are the ones the Wine tests passed with: $(cut -c1-12 "$record" | tr '\n' ' ')"
    fi
    # Plain ASCII text with Windows line ends, for Notepad.
    notepad_text() {  # file
        local file=$1 lines crlf
        LC_ALL=C grep -q '[^[:print:][:space:]]' "$file" && fail "${file##*/} is not plain ASCII"
        lines=$(wc -l <"$file")
        crlf=$(grep -c $'\r$' "$file")
        # shellcheck disable=SC2015  # lines, each ending in CRLF, or the failure
        [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "${file##*/}: $crlf of $lines lines end in CRLF"
        # A CR with more of its line after it (one that ends an unended last line shows in the
        # count above).
        LC_ALL=C grep -q $'\r.' "$file" && fail "${file##*/} has a lone CR"
        say "${file##*/}: $lines lines, CRLF"
    }
    readme=$work/zip/$name/README.txt
    if [ -f "$readme" ]; then
        notepad_text "$readme"
        grep -q "Version $version" "$readme" || fail "README.txt does not name version $version"
        # shellcheck disable=SC2015  # both named, or the failure
        grep -q 'COM PORT' "$readme" && grep -q 'START SERIAL PORT' "$readme" || fail "README.txt does not tell how to pick the COM port"
        # How to get the program alone, and every key of the settings file (the reader's table).
        grep -q 'delete ventra-tester.ini' "$readme" || fail "README.txt does not tell how to run the program alone"
        keys=$("$work/unpacked/usr/bin/ventra-tester" --list settings |
            awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "key") f = i; next } { print $f }')
        [ -n "$keys" ] || fail "ventra-tester --list settings named no key"
        for key in $keys; do
            grep -qE "^  $key=" "$readme" || fail "README.txt does not say what the key $key means"
        done
    fi
    # The settings file: the kit on, short comments, nothing else.
    ini=$work/zip/$name/ventra-tester.ini
    if [ -f "$ini" ]; then
        notepad_text "$ini"
        settings=$(tr -d '\r' <"$ini" | grep -v '^;')
        [ "$settings" = "kit=on" ] || fail "ventra-tester.ini holds '$settings', not the kit on alone"
    fi
fi

echo
if [ $failures -ne 0 ]; then
    echo "package checks: $failures failed"
    exit 1
fi
echo "package checks: all passed"
