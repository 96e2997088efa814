#!/bin/sh
# Runs one fuzz target for a bounded time from its seed corpus, then fails
# unless its coverage reaches every source file it is named for: a target that
# only exercises its own harness (its library built without coverage, or a
# harness that never calls in) is a fault of the target, not a quiet pass.
#   run_fuzzer.sh FUZZER SECONDS WORKDIR SEEDS SOURCE...
set -eu
fuzzer=$1 seconds=$2 work=$3 seeds=$4
shift 4
rm -rf "$work"
mkdir -p "$work"
log=$work.log
# -print_coverage names every function the run covered, with its file.
"$fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
  -print_coverage=1 "$work" "$seeds" >"$log" 2>&1 || { cat "$log"; exit 1; }
grep -E '^(stat::|#[0-9]+ *DONE)' "$log" || true
missing=0
for source in "$@"; do
  if grep -E "^COVERED_FUNC: .* [^ ]*/$source:[0-9]+" "$log" >/dev/null; then
    echo "reached $source: $(grep -cE "^COVERED_FUNC: .* [^ ]*/$source:[0-9]+" "$log") functions"
  else
    echo "FAILED: $(basename "$fuzzer") covered nothing in $source" >&2
    missing=1
  fi
done
exit $missing
