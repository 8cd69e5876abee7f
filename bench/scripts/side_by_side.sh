#!/bin/sh
# The console monitor beside the trivial reader, in one run, with a chosen
# number of processes on the table. Run it as root in a private pid and
# network namespace, so /proc holds only what this script starts and the
# monitor's pings reach nothing beyond loopback:
#   unshare -n -p -f --mount-proc sh bench/scripts/side_by_side.sh \
#       build/release/src/app/velmora-monitor [SECONDS] [PROCESSES]
# Prints, for each program, its CPU (own + reaped children, % of one core)
# over SECONDS after a warm-up, its resident memory (VmRSS, VmHWM), and for
# the monitor the number of snapshot lines it printed (the cadence: SECONDS
# × 2 at 500 ms without drift).
set -eu
monitor=$1
seconds=${2:-60}
processes=${3:-200}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
ip link set lo up
cc -O2 -o "$work/trivial_reader" "$here/trivial_reader.c"

# Sleeping children until the table holds about PROCESSES entries.
i=$(ls -d /proc/[0-9]* | wc -l)
while [ "$i" -lt "$processes" ]; do
    sleep 100000 &
    i=$((i + 1))
done

"$monitor" >"$work/monitor.out" 2>"$work/monitor.err" &
mon=$!
"$work/trivial_reader" &
triv=$!
sleep 3

ticks() { # utime stime cutime cstime of /proc/PID/stat, after the name
    sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13 + $14 + $15}'
}
count_lines() { tr -cd "\r\n" <"$work/monitor.out" | wc -c; }
lines0=$(count_lines)
m0=$(ticks $mon)
t0=$(ticks $triv)
sleep "$seconds"
m1=$(ticks $mon)
t1=$(ticks $triv)
lines1=$(count_lines)
hz=$(getconf CLK_TCK)
echo "processes on the table: $(ls -d /proc/[0-9]* | wc -l), $seconds s measured"
for who in monitor:$mon:$m0:$m1 trivial_reader:$triv:$t0:$t1; do
    name=${who%%:*}; rest=${who#*:}; pid=${rest%%:*}; rest=${rest#*:}; a=${rest%%:*}; b=${rest#*:}
    awk -v n="$name" -v a="$a" -v b="$b" -v hz="$hz" -v s="$seconds" \
        'BEGIN { printf "%-15s cpu %.3f %% of one core\n", n, (b - a) * 100.0 / hz / s }'
    grep -E 'VmRSS|VmHWM' "/proc/$pid/status" | tr -s ' \t' ' ' | sed "s/^/$name /"
done
awk -v m0="$m0" -v m1="$m1" -v t0="$t0" -v t1="$t1" \
    'BEGIN { if (t1 > t0) printf "monitor / trivial reader = %.2f\n", (m1 - m0) / (t1 - t0) }'
echo "monitor lines in the window: $((lines1 - lines0)) (expected about $((seconds * 2)))"
kill $mon $triv 2>/dev/null || true
rm -rf "$work"
