#!/usr/bin/env bash
# Installs the build with DESTDIR into a scratch folder and uses it as a programmer would: the
# installed headers each compile alone, warnings as errors, and two consumers of the installed
# simulated bench, one built with find_package, one with pkg-config and a plain compiler line,
# run from there. Nothing may land outside the prefix.
# Usage: install_consumers_test.sh CMAKE CXX BUILD_DIR LIBDIR CONSUMER_SOURCE_DIR VERSION
set -euo pipefail

cmake=$1 cxx=$2 build=$3 libdir=$4 consumer=$5 version=$6
# Canonical: the checks compare the paths the programs report, which have their links resolved.
scratch=$(realpath "$(mktemp -d)")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A prefix that is nowhere on this machine: whatever is not below it under DESTDIR went astray.
prefix=/opt/korvan-install-test
stage=$scratch/stage
root=$stage$prefix
if ! DESTDIR=$stage "$cmake" --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
astray=$(cd "$stage" && find . \( -type f -o -type l \) ! -path ".$prefix/*")
[[ -z $astray ]] || fail "installed outside the prefix: $astray"
[[ -f $root/lib/udev/rules.d/60-korvan-board.rules ]] || fail "no udev rule under $prefix/lib/udev/rules.d"
# What only the Debian packages carry stays out of a plain install.
[[ ! -e $root/lib/systemd ]] || fail "a plain install has the systemd unit"

# The installed headers are complete and clean under a user's strictest warnings: all of them
# at once from the installed folder alone. (Each compiles alone too: the build's header check.)
(cd "$root/include" && find . -name '*.hpp' | sed 's|^\./\(.*\)|#include <\1>|' | sort) > "$scratch/headers.cpp"
[[ -s $scratch/headers.cpp ]] || fail "no headers under $prefix/include"
"$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$root/include" \
    "$scratch/headers.cpp" 2> "$scratch/headers.log" ||
    fail "the installed headers: $(cat "$scratch/headers.log")"

# find_package, with a version of the same major, then with the next one, which it must refuse.
source "$(dirname "$0")/consumers.sh"
cmake_consumer "$cmake" "$cxx" "$consumer" "$root" "${version%%.*}.0"
next_major=$((${version%%.*} + 1)).0
if "$cmake" -S "$consumer" -B "$scratch/cmake-next" -DCMAKE_PREFIX_PATH="$root" \
        -DCMAKE_CXX_COMPILER="$cxx" -DKORVAN_WANTED="$next_major" > "$scratch/next.log" 2>&1; then
    fail "find_package(korvan_stand $next_major) accepts version $version"
fi
pkg_config_consumer "$cxx" "$consumer" "$stage" "$root" "$libdir" "$version"

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "install OK"
