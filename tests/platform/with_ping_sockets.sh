#!/bin/sh
# Runs a test with ICMP datagram sockets allowed for every group, but only in
# a network namespace of our own (ctest runs inside `unshare -n`): the
# setting belongs to the namespace, and the machine's own is never touched.
if [ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net)" ]; then
    sysctl -q -w net.ipv4.ping_group_range="0 2147483647" || echo "ping_group_range could not be set" >&2
else
    echo "not in a private network namespace: ping_group_range left as it is" >&2
fi
exec "$@"
