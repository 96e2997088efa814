#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite, the suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests
# under ThreadSanitizer, and each fuzz target for a bounded time.
# Lab tests need root (they build their own network namespaces).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

configure_and_build() {  # dir, then extra cmake arguments, then optionally --target NAME
  local dir=$1; shift
  local args=() target=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then target=(--target "$2"); shift 2; else args+=("$1"); shift; fi
  done
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" "${target[@]}"
}

# The sanitizer and fuzz trees build in the background at the lowest priority
# while the first pass runs: its lab tests mostly wait on the network, and the
# builds take only the time the tests leave idle. Each tree's build writes its
# exit status to DIR.rc when it ends; its output goes to DIR.build.log.
build_aside() {  # like configure_and_build, for the background
  local dir=$1; shift
  local rc=0
  if [ "$dir" = build-fuzz ]; then
    CC=clang CXX=clang++ configure_and_build "$dir" "$@" >"$dir.build.log" 2>&1 || rc=$?
  else
    configure_and_build "$dir" "$@" >"$dir.build.log" 2>&1 || rc=$?
  fi
  echo "$rc" >"$dir.rc"
}

await_build() {  # dir: waits for its background build and fails with its log when it failed
  local dir=$1
  while [ ! -e "$dir.rc" ] && kill -0 "$aside" 2>/dev/null; do sleep 1; done
  if [ "$(cat "$dir.rc" 2>/dev/null)" != 0 ]; then
    tail -n 80 "$dir.build.log" 2>/dev/null || true
    echo "test.sh: building $dir failed" >&2
    exit 1
  fi
}

echo "== build and test"
# Benchmarks are built by their own commands (see bench/), not by the test run.
# Line tables only: failures still name file and line, and the build is quicker.
configure_and_build build -DTOLVANE_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

rm -f build-asan.rc build-tsan.rc build-fuzz.rc
set -m  # the background builds get a process group of their own, ended with the script
(
  renice -n 19 -p "$BASHPID" >/dev/null
  build_aside build-asan -DTOLVANE_SANITIZE=address,undefined -DTOLVANE_BENCH=OFF
  build_aside build-tsan -DTOLVANE_SANITIZE=thread -DTOLVANE_BENCH=OFF --target threaded_tests
  build_aside build-fuzz -DTOLVANE_FUZZ=ON -DTOLVANE_BENCH=OFF --target fuzzers
) </dev/null &
aside=$!
set +m
trap 'kill -- -"$aside" 2>/dev/null || true' EXIT

ctest --test-dir build -j "$jobs" --timeout 300

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
await_build build-asan
# The 10,000-row walk is paced by its probes (minutes of waiting, the same code
# as the short walks of many servers at once): the first pass runs it alone.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --timeout 600 -E 'ServerListLab\.LongListWalksUnderALowDescriptorLimit'

echo "== ThreadSanitizer (threaded tests: the engine's, and the windows that drive real workers)"
await_build build-tsan
# die_after_fork=0: tests that start a reader (python3) fork from a process with
# threads; the child only execs, which ThreadSanitizer refuses by default.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions="$PWD/tests/tsan-qt.supp" \
  ctest --test-dir build-tsan -j "$jobs" -L threaded --timeout 600

echo "== fuzz targets (bounded; each fails unless its coverage reaches the sources it is for)"
await_build build-fuzz
ctest --test-dir build-fuzz -j "$jobs" -L fuzz --timeout 300
