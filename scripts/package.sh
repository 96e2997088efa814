#!/usr/bin/env bash
# Builds the Debian package: the programs only (no tests), configured for /usr,
# then `cpack -G DEB`. Prints the package's path as its last line.
#
#   bash scripts/package.sh [BUILD_DIR]      default build-deb
#   sudo apt install ./build-deb/tolvane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

bash scripts/setup.sh
# Debian's build flags, as dpkg-buildflags gives them to every package, with all
# of its hardening (bindnow, fortify, the stack protector, relro, PIE) and -O2
# (GCC 12 at -O3 warns falsely inside std::string). No -g: the programs are
# stripped, and no debug symbol package is made.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags=$(dpkg-buildflags --get CFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_C_FLAGS="$cppflags $cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" -DCMAKE_INSTALL_PREFIX=/usr \
  -DTOLVANE_DATA_DIR=/usr/share/tolvane -DTOLVANE_TESTS=OFF >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "${TOLVANE_JOBS:-$(nproc)}"
rm -f "$build"/tolvane_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
ls "$(realpath "$build")"/tolvane_*.deb
