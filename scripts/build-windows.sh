#!/usr/bin/env bash
# Builds the 32-bit Windows DLL, its reference plug-ins, taxfree-host.exe and the Windows test
# programs from this tree with MinGW-w64, after installing the cross compiler and Wine when they
# are missing and cross-building the dependencies once (scripts/build-windows-deps.sh).
#
#   scripts/build-windows.sh [BUILD_DIR]      (default build/windows)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build/windows}

SUDO=()
[[ $(id -u) -eq 0 ]] || SUDO=(sudo)

installed() { [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]; }

# Wine runs the tests; its 32-bit half needs the i386 architecture. Wine's winspool reaches CUPS
# and its odbc32 reaches unixODBC through their i386 libraries.
PACKAGES=(g++-mingw-w64-i686-posix mingw-w64-tools dpkg-dev cmake ninja-build
  wine wine32:i386 libcups2:i386 libodbc2:i386 libsqliteodbc:i386)
missing=()
for package in "${PACKAGES[@]}"; do installed "$package" || missing+=("$package"); done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || "${SUDO[@]}" dpkg --add-architecture i386
  # The dependencies are built from Debian's own sources.
  if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      "${SUDO[@]}" tee /etc/apt/sources.list.d/vrtf-deb-src.sources >/dev/null
  fi
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

PREFIX=$(bash "$ROOT/scripts/build-windows-deps.sh" | tail -n 1)

# pkg-config sees the cross prefix alone, never the build machine's libraries.
export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DVRTF_WINDOWS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DVRTF_BUILD_BENCH=OFF -DVRTF_BUILD_TESTS=OFF ${VRTF_WINDOWS_CMAKE_ARGS:-}
cmake --build "$BUILD" -j"$(nproc)"
