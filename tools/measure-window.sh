#!/usr/bin/env bash
# Measures the window in real time under its own Xvfb: runs `facetalk --stats` for SECONDS,
# typing a key every KEY_INTERVAL seconds (0: none, to measure the idle cost), then Escape,
# and prints what --stats measured.
#   tools/measure-window.sh SECONDS KEY_INTERVAL [AUDIO_DRIVER]
# AUDIO_DRIVER goes to SDL_AUDIODRIVER ('dummy', 'disk', ...); 'none' forces the silent clock.
set -euo pipefail
seconds=${1:?seconds}
key_interval=${2:?key interval in seconds, 0 for none}
driver=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
facetalk=$root/build/facetalk
work=$(mktemp -d)
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT

if [ -f "$root/data/varkint.dat" ]; then
  cp "$root/data/varkint.dat" "$work/"
else
  # No shipped voice yet: 1.9 s of a 300 Hz tone, 8-bit unsigned at 16 kHz.
  sox -n -r 16000 -b 8 -e unsigned -c 1 -t raw "$work/varkint.dat" synth 1.9 sine 300 vol 0.8
fi
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
case "$driver" in
  "") ;;
  none) export SDL_AUDIODRIVER=none ;;
  *) export SDL_AUDIODRIVER=$driver ;;
esac

cd "$work"
"$facetalk" --stats > stats.txt 2> stderr.txt &
facetalk_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^facetalk$')
xdotool windowfocus --sync "$window"
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  if [ "$key_interval" != 0 ]; then
    xdotool key x
    sleep "$key_interval"
  else
    sleep 1
  fi
done
# Escape waits behind the keys still in the BIOS buffer, and a full buffer drops it: repeat it.
for _ in $(seq 120); do
  kill -0 $facetalk_pid 2>/dev/null || break
  xdotool key Escape
  sleep 1
done
status=0
wait $facetalk_pid || status=$?
cat stderr.txt >&2
cat stats.txt
echo "exit status: $status"
