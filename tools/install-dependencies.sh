#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing: with apt-get,
# through sudo when not root. Prints nothing when all are there.
set -euo pipefail
packages=(
  cmake ninja-build g++ g++-multilib pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libsndfile1-dev libsoxr-dev libpng-dev libgif-dev
  console-data dosbox espeak-ng sox xvfb xdotool x11-apps imagemagick
  scdoc mtools desktop-file-utils dpkg-dev file man-db
  emscripten chromium chromium-driver python3-selenium
  pulseaudio pulseaudio-utils libpulse-dev libxtst-dev libasound2-dev libasound2-plugins
  pipewire pipewire-bin wireplumber dbus-daemon libpipewire-0.3-dev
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

# Another apt or dpkg (a second ./test, unattended upgrades) may hold the package manager's locks:
# wait for them, a bounded time, instead of failing. apt-get waits for dpkg's lock itself when
# told to; `apt-get update` does not wait for the lists' lock, so it is tried again.
lock_wait_seconds=${FACETALK_APT_LOCK_WAIT_SECONDS:-600}
deadline=$((SECONDS + lock_wait_seconds))
apt_get_waiting() {
  local errors
  errors=$(mktemp)
  while :; do
    if "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait_seconds" "$@" 2>"$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return 0
    fi
    if ! grep -q "Could not get lock" "$errors" || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    echo "Waiting for another package manager to finish..." >&2
    sleep 5
  done
}
apt_get_waiting update -q
apt_get_waiting install -y -q --no-install-recommends "${missing[@]}"
