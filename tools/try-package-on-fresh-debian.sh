#!/usr/bin/env bash
# Installs the Debian package with apt on a fresh, minimal Debian 12 (debootstrap into a temporary
# directory, from the machine's own apt sources' mirror), then records one utterance with
# /usr/bin/facetalk in an empty directory there and compares the WAV with the built program's.
# Needs root, debootstrap and the network; leaves nothing behind.
#   tools/try-package-on-fresh-debian.sh [build/facetalk_VERSION_amd64.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
package=${1:-$(ls build/facetalk_*_amd64.deb 2>/dev/null | head -n 1)}
if [ -z "$package" ] || [ ! -f "$package" ]; then
  echo "no package: run 'cmake --build build --target package' first" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "needs root and debootstrap (apt-get install debootstrap)" >&2
  exit 2
fi
work=$(mktemp -d /tmp/facetalk-fresh-debian-XXXXXX)
root=$work/root
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

echo "debootstrap: a minimal Debian 12 in $root" >&2
debootstrap --variant=minbase bookworm "$root" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
# The program finds its installed voice from /proc/self/exe.
mount -t proc proc "$root/proc"
cp "$package" "$root/tmp/facetalk.deb"
echo "apt-get install ./$(basename "$package")" >&2
chroot "$root" apt-get install -y -q /tmp/facetalk.deb | grep -E "newly installed|^E:" >&2

record=(record --time 1 --keys "a@0.5 ESC@3" --wav out.wav)
chroot "$root" sh -c 'mkdir /tmp/empty && cd /tmp/empty && exec /usr/bin/facetalk "$@"' facetalk "${record[@]}"
mkdir "$work/here" && cp data/varkint.dat "$work/here/"
(cd "$work/here" && "$OLDPWD/build/facetalk" "${record[@]}")
if cmp -s "$root/tmp/empty/out.wav" "$work/here/out.wav"; then
  echo "fresh Debian 12: installed, and /usr/bin/facetalk spoke with the installed voice (same WAV)" >&2
else
  echo "fresh Debian 12: the WAV differs from the built program's" >&2
  exit 1
fi
