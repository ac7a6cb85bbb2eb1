#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root and checks what a
# user gets: the files, the computed dependencies, and the installed programs running from the
# unpacked root on their own (no LD_LIBRARY_PATH, no source tree needed).
# Usage: debian_package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail

cpack=$1 build=$2 source=$3 version=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The package and CPack's staging go to the scratch folder, never into the build tree.
if ! (cd "$scratch" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out") \
        > "$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack -G DEB" >&2
    exit 1
fi
debs=("$scratch"/out/korvan_"$version"_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { ls -l "$scratch/out" >&2; echo "FAIL: no single korvan_${version}_*.deb" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Control fields. Depends comes from dpkg-shlibdeps, so it names the packages of what the
# binaries and the library load: Qt for korvan, Lua for korvan-run, libusb for the library.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == korvan ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
for name in Maintainer Section Description; do
    [[ -n $(field "$name") ]] || fail "no $name field"
done
depends=$(field Depends)
echo "Depends: $depends"
for needed in libc6 libqt5widgets5 liblua5.3-0 libusb-1.0-0; do
    [[ ", $depends" == *", $needed"* ]] || fail "Depends lacks $needed"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"

expect_file() { [[ -f $root/$1 ]] || fail "missing /$1"; }
same_as_source() { expect_file "$1"; [[ -f $root/$1 ]] && { cmp -s "$root/$1" "$source/$2" || fail "/$1 differs from $2"; }; }
for program in korvan korvan-run korvan-sim; do
    [[ -x $root/usr/bin/$program ]] || fail "missing /usr/bin/$program"
done
expect_file usr/include/korvan/Stand.hpp
expect_file usr/include/chip_tools/basic/ErrorCodes.hpp
same_as_source usr/share/korvan/Stand.xml config/Stand.xml
same_as_source usr/share/korvan/sim/fx2.hex sim/firmware/fx2.hex
same_as_source lib/udev/rules.d/60-korvan-board.rules packaging/60-korvan-board.rules
same_as_source "lib/systemd/system/korvan-serve@.service" "packaging/korvan-serve@.service"
# The unit is installed, never enabled or started: no maintainer script of the package does it.
dpkg-deb -e "$deb" "$scratch/control"
if grep -lE 'systemctl|deb-systemd' "$scratch"/control/* > /dev/null; then
    fail "a maintainer script enables or starts a unit: $(grep -lE 'systemctl|deb-systemd' "$scratch"/control/*)"
fi
[[ ! -e $root/etc ]] || fail "the package installs into /etc: $(cd "$root" && find etc -type f)"
same_as_source usr/share/applications/korvan.desktop packaging/korvan.desktop
expect_file usr/share/icons/hicolor/128x128/apps/korvan.png
same_as_source usr/share/doc/korvan/copyright packaging/copyright
gzip -t "$root/usr/share/doc/korvan/changelog.gz" 2> /dev/null || fail "no readable /usr/share/doc/korvan/changelog.gz"
for example in "$source"/examples/*.lua; do
    same_as_source "usr/share/doc/korvan/examples/$(basename "$example")" "examples/$(basename "$example")"
done

# The library under its soname, a link to the real file, and the programs load that copy.
sonames=("$root"/usr/lib/*libkorvan_stand.so.0 "$root"/usr/lib/*/libkorvan_stand.so.0)
library=
for candidate in "${sonames[@]}"; do [[ -L $candidate ]] && library=$candidate; done
if [[ -z $library ]]; then
    fail "no libkorvan_stand.so.0 link under /usr/lib"
else
    [[ -f $(readlink -f "$library") ]] || fail "${library#"$root"} points nowhere"
fi

cd "$root"
run() { env -u LD_LIBRARY_PATH HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
            QT_QPA_PLATFORM=offscreen "$@"; }
for program in korvan korvan-run korvan-sim; do
    loaded=$(run ldd "usr/bin/$program" | awk '/libkorvan_stand/ { print $3 }')
    [[ $loaded == "$root"/* ]] || fail "$program loads libkorvan_stand from '${loaded:-nowhere}'"
    out=$(run "usr/bin/$program" --version 2>&1) || fail "$program --version exits with $?: $out"
    [[ $out == *"$version"* ]] || fail "$program --version says '$out'"
done

# A script on the simulated bench with the installed configuration, firmware and example; the
# configuration is the installed default, found from the program's own place.
config=usr/share/korvan/Stand.xml
script=usr/share/doc/korvan/examples/register_dump.lua
if out=$(run usr/bin/korvan-run --simulate --log "$script" 2>&1); then
    [[ $out == *"ctr1  ( 8) 0x"* ]] || fail "register_dump.lua printed: $out"
    [[ $out == *"configuration: $root/usr/"*"share/korvan/Stand.xml"* ]] ||
        fail "korvan-run did not find the installed configuration: $out"
else
    fail "korvan-run --simulate $script exits with $?: $out"
fi
# The installed simulator downloads the installed firmware, not the source tree's: spoilt, the
# bench must fail to come up.
echo ":00000001FE-not-a-firmware" > usr/share/korvan/sim/fx2.hex
if out=$(run usr/bin/korvan-run --simulate --config "$config" "$script" 2>&1); then
    fail "korvan-run --simulate came up without the installed firmware: $out"
fi

# The unit as systemd reads it, an instance of it, in a root of its own: systemd's units (for
# the targets it names), the package's unit and an empty program in korvan-serve's place, as
# the unit is what is checked here. systemd-analyze exits 0 on what it merely dislikes (an
# unknown key, a value it cannot parse), so anything it says fails the test.
if command -v systemd-analyze > /dev/null; then
    unit_root=$scratch/unit-root
    units=$(pkg-config --variable=systemdsystemunitdir systemd 2> /dev/null || echo /lib/systemd/system)
    mkdir -p "$unit_root/usr/bin" "$unit_root/lib/systemd" "$unit_root$(dirname "$units")"
    cp -r "$units" "$unit_root$(dirname "$units")/"
    cp -r "$root/lib/systemd/system" "$unit_root/lib/systemd/"
    printf '#!/bin/sh\n' > "$unit_root/usr/bin/korvan-serve"
    chmod +x "$unit_root/usr/bin/korvan-serve"
    if ! said=$(systemd-analyze verify --man=no --root="$unit_root" korvan-serve@lab1.service 2>&1) ||
            [[ -n $said ]]; then
        fail "systemd-analyze verify korvan-serve@lab1.service: $said"
    fi
else
    echo "systemd-analyze not installed: the unit is not verified"
fi

if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate usr/share/applications/korvan.desktop || fail "desktop-file-validate"
fi

if command -v lintian > /dev/null; then
    # Errors fail the test; warnings are listed for whoever reads the log.
    lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
else
    echo "lintian not installed: skipped"
fi

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package OK"
