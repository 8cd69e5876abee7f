#!/bin/sh
# Runs a command with about N processes on the table. Meant for a private
# pid and network namespace, where /proc holds only what this starts:
#   unshare -n -p -f --mount-proc sh bench/scripts/with_processes.sh 2000 build/release/bench/collector_bench
set -eu
n=$1
shift
ip link set lo up
i=$(ls -d /proc/[0-9]* | wc -l)
while [ "$i" -lt "$n" ]; do
    sleep 100000 &
    i=$((i + 1))
done
echo "processes on the table: $(ls -d /proc/[0-9]* | wc -l)"
"$@"
