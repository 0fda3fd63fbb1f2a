#!/usr/bin/env bash
# Builds the Debian packages (cpack), checks them with lintian, unpacks them into a scratch root
# (dpkg -x), builds the C host example against them with pkg-config and runs it against the
# packaged sandbox, with the packaged reference printer manager on the library search path.
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
sandbox_pid=
cleanup() {
  [[ -n $sandbox_pid ]] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "deb_test: $*"; exit 1; }

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/debs" >cpack.log 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
command -v lintian >/dev/null || fail "no lintian (scripts/bootstrap.sh installs it)"
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for package in vrtf-globalblue20 vrtf-globalblue20-tools vrtf-globalblue20-reference-plugins vrtf-globalblue20-dev; do
  deb=$(find "$scratch/debs" -maxdepth 1 -name "${package}_*.deb")
  [[ -n $deb ]] || fail "no package $package"
  dpkg-deb --field "$deb" Package | grep -qx "$package" || fail "$deb is not $package"
  dpkg -x "$deb" "$scratch/root"
  # Errors only; each override in packaging/debian says why it is there.
  lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1 ||
    { cat "$scratch/lintian.txt"; fail "lintian reports errors in $package"; }
done
# What each package must hold, and where.
root=$scratch/root
lib=$root/usr/lib/$triplet
for file in "$lib/libVRTF_GLOBALBLUE_20.so" "$root/usr/bin/taxfree-host" "$root/usr/bin/taxfree-sandbox" \
  "$lib/vrtf-globalblue20/reference/libVrReceiptPrinterManager.so" \
  "$lib/vrtf-globalblue20/reference/libReferenceFiscalProcessor.so" "$root/usr/include/VRTF_GLOBALBLUE_20.h" \
  "$lib/pkgconfig/VRTF_GLOBALBLUE_20.pc" "$lib/cmake/VRTF_GLOBALBLUE_20/VRTF_GLOBALBLUE_20Config.cmake"; do
  [[ -e $file ]] || fail "not packaged: ${file#"$root"}"
done
# Nothing of the reference plug-ins beside the library, where they would win over a shop's own.
[[ ! -e $lib/libVrReceiptPrinterManager.so ]] || fail "the printer manager is beside the library"
# The runtime package depends on Debian's packages of the libraries it links.
dpkg-deb --field "$(find "$scratch/debs" -maxdepth 1 -name 'vrtf-globalblue20_*.deb')" Depends | grep -q 'libcurl' ||
  fail "vrtf-globalblue20 does not depend on libcurl"

export PKG_CONFIG_PATH=$lib/pkgconfig
cc -std=c11 $(pkg-config --cflags VRTF_GLOBALBLUE_20) "$source/examples/hosts/c/host.c" -o "$scratch/c-host" -ldl

"$root/usr/bin/taxfree-sandbox" --port 0 --config "$source/examples/sandbox-forms.json" >"$scratch/sandbox.out" 2>&1 &
sandbox_pid=$!
url=
for _ in $(seq 100); do
  url=$(sed -n '1s/^listening on //p' "$scratch/sandbox.out")
  [[ -n $url ]] && break
  sleep 0.1
done
[[ -n $url ]] || { cat "$scratch/sandbox.out"; fail "the packaged sandbox did not start"; }

mkdir "$scratch/work"
(cd "$scratch/work" && VRTF_LOG_DIR=$scratch/logs VRTF_PRINTER_OUTPUT_DIR=$scratch/pictures \
  LD_LIBRARY_PATH=$lib/vrtf-globalblue20/reference \
  "$scratch/c-host" "$lib/libVRTF_GLOBALBLUE_20.so" "$url" "$scratch/printer.escpos" >"$scratch/out.txt" 2>&1) ||
  { cat "$scratch/out.txt"; fail "the C host failed"; }
grep -q '^REPRINT result=0$' "$scratch/out.txt" || { cat "$scratch/out.txt"; fail "REPRINT did not succeed"; }
[[ $(head -c 2 "$scratch/printer.escpos" | od -An -tx1 | tr -d ' ') == 1b40 ]] || fail "no voucher reached the printer"
# The packaged host finds the packaged library by itself.
"$root/usr/bin/taxfree-host" VERSION VRTF_GLOBALBLUE_20 | grep -q 'Version 2.04 - 10/03/2026' ||
  fail "the packaged taxfree-host does not find the packaged library"
echo "the Debian packages install, link and run a C host"
