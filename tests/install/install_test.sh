#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs a small C host against it, once
# found with pkg-config and once with the CMake package.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/VRTF_GLOBALBLUE_20.h bin/taxfree-host bin/taxfree-sandbox; do
  [[ -e $prefix/$file ]] || { echo "not installed: $file"; exit 1; }
done

# The installed host finds the installed library by itself.
out=$("$prefix/bin/taxfree-host" VERSION VRTF_GLOBALBLUE_20 2>&1) || { echo "installed taxfree-host: $out"; exit 1; }
[[ $out == *"Version 2.04 - 10/03/2026"* ]] || { echo "installed taxfree-host printed: $out"; exit 1; }

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name VRTF_GLOBALBLUE_20.pc)")
libdir=$(pkg-config --variable=libdir VRTF_GLOBALBLUE_20)
[[ -e $libdir/libVRTF_GLOBALBLUE_20.so ]] || { echo "no library in $libdir"; exit 1; }
expected=$'version:Version 2.04 - 10/03/2026\nerror:Parameters node not found'

cc -std=c11 $(pkg-config --cflags VRTF_GLOBALBLUE_20) "$here/consumer.c" $(pkg-config --libs VRTF_GLOBALBLUE_20) \
  -o "$scratch/consumer-pkgconfig"
out=$(LD_LIBRARY_PATH=$libdir "$scratch/consumer-pkgconfig")
[[ $out == "$expected" ]] || { echo "pkg-config build printed: $out"; exit 1; }

cmake -S "$here" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
out=$(LD_LIBRARY_PATH=$libdir "$scratch/consumer/consumer")
[[ $out == "$expected" ]] || { echo "CMake package build printed: $out"; exit 1; }
echo "installed tree builds and runs a C host"
