#!/usr/bin/env bash
# Builds the program and starts it on its local database in the documents folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh --target kestrova

# The manager password of a new installation: only its SHA-256 digest is stored, as a preference.
# Change it in the back office's settings after the first login.
default_password="kestrova"
digest=$(printf '%s' "$default_password" | sha256sum | cut -d' ' -f1)
conf="${XDG_CONFIG_HOME:-$HOME/.config}/Kestrova/Kestrova.conf"
if ! grep -q '^default_admin_password_sha256=' "$conf" 2>/dev/null; then
  mkdir -p "$(dirname "$conf")"
  touch "$conf" && chmod 600 "$conf"
  grep -q '^\[General\]' "$conf" || printf '[General]\n' >>"$conf"
  sed -i "/^\[General\]/a default_admin_password_sha256=$digest" "$conf"
  echo "Manager password of a new database: \"$default_password\" (change it in the settings)."
fi
exec ./build/kestrova "$@"
