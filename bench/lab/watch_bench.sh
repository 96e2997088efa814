#!/usr/bin/env bash
# Two watchers scraped by a real Prometheus in the lab: one in the client
# namespace (metrics on its loopback), one in the neighbour's (metrics on
# 198.18.1.20, an address given outright), each watching the same list of
# server ports with tests and traces. Prometheus (Debian's package, installed
# here when missing; its own config and data in a temporary folder) runs in the
# client namespace on 127.0.0.1:9090 and scrapes both every second. Mid-run r1's
# route to the server changes to a detour straight to r3 (a veth of this
# bench's own) and the server drops 5 % of the probes at random (nft numgen);
# the script reads back from Prometheus's query API, round by round, when each
# watcher's path-change counter and loss metric show it. Then the CPU of a
# watcher of 100 targets at a round every 10 s, from /proc/PID/stat over a
# minute (its own time, and with its probe helpers, reaped or still running).
#
#   bench/lab/watch_bench.sh LAB_NAME BUILD_DIR
set -euo pipefail
lab=${1:?usage: watch_bench.sh LAB_NAME BUILD_DIR}
build=${2:?usage: watch_bench.sh LAB_NAME BUILD_DIR}
src=$(cd "$(dirname "$0")/../.." && pwd)
cli=$(find "$build" -name tolvane-cli -type f -perm -u+x | head -1)
[ -n "$cli" ] || { echo "tolvane-cli not built in $build" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "the bench needs root (the lab)" >&2; exit 1; }
if ! command -v prometheus >/dev/null || ! command -v promtool >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends prometheus >/dev/null
fi
cpu_seconds=${CPU_SECONDS:-60}
detect_limit=${DETECT_SECONDS:-120}

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  bash "$src/lab/lab.sh" down "$lab" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
bash "$src/lab/lab.sh" up "$lab" >/dev/null
ns() { ip netns exec "$lab-$1" env HOME="$work" XDG_CONFIG_HOME="$work" "${@:2}"; }
# The same in the background; its pid (the program's own: ip and env exec it) in $last and pids.
ns_bg() {
  ip netns exec "$lab-$1" env HOME="$work" XDG_CONFIG_HOME="$work" "${@:2}" &
  last=$!
  pids+=("$last")
}

# The neighbour reaches the server through r1 as the client does.
ip -n "$lab-n" route add 198.18.0.0/16 via 198.18.1.1
# The detour: r1 and r3 linked directly, unused until the route change.
ip link add dr1 netns "$lab-r1" type veth peer name dr3 netns "$lab-r3"
ip -n "$lab-r1" addr add 198.18.6.1/24 dev dr1
ip -n "$lab-r3" addr add 198.18.6.3/24 dev dr3
ip -n "$lab-r1" link set dr1 up
ip -n "$lab-r3" link set dr3 up
for node in r1 r3; do ns "$node" sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0; done
ns r3 sysctl -qw net.ipv4.conf.dr3.rp_filter=0

# Lists: the server's port 80 and closed ports (each answers with a reset),
# one row each, by address (the lab's names resolve in the client only).
make_list() {  # file, rows
  rm -f "$1"
  ns c "$cli" add "$1" 198.18.4.100:80 >/dev/null
  for ((p = 1001; p < 1000 + $2; p++)); do ns c "$cli" add "$1" "198.18.4.100:$p" >/dev/null; done
}
make_list "$work/watch.srt" 20
make_list "$work/hundred.srt" 100

interval=${WATCH_INTERVAL:-5}
ns_bg c "$cli" watch "$work/watch.srt" --test --trace -n -q 3 -m 8 --fast --parallel 20 --interval "$interval" \
  --listen 127.0.0.1:9101 --history "$work/a.jsonl" >"$work/a.out" 2>"$work/a.err"
ns_bg n "$cli" watch "$work/watch.srt" --test --trace -n -q 3 -m 8 --fast --parallel 20 --interval "$interval" \
  --listen 198.18.1.20:9102 --history "$work/b.jsonl" >"$work/b.out" 2>"$work/b.err"

cat >"$work/prometheus.yml" <<'YML'
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: tolvane
    metrics_path: /metrics
    static_configs:
      - targets: ["127.0.0.1:9101", "198.18.1.20:9102"]
YML
promtool check config "$work/prometheus.yml" >/dev/null
ns_bg c prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address=127.0.0.1:9090 >"$work/prometheus.log" 2>&1

# One instant query's samples, "instance value" per line.
query() {
  { ns c curl -s --max-time 5 --get --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query || true; } |
    python3 -c 'import json,sys
try: d=json.load(sys.stdin)
except ValueError: d={}
for r in d.get("data",{}).get("result",[]): print(r["metric"].get("instance",""), r["value"][1])'
}
value_of() { awk -v i="$1" '$1 == i { print $2 }' <<<"$2"; }
A=127.0.0.1:9101 B=198.18.1.20:9102

# Both scraped, and two rounds each, before anything changes.
for ((t = 0; t < 60; t++)); do
  rounds=$(query 'tolvane_watch_rounds_total')
  ra=$(value_of $A "$rounds"); rb=$(value_of $B "$rounds")
  [ "${ra:-0}" -ge 2 ] && [ "${rb:-0}" -ge 2 ] && break
  sleep 1
done
[ "${ra:-0}" -ge 2 ] && [ "${rb:-0}" -ge 2 ] || { echo "the watchers were not scraped"; cat "$work"/*.err "$work/prometheus.log" | tail -20; exit 1; }
ns c curl -s http://127.0.0.1:9101/metrics >"$work/exposition.txt"
if promtool check metrics <"$work/exposition.txt" >"$work/promtool.log" 2>&1; then promtool_result=passes
else promtool_result="FAILS: $(head -3 "$work/promtool.log")"; fi
up=$(query 'up{job="tolvane"}')

echo "Watchers: client (127.0.0.1:9101) and neighbour (198.18.1.20:9102), each 20 rows (198.18.4.100 ports 80, 1001-1019),"
echo "  --test --trace --fast -q 3, a round every ${interval} s; Prometheus scrapes both every 1 s"
echo "  promtool check metrics on the exposition: $promtool_result"
echo "  up: $(value_of $A "$up") and $(value_of $B "$up")"

before_a=$(value_of $A "$(query 'tolvane_watch_rounds_total')")
before_b=$(value_of $B "$(query 'tolvane_watch_rounds_total')")
ip -n "$lab-r1" route replace 198.18.4.0/24 via 198.18.6.3 dev dr1
ns s nft -f - <<'NFT'
table inet watchbench {
  chain input {
    type filter hook input priority -10; policy accept;
    tcp dport { 80, 1001-1099 } numgen random mod 100 < 5 drop
  }
}
NFT
echo "Injected after round $before_a (client) and $before_b (neighbour): r1's route to 198.18.4.0/24 via r3 directly, 5 % loss at the server"

found_path_a="" found_path_b="" found_loss_a="" found_loss_b=""
start=$(date +%s)
while [ $(( $(date +%s) - start )) -lt "$detect_limit" ]; do
  # The rounds last: no earlier than the scrape that showed the others.
  changes=$(query 'sum by (instance) (tolvane_path_changes_total)')
  loss=$(query 'max by (instance) (tolvane_target_loss_ratio)')
  rounds=$(query 'tolvane_watch_rounds_total')
  for w in a b; do
    inst=$A before=$before_a
    [ $w = b ] && inst=$B before=$before_b
    r=$(value_of $inst "$rounds")
    c=$(value_of $inst "$changes")
    l=$(value_of $inst "$loss")
    path_var=found_path_$w loss_var=found_loss_$w
    if [ -z "${!path_var}" ] && awk -v v="${c:-0}" 'BEGIN { exit !(v > 0) }'; then
      printf -v "$path_var" '%s' "$((r - before))"
      echo "  $w: round $r (+$((r - before))): tolvane_path_changes_total $c"
    fi
    if [ -z "${!loss_var}" ] && awk -v v="${l:-0}" 'BEGIN { exit !(v > 0) }'; then
      printf -v "$loss_var" '%s' "$((r - before))"
      echo "  $w: round $r (+$((r - before))): max tolvane_target_loss_ratio $l"
    fi
  done
  [ -n "$found_path_a" ] && [ -n "$found_path_b" ] && [ -n "$found_loss_a" ] && [ -n "$found_loss_b" ] && break
  sleep 1
done
total_loss=$(query 'avg by (instance) (avg_over_time(tolvane_target_loss_ratio[30s]))')
echo "Detected, in rounds ended since the injection (the one under way then counts; target: 2): path change client ${found_path_a:-not} neighbour ${found_path_b:-not};" \
  "loss client ${found_loss_a:-not} neighbour ${found_loss_b:-not}"
echo "  mean loss over the rows, last 30 s: client $(value_of $A "$total_loss") neighbour $(value_of $B "$total_loss")"
echo "  hops now (client, port 80): $(query 'tolvane_hop_rtt_seconds{instance="127.0.0.1:9101",target="198.18.4.100"}' | wc -l) hop series," \
  "path $(tail -1 "$work/a.jsonl" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(" ".join(h["address"] or "*" for h in d["traces"][0]["hops"]))')"
ns s nft delete table inet watchbench
ip -n "$lab-r1" route replace 198.18.4.0/24 via 198.18.2.2
for p in "${pids[@]:0:2}"; do kill -TERM "$p"; done
for p in "${pids[@]:0:2}"; do wait "$p" || true; done
echo "  history lines: client $(wc -l <"$work/a.jsonl"), neighbour $(wc -l <"$work/b.jsonl")"

# CPU of a watcher of 100 targets at a round every 10 s.
# Ticks spent by the watcher, and by it with its probe helpers: those it
# reaped and those still running (a kept session helper is never reaped).
spent() {  # pid
  local live=0 child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do
    live=$((live + $(awk '{ print $14 + $15 }' "/proc/$child/stat" 2>/dev/null || echo 0)))
  done
  awk -v live="$live" '{ print $14 + $15, $14 + $15 + $16 + $17 + live }' "/proc/$1/stat"
}
cpu() {  # label, options...
  local label=$1; shift
  ns_bg c "$cli" watch "$work/hundred.srt" --interval 10 --listen 127.0.0.1:9103 --history "$work/c.jsonl" "$@" \
    >"$work/c.out" 2>"$work/c.err"
  local pid=$last
  sleep 12  # the first round, with the helper's start, is not what a long watch costs
  [ -e "/proc/$pid/stat" ] || { echo "  $label: the watcher ended: $(tail -2 "$work/c.err")"; return; }
  local hz before after
  hz=$(getconf CLK_TCK)
  before=$(spent "$pid")
  sleep "$cpu_seconds"
  after=$(spent "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  read -r own children <<<"$(awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$cpu_seconds" 'BEGIN {
    split(b, x, " "); split(a, y, " ");
    printf "%.2f %.2f", 100 * (y[1] - x[1]) / hz / s, 100 * (y[2] - x[2]) / hz / s }')"
  echo "  $label: $own % of a core (the watcher), $children % with its probe helpers (reaped and running), over ${cpu_seconds} s"
}
echo "CPU, 100 rows (198.18.4.100 ports 80, 1001-1099), a round every 10 s (target: 0.5 % of a core):"
cpu "--test --parallel 64" --test --parallel 64
cpu "--test --quick" --test --quick
cpu "--test --trace --fast -q 1 --parallel 64" --test --trace --fast -n -q 1 -m 8 --parallel 64
