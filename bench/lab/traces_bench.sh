#!/usr/bin/env bash
# Traces of many targets: tolvane-cli list --trace --fast -q 1 over 1,000
# targets (up to 30 TTLs each) beside a serial traceroute -T -n -q 1 of each,
# first with the lab's routers unlimited, then with them at Linux's default
# global ICMP limit (icmp_msgs_per_sec=1000, icmp_msgs_burst=50). The targets
# are 198.18.8.0/22, local addresses of the lab's server four hops away: port
# 8080 open on 198.18.8.x and 198.18.9.x, reset on 198.18.10.x and 198.18.11.x.
# A target's hops are its rows' addresses in hop order ("*" for a silent hop).
#
# The per-peer limit (icmp_ratelimit, 1000 ms by default, time-exceeded in its
# mask) lets a router answer one host about once a second after a burst of six:
# no trace of many targets gets past it, paced or serial. PEER_LIMIT_SAMPLE=N
# (default 10) traces N targets that way as well and prints what each side got.
#
#   bench/lab/traces_bench.sh LAB_NAME BUILD_DIR [TARGETS] [SERIAL_SAMPLE]
# SERIAL_SAMPLE (default all) bounds the serial traceroute runs compared;
# BEFORE_BUILD=DIR also times another build's list --trace --fast --parallel 64.
set -euo pipefail
lab=${1:?usage: traces_bench.sh LAB_NAME BUILD_DIR [TARGETS] [SERIAL_SAMPLE]}
build=${2:?usage: traces_bench.sh LAB_NAME BUILD_DIR [TARGETS] [SERIAL_SAMPLE]}
count=${3:-1000}
sample=${4:-$count}
peer_sample=${PEER_LIMIT_SAMPLE:-10}
cli=$(find "$build" -name tolvane-cli -type f -perm -u+x | head -1)
[ -n "$cli" ] || { echo "tolvane-cli not built in $build" >&2; exit 1; }
work=$(mktemp -d)
listeners=()
# The routers at Linux's default global limit from the start (lab.sh
# LAB_ICMP_LIMITS): the kernel tops its credit up only once it is spent, so a
# limit lowered in the lab made unlimited would wait behind 100,000 credits.
unlimited=$lab
limited=${lab:0:11}L
cleanup() {
  local pid
  for pid in "${listeners[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip netns exec "$unlimited-s" nft delete table inet tracesbench 2>/dev/null || true
  bash "$(dirname "$0")/../../lab/lab.sh" down "$limited" || true
  rm -rf "$work"
}
trap cleanup EXIT
in_client() { ip netns exec "$lab-c" env HOME="$work" XDG_CONFIG_HOME="$work" "$@"; }

prepare() {  # prepare LAB: the targets' addresses, the resets, the listener
  ip -n "$1-s" route replace local 198.18.8.0/22 dev lo
  ip -n "$1-r1" route replace 198.18.8.0/22 via 198.18.2.2
  ip -n "$1-r2" route replace 198.18.8.0/22 via 198.18.3.3
  ip -n "$1-r3" route replace 198.18.8.0/22 via 198.18.4.100
  ip netns exec "$1-s" nft -f - <<'NFT'
table inet tracesbench {
  chain input {
    type filter hook input priority -10; policy accept;
    ip daddr 198.18.10.0/23 tcp dport 8080 reject with tcp reset
  }
}
NFT
  ip netns exec "$1-s" socat TCP-LISTEN:8080,reuseaddr,fork,backlog=256 /dev/null </dev/null >/dev/null 2>&1 &
  listeners+=($!)
}
LAB_ICMP_LIMITS="r1=1000/50 r2=1000/50 r3=1000/50" bash "$(dirname "$0")/../../lab/lab.sh" up "$limited"
prepare "$unlimited"
prepare "$limited"
sleep 0.5

python3 - "$count" >"$work/targets" <<'PY'
import sys
n = int(sys.argv[1])
out, host = [], 1
while len(out) < n:
    for b in (8, 10, 9, 11):
        if len(out) < n:
            out.append(f"198.18.{b}.{host}")
    host += 1
print("\n".join(out))
PY
make_list() {  # make_list TARGETS_FILE LIST
  while read -r host; do in_client "$cli" add "$2" "$host:8080" >/dev/null; done <"$1"
}
make_list "$work/targets" "$work/all.srt"
head -"$peer_sample" "$work/targets" >"$work/peer_targets"
make_list "$work/peer_targets" "$work/peer.srt"

seconds() { python3 -c 'import time; print(time.monotonic())'; }
serial() {  # serial TARGETS_FILE OUT: one traceroute after another
  : >"$2"
  while read -r host; do
    echo "== $host" >>"$2"
    in_client traceroute -T -n -q 1 -p 8080 "$host" >>"$2" 2>/dev/null || true
  done <"$1"
}
timed() {  # timed NAME CMD...: the command's seconds into $work/NAME.s
  local name=$1 a b
  shift
  a=$(seconds)
  "$@"
  b=$(seconds)
  python3 -c "print($b - $a)" >"$work/$name.s"
}
run_list() { in_client "$cli" list "$1" --trace --fast -q 1 --json >"$2"; }
head -"$sample" "$work/targets" >"$work/sample"

timed fast run_list "$work/all.srt" "$work/fast.json"
if [ -n "${BEFORE_BUILD:-}" ]; then
  before=$(find "$BEFORE_BUILD" -name tolvane-cli -type f -perm -u+x | head -1)
  # shellcheck disable=SC2016
  timed before bash -c 'ip netns exec "$1-c" env HOME="$2" XDG_CONFIG_HOME="$2" "$3" list "$2/all.srt" --trace --fast -q 1 \
    --parallel 64 --json >"$2/before.json"' _ "$lab" "$work" "$before"
fi
timed serial serial "$work/sample" "$work/serial.txt"
lab=$limited
timed limited run_list "$work/all.srt" "$work/limited.json"
timed serial_limited serial "$work/sample" "$work/serial_limited.txt"
refused() {  # time-exceeded the routers held back at their global limit so far
  local r n=0
  for r in r1 r2 r3; do
    n=$((n + $(ip netns exec "$lab-$r" awk '/^Icmp:/ { if (!h) { for (i = 1; i <= NF; i++) if ($i == "OutRateLimitGlobal") f = i; h = 1 } else print $f }' /proc/net/snmp)))
  done
  echo "$n"
}
refused >"$work/refused"
for r in r1 r2 r3; do ip netns exec "$lab-$r" sh -c "echo 1000 >/proc/sys/net/ipv4/icmp_ratelimit"; done
sleep 7  # every router's per-peer bucket full again
timed peer run_list "$work/peer.srt" "$work/peer.json"
sleep 7
timed serial_peer serial "$work/peer_targets" "$work/serial_peer.txt"

python3 - "$work" "$count" "$sample" "$peer_sample" <<'PY'
import json, sys
work, n, sample, peer_n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
secs = lambda name: float(open(f"{work}/{name}.s").read())
def tolvane(path):
    out = {}
    for t in json.load(open(path))["traces"]:
        out[t["address"]] = [h.get("address") or "*" for h in t["hops"]]
    return out
def serial(path):
    out, cur = {}, None
    for line in open(path):
        if line.startswith("== "):
            cur = line.split()[1]; out[cur] = []
        elif cur and line[:3].strip().isdigit():
            out[cur].append(line.split()[1])
    return out
def compare(ours, theirs):
    # differing: not equal; lost: a hop the serial run got that ours did not.
    differing = [a for a in theirs if ours.get(a) != theirs[a]]
    lost = sum(1 for a in theirs for i, h in enumerate(theirs[a])
               if h != "*" and (i >= len(ours.get(a, [])) or ours[a][i] != h))
    return differing, lost
def hops(d): return sum(len(v) for v in d.values())
fast, limited = tolvane(f"{work}/fast.json"), tolvane(f"{work}/limited.json")
s1, s2 = serial(f"{work}/serial.txt"), serial(f"{work}/serial_limited.txt")
d1, l1 = compare(fast, s1)
d2, l2 = compare(limited, s2)
print(f"6. {n} targets x up to 30 TTLs, 198.18.8.0/22 four hops away (half open, half reset), -q 1")
print(f"   tolvane-cli list --trace --fast               {secs('fast'):8.2f} s   rows {hops(fast)}")
try:
    before = tolvane(f"{work}/before.json")
    print(f"   before (BEFORE_BUILD, --parallel 64)          {secs('before'):8.2f} s   differing from serial: "
          f"{len(compare(before, s1)[0])}")
except OSError:
    pass
print(f"   serial traceroute -T -n -q 1, {sample} targets   {secs('serial'):8.2f} s")
print(f"   targets differing from the serial run: {len(d1)} of {len(s1)}; hops lost: {l1}")
print(f"   routers at icmp_msgs_per_sec=1000, burst 50:  {secs('limited'):8.2f} s   (serial {secs('serial_limited'):.2f} s)")
print(f"   targets differing from the serial run: {len(d2)} of {len(s2)}; hops lost that serial got: {l2}; "
      f"silent hops ours/serial {sum(v.count('*') for v in limited.values())}/{sum(v.count('*') for v in s2.values())}; "
      f"answers the routers held back at their limit: {open(f'{work}/refused').read().strip()}")
peer, s3 = tolvane(f"{work}/peer.json"), serial(f"{work}/serial_peer.txt")
d3, l3 = compare(peer, s3)
print(f"   with icmp_ratelimit=1000 as well, {peer_n} targets: {secs('peer'):.2f} s (serial {secs('serial_peer'):.2f} s); "
      f"router hops answered ours/serial {sum(1 for v in peer.values() for h in v[:-1] if h != '*')}/"
      f"{sum(1 for v in s3.values() for h in v[:-1] if h != '*')}; hops lost that serial got: {l3}")
sys.exit(1 if d1 or l2 or len(fast) != n else 0)
PY
