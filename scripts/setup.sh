#!/usr/bin/env bash
# Installs the Debian packages Tolvane needs. Safe to run again: when
# everything is present it returns at once.
#
#   bash scripts/setup.sh           what building, packaging and running need
#   bash scripts/setup.sh --test    that, and what the tests, sanitizer builds,
#                                   fuzz targets, benchmarks and the lab add
#   bash scripts/setup.sh --bench   that, and the lab benchmark's delayed link (vde2)
#                                   and its start-up breakdown (perf trace)
set -euo pipefail

build_and_run=(
  g++ cmake ninja-build pkg-config
  libpcap-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins
  libcli11-dev
  libcap2-bin
  dpkg-dev file
)
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  iproute2 nftables socat traceroute tcptraceroute tshark nmap
  xvfb xauth imagemagick xdotool
  python3 python3-jsonschema
  desktop-file-utils appstream shared-mime-info libglib2.0-bin
  man-db bsdextrautils groff-base bash-completion
  lintian curl systemd
)

bench=(
  vde2 linux-perf
)

packages=("${build_and_run[@]}")
case "${1:-}" in
  --test) packages+=("${tests[@]}") ;;
  --bench) packages+=("${tests[@]}" "${bench[@]}") ;;
  "") ;;
  *) echo "usage: bash scripts/setup.sh [--test | --bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether unprivileged users may capture; the answer is no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
