#!/bin/sh
# Runs avahi-daemon for a test, alone in a network and a mount namespace of its own (started as
# `unshare --net --mount avahi_in_namespace.sh FOLDER AVAHI_DAEMON CONFIG`): its mDNS traffic
# stays on that namespace's loopback, and /run, where it keeps its pid file and socket
# whatever its configuration says, is the test's FOLDER. Says "namespaces made" first: without
# it, unshare could not make them, which is the environment's doing; any later failure is one
# of the test's or the daemon's.
# The system bus it joins is the one DBUS_SYSTEM_BUS_ADDRESS names.
set -eu
folder=$1 daemon=$2 config=$3
PATH=/usr/sbin:/usr/bin:/sbin:/bin
echo "namespaces made"
ip link set lo up
mount --bind "$folder" /run
exec "$daemon" --no-drop-root --no-chroot --no-rlimits -f "$config"
