#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing: with apt-get,
# through sudo when not root. Prints nothing when all are there.
set -euo pipefail
packages=(
  cmake ninja-build g++ g++-multilib pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libsndfile1-dev libsoxr-dev libpng-dev libgif-dev
  console-data dosbox espeak-ng sox xvfb xdotool x11-apps imagemagick
  scdoc mtools desktop-file-utils dpkg-dev man-db
  pulseaudio pulseaudio-utils libpulse-dev libxtst-dev
)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
