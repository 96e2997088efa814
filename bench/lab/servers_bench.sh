#!/usr/bin/env bash
# The 1,000-server run: tolvane-cli list --run --parallel 64 against nmap -sS on
# the same host/port pairs, both in the lab's client namespace. The lab's server
# takes 198.18.8.0/22 as local addresses (routes on r1..r3); port 8080 answers by
# address block: 198.18.8.x and 198.18.9.x open, 198.18.10.x closed (reset),
# 198.18.11.x dropped. Every verdict is checked against a one-at-a-time run of the
# first 100 servers (the whole list one at a time takes over half an hour) and
# against nmap's own. The quick test (--quick) runs the whole list and its first
# 40 beside nmap on the same pairs; QUICK_ONLY=1 leaves out the paced runs.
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
head -40 "$work/targets" >"$work/targets40"
while read -r host; do in_client "$cli" add "$work/first40.srt" "$host:8080" >/dev/null; done <"$work/targets40"

# The clock read by date, not by a Python start (a fifth of a second on a busy
# machine, which landed inside every interval measured).
seconds() { date +%s.%N; }
q0=$(seconds)
in_client "$cli" list "$work/servers.srt" --run --quick --json >"$work/quick.json"
q1=$(seconds)
in_client nmap -sS -n -Pn -p 8080 -iL "$work/targets40" -oX "$work/nmap40.xml" >/dev/null
q2=$(seconds)
in_client "$cli" list "$work/first40.srt" --run --quick --json >"$work/quick40.json"
q3=$(seconds)
t0=$(seconds)
if [ "${QUICK_ONLY:-0}" != 1 ]; then
  in_client "$cli" list "$work/servers.srt" --run --parallel 64 --json >"$work/parallel.json"
fi
t1=$(seconds)
in_client nmap -sS -n -Pn -p 8080 -iL "$work/targets" -oX "$work/nmap.xml" >/dev/null
t2=$(seconds)
if [ "${QUICK_ONLY:-0}" != 1 ]; then
  in_client "$cli" list "$work/first100.srt" --run --json >"$work/serial100.json"
fi
t3=$(seconds)
if [ "${QUICK_ONLY:-0}" != 1 ]; then
  in_client "$cli" list "$work/first100.srt" --run --parallel 64 --json >"$work/parallel100.json"
fi
t4=$(seconds)

python3 - "$work" "$t0" "$t1" "$t2" "$t3" "$t4" "$count" "$q0" "$q1" "$q2" "$q3" "${QUICK_ONLY:-0}" <<'PY'
import json, sys, xml.etree.ElementTree as ET
work, t0, t1, t2, t3, t4, n = sys.argv[1], *map(float, sys.argv[2:7]), int(sys.argv[7])
q0, q1, q2, q3 = map(float, sys.argv[8:12])
quick_only = sys.argv[12] == "1"
def verdicts(path):
    return {s["address"]: s["status"] for s in json.load(open(path))["servers"]}
nmap_states = {"open": "Open", "closed": "Closed", "filtered": "Timeout"}
def nmap_verdicts(path):
    out = {}
    for host in ET.parse(path).getroot().iter("host"):
        state = host.find("ports/port/state").get("state")
        out[host.find("address").get("addr")] = nmap_states.get(state, state)
    return out
def block_verdict(a):
    return {8: "Open", 9: "Open", 10: "Closed", 11: "Timeout"}[int(a.split(".")[2])]
nmap = nmap_verdicts(f"{work}/nmap.xml")
quick, quick40, nmap40 = verdicts(f"{work}/quick.json"), verdicts(f"{work}/quick40.json"), nmap_verdicts(f"{work}/nmap40.xml")
quick_bad = [a for a in quick if quick[a] != block_verdict(a) or nmap.get(a) != quick[a]]
quick40_bad = [a for a in quick40 if quick40[a] != block_verdict(a) or nmap40.get(a) != quick40[a]]
print(f"5q. {n} servers, tolvane-cli list --run --quick   {q1 - q0:8.2f} s  (nmap -sS -n -Pn {t2 - t1:.2f} s, "
      f"ratio {(q1 - q0) / (t2 - t1):.2f}); verdicts differing from nmap or the address blocks: {len(quick_bad)}")
print(f"    40 servers, --quick {q3 - q2:.2f} s, nmap {q2 - q1:.2f} s (ratio {(q3 - q2) / (q2 - q1):.2f}); "
      f"differing: {len(quick40_bad)}")
if quick_only:
    sys.exit(1 if quick_bad or quick40_bad or len(quick) != n else 0)
parallel = verdicts(f"{work}/parallel.json")
serial100 = verdicts(f"{work}/serial100.json")
expected = {a: block_verdict(a) for a in parallel}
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
sys.exit(1 if mism_serial or mism_expected or len(parallel) != n or quick_bad or quick40_bad else 0)
PY
