#!/bin/sh
# Runs COMMAND beside an rpcbind of its own, both alone in a network and a mount namespace
# (rpcbind_in_namespace.sh RPCBIND COMMAND...): the VXI-11 servers the command starts register
# with that rpcbind alone, on that namespace's loopback, and /run, where rpcbind keeps its
# socket and state, is a folder of the test's. Exits 77, which the test takes as skipped, when
# the environment cannot make the namespaces (no root, a container that forbids them).
set -eu
PATH=/usr/sbin:/usr/bin:/sbin:/bin
if [ "${1:-}" != "--inside" ]; then
    if ! unshare --net --mount true 2>/dev/null; then
        echo "rpcbind_in_namespace: no network and mount namespaces here (needs root)" >&2
        exit 77
    fi
    exec unshare --net --mount "$0" --inside "$@"
fi
shift
rpcbind=$1
shift
folder=$(mktemp -d)
ip link set lo up
mount --bind "$folder" /run
# -f: in the foreground, a child of this shell; -w: no state of an earlier run to take up.
"$rpcbind" -f -w &
daemon=$!
trap 'kill "$daemon"; wait "$daemon" || true; umount /run; rm -rf "$folder"' EXIT
# It answers once its socket is there; only a broken rpcbind takes longer than 20 s.
tries=0
until [ -S /run/rpcbind.sock ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 2000 ] || ! kill -0 "$daemon" 2>/dev/null; then
        echo "rpcbind_in_namespace: rpcbind did not start" >&2
        exit 1
    fi
    sleep 0.01
done
status=0
"$@" || status=$?
exit "$status"
