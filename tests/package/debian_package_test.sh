#!/usr/bin/env bash
# Builds the Debian packages from a built tree, installs them with dpkg into a scratch root and
# checks what a user gets: each package's files and fields, the programs running from there on
# their own (no LD_LIBRARY_PATH, no source tree needed), a program built against the
# development package, lintian's verdict, and a removal that leaves nothing behind.
# Usage: debian_package_test.sh CPACK CMAKE CXX BUILD_DIR SOURCE_DIR LIBDIR VERSION
set -euo pipefail

cpack=$1 cmake=$2 cxx=$3 build=$4 source=$5 libdir=$6 version=$7
# Canonical: the checks compare the paths the programs report, which have their links resolved.
scratch=$(realpath "$(mktemp -d)")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The packages and CPack's staging go to the scratch folder, never into the build tree.
if ! (cd "$scratch" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out") \
        > "$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack -G DEB" >&2
    exit 1
fi
library_package=libkorvan-stand${version%%.*}
packages=("$library_package" libkorvan-stand-dev korvan)
declare -A deb
for package in "${packages[@]}"; do
    found=("$scratch"/out/"$package"_"$version"_*.deb)
    [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] ||
        { ls -l "$scratch/out" >&2; echo "FAIL: no single ${package}_${version}_*.deb" >&2; exit 1; }
    deb[$package]=${found[0]}
    echo "package: $(basename "${found[0]}")"
done
others=$(cd "$scratch/out" && ls -- *.deb | grep -v -e "^$library_package"_ -e ^libkorvan-stand-dev_ -e ^korvan_ || true)
[[ -z $others ]] || fail "cpack made more packages: $others"

# Control fields. The library's and the programs' Depends come from dpkg-shlibdeps, so they
# name the packages of what the binaries load: Qt for korvan, Lua for korvan-run, libusb for
# the library; the bench library is named with its exact version.
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
depends_on() {
    local package=$1 needed depends
    shift
    depends=$(field "$package" Depends)
    echo "$package Depends: $depends"
    for needed in "$@"; do
        [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "$package Depends lacks $needed"
    done
}
for package in "${packages[@]}"; do
    [[ $(field "$package" Package) == "$package" ]] || fail "Package is '$(field "$package" Package)'"
    [[ $(field "$package" Version) == "$version" ]] || fail "$package Version is '$(field "$package" Version)'"
    for name in Maintainer Section Description; do
        [[ -n $(field "$package" "$name") ]] || fail "$package has no $name field"
    done
done
exact="($(printf '= %s' "$version"))"
depends_on "$library_package" libc6 libstdc++6 libusb-1.0-0
depends_on libkorvan-stand-dev "$library_package $exact" libboost-dev
depends_on korvan "$library_package $exact" libc6 libqt5widgets5 liblua5.3-0

# No maintainer scripts anywhere: nothing to leave behind on removal, no unit enabled or started.
# The library's package has the shlibs file and the ldconfig trigger instead.
for package in "${packages[@]}"; do
    mkdir -p "$scratch/control/$package"
    dpkg-deb -e "${deb[$package]}" "$scratch/control/$package"
    for script in preinst postinst prerm postrm config; do
        [[ ! -e $scratch/control/$package/$script ]] || fail "$package has a $script"
    done
done
[[ $(cat "$scratch/control/$library_package/shlibs") == \
   "libkorvan_stand ${version%%.*} $library_package $exact" ]] ||
    fail "$library_package shlibs: $(cat "$scratch/control/$library_package/shlibs")"
grep -qx 'activate-noawait ldconfig' "$scratch/control/$library_package/triggers" ||
    fail "$library_package does not trigger ldconfig"

# Each file in its package: a pattern per line, "!" before one that must not be there.
declare -A contents
contents[$library_package]="
usr/$libdir/libkorvan_stand.so.${version%%.*}
usr/$libdir/libkorvan_stand.so.$version
usr/share/korvan/sim/fx2.hex
usr/share/doc/$library_package/copyright
! usr/$libdir/libkorvan_stand.so
! usr/include/*
! usr/bin/*"
contents[libkorvan-stand-dev]="
usr/$libdir/libkorvan_stand.so
usr/$libdir/libkorvan_sim.a
usr/$libdir/libkorvan_scpi.a
usr/$libdir/cmake/korvan_stand/korvan_standConfig.cmake
usr/$libdir/cmake/korvan_stand/korvan_standConfigVersion.cmake
usr/$libdir/pkgconfig/korvan_stand.pc
usr/$libdir/pkgconfig/korvan_sim.pc
usr/include/korvan/Stand.hpp
usr/include/korvan/sim/SimulatedBench.hpp
usr/include/chip_tools/basic/ErrorCodes.hpp
usr/include/chip_tools/scpi/CommandTree.hpp
usr/share/doc/libkorvan-stand-dev/copyright
! usr/$libdir/libkorvan_stand.so.*
! usr/include/korvan/UsbPortPath.hpp
! usr/bin/*"
contents[korvan]="
usr/bin/korvan
usr/bin/korvan-run
usr/bin/korvan-sim
usr/bin/korvan-serve
usr/share/korvan/Stand.xml
usr/lib/udev/rules.d/60-korvan-board.rules
usr/lib/systemd/system/korvan-serve@.service
usr/share/applications/korvan.desktop
usr/share/icons/hicolor/128x128/apps/korvan.png
usr/share/doc/korvan/copyright
usr/share/doc/korvan/changelog.gz
usr/share/doc/korvan/examples/register_dump.lua
usr/share/man/man1/korvan.1.gz
usr/share/man/man1/korvan-run.1.gz
usr/share/man/man1/korvan-serve.1.gz
usr/share/man/man1/korvan-sim.1.gz
usr/share/bash-completion/completions/korvan
usr/share/bash-completion/completions/korvan-run
usr/share/bash-completion/completions/korvan-serve
usr/share/bash-completion/completions/korvan-sim
! usr/$libdir/libkorvan*
! usr/include/*
! etc/*"
for package in "${packages[@]}"; do
    dpkg-deb -c "${deb[$package]}" | awk '{ print $6 }' | sed 's|^\./||' > "$scratch/$package.files"
    while read -r negate pattern; do
        [[ -n $negate ]] || continue
        if [[ $negate != "!" ]]; then
            pattern=$negate
            grep -qx -- "$pattern" "$scratch/$package.files" || fail "$package lacks /$pattern"
        else
            while read -r file; do
                # shellcheck disable=SC2053 # the pattern is a glob
                [[ $file != $pattern ]] || fail "$package has /$file"
            done < "$scratch/$package.files"
        fi
    done <<< "${contents[$package]}"
done

# Installed as dpkg installs them, into a root of their own with its own database. The
# libraries they need are the host's, not known there: their dependencies are forced. dpkg
# needs root for the files' owners; elsewhere the packages are only unpacked.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --log=/dev/null "$@"; }
installed=false
if [[ $(id -u) -eq 0 ]]; then
    if dpkg_root --force-depends -i "${deb[@]}" > "$scratch/dpkg.log" 2>&1; then
        installed=true
        for package in "${packages[@]}"; do
            [[ $(dpkg_root -s "$package" | sed -n 's/^Status: //p') == "install ok installed" ]] ||
                fail "dpkg -i left $package as '$(dpkg_root -s "$package" 2>&1 | sed -n 's/^Status: //p')'"
        done
    else
        fail "dpkg -i: $(cat "$scratch/dpkg.log")"
    fi
else
    echo "not root: the packages are unpacked, not installed with dpkg"
    for package in "${packages[@]}"; do dpkg-deb -x "${deb[$package]}" "$root"; done
fi

same_as_source() {
    [[ -f $root/$1 ]] || { fail "missing /$1"; return; }
    cmp -s "$root/$1" "$source/$2" || fail "/$1 differs from $2"
}
same_as_source usr/share/korvan/Stand.xml config/Stand.xml
same_as_source usr/share/korvan/sim/fx2.hex sim/firmware/fx2.hex
same_as_source usr/lib/udev/rules.d/60-korvan-board.rules packaging/60-korvan-board.rules
same_as_source "usr/lib/systemd/system/korvan-serve@.service" "packaging/korvan-serve@.service"
same_as_source usr/share/applications/korvan.desktop packaging/korvan.desktop
for package in "${packages[@]}"; do
    same_as_source "usr/share/doc/$package/copyright" packaging/copyright
    gzip -t "$root/usr/share/doc/$package/changelog.gz" 2> /dev/null ||
        fail "no readable /usr/share/doc/$package/changelog.gz"
done
# The manual pages name the installed configuration, the package's, whatever the build's prefix.
for program in korvan korvan-run korvan-serve; do
    zcat "$root/usr/share/man/man1/$program.1.gz" 2> /dev/null |
        grep -qF /usr/share/korvan/Stand.xml || fail "$program.1.gz does not name /usr/share/korvan/Stand.xml"
done
same_as_source usr/share/bash-completion/completions/korvan-run packaging/completion/korvan
for example in "$source"/examples/*.lua; do
    same_as_source "usr/share/doc/korvan/examples/$(basename "$example")" "examples/$(basename "$example")"
done

# The library under its soname, a link to the real file, and the programs load that copy.
library=$root/usr/$libdir/libkorvan_stand.so.${version%%.*}
if [[ -L $library ]]; then
    [[ -f $(readlink -f "$library") ]] || fail "${library#"$root"} points nowhere"
else
    fail "no link ${library#"$root"}"
fi

run() { env -u LD_LIBRARY_PATH HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
            QT_QPA_PLATFORM=offscreen "$@"; }
for program in korvan korvan-run korvan-sim; do
    loaded=$(run ldd "$root/usr/bin/$program" | awk '/libkorvan_stand/ { print $3 }')
    [[ $loaded == "$root"/* ]] || fail "$program loads libkorvan_stand from '${loaded:-nowhere}'"
    out=$(run "$root/usr/bin/$program" --version 2>&1) || fail "$program --version exits with $?: $out"
    [[ $out == *"$version"* ]] || fail "$program --version says '$out'"
done

# A program built against the development package, as its user builds one.
source "$(dirname "$0")/consumers.sh"
cmake_consumer "$cmake" "$cxx" "$(dirname "$0")/consumer" "$root/usr" "$version"
pkg_config_consumer "$cxx" "$(dirname "$0")/consumer" "$root" "$root/usr" "$libdir" "$version"
# On a merged-/usr system, /lib is a link to usr/lib and the loader's cache names the library
# through it: the consumer must still find the installed data below /usr.
ln -s usr/lib "$root/lib"
check_consumer "the pkg-config consumer, its library through /lib" "$root/usr" \
    env LD_LIBRARY_PATH="$root/$libdir" "$scratch/consumer-pc"
rm "$root/lib"

# Nothing installed names the folders it was built from, which exist only on the build machine.
for folder in "$source" "$build"; do
    named=$(grep -rlF -- "$folder" "$root" || true)
    [[ -z $named ]] || fail "installed files name $folder: $named"
done

# A script on the simulated bench with the installed configuration, firmware and example; the
# configuration is the installed default, found from the program's own place.
config=$root/usr/share/korvan/Stand.xml
script=$root/usr/share/doc/korvan/examples/register_dump.lua
if out=$(cd "$root" && run usr/bin/korvan-run --simulate --log "$script" 2>&1); then
    [[ $out == *"ctr1  ( 8) 0x"* ]] || fail "register_dump.lua printed: $out"
    [[ $out == *"configuration: $root/usr/"*"share/korvan/Stand.xml"* ]] ||
        fail "korvan-run did not find the installed configuration: $out"
else
    fail "korvan-run --simulate $script exits with $?: $out"
fi

# The unit as systemd reads it, an instance of it, in a root of its own: systemd's units (for
# the targets it names), the package's unit and an empty program in korvan-serve's place, as
# the unit is what is checked here. systemd-analyze exits 0 on what it merely dislikes (an
# unknown key, a value it cannot parse), so anything it says fails the test.
if command -v systemd-analyze > /dev/null; then
    unit_root=$scratch/unit-root
    units=$(pkg-config --variable=systemdsystemunitdir systemd 2> /dev/null || echo /lib/systemd/system)
    mkdir -p "$unit_root/usr/bin" "$unit_root/usr/lib/systemd" "$unit_root$(dirname "$units")"
    cp -r "$units" "$unit_root$(dirname "$units")/"
    cp -r "$root/usr/lib/systemd/system" "$unit_root/usr/lib/systemd/"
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
    desktop-file-validate "$root/usr/share/applications/korvan.desktop" || fail "desktop-file-validate"
fi

# The installed simulator downloads the installed firmware, not the source tree's: spoilt, the
# bench must fail to come up.
echo ":00000001FE-not-a-firmware" > "$root/usr/share/korvan/sim/fx2.hex"
if out=$(run "$root/usr/bin/korvan-run" --simulate --config "$config" "$script" 2>&1); then
    fail "korvan-run --simulate came up without the installed firmware: $out"
fi

# Removed, the packages leave no trace: no "rc" state for dpkg, no file of theirs (the spoilt
# firmware is one: dpkg removes what it installed, whatever became of it).
if $installed; then
    dpkg_root -r "${packages[@]}" > "$scratch/dpkg-r.log" 2>&1 || fail "dpkg -r: $(cat "$scratch/dpkg-r.log")"
    left=$(dpkg_root -l 2> /dev/null | awk '/^[a-z][a-z] / { print $1, $2 }')
    [[ -z $left ]] || fail "dpkg -r leaves: $left"
    left=$(cd "$root" && find . ! -type d ! -path './var/lib/dpkg/*')
    [[ -z $left ]] || fail "dpkg -r leaves files: $left"
fi

# lintian, its notes included: errors fail the test, and so do the tags this project can mend
# (hardening, the library's packaging, maintainer scripts, the files' places), whatever their
# weight; the rest are listed for whoever reads the log.
ours=(hardening-no-bindnow hardening-no-relro hardening-no-fortify-functions hardening-no-pie
      package-name-doesnt-match-sonames pkg-config-unavailable-for-cross-compilation
      non-dev-pkg-with-shlib-symlink dev-pkg-without-shlib-symlink
      link-to-shared-library-in-wrong-package shared-library-lacks-prerequisites no-shlibs
      shlibs-declares-dependency-on-other-package lacks-ldconfig-trigger
      package-has-unnecessary-activation-of-ldconfig-trigger postinst-has-useless-call-to-ldconfig
      postrm-has-useless-call-to-ldconfig custom-library-search-path unstripped-binary-or-object
      missing-dependency-on-libc no-manual-page manpage-has-errors-from-man
      manpage-has-useless-whatis-entry manpage-has-bad-whatis-entry manpage-not-compressed
      manpage-not-compressed-with-max-compression)
if command -v lintian > /dev/null; then
    lintian -I --tag-display-limit 0 "${deb[@]}" > "$scratch/lintian.log" 2>&1 || true
    cat "$scratch/lintian.log"
    found=$(grep -E "^E: |^[WI]: [^ ]+ (\([^)]*\) )?($(IFS='|'; echo "${ours[*]}"))( |$)" "$scratch/lintian.log" || true)
    [[ -z $found ]] || fail "lintian: $found"
else
    fail "lintian not installed (scripts/install-deps brings it)"
fi

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "packages OK"
