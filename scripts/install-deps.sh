#!/usr/bin/env bash
# Installs the Debian 12 packages the suite builds, runs and tests with.
# Only what is missing is installed, so a second run costs a few seconds.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-multimedia-dev
  qt6-qpa-plugins libgl-dev
  libsqlcipher-dev sqlcipher libssl-dev
  libsimpleini-dev libxlsxwriter-dev
  fonts-noto-cjk python3-fonttools
  python3-openpyxl
  libsndfile1-dev qt6-translations-l10n poppler-utils
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
