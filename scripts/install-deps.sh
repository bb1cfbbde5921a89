#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need, when any is missing.
# Installed with --no-install-recommends, so every package that a find_package, a pkg-config file, a
# linked library or a called tool comes from is named here, not left to a recommendation, and by
# its real name (a virtual name never shows as installed, so every build would run apt): the Qt
# Charts package needs Qt OpenGL, the spreadsheet library's pkg-config file links -lz, and the
# pictograms of the screens' buttons and cards need the colour emoji font. The program asks the CUPS
# scheduler through libcups whether a print was taken. The CUPS scheduler and its admin tool give the
# printing tests a printer queue of their own (none of the machine's is configured or started).
# The manager password's salted digest is OpenSSL's (libssl-dev), whose libcrypto libpq links already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl1-mesa-dev
  libsqlite3-dev libpq-dev libssl-dev libzxing-dev libxlsxwriter-dev zlib1g-dev libcsv-dev libbenchmark-dev
  fonts-dejavu-core fonts-liberation fonts-noto-color-emoji poppler-utils unzip
  postgresql openssl xvfb xauth netcat-openbsd
  openbox x11-utils xdotool
  libcups2-dev cups-daemon cups-client
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
