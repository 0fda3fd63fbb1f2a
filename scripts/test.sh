#!/usr/bin/env bash
# The test command: installs what is missing, then runs the whole suite in a normal build and in
# an AddressSanitizer + UBSan build, and runs every libFuzzer target for a short time.
#
#   VRTF_BUILD_ROOT     where the three builds go (default: build/ in the repository)
#   VRTF_FUZZ_SECONDS   how long each fuzz target runs (default 20)
#   VRTF_TEST_STAGES    which stages run (default "release sanitize fuzz"; all three for CI; "windows"
#                       adds the Windows DLL under Wine)
#   VRTF_JOBS           parallel compile and test jobs (default: the machine's core count)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_ROOT=${VRTF_BUILD_ROOT:-$ROOT/build}
FUZZ_SECONDS=${VRTF_FUZZ_SECONDS:-20}
read -r -a STAGES <<<"${VRTF_TEST_STAGES:-release sanitize fuzz}"
# One job per core: Ninja's default (cores + 2) makes two-core machines swap compilers in and out.
JOBS=${VRTF_JOBS:-$(nproc)}

bash "$ROOT/scripts/bootstrap.sh"

# Every stage builds with warnings as errors (GCC for the release and sanitizer builds, clang for fuzz).
# scripts/demo.sh configures build/release with the same flags, so neither rebuilds the other's work.
CMAKE_COMMON=(-G Ninja -DVRTF_WERROR=ON)
if command -v ccache >/dev/null; then
  CMAKE_COMMON+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

declare -A OUTCOME DURATION

banner() { printf '\n===== test.sh: %s =====\n' "$*"; }

# ctest under a virtual display, for the tests that open a window.
run_ctest() {
  local build=$1
  xvfb-run -a --server-args="-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j"$JOBS" 2>&1 | tee "$build/ctest.log"
}

# "100% tests passed, 0 tests failed out of 42" -> "42 tests, 0 failed"
ctest_counts() {
  sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2 tests, \1 failed/p' "$1/ctest.log" | tail -1
}

stage_release() {
  local build=$BUILD_ROOT/release
  banner "normal build ($build)"
  rm -f "$build/ctest.log"
  cmake -S "$ROOT" -B "$build" "${CMAKE_COMMON[@]}" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j"$JOBS"
  run_ctest "$build"
}

stage_sanitize() {
  local build=$BUILD_ROOT/sanitize
  banner "AddressSanitizer + UndefinedBehaviorSanitizer build ($build)"
  rm -f "$build/ctest.log"
  cmake -S "$ROOT" -B "$build" "${CMAKE_COMMON[@]}" -DCMAKE_BUILD_TYPE=Debug -DVRTF_SANITIZE=ON \
    -DVRTF_BUILD_BENCH=OFF
  cmake --build "$build" -j"$JOBS"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  # What the desktop libraries under the issuing window keep until exit is not reported; the
  # accessibility bridge, whose one allocation the fast unwinder cannot trace, stays off.
  export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp NO_AT_BRIDGE=1
  # GL on the virtual display loads a Mesa driver whose allocations outlive its unloading, where no
  # stack can be traced; the window does not need GL.
  export GDK_GL=disable WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
  run_ctest "$build"
}

# Without a network of its own when the system allows it (root, or user namespaces), so no input
# can reach another machine; the fuzz targets also route HTTP to a closed loopback port.
isolated() {
  if unshare --net true 2>/dev/null; then
    unshare --net -- "$@"
  elif unshare --user --map-root-user --net true 2>/dev/null; then
    unshare --user --map-root-user --net -- "$@"
  else
    "$@"
  fi
}

stage_fuzz() {
  local build=$BUILD_ROOT/fuzz
  banner "libFuzzer targets, ${FUZZ_SECONDS}s each ($build)"
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$build" "${CMAKE_COMMON[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVRTF_BUILD_FUZZ=ON -DVRTF_BUILD_TESTS=OFF -DVRTF_BUILD_BENCH=OFF -DVRTF_BUILD_TOOLS=OFF
  cmake --build "$build" -j"$JOBS" --target vrtf_fuzz
  local target name work count=0
  for target in "$build"/fuzz/fuzz_*; do
    [[ -x "$target" && -f "$target" ]] || continue
    name=$(basename "$target")
    work=$(mktemp -d)
    mkdir -p "$work/corpus" "$work/logs"
    local seeds=()
    [[ -d "$ROOT/fuzz/corpus/$name" ]] && seeds=("$ROOT/fuzz/corpus/$name")
    local dictionary=()
    [[ -f "$ROOT/fuzz/$name.dict" ]] && dictionary=("-dict=$ROOT/fuzz/$name.dict")
    # fuzz/<name>.options: "name = value" lines become -name=value (e.g. max_len).
    local options=()
    [[ -f "$ROOT/fuzz/$name.options" ]] &&
      mapfile -t options < <(sed -n 's/^[[:space:]]*\([a-z_]*\)[[:space:]]*=[[:space:]]*\(.*[^[:space:]]\)[[:space:]]*$/-\1=\2/p' "$ROOT/fuzz/$name.options")
    echo "--- $name"
    if ! (cd "$work" && VRTF_LOG_DIR="$work/logs" isolated "$target" -max_total_time="$FUZZ_SECONDS" \
      -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 "${dictionary[@]}" "${options[@]}" corpus "${seeds[@]}"); then
      echo "$name failed; its crash input and logs are in $work"
      return 1
    fi
    rm -rf "$work"
    count=$((count + 1))
  done
  ((count > 0)) || { echo "no fuzz target was built"; return 1; }
  echo "$count fuzz target(s) ran clean"
}

# The 32-bit Windows DLL cross-built with MinGW-w64 (scripts/build-windows.sh), and its tests under
# Wine. Not in the default stages yet: VRTF_TEST_STAGES="release windows" runs it.
stage_windows() {
  local build=$BUILD_ROOT/windows
  banner "Windows build, tests under Wine ($build)"
  rm -f "$build/ctest.log"
  VRTF_WINDOWS_CMAKE_ARGS="${CMAKE_COMMON[*]:2} -DVRTF_BUILD_TESTS=ON" \
    bash "$ROOT/scripts/build-windows.sh" "$build"
  # A Wine prefix of this build's own, so that the server stopped below is nobody else's. The
  # server starts here with its output discarded: one that ctest started would hold ctest's
  # output pipe open and ctest would never end.
  export WINEDEBUG=-all WINEPREFIX=$build/wine
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1
  wineboot -i >/dev/null 2>&1
  local status=0
  ctest --test-dir "$build" --output-on-failure -j"$JOBS" 2>&1 | tee "$build/ctest.log" || status=1
  wineserver -k >/dev/null 2>&1 || true
  return $status
}

run_stage() {
  local name=$1 started=$SECONDS
  set +e
  (set -e; "stage_$name")
  local status=$?
  set -e
  DURATION[$name]=$(printf '%dm%02ds' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)))
  if ((status == 0)); then OUTCOME[$name]=passed; else OUTCOME[$name]="FAILED (exit $status)"; fi
}

for stage in "${STAGES[@]}"; do
  declare -F "stage_$stage" >/dev/null || { echo "test.sh: unknown stage '$stage'" >&2; exit 2; }
  run_stage "$stage"
done

declare -A TITLE=([release]="normal build" [sanitize]="sanitizer build" [fuzz]="fuzz" [windows]="Windows build")
summary=()
for stage in "${STAGES[@]}"; do
  entry="${TITLE[$stage]} ${OUTCOME[$stage]}"
  if [[ $stage != fuzz ]]; then
    counts=$(ctest_counts "$BUILD_ROOT/$stage" 2>/dev/null || true)
    entry+=" (${counts:-no ctest result})"
  fi
  entry+=" in ${DURATION[$stage]}"
  summary+=("$entry")
done
echo
(IFS=';'; echo "test.sh summary: ${summary[*]}" | sed 's/;/, /g')
for stage in "${STAGES[@]}"; do
  [[ ${OUTCOME[$stage]} == passed ]] || exit 1
done
