#!/usr/bin/env bash
# Installs the programs as the package does (prefix /usr, into a scratch folder) and checks each
# manual page there: compressed, rendered by man without a single warning, naming the installed
# default configuration and no folder of the build or the source.
# Usage: man_pages_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail

cmake=$1 build=$2 source=$3
if command -v man > /dev/null; then
    render() { man --warnings -l "$1"; }
elif command -v groff > /dev/null; then
    render() { zcat "$1" | groff -man -ww -z; }
else
    echo "skipped: neither man nor groff is installed (scripts/install-deps brings man-db)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! DESTDIR=$scratch/root "$cmake" --install "$build" --prefix /usr --component programs \
        > "$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "FAIL: cmake --install --component programs" >&2
    exit 1
fi

# The programs whose --help names the installed default configuration.
declare -A names_configuration=([korvan]=1 [korvan-run]=1 [korvan-serve]=1 [korvan-sim]=0)
for program in korvan korvan-run korvan-serve korvan-sim; do
    page=$scratch/root/usr/share/man/man1/$program.1.gz
    if ! gzip -t "$page" 2> /dev/null; then
        fail "no readable /usr/share/man/man1/$program.1.gz"
        continue
    fi
    # As wide as a terminal, so that a line man cannot break shows as a warning.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 render "$page" 2>&1 > /dev/null) ||
        fail "$program.1 does not render: $warnings"
    [[ -z $warnings ]] || fail "$program.1 renders with warnings: $warnings"
    text=$(zcat "$page")
    [[ $text == *".TH ${program^^} \"1\""* ]] || fail "$program.1 has no .TH ${program^^} \"1\""
    for folder in "$build" "$source"; do
        [[ $text != *"$folder"* ]] || fail "$program.1 names $folder"
    done
    if ((names_configuration[$program])); then
        [[ $text == *"/usr/share/korvan/Stand.xml"* ]] ||
            fail "$program.1 does not name /usr/share/korvan/Stand.xml"
    fi
    [[ $text == *".SH \"SEE ALSO\""* ]] || fail "$program.1 has no SEE ALSO"
    [[ ${text//$'\n'/ } == *"64 the command line was wrong"* ]] ||
        fail "$program.1 has no exit status 64"
done

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "manual pages OK"
