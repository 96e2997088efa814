#!/usr/bin/env bash
# The Debian package on this machine: built from the tree, installed with apt,
# a port test through the installed programs as an unprivileged user inside the
# lab, then purged, and nothing of it may be left; lintian checks the package
# first. Whatever fails on the way, the package is purged and the lab removed
# before the script ends.
#
#   deb_lab.sh SOURCE_DIR PACKAGE_BUILD_DIR LAB_NAME SCHEMA
set -uo pipefail
src=$1 build=$2 lab=$3 schema=$4

failed=0
fail() { echo "FAIL: $*"; failed=1; }
check() {  # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

if [ "$(id -u)" -ne 0 ]; then echo "the package test needs root (apt, the lab)"; exit 1; fi
# A run that was killed outright (no trap runs on SIGKILL) leaves its mark
# beside its build; the package it left is purged now. Any other installed
# tolvane is the machine owner's and is left alone.
mark="$build.installed-by-test"
if dpkg-query -W -f='${Status}' tolvane 2>/dev/null | grep -q installed; then
  if [ -e "$mark" ]; then
    echo "purging the package an earlier, killed run of this test left installed"
    dpkg --purge tolvane >/dev/null
  else
    echo "a tolvane package is installed on this machine already; this test installs and purges its own,"
    echo "so it leaves that one alone and fails: remove it first (apt purge tolvane)"
    exit 1
  fi
fi
rm -f "$mark"

work=$(mktemp -d)
chmod 755 "$work"
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && dpkg --purge tolvane >/dev/null 2>&1 && rm -f "$mark"
  "$src/lab/lab.sh" down "$lab" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

deb=$(bash "$src/scripts/package.sh" "$build" | tail -n 1)
[ -f "$deb" ] || { echo "FAIL: no package was built"; exit 1; }
dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' >"$work/contents"

# Debian's own checks of the package: no error, warning or information tag
# that the package's overrides do not give a reason for.
if lintian --fail-on error,warning,info --display-info "$deb" >"$work/lintian.log" 2>&1; then
  echo "ok: lintian finds nothing"
else
  grep -v '^running with root privileges' "$work/lintian.log"
  fail "lintian $deb"
fi

installed=1
touch "$mark"
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: apt-get install $deb"
  exit 1
fi

check "tolvane-probe holds cap_net_raw" bash -c 'getcap /usr/bin/tolvane-probe | grep -q cap_net_raw'
check "tolvane and tolvane-cli hold no capability" bash -c '[ -z "$(getcap /usr/bin/tolvane /usr/bin/tolvane-cli)" ]'
check "the dependencies came from the libraries" bash -c \
  'dpkg-query -W -f="\${Depends}" tolvane | grep -q "libpcap0.8" && dpkg-query -W -f="\${Depends}" tolvane | grep -q libqt6core6'
# (-a: an install of the run command under /usr/local may come first.)
check "man finds the three pages" bash -c 'for p in tolvane tolvane-cli tolvane-probe; do
  man -aw "$p" | grep -qx "/usr/share/man/man1/$p.1.gz" || exit 1; done'
check "the installed desktop entry validates" desktop-file-validate /usr/share/applications/tolvane.desktop
check "the installed metainfo validates" appstreamcli validate --no-net /usr/share/metainfo/com.marrowby.tolvane.metainfo.xml
check "the installed bash completion answers" "$src/tests/package/completion.sh" /usr/share/bash-completion/completions/tolvane-cli
check "the installed schema is the tree's" cmp -s "$schema" /usr/share/doc/tolvane/tolvane-cli.schema.json
# The watcher's unit is in place, well formed for an instance, and enabled for none.
check "the watch service unit verifies" bash -c 'd=$(mktemp -d) && ln -s /lib/systemd/system/tolvane-watch@.service \
  "$d/tolvane-watch@$(systemd-escape --path /etc/tolvane/servers.srt).service" &&
  out=$(systemd-analyze verify "$d"/tolvane-watch@*.service 2>&1); rm -rf "$d"; echo "$out"; [ -z "$out" ]'
check "the watch service is not enabled" bash -c '! ls /etc/systemd/system/*/tolvane-watch@* 2>/dev/null | grep -q .'
# The mime trigger has run: a list the program wrote is a Tolvane list now.
cp "$src/tests/files/data/handwritten.srt" "$work/list.srt"
check "a server list is known by its type" bash -c "[ \"\$(XDG_DATA_HOME=/nonexistent XDG_DATA_DIRS=/usr/share gio info -a standard::content-type '$work/list.srt' | sed -n 's/^ *standard::content-type: //p')\" = application/x-tolvane-server-list ]"

# A port test through the installed programs, as nobody, in the lab.
if "$src/lab/lab.sh" up "$lab" >"$work/lab.log" 2>&1; then
  mkdir -p "$work/home" && chown nobody:nogroup "$work/home"
  ip netns exec "$lab-c" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i HOME="$work/home" XDG_CONFIG_HOME="$work/home" PATH=/usr/bin:/bin \
    bash -c 'cd "$HOME" && tolvane-cli test server server:81 --json' >"$work/out.json" 2>"$work/err.txt"
  status=$?
  check "tolvane-cli test ran as nobody (exit 0)" [ "$status" -eq 0 ]
  check "the open and the closed port answered" python3 - "$work/out.json" <<'PY'
import json, sys
servers = json.load(open(sys.argv[1]))["servers"]
sys.exit(0 if [s["status"] for s in servers] == ["Open", "Closed"] else 1)
PY
  check "the output follows the JSON schema" python3 "$src/tests/cli/check_schema.py" "$schema" "$work/out.json"
  [ "$failed" -eq 0 ] || { cat "$work/out.json" "$work/err.txt"; }
else
  cat "$work/lab.log"
  fail "lab/lab.sh up $lab"
fi

# Purge, and nothing of the package may remain.
if dpkg --purge tolvane >"$work/purge.log" 2>&1; then installed=0; rm -f "$mark"; else cat "$work/purge.log"; fail "dpkg --purge tolvane"; fi
check "the package is gone" bash -c '! dpkg-query -W -f="\${Status}" tolvane 2>/dev/null | grep -q installed'
left=0
# Every file of the package, and the one folder that is its own.
while read -r path; do
  case "$path" in */) continue ;; esac
  if [ -e "$path" ] || [ -L "$path" ]; then echo "left behind: $path"; left=1; fi
done <"$work/contents"
if [ -e /usr/share/tolvane ]; then echo "left behind: /usr/share/tolvane"; left=1; fi
check "no file of the package is left" [ "$left" -eq 0 ]
check "the server-list type is gone from the mime database" bash -c \
  "! grep -q tolvane-server-list /usr/share/mime/types"
exit $failed
