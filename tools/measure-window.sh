#!/usr/bin/env bash
# Measures the window in real time under its own Xvfb: runs `facetalk --stats` for SECONDS,
# typing a key every KEY_INTERVAL seconds (0: none, to measure the idle cost), then Escape,
# and prints what --stats measured and the process's CPU after its first 3 s.
#   tools/measure-window.sh [--busy] SECONDS KEY_INTERVAL [AUDIO_DRIVER]
#   tools/measure-window.sh --compare SECONDS KEY_INTERVAL
# AUDIO_DRIVER goes to SDL_AUDIODRIVER ('dummy', 'disk', ...); 'none' forces the silent clock;
# 'server' starts a PulseAudio server of its own (one 48 kHz mono null sink, no autospawn) and
# plays through SDL's pulseaudio driver, typing the keys with key_to_sound (tools/key_to_sound),
# which measures key to sound and dropouts where the server takes the samples.
# SERVER_REAL_TIME=1: the server's main thread in real time (it takes the clients' samples).
# --busy: one spinning process per core beside it. --compare: the silent clock, the server on
# an idle machine and the server beside the busy processes, one after another, in one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
facetalk=$root/build/facetalk
key_to_sound=$root/build/tools/key_to_sound/key_to_sound
busy=0
compare=0
while [ $# -gt 0 ]; do
  case "$1" in
    --busy) busy=1; shift ;;
    --compare) compare=1; shift ;;
    *) break ;;
  esac
done
seconds=${1:?seconds}
key_interval=${2:?key interval in seconds, 0 for none}
driver=${3:-}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

if [ -f "$root/data/varkint.dat" ]; then
  cp "$root/data/varkint.dat" "$work/"
else
  # No shipped voice yet: 1.9 s of a 300 Hz tone, 8-bit unsigned at 16 kHz.
  sox -n -r 16000 -b 8 -e unsigned -c 1 -t raw "$work/varkint.dat" synth 1.9 sine 300 vol 0.8
fi
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")

start_server() {
  mkdir -p "$work/pulse"
  chmod 700 "$work/pulse"
  cat > "$work/pulse/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
load-module module-null-sink sink_name=measure rate=48000 channels=1 format=float32le
set-default-sink measure
EOF
  echo "autospawn = no" > "$work/pulse/client.conf"
  export XDG_RUNTIME_DIR=$work/pulse PULSE_SERVER=unix:$work/pulse/native PULSE_CLIENTCONFIG=$work/pulse/client.conf
  HOME=$work/pulse pulseaudio -n -F "$work/pulse/server.pa" --daemonize=no --exit-idle-time=-1 \
    2> "$work/pulse/server.log" &
  server_pid=$!
  pids+=($server_pid)
  for _ in $(seq 100); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
  # As a desktop's server runs: the sink's thread in real time, the main thread at nice -11;
  # SERVER_REAL_TIME=1 puts the main thread, which takes the clients' samples, in real time too.
  if [ "${SERVER_REAL_TIME:-0}" = 1 ]; then chrt -r -p 1 $server_pid; fi
  echo "sound server: PulseAudio $(pulseaudio --version | cut -d' ' -f2), main thread" \
       "$(ps -o policy=,nice= -p $server_pid | tr -s ' ')"
}

start_busy() {
  busy_pids=()
  for _ in $(seq "$(nproc)"); do
    sh -c 'while :; do :; done' &
    busy_pids+=($!)
    pids+=($!)
  done
}

stop_busy() {
  kill "${busy_pids[@]}"
  wait "${busy_pids[@]}" 2>/dev/null || true
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One run: its --stats, the CPU after the start, and at the server its own measurement.
run_window() {
  local label=$1 audio=$2 load=$3
  echo "== $label"
  case "$audio" in
    "") unset SDL_AUDIODRIVER ;;
    none) export SDL_AUDIODRIVER=none ;;
    server) export SDL_AUDIODRIVER=pulseaudio ;;
    *) export SDL_AUDIODRIVER=$audio ;;
  esac
  [ "$load" = 1 ] && start_busy
  cd "$work"
  "$facetalk" --stats > stats.txt 2> stderr.txt &
  local facetalk_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^facetalk$')
  xdotool windowfocus --sync "$window"
  sleep 3
  local ticks_before
  ticks_before=$(cpu_ticks $facetalk_pid)
  local measured_from=$SECONDS
  if [ "$audio" = server ] && [ "$key_interval" != 0 ]; then
    local key_count
    key_count=$(awk -v s="$seconds" -v i="$key_interval" 'BEGIN { print int(s / i) }')
    "$key_to_sound" measure.monitor "$key_count" "$key_interval" heard.raw
  else
    local end=$((SECONDS + seconds))
    while [ $SECONDS -lt $end ]; do
      if [ "$key_interval" != 0 ]; then
        xdotool key x
        sleep "$key_interval"
      else
        sleep 1
      fi
    done
  fi
  local ticks_after
  ticks_after=$(cpu_ticks $facetalk_pid)
  echo "CPU after the first 3 s: $(awk -v t=$((ticks_after - ticks_before)) -v hz="$(getconf CLK_TCK)" \
    -v s=$((SECONDS - measured_from)) 'BEGIN { printf "%.2f %% of one core over %d s", 100 * t / hz / s, s }')"
  # Escape waits behind the keys still in the BIOS buffer, and a full buffer drops it: repeat it.
  for _ in $(seq 120); do
    kill -0 $facetalk_pid 2>/dev/null || break
    xdotool key Escape
    sleep 1
  done
  local status=0
  wait $facetalk_pid || status=$?
  [ "$load" = 1 ] && stop_busy
  cat stderr.txt >&2
  cat stats.txt
  echo "exit status: $status"
}

if [ "$compare" = 1 ]; then
  start_server
  run_window "the silent clock, idle machine" none 0
  run_window "PulseAudio, idle machine" server 0
  run_window "PulseAudio, one busy process per core" server 1
else
  [ "$driver" = server ] && start_server
  label=${driver:-"SDL's default audio driver"}
  [ "$busy" = 1 ] && label="$label, one busy process per core"
  run_window "$label" "$driver" "$busy"
fi
