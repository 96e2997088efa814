#!/usr/bin/env bash
# Middleboxes on the lab chain, one kind at a time, each made with nftables in
# a router's namespace (a table "mbox" of its own, removed after the kind and
# with the lab): traces with --middleboxes from the client must name the kind
# at the right hop. Then false reports over traces of the clean path (the
# lab's ordinary Linux routers), and the probes a look for middleboxes sends
# per hop beside a plain trace. Prints one table; the lab is built and removed
# here.
#
#   bench/lab/middlebox_bench.sh BUILD_DIR [CLEAN_TRACES]
set -euo pipefail
build=${1:?usage: middlebox_bench.sh BUILD_DIR [CLEAN_TRACES]}
clean=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
lab=mbb$$
cli=$(find "$build" -name tolvane-cli -type f -perm -u+x | head -1)
[ -n "$cli" ] || { echo "tolvane-cli not built in $build" >&2; exit 1; }
work=$(mktemp -d)
proxy=""
cleanup() {
  [ -n "$proxy" ] && kill "$proxy" 2>/dev/null || true
  bash "$here/../../lab/lab.sh" down "$lab" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
bash "$here/../../lab/lab.sh" up "$lab" >/dev/null

trace() {  # trace HOST PORT [OPTIONS]: the JSON document of one trace
  local host=$1 port=$2
  shift 2
  ip netns exec "$lab-c" env HOME="$work" XDG_CONFIG_HOME="$work" \
    timeout 60 "$cli" --json trace -n "$@" "$host" "$port"
}
rules() {  # rules NODE CHAIN-SPEC RULE...: one table of the kind's rules at NODE
  local node=$1 spec=$2
  shift 2
  { echo "table inet mbox {"; echo "  chain c { $spec; policy accept;"; printf '    %s\n' "$@"; echo "  }"; echo "}"; } |
    ip netns exec "$lab-$node" nft -f -
}
unrule() { ip netns exec "$lab-$1" nft delete table inet mbox 2>/dev/null || true; }

# What a document says: "HOP:TEXT" for each hop's changes and the answer's origin.
said() {
  python3 -c '
import json, sys
doc = json.load(sys.stdin)
for h in doc["hops"]:
    for c in h.get("changes", []): print("%d:%s" % (h["hop"], c))
    by = h.get("answered_by")
    if by: print("%d:%s" % (h["hop"], by))'
}

mangle="type filter hook forward priority mangle"
placed=0 kinds=0
kind() {  # kind NAME FAMILY HOST PORT EXPECTED NODE SPEC RULE...
  local name=$1 family=$2 host=$3 port=$4 expected=$5 node=$6 spec=$7
  shift 7
  rules "$node" "$spec" "$@"
  local got
  got=$(trace "$host" "$port" --middleboxes -q 1 | said | grep -v ':the server$' | tr '\n' ';' || true)
  unrule "$node"
  local verdict=missed
  if [ -z "$expected" ]; then
    # A kind no quote can show: the trace must say nothing of it.
    verdict=unseen
    [ -n "$got" ] && verdict="FALSE REPORT"
  else
    kinds=$((kinds + 1))
    [ "$got" = "$expected;" ] && verdict=placed && placed=$((placed + 1))
  fi
  printf '%-22s %-5s %-7s %s\n' "$name" "$family" "$verdict" "${got:-(nothing said)}"
}

# r3 hands port 87 to a local proxy, which answers in the server's place.
ip netns exec "$lab-r3" socat TCP6-LISTEN:8087,ipv6only=0,reuseaddr,fork /dev/null </dev/null >/dev/null 2>&1 &
proxy=$!
sleep 0.3

echo "kind                   fam   verdict what the trace said (hop:text)"
for family in 4 6; do
  if [ $family = 4 ]; then host=198.18.4.100 mss=1460 client=198.18.1.10; else host=2001:db8:4::100 mss=1440 client=2001:db8:1::10; fi
  kind "MSS clamp at r1" "IPv$family" $host 80 "2:MSS $mss→1200" r1 "$mangle" "tcp flags syn tcp option maxseg size set 1200"
  kind "SACK removed at r2" "IPv$family" $host 80 "3:SACK removed" r2 "$mangle" "tcp flags syn reset tcp option sack-perm"
  kind "timestamps off at r2" "IPv$family" $host 80 "3:timestamps removed" r2 "$mangle" "tcp flags syn reset tcp option timestamp"
  kind "DSCP cs1 at r2" "IPv$family" $host 80 "3:DSCP 0→cs1" r2 "$mangle" "ip dscp set cs1" "ip6 dscp set cs1"
  kind "reset at r3, port 86" "IPv$family" $host 86 "4:reset from a device about 1 hop before the server" r3 \
    "type filter hook forward priority filter" "tcp dport 86 reject with tcp reset"
  kind "redirect at r3, 87" "IPv$family" $host 87 "4:SYN/ACK from a device about 1 hop before the server" r3 \
    "type nat hook prerouting priority dstnat" "tcp dport 87 redirect to :8087"
  # Linux conntrack translates the quote of an ICMP error back: a NAT leaves
  # no mark there, and the trace must say nothing rather than guess.
  kind "masquerade at r2" "IPv$family" $host 80 "" r2 "type nat hook postrouting priority srcnat" \
    "oifname \"r2b\" masquerade"
  if [ $family = 4 ]; then snat=198.18.3.2; else snat=2001:db8:3::2; fi
  kind "snat at r2" "IPv$family" $host 80 "" r2 "type nat hook postrouting priority srcnat" \
    "ip$([ $family = 6 ] && echo 6) saddr $client snat to $snat"
done
echo "kinds placed at the right hop: $placed of $kinds that a trace can see (NAT: unseen, nothing may be said)"

false4=0 false6=0
for i in $(seq 1 "$clean"); do
  [ -n "$(trace 198.18.4.100 80 --middleboxes --fast -q 1 | said | grep -v ':the server$' || true)" ] && false4=$((false4 + 1))
  [ -n "$(trace 2001:db8:4::100 80 --middleboxes --fast -q 1 | said | grep -v ':the server$' || true)" ] && false6=$((false6 + 1))
done
echo "false reports over $clean traces of the clean path: IPv4 $false4, IPv6 $false6"

probes() {
  python3 -c '
import json, sys
doc = json.load(sys.stdin)
print(sum(len(h["probes"]) for h in doc["hops"]), len(doc["hops"]))'
}
read -r plainProbes plainHops < <(trace 198.18.4.100 80 -q 3 | probes)
read -r lookProbes lookHops < <(trace 198.18.4.100 80 -q 3 --middleboxes | probes)
echo "probes per hop: plain $plainProbes/$plainHops, looking for middleboxes $lookProbes/$lookHops" \
  "(extra per hop: $(python3 -c "print(round($lookProbes/$lookHops - $plainProbes/$plainHops, 2))"))"
