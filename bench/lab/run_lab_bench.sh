#!/usr/bin/env bash
# Builds a lab, runs the lab benchmark in its client namespace, then on a link
# with 20 ms of added delay and with the window program idle; removes it all.
#   bench/lab/run_lab_bench.sh BUILD_DIR      (BUILD_DIR holds bench/lab/lab_bench)
#   STARTUP_ONLY=1 bench/lab/run_lab_bench.sh BUILD_DIR   only the start-up and
#                                             single-run figures (1, 1a, 5, 7, 9)
# Needs root and, beyond `scripts/setup.sh --test`, the delay link's vde2 and
# perf for the start-up breakdown (`scripts/setup.sh --bench` installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run_lab_bench.sh BUILD_DIR}
bench=$(find "$build" -name lab_bench -type f -perm -u+x | head -1)
idle=$(find "$build" -name window_idle_bench -type f -perm -u+x | head -1)
[ -n "$bench" ] || { echo "lab_bench not built in $build" >&2; exit 1; }
name="bench$$"
delay=$(mktemp -d /tmp/tolvane-vde-XXXXXX)

# Two namespaces of their own joined by vde switches and a wirefilter that holds
# every frame 10 ms each way: 198.18.60.1 (dc, tap vd0) <-> 198.18.60.2 (ds, tap vd1).
delay_up() {
    ip netns add "$name-dc"
    ip netns add "$name-ds"
    ip netns exec "$name-dc" vde_switch -t vd0 -s "$delay/a" -d -p "$delay/a.pid"
    ip netns exec "$name-ds" vde_switch -t vd1 -s "$delay/b" -d -p "$delay/b.pid"
    wirefilter -v "$delay/a:$delay/b" -d 10 --daemon -p "$delay/w.pid"
    for side in "dc vd0 198.18.60.1" "ds vd1 198.18.60.2"; do
        set -- $side
        ip netns exec "$name-$1" ip link set lo up
        ip netns exec "$name-$1" ip addr add "$3/24" dev "$2"
        ip netns exec "$name-$1" ip link set "$2" up
    done
}

delay_down() {
    for f in w a b; do
        [ -s "$delay/$f.pid" ] && kill "$(cat "$delay/$f.pid")" 2>/dev/null || true
    done
    ip netns del "$name-dc" 2>/dev/null || true
    ip netns del "$name-ds" 2>/dev/null || true
    rm -rf "$delay"
}

trap 'delay_down; bash "$here/../../lab/lab.sh" down "$name"' EXIT
bash "$here/../../lab/lab.sh" up "$name"
if [ -n "${STARTUP_ONLY:-}" ]; then
    ip netns exec "$name-c" "$bench" startup
    exit 0
fi
ip netns exec "$name-c" "$bench"
if command -v wirefilter >/dev/null; then
    delay_up
    sleep 1
    # Port 81 there is closed: the far kernel answers each SYN with a reset.
    ip netns exec "$name-dc" "$bench" delay vd0 198.18.60.2 81
else
    echo "10. (no wirefilter: install vde2 for the delayed link)"
fi
[ -n "$idle" ] && ip netns exec "$name-c" "$idle"
# 1,000 servers at once against nmap (SERVERS=N for another count).
bash "$here/servers_bench.sh" "$name" "$build" "${SERVERS:-1000}"
# Traces of 1,000 targets together against serial traceroute -T (TARGETS=N for another count).
bash "$here/traces_bench.sh" "$name" "$build" "${TARGETS:-1000}"
