#!/usr/bin/env bash
# The multipath lab: a client, routers that spread flows over equal-cost
# branches (diamonds), and a server with an open port, each node in its own
# network namespace, joined by veth pairs inside 198.18.0.0/15 and
# 2001:db8::/32. Nothing is linked to the machine's own interfaces. See
# lab/README.md for the maps.
#
#   multipath.sh up NAME TOPOLOGY   build it; TOPOLOGY: w2 w4 w8 w16 nested unequal
#   multipath.sh down NAME          remove everything of lab NAME (also after a crash)
#   multipath.sh exec NAME NODE CMD...   run CMD in node NODE (c, s, a router)
#   multipath.sh links NAME [-6]    the topology's links between reply addresses, one "FROM TO" a line
#
# The server's address is 198.18.200.1 and 2001:db8:200::1, port 80 open.
# NAME: letters, digits and - only, at most 12 characters, unique per user of the lab.
set -Eeuo pipefail

usage() { echo "usage: $0 up NAME TOPOLOGY | down NAME | exec NAME NODE CMD... | links NAME [-6]" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1
name=$2
[[ "$name" =~ ^[A-Za-z0-9-]{1,12}$ ]] || { echo "multipath.sh: bad lab name '$name'" >&2; exit 2; }
state="/run/tolvane-lab/$name"

ns() { echo "$name-$1"; }
in_ns() { local node=$1; shift; ip netns exec "$(ns "$node")" "$@"; }

# A diamond of width W: r1 spreads over m1..mW, which all lead to r2.
diamond() {
  local width=$1 i
  echo "c>r1"
  for i in $(seq 1 "$width"); do echo "r1>m$i"; echo "m$i>r2"; done
  echo "r2>s"
}

# Edges "UPPER>LOWER", the upper end nearer the client; the first edge is the
# client's link and each node's first edge from above is its way back.
edges_of() {
  case "$1" in
    w2) diamond 2 ;;
    w4) diamond 4 ;;
    w8) diamond 8 ;;
    w16) diamond 16 ;;
    # A diamond in each branch of a diamond: r1 over a1 a2, each over two b's,
    # which meet again in j1 and j2, and those in r2.
    nested) printf '%s\n' "c>r1" "r1>a1" "r1>a2" "a1>b1" "a1>b2" "a2>b3" "a2>b4" \
                          "b1>j1" "b2>j1" "b3>j2" "b4>j2" "j1>r2" "j2>r2" "r2>s" ;;
    # Branches of one and of two routers: r2 and the server at two TTLs each.
    unequal) printf '%s\n' "c>r1" "r1>a1" "r1>b1" "b1>b2" "a1>r2" "b2>r2" "r2>s" ;;
    *) echo "multipath.sh: unknown topology '$1' (w2 w4 w8 w16 nested unequal)" >&2; exit 2 ;;
  esac
}

# Edge L (0 the client's) is 198.19.L.0/24 and 2001:db8:1:L::/64 (L in hex):
# the upper end .1 / ::1, the lower end .2 / ::2; written as a trace writes them.
v4() { echo "198.19.$1.$2"; }
v6() { if [ "$1" = 0 ]; then echo "2001:db8:1::$2"; else printf '2001:db8:1:%x::%s' "$1" "$2"; fi; }
server4=198.18.200.1
server6=2001:db8:200::1

# Ends the processes this lab started inside its namespaces, by pid.
stop_processes() {
  local n pids
  for n in $(nodes_up); do
    pids=$(ip netns pids "$n" 2>/dev/null || true)
    [ -n "$pids" ] && kill $pids 2>/dev/null || true
  done
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    local left=""
    for n in $(nodes_up); do left+=$(ip netns pids "$n" 2>/dev/null || true); done
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  for n in $(nodes_up); do
    pids=$(ip netns pids "$n" 2>/dev/null || true)
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
  done
}

# The namespaces of this lab (as recorded at up, else as found).
nodes_up() {
  if [ -f "$state/nodes" ]; then sed "s/^/$name-/" "$state/nodes"; return; fi
  ip netns list 2>/dev/null | awk '{print $1}' | grep "^$name-" || true
}

down() {
  stop_processes
  local n
  for n in $(nodes_up); do ip netns delete "$n" 2>/dev/null || true; done
  rm -rf "$state"
}

sysctl_in() {
  local node=$1 setting key value; shift
  for setting in "$@"; do
    key=${setting%%=*}; value=${setting#*=}
    in_ns "$node" sh -c "echo '$value' > /proc/sys/${key//.//}"
  done
}

up() {
  local topology=$1
  local -a edges
  mapfile -t edges < <(edges_of "$topology")
  down
  mkdir -p "$state"
  trap 'down; exit 1' ERR
  local -A seen=() first_up=() downs=()
  local -a nodes=()
  local e L upper lower
  for e in "${edges[@]}"; do
    for n in "${e%%>*}" "${e##*>}"; do
      [ -n "${seen[$n]:-}" ] || { seen[$n]=1; nodes+=("$n"); }
    done
  done
  printf '%s\n' "${nodes[@]}" >"$state/nodes"
  for n in "${nodes[@]}"; do
    ip netns add "$(ns "$n")"
    ip -n "$(ns "$n")" link set lo up
    sysctl_in "$n" net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0
  done
  : >"$state/links4"
  : >"$state/links6"
  for L in "${!edges[@]}"; do
    e=${edges[$L]}; upper=${e%%>*}; lower=${e##*>}
    ip -n "$(ns "$upper")" link add "e$L" type veth peer name "e$L" netns "$(ns "$lower")"
    ip -n "$(ns "$upper")" link set "e$L" up
    ip -n "$(ns "$lower")" link set "e$L" up
    ip -n "$(ns "$upper")" addr add "$(v4 "$L" 1)/24" dev "e$L"
    ip -n "$(ns "$lower")" addr add "$(v4 "$L" 2)/24" dev "e$L"
    ip -n "$(ns "$upper")" -6 addr add "$(v6 "$L" 1)/64" dev "e$L" nodad
    ip -n "$(ns "$lower")" -6 addr add "$(v6 "$L" 2)/64" dev "e$L" nodad
    [ -n "${first_up[$lower]:-}" ] || first_up[$lower]=$L
    downs[$upper]+="$L "
  done
  # A router answers IPv4 probes from the address of its way back (its first
  # edge from above), IPv6 ones from the address of the edge the probe came
  # in by; the server from its own address: the links as a trace sees them.
  reply4() { [ "$1" = s ] && echo "$server4" || v4 "${first_up[$1]}" 2; }
  local E1 E2 lower1 upper2 lower2
  for E1 in "${!edges[@]}"; do
    e=${edges[$E1]}; upper=${e%%>*}; lower=${e##*>}
    [ "$upper" = c ] || echo "$(reply4 "$upper") $(reply4 "$lower")" >>"$state/links4"
    [ "$lower" = s ] && continue
    for E2 in "${!edges[@]}"; do
      upper2=${edges[$E2]%%>*}; lower2=${edges[$E2]##*>}
      [ "$upper2" = "$lower" ] || continue
      if [ "$lower2" = s ]; then echo "$(v6 "$E1" 2) $server6"; else echo "$(v6 "$E1" 2) $(v6 "$E2" 2)"; fi
    done >>"$state/links6"
  done

  ip -n "$(ns s)" addr add "$server4/32" dev lo
  ip -n "$(ns s)" -6 addr add "$server6/128" dev lo nodad
  local hops4 hops6 d seed=0
  for n in "${nodes[@]}"; do
    seed=$((seed + 1))
    if [ "$n" != c ] && [ "$n" != s ]; then
      # Layer-4 hashing spreads flows by ports (and addresses); no ICMP limits.
      sysctl_in "$n" net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1 \
        net.ipv4.fib_multipath_hash_policy=1 "net.ipv6.fib_multipath_hash_policy=${LAB_V6_HASH:-1}" \
        net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_msgs_per_sec=100000 net.ipv4.icmp_msgs_burst=100000 \
        net.ipv6.icmp.ratelimit=0
      # A seed of its own: with one seed for all, a router behind another would
      # split the flows it gets as that one did and leave a branch unused.
      sysctl_in "$n" "net.ipv4.fib_multipath_hash_seed=$((seed * 2654435761 % 4294967291 + 1))"
    fi
    # Toward the server over every edge down (a multipath route where there are several)...
    if [ -n "${downs[$n]:-}" ]; then
      hops4=(); hops6=()
      for d in ${downs[$n]}; do
        hops4+=(nexthop via "$(v4 "$d" 2)" dev "e$d")
        hops6+=(nexthop via "$(v6 "$d" 2)" dev "e$d")
      done
      if [ "${#hops4[@]}" -eq 5 ]; then
        ip -n "$(ns "$n")" route add "$server4/32" via "$(v4 "${downs[$n]%% *}" 2)"
        ip -n "$(ns "$n")" -6 route add "$server6/128" via "$(v6 "${downs[$n]%% *}" 2)"
      else
        ip -n "$(ns "$n")" route add "$server4/32" "${hops4[@]}"
        ip -n "$(ns "$n")" -6 route add "$server6/128" "${hops6[@]}"
      fi
    fi
    # ...and back to the client's link over the first edge up.
    if [ "$n" != c ] && [ "${first_up[$n]}" != 0 ]; then
      ip -n "$(ns "$n")" route add "$(v4 0 0)/24" via "$(v4 "${first_up[$n]}" 1)"
      ip -n "$(ns "$n")" -6 route add "$(v6 0 '')/64" via "$(v6 "${first_up[$n]}" 1)"
    fi
  done
  # The open port, listening at the server's addresses.
  in_ns s setsid -f socat "TCP-LISTEN:80,bind=$server4,reuseaddr,fork,backlog=64" /dev/null \
    </dev/null >"$state/listen4.log" 2>&1
  in_ns s setsid -f socat "TCP6-LISTEN:80,bind=[$server6],reuseaddr,fork,backlog=64" /dev/null \
    </dev/null >"$state/listen6.log" 2>&1
  for family in -4 -6; do
    for _ in $(seq 1 50); do
      in_ns s ss -Hltn "$family" "sport = :80" | grep -q LISTEN && break
      sleep 0.05
    done
  done
  trap - ERR
}

case "$cmd" in
  up) [ $# -eq 3 ] || usage; up "$3" ;;
  down) down ;;
  exec) [ $# -ge 4 ] || usage; node=$3; shift 3; in_ns "$node" "$@" ;;
  links) if [ "${3:-}" = -6 ]; then cat "$state/links6"; else cat "$state/links4"; fi ;;
  *) usage ;;
esac
