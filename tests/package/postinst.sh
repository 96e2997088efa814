#!/usr/bin/env bash
# The package's postinst: it gives the capability to tolvane-probe and to
# nothing else, and where setcap fails (a file system without file
# capabilities) the installation still succeeds and says what to run later.
#
#   postinst.sh POSTINST PROBE_PATH
set -uo pipefail
postinst=$1 probe=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ok" "$work/refused"
# Stand-ins for setcap that record what they were asked.
printf '#!/bin/sh\necho "$@" >>%s/ok/calls\n' "$work" >"$work/ok/setcap"
printf '#!/bin/sh\necho "$@" >>%s/refused/calls\necho "Failed to set capabilities on file: Operation not supported" >&2\nexit 1\n' \
  "$work" >"$work/refused/setcap"
chmod +x "$work/ok/setcap" "$work/refused/setcap"

failed=0
fail() { echo "FAIL: $*"; failed=1; }

PATH="$work/ok:$PATH" sh "$postinst" configure "" >"$work/ok/out" 2>&1 || fail "postinst configure failed"
[ "$(cat "$work/ok/calls")" = "cap_net_raw+ep $probe" ] ||
  fail "setcap was asked: $(cat "$work/ok/calls")"
[ -s "$work/ok/out" ] && fail "a successful postinst printed: $(cat "$work/ok/out")"

PATH="$work/refused:$PATH" sh "$postinst" configure "" >"$work/refused/out" 2>&1 ||
  fail "postinst failed where the file system keeps no capabilities"
grep -q "sudo setcap cap_net_raw+ep $probe" "$work/refused/out" ||
  fail "the fallback names no command: $(cat "$work/refused/out")"

# Only "configure" does anything (abort-upgrade and the like leave the file alone).
: >"$work/ok/calls"
PATH="$work/ok:$PATH" sh "$postinst" abort-upgrade 2.1 || fail "postinst abort-upgrade failed"
[ -s "$work/ok/calls" ] && fail "setcap ran on abort-upgrade"

[ "$failed" -eq 0 ] && echo "ok: the postinst gives tolvane-probe alone its capability, with a fallback"
exit $failed
