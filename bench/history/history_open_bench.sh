#!/bin/bash
# A day of a watcher of 100 targets (a round a minute: 1,440 lines, each with
# 100 port tests and 100 traces of 8 hops) and the time the history window
# takes to open it. The file (about 1 GB) is made once in a temporary folder
# and removed at the end.
#   bash bench/history/history_open_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
start=$(date +%s)
python3 bench/history/make_history.py "$dir/day.jsonl" --targets 100 --rounds 1440 --hops 8
echo "made $(du -h "$dir/day.jsonl" | cut -f1) in $(( $(date +%s) - start )) s"
"$build/bench/history/history_open_bench" "$dir/day.jsonl" "$runs"
