#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and benchmark Pelkora.
# Only missing packages are installed; runs apt-get directly as root, through sudo otherwise.
set -euo pipefail
# libgif-dev (giflib) writes the animated GIF previews: it gives the exact global colour table, the delay of
# every picture in hundredths of a second and the loop extension, which libavcodec's GIF encoder only derives.
# clang: CI builds everything with Clang as well as GCC.
packages=(cmake g++ clang make pkg-config qt6-base-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
          libpng-dev zlib1g-dev libgif-dev 64tass libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-extra)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
