#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks, the fuzz targets and
# the demo need. Quick when everything is there: apt is asked only for what is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev
  # libraries of the library and its tools
  libpugixml-dev nlohmann-json3-dev rapidjson-dev libcurl4-openssl-dev libpcre2-dev
  libcpp-httplib-dev libssl-dev openssl
  # the fiscal database: ODBC, the SQL Server driver, and the SQLite driver the tests use
  unixodbc-dev odbcinst tdsodbc libsqliteodbc
  # the spooler channel (CUPS, cairo) and its tests (a cupsd of their own)
  cups cups-client cups-daemon libcups2-dev zlib1g-dev
  # the reference printer manager: pictures, QR codes, barcodes, BMP logos, the paper's font
  libcairo2-dev libfreetype-dev libpng-dev libqrencode-dev libzint-dev libgdk-pixbuf-2.0-dev fonts-dejavu-core
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  # the data scripts/gen_country_table.py and the sandbox's gen_phone_prefixes.py read
  iso-codes
  # a display for the tests that need one
  xvfb xauth
  # the issuing window: WebKitGTK 4.1 on GTK 3, and the SVG loader for the message boxes' icons.
  # No session bus is needed; dbus-x11 stays out, since with it every process without one would
  # autolaunch a bus daemon that outlives it.
  libwebkit2gtk-4.1-dev libgtk-3-dev librsvg2-common
  # the host examples' languages (C#, Java with JNA, Python)
  mono-mcs mono-runtime default-jdk-headless libjna-java python3
  # the GTK and GLib hosts of the window tests (PRINT from a host that runs GLib's loop itself)
  python3-gi gir1.2-gtk-3.0
  # the CA bundle libcurl checks against: tests expect a self-signed certificate refused as untrusted
  ca-certificates
  # the demo: the screenshot of the issuing window on the virtual display, the sandbox's state
  imagemagick curl
  # the demo's fiscal database for the Greek sale
  sqlite3
  # the Debian packages: dependencies from the binaries (dpkg-shlibdeps), their check (lintian);
  # setpriv runs the host examples as an ordinary user
  dpkg-dev fakeroot lintian util-linux
  # the documented-commands test waits for a server to listen (ss)
  iproute2
)

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "bootstrap: all ${#PACKAGES[@]} packages installed"
  exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "bootstrap: run as root (missing: ${missing[*]})" >&2; exit 1; }
  SUDO=(sudo)
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
