#!/usr/bin/env bash
# Each router's ICMP budget and the loss readings of trace --rate-limits, over
# twenty lab configurations: r2's ICMP output held by nft to R a second, burst
# B (R in 1, 10, 100, 1000; B in 1, 6, 50), with r3 dropping N % of what it
# forwards (0 to 20), so the server's hop is the first behind the lossy link.
# Right reading: r1 and r3 "clean", r2 "ICMP-limited" (R below 1000) or
# "clean" (R 1000: it answers all it is sent), the server's hop "forwarding
# loss from here" when N > 0, else "clean". Beside it, `mtr -T -r -c 10` on
# the same path and the loss it shows at r2 (mtr-tiny, installed if missing).
#
#   bench/lab/icmp_limits_bench.sh BUILD_DIR [RUNS] [CONFIGS] [FIRST]
# RUNS (default 10) per configuration; CONFIGS (default 20) that many, from
# the FIRST (default 1). A lost SYN of the trace's own probe to the server
# sends it on to further TTLs: the readings are those of the first four hops.
set -euo pipefail
build=${1:?usage: icmp_limits_bench.sh BUILD_DIR [RUNS] [CONFIGS] [FIRST]}
runs=${2:-10}
count=${3:-20}
first=${4:-1}
here=$(cd "$(dirname "$0")/../.." && pwd)
lab=icb$$
cli=$(find "$build" -name tolvane-cli -type f -perm -u+x | head -1)
[ -n "$cli" ] || { echo "tolvane-cli not built in $build" >&2; exit 1; }
command -v mtr >/dev/null || apt-get install -y mtr-tiny >/dev/null
work=$(mktemp -d)
trap 'bash "$here/lab/lab.sh" down "$lab"; rm -rf "$work"' EXIT
# The lab with both tables in place; each run sets them anew (a fresh bucket).
LAB_NFT_ICMP_LIMITS="r2=1000/50" LAB_FORWARD_LOSS="r3=0" bash "$here/lab/lab.sh" up "$lab" >/dev/null

# rate/burst/loss
configs=(1/1/0 1/6/0 1/50/0 10/1/0 10/6/0 10/50/0 100/1/0 100/6/0 100/50/0 1000/1/0 1000/6/0 1000/50/0
         1/6/5 10/6/10 100/6/20 1000/50/10 10/50/20 100/1/5 1/50/10 10/1/20)

set_tables() {  # rate burst loss
  bash "$here/lab/lab.sh" exec "$lab" r2 nft -f - <<EOF
delete table ip lab_icmp_limit
table ip lab_icmp_limit {
  chain output {
    type filter hook output priority 0; policy accept;
    meta l4proto icmp limit rate $1/second burst $2 packets accept
    meta l4proto icmp drop
  }
}
EOF
  bash "$here/lab/lab.sh" exec "$lab" r3 nft -f - <<EOF
delete table inet lab_forward_loss
table inet lab_forward_loss {
  chain forward {
    type filter hook forward priority 0; policy accept;
    numgen random mod 100 < $3 drop
  }
}
EOF
}

printf '%-12s %5s %9s %8s %8s %10s %9s %9s\n' "R/B/loss%" runs "right" "R±10%" "B±10%" "probes/hop" "mtr r2" "mtr srv"
for cfg in "${configs[@]:$((first - 1)):$count}"; do
  IFS=/ read -r rate burst loss <<<"$cfg"
  : >"$work/runs"
  for ((i = 0; i < runs; i++)); do
    set_tables "$rate" "$burst" "$loss"
    bash "$here/lab/lab.sh" exec "$lab" c env HOME="$work" XDG_CONFIG_HOME="$work" "$cli" --json trace -n -q 1 \
      -m 6 --rate-limits server:80 >"$work/doc.json" 2>/dev/null || true
    python3 - "$work/doc.json" "$rate" "$burst" "$loss" >>"$work/runs" <<'EOF'
import json, sys
rate, burst, loss = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
try:
    hops = json.load(open(sys.argv[1]))["hops"]
except Exception:
    print("0 0 0 0"); sys.exit()
readings = [h.get("loss_reading", "") for h in hops][:4]
want = ["clean", "ICMP-limited" if rate < 1000 else "clean", "clean",
        "forwarding loss from here" if loss > 0 else "clean"]
right = len(readings) == 4 and all(r.startswith(w) for r, w in zip(readings, want))
limit = hops[1].get("icmp_limit") if len(hops) > 1 else None
r_ok = b_ok = rate >= 1000 and limit is None
if limit and rate < 1000:
    r_ok = abs(limit["rate"] - rate) <= 0.1 * rate
    b_ok = abs(limit["burst"] - burst) <= 0.1 * burst
print(int(right), int(r_ok), int(b_ok), 0)
EOF
  done
  # The probes a hop took: the ICMP limits block of the text output, once per configuration.
  set_tables "$rate" "$burst" "$loss"
  probes=$(bash "$here/lab/lab.sh" exec "$lab" c env HOME="$work" XDG_CONFIG_HOME="$work" "$cli" trace -n -q 1 \
    --rate-limits server:80 2>/dev/null | sed -n 's/.*, \([0-9]*\) probes$/\1/p' | sort -n | tail -1)
  set_tables "$rate" "$burst" "$loss"
  mtr_out=$(bash "$here/lab/lab.sh" exec "$lab" c mtr -T -r -n -c 10 -P 80 198.18.4.100 2>/dev/null || true)
  mtr_r2=$(awk '$2 == "198.18.2.2" {print $3}' <<<"$mtr_out")
  mtr_srv=$(awk '$2 == "198.18.4.100" {print $3}' <<<"$mtr_out")
  awk -v cfg="$cfg" -v probes="${probes:-?}" -v m2="${mtr_r2:-?}" -v ms="${mtr_srv:-?}" '
    { n++; right += $1; r += $2; b += $3 }
    END { printf "%-12s %5d %8.0f%% %7.0f%% %7.0f%% %10s %9s %9s\n", cfg, n, 100*right/n, 100*r/n, 100*b/n, probes, m2, ms }
  ' "$work/runs"
done
