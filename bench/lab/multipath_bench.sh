#!/usr/bin/env bash
# Load-balanced paths: for each topology of lab/multipath.sh, side by side a
# classic trace (a port of its own per probe), --paris and --multipath:
#   false links  over FALSE_RUNS traces per family: links drawn between
#                interfaces of consecutive TTLs that the topology lacks (a
#                row trace draws one from each row's address to the next's);
#   all branches over BRANCH_RUNS runs per family: the share of runs that drew
#                every link of the topology;
#   probes/hop   (--multipath) the most probes sent at one TTL, beside the
#                stopping rule's count for the widest TTL's width found.
# Row traces go with --probes 1 --fast (one probe per TTL, a flow each unless
# --paris). Everything runs inside the lab's namespaces, named LAB-TOPOLOGY.
#
#   bench/lab/multipath_bench.sh LAB BUILD_DIR [FALSE_RUNS] [BRANCH_RUNS] [TOPOLOGIES...]
# Defaults: 1000 false-link traces, 200 branch runs, every topology.
set -euo pipefail
lab=${1:?usage: multipath_bench.sh LAB BUILD_DIR [FALSE_RUNS] [BRANCH_RUNS] [TOPOLOGIES...]}
build=${2:?usage: multipath_bench.sh LAB BUILD_DIR [FALSE_RUNS] [BRANCH_RUNS] [TOPOLOGIES...]}
false_runs=${3:-1000}
branch_runs=${4:-200}
shift $(( $# < 4 ? $# : 4 ))
topologies=("$@")
[ ${#topologies[@]} -gt 0 ] || topologies=(w2 w4 w8 w16 nested unequal)
here=$(cd "$(dirname "$0")/../.." && pwd)
script="$here/lab/multipath.sh"
cli=$(find "$build" -name tolvane-cli -type f -perm -u+x | head -1)
[ -n "$cli" ] || { echo "tolvane-cli not built in $build" >&2; exit 1; }
work=$(mktemp -d)
current=""
cleanup() { [ -z "$current" ] || bash "$script" down "$current"; rm -rf "$work"; }
trap cleanup EXIT

# run LABNAME FAMILY MODE COUNT: COUNT documents, one JSON line each, into a file.
run() {
  local name=$1 family=$2 mode=$3 count=$4 target out i
  [ "$family" = 4 ] && target=198.18.200.1:80 || target='[2001:db8:200::1]:80'
  out="$work/$name-$family-$mode.jsonl"
  : >"$out"
  for i in $(seq 1 "$count"); do
    case "$mode" in
      classic) ip netns exec "$name-c" "$cli" trace -n --json --fast --probes 1 --wait 300 "$target" ;;
      paris) ip netns exec "$name-c" "$cli" trace -n --json --fast --probes 1 --wait 300 --paris "$target" ;;
      multipath) ip netns exec "$name-c" "$cli" trace -n --json --multipath --wait 300 "$target" ;;
    esac | tr -d '\n' >>"$out"
    echo >>"$out"
  done
  echo "$out"
}

printf '%-8s %-4s | %-26s | %-26s | %-40s\n' topology fam "false links (cl/paris/mp)" "all branches (cl/paris/mp)" "multipath probes/hop max, rule(width)"
for topology in "${topologies[@]}"; do
  name="$lab-$topology"
  bash "$script" up "$name" "$topology"
  current=$name
  for family in 4 6; do
    links="$work/$name-links$family"
    if [ "$family" = 4 ]; then bash "$script" links "$name" >"$links"; else bash "$script" links "$name" -6 >"$links"; fi
    files=()
    for mode in classic paris multipath; do
      files+=("$(run "$name" "$family" "$mode" "$false_runs")")
    done
    # The branch runs reuse the false-link runs when they are as many or more.
    python3 - "$links" "$branch_runs" "$topology" "$family" "${files[@]}" <<'PY'
import json, math, sys
links_file, branch_runs, topology, family = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
real = {tuple(l.split()) for l in open(links_file) if l.strip()}
def rule(k, c=95):
    return 1 if k == 0 else math.ceil(math.log((1 - c / 100) / (k + 1)) / math.log(k / (k + 1)) - 1e-9)
def drawn(doc):
    if "multipath" in doc:
        return {(l["from"], l["to"]) for l in doc["multipath"]["links"]}
    rows = [h["address"] for h in doc["hops"]]
    return {(a, b) for a, b in zip(rows, rows[1:]) if a and b and a != b and "*" not in a + b}
cells_false, cells_all, probes = [], [], ""
for path in sys.argv[5:]:
    docs = [json.loads(l) for l in open(path) if l.strip()]
    false = sum(len(drawn(d) - real) for d in docs)
    sample = docs[:branch_runs]
    full = sum(1 for d in sample if real <= drawn(d))
    cells_false.append(str(false))
    cells_all.append("%.1f%%" % (100.0 * full / max(1, len(sample))))
    if path.endswith("multipath.jsonl"):
        most, widths = [], []
        for d in docs:
            hops = d["multipath"]["hops"]
            most.append(max(h["probes_sent"] for h in hops))
            widths.append(max(len(h["interfaces"]) for h in hops))
        probes = "mean %.1f, max %d; rule(%d) = %d" % (sum(most) / len(most), max(most), max(widths),
                                                       rule(max(widths)))
print("%-8s %-4s | %-26s | %-26s | %s" % (topology, "v" + family, " / ".join(cells_false) + " of %d" % len(docs),
                                           " / ".join(cells_all), probes), flush=True)
PY
  done
  bash "$script" down "$name"
  current=""
done
