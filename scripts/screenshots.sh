#!/bin/bash
# The README's pictures, taken from the X server (import) while the window
# program's shell runs under Xvfb: the main window at 1366x768 and at 200 %
# (a 2732x1536 screen with QT_SCALE_FACTOR=2), the server list after "Rerun All
# Tests", the add-server dialog with its drop-down, a trace window, a trace in Repeat mode,
# the picture of a multipath trace's paths,
# and at 1600x1000 the list filtered and sorted, and two traces side by side.
#   bash scripts/screenshots.sh [OUTPUT_DIR]      (build directory: $TOLVANE_BUILD, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLVANE_BUILD:-build}
if [[ ${1:-} == --inside ]]; then
    # Runs inside xvfb-run: start the main window, wait until it has settled,
    # take the X server's picture of it, let it go.
    target=$2
    ready=$(mktemp)
    "$build/tests/app/app_screenshot" --hold 8 "${@:3}" >"$ready" &
    pid=$!
    for _ in $(seq 150); do grep -q ready "$ready" && break; sleep 0.1; done
    id=$(xdotool search --name '^Marrowby Tolvane$' | head -1)
    import -window "$id" "$target"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$ready"
    exit 0
fi

out=${1:-docs/images}
mkdir -p "$out"
QT_SCALE_FACTOR=1 xvfb-run -a -s "-screen 0 1366x768x24" bash "$0" --inside "$out/main-window.png"
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2732x1536x24" bash "$0" --inside "$out/main-window-200.png"
QT_SCALE_FACTOR=1 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --inside "$out/list-sorted-filtered.png" sorted
QT_SCALE_FACTOR=1 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --inside "$out/traces-side-by-side.png" side-by-side
xvfb-run -a -s "-screen 0 1366x768x24" "$build/tests/servers/server_screenshots" "$out"
xvfb-run -a -s "-screen 0 1366x768x24" "$build/tests/traceview/traceview_screenshot" "$out/trace-window.png"
xvfb-run -a -s "-screen 0 1366x768x24" "$build/tests/traceview/traceview_screenshot" "$out/trace-repeat.png" repeat
xvfb-run -a -s "-screen 0 1366x768x24" "$build/tests/traceview/traceview_screenshot" "$out/multipath-trace.png" multipath
