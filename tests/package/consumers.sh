# Sourced by the package tests: builds the consumer of tests/package/consumer against an
# installed tree, with find_package and with pkg-config, runs each and checks what it says.
# Expects fail() and $scratch from the test; each function takes the tree as installed
# (ROOT: where DESTDIR or the scratch root put PREFIX), the prefix and the libdir below it.

consumers_config() { echo "$1/share/korvan/Stand.xml"; }

# check_consumer NAME ROOT COMMAND...: the consumer downloads the installed firmware, found
# from the installed library, and sees OUT follow the register written.
check_consumer() {
    local name=$1 root=$2 out status=0
    shift 2
    out=$("$@" "$(consumers_config "$root")" 2>&1) || status=$?
    [[ $status -eq 0 ]] || fail "$name exits with $status: $out"
    [[ $out == *"firmware $root/share/korvan/sim/fx2.hex"* ]] ||
        fail "$name does not download the installed firmware: $out"
    [[ $out == *"OUT 1 0"* ]] || fail "$name reads OUT: $out"
}

# cmake_consumer CMAKE CXX CONSUMER_DIR ROOT VERSION: find_package(korvan_stand VERSION).
cmake_consumer() {
    local cmake=$1 cxx=$2 consumer=$3 root=$4 version=$5 dir
    dir=$(mktemp -d "$scratch/cmake-consumer.XXXX")
    if "$cmake" -S "$consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_CXX_COMPILER="$cxx" \
            -DKORVAN_WANTED="$version" > "$dir.log" 2>&1 &&
            "$cmake" --build "$dir" >> "$dir.log" 2>&1; then
        # The search path to the installed library is CMake's, as for any imported target.
        check_consumer "the find_package consumer" "$root" env -u LD_LIBRARY_PATH "$dir/consumer"
    else
        fail "the find_package consumer does not build: $(cat "$dir.log")"
    fi
}

# pkg_config_consumer CXX CONSUMER_DIR SYSROOT ROOT LIBDIR VERSION: the .pc files name the prefix
# the tree was installed for; pkg-config puts SYSROOT, where it really is, before its paths.
pkg_config_consumer() {
    local cxx=$1 consumer=$2 sysroot=$3 root=$4 libdir=$5 version=$6 flags
    pc() { PKG_CONFIG_SYSROOT_DIR=$sysroot PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig pkg-config "$@"; }
    [[ $(pc --modversion korvan_sim 2>&1) == "$version" ]] ||
        fail "pkg-config --modversion korvan_sim: $(pc --modversion korvan_sim 2>&1)"
    if read -ra flags < <(pc --cflags --libs korvan_sim) &&
            "$cxx" -Wall -Wextra -Wpedantic -Werror "$consumer/consumer.cpp" "${flags[@]}" \
                -o "$scratch/consumer-pc" 2> "$scratch/consumer-pc.log"; then
        check_consumer "the pkg-config consumer" "$root" env LD_LIBRARY_PATH="$root/$libdir" \
            "$scratch/consumer-pc"
    else
        fail "the pkg-config consumer does not build with '$(pc --cflags --libs korvan_sim 2>&1)': $(cat "$scratch/consumer-pc.log")"
    fi
}
