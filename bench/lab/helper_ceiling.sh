#!/usr/bin/env bash
# What one local user can make the helpers send: 64 helpers at once (the most a
# user may run), each asked again and again for the fastest request the system
# makes, a fast trace of 255 TTLs x 10 probes toward the lab's server 4 hops
# away (every probe from TTL 4 on draws a SYN/ACK and so a reset). The frames
# the client's adapter sends are counted by the kernel; the figures are printed,
# nothing is asserted.
#
#   bench/lab/helper_ceiling.sh BUILD_DIR [SECONDS]
# Needs root (the lab, a user of its own, setcap); removes all it made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: helper_ceiling.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
helpers=64
cli=$(find "$build" -name tolvane-cli -type f -perm -u+x | head -1)
probe=$(find "$build" -name tolvane-probe -type f -perm -u+x | head -1)
[ -n "$cli" ] && [ -n "$probe" ] || { echo "tolvane-cli and tolvane-probe not built in $build" >&2; exit 1; }
lab="hc$$"
user="tolvane-hc$$"
work=$(mktemp -d /tmp/tolvane-hc-XXXXXX)
cleanup() {
  for _ in $(seq 50); do userdel "$user" 2>/dev/null && break; sleep 0.1; done
  "$here/../../lab/lab.sh" down "$lab" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$here/../../lab/lab.sh" up "$lab" >/dev/null
useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$user"
chmod 0755 "$work"
cp "$cli" "$probe" "$work/"
setcap cap_net_raw+ep "$work/tolvane-probe"

tx() { ip netns exec "$lab-c" cat /sys/class/net/c0/statistics/tx_packets; }
as_user() {
  ip netns exec "$lab-c" setpriv --reuid="$user" --regid="$user" --clear-groups \
    env HOME="$work" XDG_CONFIG_HOME="$work" "$@"
}
request=(trace --fast --max-hops 255 --probes 10 --first-ttl 1 -n --json 198.18.4.100:80)

# One helper's run alone: what it sends, and how long it takes.
before=$(tx); start=$(date +%s.%N)
as_user "$work/tolvane-cli" "${request[@]}" >/dev/null
end=$(date +%s.%N); after=$(tx)
python3 -c "import sys; f=int(sys.argv[2])-int(sys.argv[1]); d=float(sys.argv[4])-float(sys.argv[3]); print(f'one fast trace: {f} frames in {d:.2f} s')" "$before" "$after" "$start" "$end"

# 64 at once, each starting again as soon as its run ends.
stop=$(( $(date +%s) + seconds ))
before=$(tx); start=$(date +%s.%N)
for _ in $(seq "$helpers"); do
  ( while [ "$(date +%s)" -lt "$stop" ]; do as_user "$work/tolvane-cli" "${request[@]}" >/dev/null 2>&1 || true; done ) &
done
wait
end=$(date +%s.%N); after=$(tx)
python3 -c "
import sys
f = int(sys.argv[2]) - int(sys.argv[1]); d = float(sys.argv[4]) - float(sys.argv[3])
print(f'{sys.argv[5]} helpers at once for {d:.1f} s: {f} frames, {f / d:.0f} frames/s')
print(f'budget: {sys.argv[5]} x 8192 frames/s = {int(sys.argv[5]) * 8192} frames/s at most')
" "$before" "$after" "$start" "$end" "$helpers"
