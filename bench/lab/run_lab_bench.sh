#!/usr/bin/env bash
# Builds a lab, runs the lab benchmark in its client namespace, removes the lab.
#   bench/lab/run_lab_bench.sh BUILD_DIR      (BUILD_DIR holds bench/lab/lab_bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run_lab_bench.sh BUILD_DIR}
bench=$(find "$build" -name lab_bench -type f -perm -u+x | head -1)
[ -n "$bench" ] || { echo "lab_bench not built in $build" >&2; exit 1; }
name="bench$$"
trap 'bash "$here/../../lab/lab.sh" down "$name"' EXIT
bash "$here/../../lab/lab.sh" up "$name"
ip netns exec "$name-c" "$bench"
# 1,000 servers at once against nmap (SERVERS=N for another count).
bash "$here/servers_bench.sh" "$name" "$build" "${SERVERS:-1000}"
