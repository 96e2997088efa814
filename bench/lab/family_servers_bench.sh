#!/usr/bin/env bash
# Many servers at once of one family: tolvane-cli test --parallel N toward N
# IPv6 servers and toward N IPv4 servers, in the lab's client namespace. The
# lab's server answers on port 8080 for 2001:db8:8::1..N and 198.18.8.1..N
# (local routes; r1..r3 route them). Prints both times and the verdicts, which
# must all be Open.
#
#   bench/lab/family_servers_bench.sh LAB_NAME BUILD_DIR [SERVERS]
set -euo pipefail
lab=${1:?usage: family_servers_bench.sh LAB_NAME BUILD_DIR [SERVERS]}
build=${2:?usage: family_servers_bench.sh LAB_NAME BUILD_DIR [SERVERS]}
count=${3:-32}
cli=$(find "$build" -name tolvane-cli -type f -perm -u+x | head -1)
[ -n "$cli" ] || { echo "tolvane-cli not built in $build" >&2; exit 1; }
work=$(mktemp -d)
listener=""
cleanup() {
  [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
in_client() { ip netns exec "$lab-c" env HOME="$work" XDG_CONFIG_HOME="$work" "$@"; }

ip -n "$lab-s" route replace local 198.18.8.0/22 dev lo
ip -n "$lab-s" -6 route replace local 2001:db8:8::/64 dev lo
ip -n "$lab-r1" route replace 198.18.8.0/22 via 198.18.2.2
ip -n "$lab-r2" route replace 198.18.8.0/22 via 198.18.3.3
ip -n "$lab-r3" route replace 198.18.8.0/22 via 198.18.4.100
ip -n "$lab-r1" -6 route replace 2001:db8:8::/64 via 2001:db8:2::2
ip -n "$lab-r2" -6 route replace 2001:db8:8::/64 via 2001:db8:3::3
ip -n "$lab-r3" -6 route replace 2001:db8:8::/64 via 2001:db8:4::100
ip netns exec "$lab-s" socat TCP6-LISTEN:8080,ipv6only=0,reuseaddr,fork,backlog=256 /dev/null </dev/null >/dev/null 2>&1 &
listener=$!
sleep 0.5

seconds() { python3 -c 'import time; print(time.monotonic())'; }
v6=() v4=()
for i in $(seq 1 "$count"); do
  v6+=("[2001:db8:8::$(printf %x "$i")]:8080")
  v4+=("198.18.8.$i:8080")
done
for family in v6 v4; do
  declare -n targets=$family
  a=$(seconds)
  in_client "$cli" test --parallel "$count" --json "${targets[@]}" >"$work/$family.json" || true
  b=$(seconds)
  python3 - "$work/$family.json" "$family" "$count" "$(python3 -c "print($b - $a)")" <<'PY'
import json, sys
servers = json.load(open(sys.argv[1]))["servers"]
open_ = sum(s["status"] == "Open" for s in servers)
print(f"{sys.argv[2]}: {sys.argv[3]} servers, test --parallel {sys.argv[3]}: {float(sys.argv[4]):.2f} s; "
      f"Open {open_} of {len(servers)}")
sys.exit(0 if open_ == len(servers) == int(sys.argv[3]) else 1)
PY
done
