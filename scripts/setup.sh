#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (as root), when missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache mold clang libclang-rt-14-dev
  libtinyxml2-dev libpng-dev zlib1g-dev libssl-dev libunarr-dev libcurl4-openssl-dev
  libfreetype-dev libfontconfig-dev libpixman-1-dev fonts-dejavu-core libx11-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl curl
  xvfb xdotool nginx libarchive-tools time libsystemd-dev dbus-daemon desktop-file-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
