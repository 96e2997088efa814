#!/usr/bin/env bash
# Installs what is missing, builds Tolvane, installs it under PREFIX
# (default /usr/local), gives the capture helper tolvane-probe its one
# capability, and starts the window program as the user who runs this
# command, in the installed data folder. Only the programs are built: no
# tests, benchmarks or fuzz targets (scripts/test.sh builds those).
#
#   bash scripts/run.sh [LIST.srt]          as yourself: sudo is asked for the install
#   sudo bash scripts/run.sh [LIST.srt]     the window still runs as you ($SUDO_USER)
#   as root with no user behind it (a container, a fresh machine): the window
#   runs as root and says that root is not needed
#   TOLVANE_PREFIX=/opt/tolvane bash scripts/run.sh
#   bash scripts/run.sh --no-start          build and install only
#
# The window program never carries a capability: only tolvane-probe holds
# cap_net_raw, and the window program starts it. It runs as root only when
# nobody else is behind the command, and then warns that root is not needed.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${TOLVANE_PREFIX:-/usr/local}
build=${TOLVANE_BUILD_DIR:-build-install}
datadir="$prefix/share/tolvane"
start=1
args=()
for a in "$@"; do
  case "$a" in
    --no-start) start=0 ;;
    *) # A list named on the command line keeps working after the change of folder.
       if [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi ;;
  esac
done

say() { printf 'tolvane: %s\n' "$*"; }

# Whose window it is: the caller, or the user behind sudo or pkexec.
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
  user=${SUDO_USER:-}
  if [ -z "$user" ] && [ -n "${PKEXEC_UID:-}" ]; then user=$(id -nu "$PKEXEC_UID"); fi
  [ "$user" = root ] && user=""
else
  SUDO=sudo
  user=$(id -un)
fi

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DTOLVANE_DATA_DIR="$datadir" -DTOLVANE_TESTS=OFF >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs"
$SUDO cmake --install "$build"

# The helper gets cap_net_raw and nothing else; the window program gets none.
probe="$prefix/bin/tolvane-probe"
window="$prefix/bin/tolvane"
if ! getcap "$probe" 2>/dev/null | grep -q cap_net_raw; then
  $SUDO setcap cap_net_raw+ep "$probe"
fi
if getcap "$window" 2>/dev/null | grep -q cap_; then
  $SUDO setcap -r "$window"
fi
say "installed in $prefix; $(getcap "$probe")"
if ! getcap "$probe" 2>/dev/null | grep -q cap_net_raw; then
  say "warning: $probe has no cap_net_raw (is $prefix on a file system mounted nosuid?); tests and traces will report the missing capture driver"
fi
command -v update-desktop-database >/dev/null && $SUDO update-desktop-database -q "$prefix/share/applications" 2>/dev/null || true
command -v update-mime-database >/dev/null && $SUDO update-mime-database "$prefix/share/mime" 2>/dev/null || true

[ "$start" -eq 1 ] || exit 0

# Root with nobody behind it: the window runs as root, as Wireshark does, and
# says (here and in its status bar) that the capture helper makes root unnecessary.
as_root=0
if [ "$(id -u)" -eq 0 ] && [ -z "$user" ]; then
  as_root=1
  user=root
fi

uid=$(id -u "$user")
home=$(getent passwd "$user" | cut -d: -f6)
runtime=${XDG_RUNTIME_DIR:-}
[ -z "$runtime" ] && [ -d "/run/user/$uid" ] && runtime="/run/user/$uid"
display=${DISPLAY:-}
wayland=${WAYLAND_DISPLAY:-}
# sudo keeps DISPLAY but drops the Wayland socket's name: find the user's own.
if [ -z "$display" ] && [ -z "$wayland" ] && [ -n "$runtime" ]; then
  for s in "$runtime"/wayland-[0-9]*; do
    [ -S "$s" ] && { wayland=$(basename "$s"); break; }
  done
fi
if [ -z "$display" ] && [ -z "$wayland" ]; then
  say "there is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  say "Tolvane is built and installed; start it from a desktop session: the menu entry" >&2
  say "\"Marrowby Tolvane\", or: cd $datadir && $window" >&2
  say "Without a display, the command-line program runs the same tests: $prefix/bin/tolvane-cli --help" >&2
  exit 1
fi

if [ "$as_root" -eq 1 ]; then
  # The program itself warns on standard error and in its status bar.
  say "starting the window program as root: no other user is behind this command"
  cd "$datadir"
  exec "$window" "${args[@]}"
fi

if [ "$(id -u)" -eq 0 ]; then
  # Back to the user behind sudo, with a clean environment of their own.
  xauth=${XAUTHORITY:-$home/.Xauthority}
  env_args=(HOME="$home" USER="$user" LOGNAME="$user" PATH="/usr/local/bin:/usr/bin:/bin"
            LANG="${LANG:-C.UTF-8}")
  [ -n "$display" ] && env_args+=(DISPLAY="$display")
  [ -n "$display" ] && [ -r "$xauth" ] && env_args+=(XAUTHORITY="$xauth")
  [ -n "$wayland" ] && env_args+=(WAYLAND_DISPLAY="$wayland")
  [ -n "$runtime" ] && env_args+=(XDG_RUNTIME_DIR="$runtime")
  [ -n "$runtime" ] && [ -S "$runtime/bus" ] && env_args+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus")
  say "starting the window program as $user"
  cd "$datadir"
  exec runuser -u "$user" -- env -i "${env_args[@]}" "$window" "${args[@]}"
fi

say "starting the window program"
cd "$datadir"
exec "$window" "${args[@]}"
