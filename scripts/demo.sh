#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, the host and the sandbox, starts
# the sandbox on a free loopback port and runs taxfree-host through a session against it:
# OPEN, three ELIGIBILITY queries (eligible, resident of the EU, below the minimum), a REPRINT and a
# VOID of a form the sandbox issued (printed through the printer manager library), VERSION and
# CLOSE. Then it issues a tax-free form with PRINT: with a display the issuing window opens and a
# person completes the traveller's data; without one the window runs on a virtual display
# (xvfb-run), the sandbox's assistant completes the form, and a screenshot of the window is saved.
# A REPRINT and a VOID of that form follow. Then a Greek shop issues a second form: a fresh SQLite
# fiscal database and its vrFP_GRTAVIKO_10.ini in the folder the host runs in, an OPEN that names the
# reference fiscal processor, and a PRINT whose sale that processor fiscalises; the voucher carries
# the fiscal lines and the result the receipt and invoice numbers. When this tree has no sandbox
# program or no Global Blue driver yet, it runs a session of example requests that shows real
# outputs and error texts instead.
#
#   VRTF_BUILD_ROOT   where the build goes (default: build/ in the repository; shared with test.sh)
#   VRTF_DEMO_HEADLESS=1  issue the form on a virtual display even when a display exists
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VRTF_BUILD_ROOT:-$ROOT/build}/release
EXAMPLES=$ROOT/examples
DEMO_DIR=${VRTF_BUILD_ROOT:-$ROOT/build}/demo

bash "$ROOT/scripts/bootstrap.sh"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The flags of scripts/test.sh's normal build, which shares this folder: neither rebuilds the other's work.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRTF_WERROR=ON "${launcher[@]}" >/dev/null
targets=(taxfree-host VRTF_GLOBALBLUE_20)
[[ -f "$ROOT/tools/taxfree-sandbox/CMakeLists.txt" ]] && targets+=(taxfree-sandbox)
[[ -f "$ROOT/tools/printer-manager/CMakeLists.txt" ]] && targets+=(VrReceiptPrinterManager)
[[ -f "$ROOT/tools/fiscal-processor/CMakeLists.txt" ]] && targets+=(ReferenceFiscalProcessor)
cmake --build "$BUILD" -j"${VRTF_JOBS:-$(nproc)}" --target "${targets[@]}"

HOST=$(find "$BUILD" -name taxfree-host -type f -perm -u+x | head -1)
SANDBOX=$(find "$BUILD" -name taxfree-sandbox -type f -perm -u+x | head -1)

rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR/logs"
export VRTF_LOG_DIR=$DEMO_DIR/logs

# The forms the sandbox has issued before the session, for REPRINT and VOID.
SANDBOX_ARGS=(--config "$EXAMPLES/sandbox-forms.json")
# The printer manager draws each printed voucher as a picture here and appends the printer's
# ESC/POS bytes to the printer file.
export VRTF_PRINTER_OUTPUT_DIR=$DEMO_DIR/vouchers
PRINTER_FILE=$DEMO_DIR/printer.escpos

SANDBOX_PID=
stop_sandbox() {
  if [[ -n "$SANDBOX_PID" ]]; then
    kill "$SANDBOX_PID" 2>/dev/null || true
    wait "$SANDBOX_PID" 2>/dev/null || true
    SANDBOX_PID=
  fi
}
trap stop_sandbox EXIT

# The sandbox picks a free port itself (--port 0) and names its address on its first output line:
# "listening on http://127.0.0.1:PORT".
start_sandbox() {
  "$SANDBOX" --port 0 "${SANDBOX_ARGS[@]}" >"$DEMO_DIR/sandbox.out" 2>"$DEMO_DIR/sandbox.err" &
  SANDBOX_PID=$!
  SERVICE_URL=
  for _ in $(seq 100); do
    SERVICE_URL=$(sed -n '1s/^listening on //p' "$DEMO_DIR/sandbox.out" 2>/dev/null)
    [[ -n "$SERVICE_URL" ]] && break
    kill -0 "$SANDBOX_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$SERVICE_URL" ]]; then
    echo "demo: the sandbox did not start:" >&2
    cat "$DEMO_DIR/sandbox.err" >&2
    exit 1
  fi
  echo "demo: taxfree-sandbox (pid $SANDBOX_PID) serves $SERVICE_URL"
}

show_logs() {
  echo "demo: log files (VRTF_LOG_DIR=$VRTF_LOG_DIR):"
  find "$VRTF_LOG_DIR" -type f | sort | sed 's/^/  /'
}

# The printer manager names each picture after the time it was drawn. After each step the demo
# renames the pictures that step printed, in the order printed, by what they are:
# NN-<label>.png, NN counting through the demo.
VOUCHER_COUNT=0
name_vouchers() {
  local pictures=() label
  mapfile -t pictures < <(find "$VRTF_PRINTER_OUTPUT_DIR" -maxdepth 1 -name 'receipt_*.png' 2>/dev/null | sort)
  if ((${#pictures[@]} != $#)); then
    echo "demo: this step printed ${#pictures[@]} voucher picture(s), not $#; they keep their names"
    return
  fi
  for label in "$@"; do
    VOUCHER_COUNT=$((VOUCHER_COUNT + 1))
    mv "${pictures[0]}" "$VRTF_PRINTER_OUTPUT_DIR/$(printf '%02d' "$VOUCHER_COUNT")-$label.png"
    pictures=("${pictures[@]:1}")
  done
}

show_vouchers() {
  local pictures
  pictures=$(find "$VRTF_PRINTER_OUTPUT_DIR" -name '*.png' 2>/dev/null | sort)
  if [[ -z "$pictures" ]]; then
    echo "demo: no voucher was printed (no printer manager library in this build?)"
    return
  fi
  echo "demo: the printed vouchers, named by what they are:"
  sed 's/^/  /' <<<"$pictures"
  [[ -f "$PRINTER_FILE" ]] && echo "demo: ESC/POS bytes for the printer: $PRINTER_FILE ($(stat -c %s "$PRINTER_FILE") bytes)"
}

has_display() {
  [[ "${VRTF_DEMO_HEADLESS:-}" != 1 && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]
}
# Without a person at the till the sandbox's traveller page completes and confirms by itself,
# after four seconds in which the window program photographs the window (VRTF_WINDOW_SCREENSHOT).
has_display || SANDBOX_ARGS+=(--auto-assistant --assistant-delay 4000)

# PRINT: a session "CALL FILE..." with the sandbox address and the printer file set; the output goes
# to the file $1 as well, the screenshot (without a display) to $2.
print_session() {
  local out=$1 shot=$2
  shift 2
  local session=("$HOST" --set SERVICE_URL="$SERVICE_URL" --set PRINTER_FILE="$PRINTER_FILE" "$@")
  if has_display; then
    echo "demo: PRINT opens the issuing window: complete the traveller's data there and confirm"
    echo
    "${session[@]}" | tee "$out"
    return "${PIPESTATUS[0]}"
  fi
  echo "demo: no display: PRINT runs on a virtual display, the sandbox's assistant completes the form"
  echo
  local status=0
  # The window program photographs the issuing window once the traveller form shows.
  rm -f "$shot"
  VRTF_WINDOW_SCREENSHOT="$shot" xvfb-run -a --server-args="-screen 0 1280x1024x24" "${session[@]}" >"$out" 2>&1 ||
    status=$?
  [[ -f "$shot" ]] || echo "demo: no screenshot (the window program saved none)"
  cat "$out"
  [[ -f "$shot" ]] && echo "demo: screenshot of the issuing window: $shot"
  return "$status"
}

# A Greek sale through the reference fiscal processor. The driver and the processor find the fiscal
# database through vrFP_GRTAVIKO_10.ini in the current folder, so the host runs in a folder of its
# own that holds the ini file and a fresh SQLite database with the Receipts table.
greek_session() {
  local dir=$DEMO_DIR/fiscal
  mkdir -p "$dir"
  sqlite3 "$dir/fiscal.db" \
    'create table Receipts (ReceiptNumber varchar(40), ReceiptDateTime varchar(30), Receipt text);'
  printf '[Fiscal]\r\nODBCConnectionString=Driver={SQLite3};Database=%s;\r\n' "$dir/fiscal.db" \
    >"$dir/vrFP_GRTAVIKO_10.ini"
  echo "demo: a Greek sale, fiscalised by the reference fiscal processor into $dir/fiscal.db" \
    "(named in $dir/vrFP_GRTAVIKO_10.ini)"
  echo
  local status=0
  (cd "$dir" && print_session "$DEMO_DIR/print-greek.out" "$DEMO_DIR/issuing-window-greek.png" \
     OPEN "$EXAMPLES/open-greek.xml" PRINT "$EXAMPLES/print-greek.xml" CLOSE "$EXAMPLES/close.xml") || status=$?
  local receipt invoice pictures
  receipt=$(sed -n 's|^  <ReceiptNumber>\(.*\)</ReceiptNumber>$|\1|p' "$DEMO_DIR/print-greek.out")
  invoice=$(sed -n 's|^  <InvoiceNumber>\(.*\)</InvoiceNumber>$|\1|p' "$DEMO_DIR/print-greek.out")
  echo
  echo "demo: the Greek sale's fiscal receipt: ReceiptNumber ${receipt:-(none)}, InvoiceNumber ${invoice:-(none)}"
  echo "demo: ReceiptNumber is the shop's own number of the sale (its <Number>); the database's column" \
    "ReceiptNumber holds the fiscal processor's number, which the result calls InvoiceNumber"
  echo "demo: the fiscal database's Receipts rows (ReceiptNumber|ReceiptDateTime):"
  sqlite3 "$dir/fiscal.db" 'select ReceiptNumber, ReceiptDateTime from Receipts;' | sed 's/^/  /'
  name_vouchers print-greek-shop-copy print-greek-traveller-copy
  pictures=$(find "$VRTF_PRINTER_OUTPUT_DIR" -name '*-print-greek-*.png' 2>/dev/null | sort)
  if [[ -n "$pictures" ]]; then
    echo "demo: the Greek voucher with the fiscal lines (shop and traveller copy):"
    sed 's/^/  /' <<<"$pictures"
  fi
  if [[ -z "$invoice" ]]; then
    echo "demo: the Greek sale has no fiscal receipt" >&2
    status=1
  fi
  return "$status"
}

driver_registered() {
  "$HOST" VERSION VRTF_GLOBALBLUE_20 | grep -q '^  Version '
}

# Request files are named relative to examples/, so the session shows short names.
cd "$EXAMPLES"
echo
if [[ -n "$SANDBOX" ]] && driver_registered; then
  start_sandbox
  echo "demo: taxfree-host session against the sandbox"
  echo
  status=0
  "$HOST" --set SERVICE_URL="$SERVICE_URL" --set PRINTER_FILE="$PRINTER_FILE" \
    OPEN open.xml \
    ELIGIBILITY eligibility-chinese-traveller.xml \
    ELIGIBILITY eligibility-german-resident.xml \
    ELIGIBILITY eligibility-below-minimum.xml \
    REPRINT reprint.xml \
    VOID void.xml \
    VERSION VRTF_GLOBALBLUE_20 \
    CLOSE close.xml || status=$?
  name_vouchers reprint-shop-copy reprint-traveller-copy void-cancellation

  echo
  print_session "$DEMO_DIR/print.out" "$DEMO_DIR/issuing-window.png" \
    OPEN open.xml PRINT print.xml CLOSE close.xml || status=$?
  name_vouchers print-shop-copy print-traveller-copy
  voucher=$(sed -n 's|^  <VoucherNumber>\(.*\)</VoucherNumber>$|\1|p' "$DEMO_DIR/print.out")
  if [[ -n "$voucher" ]]; then
    echo
    echo "demo: REPRINT and VOID of the form PRINT issued ($voucher)"
    echo
    "$HOST" --set SERVICE_URL="$SERVICE_URL" --set PRINTER_FILE="$PRINTER_FILE" --set VOUCHER_NUMBER="$voucher" \
      OPEN open.xml \
      REPRINT reprint-issued.xml \
      VOID void-issued.xml \
      CLOSE close.xml || status=$?
    name_vouchers reprint-issued-shop-copy reprint-issued-traveller-copy void-issued-cancellation
  fi
  if [[ -f "$ROOT/tools/fiscal-processor/CMakeLists.txt" ]]; then
    echo
    greek_session || status=$?
  fi
  stop_sandbox
  show_vouchers
  echo "demo: sandbox stopped (its output: $DEMO_DIR/sandbox.out, $DEMO_DIR/sandbox.err)"
  show_logs
  exit "$status"
else
  # The service address is a closed loopback port. With the driver in the build OPEN still
  # creates the device (a failed token request does not fail OPEN); either way the calls show
  # the library's real outputs and error texts.
  echo "demo: no taxfree-sandbox or no Global Blue driver in this build;" \
    "session of example requests without a service"
  echo
  "$HOST" --set SERVICE_URL=http://127.0.0.1:9 \
    OPEN open.xml \
    VERSION VRTF_GLOBALBLUE_20 \
    ELIGIBILITY eligibility-chinese-traveller.xml \
    ELIGIBILITY eligibility-bad-amount.xml \
    OPEN not-xml.txt \
    CLOSE close.xml \
    CLOSE close.xml || true
  show_logs
fi
