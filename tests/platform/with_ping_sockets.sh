#!/bin/sh
# Runs a test with ICMP datagram sockets allowed for every group, in a network
# namespace of its own: the setting belongs to the namespace, so neither the
# machine's nor that of the other tests ctest runs beside this one (which use a
# stand-in `ping` and must keep the socket refused) is touched. Loopback only.
if [ -z "$VELMORA_PING_SOCKETS_NS" ]; then
    VELMORA_PING_SOCKETS_NS=1 exec unshare -n sh "$0" "$@"
fi
ip link set lo up
sysctl -q -w net.ipv4.ping_group_range="0 2147483647" || echo "ping_group_range could not be set" >&2
exec "$@"
