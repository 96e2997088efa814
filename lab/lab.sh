#!/usr/bin/env bash
# The network lab: a client, a chain of three routers and a server, each in its
# own network namespace, joined by veth pairs, all inside 198.18.0.0/15. Nothing
# is linked to the machine's own interfaces. See lab/README.md for the map.
#
#   lab.sh up NAME     build the lab; namespaces are NAME-c, NAME-sw, NAME-r1..3, NAME-s, NAME-n
#                      (LAB_ICMP_LIMITS="r2=1000/50": a node at that ICMP limit, per second/burst;
#                      LAB_NFT_ICMP_LIMITS="r2=10/6": its ICMP output held by nft to that rate/burst;
#                      LAB_FORWARD_LOSS="r2=10": a router dropping that percent of what it forwards)
#   lab.sh down NAME   remove everything of lab NAME (also after a crashed test)
#   lab.sh exec NAME NODE CMD...   run CMD in node NODE (c, r1, r2, r3, s, n) with the lab's hosts file
#
# NAME: letters, digits and - only, at most 12 characters, unique per test program.
set -Eeuo pipefail

usage() { echo "usage: $0 up|down NAME | exec NAME NODE CMD..." >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1
name=$2
[[ "$name" =~ ^[A-Za-z0-9-]{1,12}$ ]] || { echo "lab.sh: bad lab name '$name'" >&2; exit 2; }

nodes=(c sw r1 r2 r3 s n)
ns() { echo "$name-$1"; }
in_ns() { local node=$1; shift; ip netns exec "$(ns "$node")" "$@"; }

# Ends the processes this lab started inside its namespaces (the listeners), by pid.
stop_processes() {
  local node pids
  for node in "${nodes[@]}"; do
    ip netns list 2>/dev/null | awk '{print $1}' | grep -qx "$(ns "$node")" || continue
    pids=$(ip netns pids "$(ns "$node")" 2>/dev/null || true)
    [ -n "$pids" ] && kill $pids 2>/dev/null || true
  done
  # Give them a moment, then insist: a namespace with a live process never goes away.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    local left=""
    for node in "${nodes[@]}"; do
      left+=$(ip netns pids "$(ns "$node")" 2>/dev/null || true)
    done
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  for node in "${nodes[@]}"; do
    pids=$(ip netns pids "$(ns "$node")" 2>/dev/null || true)
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
  done
}

down() {
  stop_processes
  local node
  for node in "${nodes[@]}"; do
    ip netns delete "$(ns "$node")" 2>/dev/null || true
    rm -rf "/etc/netns/$(ns "$node")"
  done
  rm -rf "/run/tolvane-lab/$name"
}

# veth pair between two nodes: link NODE_A IF_A NODE_B IF_B
link() {
  ip -n "$(ns "$1")" link add "$2" type veth peer name "$4" netns "$(ns "$3")"
  ip -n "$(ns "$1")" link set "$2" up
  ip -n "$(ns "$3")" link set "$4" up
}

addr() { ip -n "$(ns "$1")" addr add "$3" dev "$2"; }
# IPv6 addresses skip duplicate address detection, so they are usable at once.
addr6() { ip -n "$(ns "$1")" -6 addr add "$3" dev "$2" nodad; }
route() {
  local node=$1 family=""; shift
  if [ "$1" = -6 ]; then family=-6; shift; fi
  ip -n "$(ns "$node")" $family route add "$@"
}

# Writes kernel settings of a node through its own /proc/sys (no procps needed).
sysctl_in() {
  local node=$1 setting key value; shift
  for setting in "$@"; do
    key=${setting%%=*}; value=${setting#*=}
    in_ns "$node" sh -c "echo '$value' > /proc/sys/${key//.//}"
  done
}

# A TCP listener that accepts and closes; the kernel's SYN/ACK is what probes see.
listen() {
  local node=$1 address=$2 port=$3 log
  log="/run/tolvane-lab/$name/listen-$node-$port.log"
  in_ns "$node" setsid -f socat "TCP-LISTEN:$port,bind=$address,reuseaddr,fork,backlog=64" /dev/null \
    </dev/null >"$log" 2>&1
}

listen6() {
  local node=$1 address=$2 port=$3 log
  log="/run/tolvane-lab/$name/listen6-$node-$port.log"
  in_ns "$node" setsid -f socat "TCP6-LISTEN:$port,bind=[$address],reuseaddr,fork,backlog=64" /dev/null \
    </dev/null >"$log" 2>&1
}

# One end of the UDP-carried tunnel: tunnel_end NODE OWN_IP PEER_IP DEVICE ADDRESS/PREFIX
tunnel_end() {
  local node=$1 own=$2 peer=$3 device=$4 address=$5
  in_ns "$node" setsid -f socat "UDP-DATAGRAM:$peer:5511,bind=$own:5511" \
    "TUN:$address,tun-name=$device,tun-type=tun,iff-no-pi,iff-up" \
    </dev/null >"/run/tolvane-lab/$name/tunnel-$node.log" 2>&1
}

wait_device() {
  local node=$1 device=$2
  for _ in $(seq 1 50); do
    ip -n "$(ns "$node")" link show "$device" 2>/dev/null | grep -q "UP" && return 0
    sleep 0.05
  done
  echo "lab.sh: device $device in $node did not come up" >&2
  return 1
}

# wait_listening NODE PORT [-6]: until a listener of that family is up.
wait_listening() {
  local node=$1 port=$2 family=${3:--4}
  for _ in $(seq 1 50); do
    in_ns "$node" ss -Hltn "$family" "sport = :$port" | grep -q LISTEN && return 0
    sleep 0.05
  done
  echo "lab.sh: listener on $node port $port did not come up" >&2
  return 1
}

up() {
  down
  mkdir -p "/run/tolvane-lab/$name"
  trap 'down; exit 1' ERR
  local node
  for node in "${nodes[@]}"; do
    ip netns add "$(ns "$node")"
    ip -n "$(ns "$node")" link set lo up
    # No duplicate address detection on the devices made below: a router whose
    # link-local address is still tentative cannot ask its neighbours, and the
    # first probes through it would be lost.
    sysctl_in "$node" net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0
  done

  # The client's link: a bridge in NAME-sw joins the client, the first router and
  # a neighbour host, so the neighbour is on the client's own link.
  ip -n "$(ns sw)" link add br0 type bridge
  ip -n "$(ns sw)" link set br0 up
  link c c0 sw p-c
  link r1 r1a sw p-r1
  link n n0 sw p-n
  for port in p-c p-r1 p-n; do ip -n "$(ns sw)" link set "$port" master br0; done
  # Without a multicast querier on the link, snooping could keep neighbour
  # solicitations to solicited-node groups from the ports that should see them.
  ip -n "$(ns sw)" link set br0 type bridge mcast_snooping 0
  link r1 r1b r2 r2a
  link r2 r2b r3 r3a
  link r3 r3b s s0

  addr c  c0  198.18.1.10/24
  addr r1 r1a 198.18.1.1/24
  addr n  n0  198.18.1.20/24
  addr r1 r1b 198.18.2.1/24
  addr r2 r2a 198.18.2.2/24
  addr r2 r2b 198.18.3.2/24
  addr r3 r3a 198.18.3.3/24
  addr r3 r3b 198.18.4.3/24
  addr s  s0  198.18.4.100/24

  # IPv6 on the same links, from the documentation range 2001:db8::/32: link N
  # is 2001:db8:N::/64 and every node keeps its IPv4 address's last number.
  # r1 also answers at the link-local fe80::1 on the client's link, the client's
  # next hop, as routers usually are.
  addr6 c  c0  2001:db8:1::10/64
  addr6 r1 r1a 2001:db8:1::1/64
  addr6 r1 r1a fe80::1/64
  addr6 n  n0  2001:db8:1::20/64
  addr6 r1 r1b 2001:db8:2::1/64
  addr6 r2 r2a 2001:db8:2::2/64
  addr6 r2 r2b 2001:db8:3::2/64
  addr6 r3 r3a 2001:db8:3::3/64
  addr6 r3 r3b 2001:db8:4::3/64
  addr6 s  s0  2001:db8:4::100/64

  # One more client adapter that owns an address of its own: an Ethernet device
  # that does no ARP (one end of a veth pair looped inside the client, d1 the
  # other).
  ip -n "$(ns c)" link add d0 type veth peer name d1
  ip -n "$(ns c)" link set d0 arp off
  addr c d0 198.18.250.1/24
  ip -n "$(ns c)" link set d0 up
  ip -n "$(ns c)" link set d1 up

  # A VPN-like tunnel from the client to r1: tun devices (bare IP packets, no
  # Ethernet header) whose packets socat carries in UDP over the client's link.
  # 198.18.5.0/24 (a second address of the server) is reached only through it.
  tunnel_end c 198.18.1.10 198.18.1.1 t0 198.18.251.1/24
  tunnel_end r1 198.18.1.1 198.18.1.10 t1 198.18.251.2/24
  wait_device c t0
  wait_device r1 t1
  addr s s0 198.18.5.100/24

  # The client knows only 198.18.0.0/16: anything else (198.19.x.x too) has no route.
  route c 198.18.0.0/16 via 198.18.1.1
  route n 198.18.0.0/15 via 198.18.1.1
  route r1 198.18.3.0/24 via 198.18.2.2
  route r1 198.18.4.0/24 via 198.18.2.2
  route r2 198.18.1.0/24 via 198.18.2.1
  route r2 198.18.4.0/24 via 198.18.3.3
  route r3 198.18.1.0/24 via 198.18.3.2
  route r3 198.18.2.0/24 via 198.18.3.2
  route s 198.18.0.0/15 via 198.18.4.3
  # The client knows only 2001:db8::/32, through r1's link-local address.
  route c -6 2001:db8::/32 via fe80::1 dev c0
  route n -6 2001:db8::/32 via 2001:db8:1::1
  route r1 -6 2001:db8:3::/64 via 2001:db8:2::2
  route r1 -6 2001:db8:4::/64 via 2001:db8:2::2
  route r2 -6 2001:db8:1::/64 via 2001:db8:2::1
  route r2 -6 2001:db8:4::/64 via 2001:db8:3::3
  route r3 -6 2001:db8:1::/64 via 2001:db8:3::2
  route r3 -6 2001:db8:2::/64 via 2001:db8:3::2
  route s -6 2001:db8::/32 via 2001:db8:4::3
  route c 198.18.5.0/24 via 198.18.251.2 dev t0
  route r1 198.18.5.0/24 via 198.18.2.2
  route r2 198.18.5.0/24 via 198.18.3.3
  route r2 198.18.251.0/24 via 198.18.2.1
  route r3 198.18.251.0/24 via 198.18.3.2
  route r3 198.18.5.0/24 via 198.18.4.100

  for node in r1 r2 r3 s n c; do
    # Every probe of a trace must be answered: no ICMP rate limit anywhere.
    sysctl_in "$node" net.ipv4.icmp_ratelimit=0
    sysctl_in "$node" net.ipv4.icmp_msgs_per_sec=100000 net.ipv4.icmp_msgs_burst=100000 2>/dev/null || true
  done
  # LAB_ICMP_LIMITS="r2=1000/50 ...": those nodes at a global ICMP limit of their
  # own from the start. The kernel tops its credit up only once it is spent, so
  # a limit lowered later would wait behind the credit a high one left.
  local limit
  for limit in ${LAB_ICMP_LIMITS:-}; do
    node=${limit%%=*}
    limit=${limit#*=}
    sysctl_in "$node" net.ipv4.icmp_msgs_per_sec="${limit%%/*}" net.ipv4.icmp_msgs_burst="${limit#*/}"
  done
  for node in r1 r2 r3 s n c; do sysctl_in "$node" net.ipv6.icmp.ratelimit=0; done
  # LAB_NFT_ICMP_LIMITS="r2=10/6 ...": those nodes send ICMP at exactly that
  # rate a second and burst (nft's limit), the rest dropped on output.
  for limit in ${LAB_NFT_ICMP_LIMITS:-}; do
    node=${limit%%=*}
    limit=${limit#*=}
    in_ns "$node" nft -f - <<EOF
table ip lab_icmp_limit {
  chain output {
    type filter hook output priority 0; policy accept;
    meta l4proto icmp limit rate ${limit%%/*}/second burst ${limit#*/} packets accept
    meta l4proto icmp drop
  }
}
EOF
  done
  # LAB_FORWARD_LOSS="r2=10 ...": those routers drop that many percent of what
  # they forward, at random: the loss of every hop behind them.
  for loss in ${LAB_FORWARD_LOSS:-}; do
    node=${loss%%=*}
    in_ns "$node" nft -f - <<EOF
table inet lab_forward_loss {
  chain forward {
    type filter hook forward priority 0; policy accept;
    numgen random mod 100 < ${loss#*=} drop
  }
}
EOF
  done
  for node in r1 r2 r3; do
    sysctl_in "$node" net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  done

  # Server ports: 80 open, 81 closed (kernel reset), 82 silently dropped,
  # 83 rejected with an ICMP port unreachable, 84 with "communication
  # administratively prohibited" (type 3 code 13), 85 with "host unreachable"
  # (type 3 code 1). The inet table holds for IPv6 alike: ICMPv6 port
  # unreachable (type 1 code 4), administratively prohibited (code 1) and
  # address unreachable (code 3).
  in_ns s nft -f - <<'EOF'
table inet lab {
  chain input {
    type filter hook input priority 0; policy accept;
    tcp dport 82 drop
    tcp dport 83 reject
    tcp dport 84 reject with icmpx type admin-prohibited
    tcp dport 85 reject with icmpx type host-unreachable
  }
}
EOF
  listen s 198.18.4.100 80
  listen s 198.18.5.100 80
  listen n 198.18.1.20 80
  listen6 s 2001:db8:4::100 80
  listen6 n 2001:db8:1::20 80
  wait_listening s 80
  wait_listening n 80
  wait_listening s 80 -6
  wait_listening n 80 -6

  # Names without DNS: ip netns exec lays these over /etc in the client.
  local etc="/etc/netns/$(ns c)"
  mkdir -p "$etc"
  cat >"$etc/hosts" <<'EOF'
127.0.0.1	localhost
198.18.1.10	client
198.18.1.20	neighbour
198.18.1.1	r1
198.18.2.1	r1
198.18.2.2	r2
198.18.3.2	r2
198.18.3.3	r3
198.18.4.3	r3
198.18.4.100	server
198.18.5.100	vpn-server
198.18.251.2	r1
2001:db8:1::10	client
2001:db8:1::20	neighbour
2001:db8:1::1	r1
2001:db8:2::1	r1
2001:db8:2::2	r2
2001:db8:3::2	r2
2001:db8:3::3	r3
2001:db8:4::3	r3
2001:db8:4::100	server
2001:db8:4::100	server6
EOF
  printf 'hosts: files\nservices: files\nprotocols: files\n' >"$etc/nsswitch.conf"
  trap - ERR
}

case "$cmd" in
  up) up ;;
  down) down ;;
  exec)
    [ $# -ge 4 ] || usage
    node=$3; shift 3
    in_ns "$node" "$@"
    ;;
  *) usage ;;
esac
