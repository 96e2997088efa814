#!/usr/bin/env bash
# Installs every Debian package Tolvane needs to build, test and run.
# Safe to run again: when everything is present it returns at once.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libpcap-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libcap2-bin
  iproute2 nftables socat traceroute tcptraceroute tshark
  xvfb xauth imagemagick xdotool

)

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
