#!/usr/bin/env bash
# Cross-builds the libraries the Windows DLL links statically (pugixml, PCRE2, libcrypto, libcurl with
# Schannel) from Debian's own sources, into a prefix that is kept between runs and rebuilt only when
# a version below changes. Prints the prefix on its last line.
#
#   VRTF_WINDOWS_DEPS   where prefixes are kept (default ~/.cache/vrtf-windows-deps)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TOOLCHAIN=$ROOT/cmake/toolchain-i686-w64-mingw32.cmake

# The versions bookworm's main archive serves (its security archive's sources are not reachable).
PUGIXML=1.13-0.2
PCRE2=10.42-1
CURL=7.88.1-10+deb12u15
OPENSSL=3.0.20-1~deb12u2

CACHE=${VRTF_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vrtf-windows-deps}
# The files' contents, not their paths: every checkout of the same sources shares the prefix.
KEY=$(printf '%s\n' "$PUGIXML" "$PCRE2" "$CURL" "$OPENSSL" "$(cat "$TOOLCHAIN" "${BASH_SOURCE[0]}" | sha256sum)" |
  sha256sum | cut -c1-16)
PREFIX=$CACHE/$KEY
if [[ -f $PREFIX/.complete ]]; then
  echo "$PREFIX"
  exit 0
fi

work=$(mktemp -d)
chmod 755 "$work"  # apt downloads as its own user
trap 'rm -rf "$work"' EXIT
cd "$work"
# Each step's output goes to a log that is shown only when the step fails.
quiet() {
  "$@" >"$work/step.log" 2>&1 || { tail -n 40 "$work/step.log" >&2; echo "failed: $*" >&2; return 1; }
}
quiet apt-get source -q --only-source "pugixml=$PUGIXML" "pcre2=$PCRE2" "curl=$CURL" "openssl=$OPENSSL"

rm -rf "$PREFIX"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVRTF_WINDOWS_PREFIX="$PREFIX"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
build() {  # build <source folder> <cmake options...>
  local source=$1
  shift
  quiet cmake -S "$source" -B "$source/build" "${common[@]}" "$@"
  quiet cmake --build "$source/build" -j"$(nproc)"
  quiet cmake --install "$source/build"
}

build pugixml-*/ -DPUGIXML_BUILD_TESTS=OFF
build pcre2-*/ -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=OFF
# Schannel: Windows' own TLS and certificate store. No CA path is baked in.
build curl-*/ -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF \
  -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DHTTP_ONLY=ON -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON

# libcrypto alone, for the Base64 decoder the library shares with its Linux build.
cd openssl-*/
quiet ./Configure mingw no-shared no-tests no-engine no-dso no-asm \
  --cross-compile-prefix=i686-w64-mingw32- --prefix="$PREFIX" --libdir=lib
quiet make -j"$(nproc)" build_generated
quiet make -j"$(nproc)" libcrypto.a
mkdir -p "$PREFIX/include"
cp -r include/openssl "$PREFIX/include/"
cp libcrypto.a "$PREFIX/lib/"
cd "$work"

# Header-only libraries: Debian's own headers, copied so that the cross build searches no host folder.
cp -r /usr/include/nlohmann /usr/include/rapidjson "$PREFIX/include/"

touch "$PREFIX/.complete"
echo "$PREFIX"
