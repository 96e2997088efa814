#!/usr/bin/env bash
# The 1,000-server run: tolvane-cli list --run --parallel 64 against nmap -sS on
# the same host/port pairs, both in the lab's client namespace. The lab's server
# takes 198.18.8.0/22 as local addresses (routes on r1..r3); port 8080 answers by
# address block: 198.18.8.x and 198.18.9.x open, 198.18.10.x closed (reset),
# 198.18.11.x dropped. Every verdict is checked against a one-at-a-time run of the
# first 100 servers (the whole list one at a time takes over half an hour) and
# against nmap's own.
#
#   bench/lab/servers_bench.sh LAB_NAME BUILD_DIR [SERVERS]
set -euo pipefail
lab=${1:?usage: servers_bench.sh LAB_NAME BUILD_DIR [SERVERS]}
build=${2:?usage: servers_bench.sh LAB_NAME BUILD_DIR [SERVERS]}
count=${3:-1000}
cli=$(find "$build" -name tolvane-cli -type f -perm -u+x | head -1)
[ -n "$cli" ] || { echo "tolvane-cli not built in $build" >&2; exit 1; }
work=$(mktemp -d)
listener=""
cleanup() {
  [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
  ip netns exec "$lab-s" nft delete table inet serversbench 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
in_client() { ip netns exec "$lab-c" env HOME="$work" XDG_CONFIG_HOME="$work" "$@"; }

# The extra addresses: the server answers for all of them, the routers route them.
ip -n "$lab-s" route replace local 198.18.8.0/22 dev lo
ip -n "$lab-r1" route replace 198.18.8.0/22 via 198.18.2.2
ip -n "$lab-r2" route replace 198.18.8.0/22 via 198.18.3.3
ip -n "$lab-r3" route replace 198.18.8.0/22 via 198.18.4.100
ip netns exec "$lab-s" nft -f - <<'NFT'
table inet serversbench {
  chain input {
    type filter hook input priority -10; policy accept;
    ip daddr 198.18.10.0/24 tcp dport 8080 reject with tcp reset
    ip daddr 198.18.11.0/24 tcp dport 8080 drop
  }
}
NFT
ip netns exec "$lab-s" socat TCP-LISTEN:8080,reuseaddr,fork,backlog=256 /dev/null </dev/null >/dev/null 2>&1 &
listener=$!

# The servers, mixed: one of each block in turn.
python3 - "$count" >"$work/targets" <<'PY'
import sys
n = int(sys.argv[1])
blocks = [8, 10, 11, 9]
out = []
host = 1
while len(out) < n:
    for b in blocks:
        if len(out) < n:
            out.append(f"198.18.{b}.{host}")
    host += 1
print("\n".join(out))
PY
while read -r host; do in_client "$cli" add "$work/servers.srt" "$host:8080" >/dev/null; done <"$work/targets"
head -100 "$work/targets" >"$work/targets100"
while read -r host; do in_client "$cli" add "$work/first100.srt" "$host:8080" >/dev/null; done <"$work/targets100"

seconds() { python3 -c 'import time; print(time.monotonic())'; }
t0=$(seconds)
in_client "$cli" list "$work/servers.srt" --run --parallel 64 --json >"$work/parallel.json"
t1=$(seconds)
in_client nmap -sS -n -Pn -p 8080 -iL "$work/targets" -oX "$work/nmap.xml" >/dev/null
t2=$(seconds)
in_client "$cli" list "$work/first100.srt" --run --json >"$work/serial100.json"
t3=$(seconds)
in_client "$cli" list "$work/first100.srt" --run --parallel 64 --json >"$work/parallel100.json"
t4=$(seconds)

python3 - "$work" "$t0" "$t1" "$t2" "$t3" "$t4" "$count" <<'PY'
import json, sys, xml.etree.ElementTree as ET
work, t0, t1, t2, t3, t4, n = sys.argv[1], *map(float, sys.argv[2:7]), int(sys.argv[7])
def verdicts(path):
    return {s["address"]: s["status"] for s in json.load(open(path))["servers"]}
parallel = verdicts(f"{work}/parallel.json")
serial100 = verdicts(f"{work}/serial100.json")
nmap_states = {"open": "Open", "closed": "Closed", "filtered": "Timeout"}
nmap = {}
for host in ET.parse(f"{work}/nmap.xml").getroot().iter("host"):
    address = host.find("address").get("addr")
    state = host.find("ports/port/state").get("state")
    nmap[address] = nmap_states.get(state, state)
expected = {}
for a in parallel:
    block = int(a.split(".")[2])
    expected[a] = {8: "Open", 9: "Open", 10: "Closed", 11: "Timeout"}[block]
mism_serial = [a for a in serial100 if parallel.get(a) != serial100[a]]
mism_nmap = [a for a in parallel if nmap.get(a) != parallel[a]]
mism_expected = [a for a in parallel if expected[a] != parallel[a]]
counts = {v: list(parallel.values()).count(v) for v in sorted(set(parallel.values()))}
print(f"5. {n} servers in the lab (198.18.8.0/22 on the server, port 8080), mixed {counts}")
print(f"   tolvane-cli list --run --parallel 64   {t1 - t0:8.2f} s")
print(f"   nmap -sS -n -Pn -p 8080 (same pairs)   {t2 - t1:8.2f} s")
print(f"   ratio tolvane / nmap                   {(t1 - t0) / (t2 - t1):8.2f}")
# What the pacing of a port test alone allows 64 at once: an answered test is
# three probes of 50 ms floor and 500 ms pause, a silent one three 1000 ms waits.
answered = counts.get("Open", 0) + counts.get("Closed", 0)
ideal = (answered * 3 * 0.550 + counts.get("Timeout", 0) * 3 * 1.000) / 64
print(f"   the pacing's own floor, 64 at once     {ideal:8.2f} s  (tolvane / floor {(t1 - t0) / ideal:.2f})")
print(f"   first 100 one at a time {t3 - t2:.2f} s, 64 at once {t4 - t3:.2f} s")
print(f"   verdicts: {len(parallel)} servers; differing from the one-at-a-time run of the first 100: "
      f"{len(mism_serial)}; from nmap: {len(mism_nmap)}; from the address blocks: {len(mism_expected)}")
sys.exit(1 if mism_serial or mism_expected or len(parallel) != n else 0)
PY
