#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12
# (run as root), then the front-end's packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  nlohmann-json3-dev libfmt-dev libsqlite3-dev libcurl4-openssl-dev libsodium-dev
  libarchive-dev libbrotli-dev zlib1g-dev libpng-dev libx11-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 at-spi2-core
  sqlite3 minisign curl ca-certificates
  gnome-keyring libsecret-tools
  fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < 20)); then
  echo "Node.js 20 or later is needed for the front-end build (found $(node --version))." >&2
  exit 1
fi

(cd web && npm ci --no-audit --no-fund)
