#!/bin/sh
# Runs avahi-daemon for a test, alone in a network and a mount namespace of its own (started as
# `unshare --net --mount avahi_in_namespace.sh FOLDER AVAHI_DAEMON CONFIG`): its mDNS traffic
# stays on that namespace's loopback, and /run, where it keeps its pid file and socket
# whatever its configuration says, is the test's FOLDER. Says "namespace ready" before the
# daemon starts, so that a failure before it is the environment's, not the daemon's.
# The system bus it joins is the one DBUS_SYSTEM_BUS_ADDRESS names.
set -eu
folder=$1 daemon=$2 config=$3
PATH=/usr/sbin:/usr/bin:/sbin:/bin
ip link set lo up
mount --bind "$folder" /run
echo "namespace ready"
exec "$daemon" --no-drop-root --no-chroot --no-rlimits -f "$config"
