#!/usr/bin/env bash
# Measures the window in real time under its own Xvfb: runs `facetalk --stats` for SECONDS,
# typing a key every KEY_INTERVAL seconds (0: none, to measure the idle cost), then Escape,
# and prints what --stats measured and the process's CPU after its first 3 s.
#   tools/measure-window.sh [--busy] SECONDS KEY_INTERVAL [AUDIO_DRIVER]
#   tools/measure-window.sh --compare SECONDS KEY_INTERVAL
# AUDIO_DRIVER goes to SDL_AUDIODRIVER ('dummy', 'disk', ...); 'none' forces the silent clock;
# 'server' starts a PulseAudio server of its own (one 48 kHz mono null sink, no autospawn) and
# plays through it (SDL_AUDIODRIVER=pulseaudio: the program's own PulseAudio stream), typing the keys with key_to_sound (tools/key_to_sound),
# which measures key to sound and dropouts where the server takes the samples. 'pipewire': the
# same through a PipeWire server of its own (with WirePlumber on a D-Bus of its own, and
# PipeWire's PulseAudio protocol for key_to_sound) and the program's own PipeWire stream (SDL_AUDIODRIVER=pipewire),
# with PipeWire's profiler telling, cycle by cycle, whether the program's part of the graph or the
# server's own was late (a dropout heard is then placed). 'alsa': the program's own
# ALSA stream into an ALSA default device that hands the sound to the PulseAudio server.
# 'pipewire-player': the control for 'pipewire': no program; the recorder's rendering of the same
# keys (a key every KEY_INTERVAL seconds) played through the same PipeWire server by PipeWire's
# own player (pw-play, the same cycle size and real-time configuration as the program's stream),
# recorded and judged as the program is (key_to_sound --listen, the same profiler summary).
# FACETALK=PATH: that program instead of this tree's build (to measure two versions side by side).
# SERVER_REAL_TIME=1: the server's main thread in real time (it takes the clients' samples).
# --busy: one spinning process per core beside it. --compare: the silent clock, the server on
# an idle machine and the server beside the busy processes, one after another, in one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
facetalk=${FACETALK:-$root/build/facetalk}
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
  local kind=${1:-pulseaudio}
  mkdir -p "$work/pulse"
  chmod 700 "$work/pulse"
  echo "autospawn = no" > "$work/pulse/client.conf"
  export XDG_RUNTIME_DIR=$work/pulse PULSE_SERVER=unix:$work/pulse/native PULSE_CLIENTCONFIG=$work/pulse/client.conf
  export XDG_CONFIG_HOME=$work/pulse/config XDG_STATE_HOME=$work/pulse/state
  if [ "$kind" = pipewire ]; then
    start_pipewire
    return
  fi
  cat > "$work/pulse/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
load-module module-null-sink sink_name=measure rate=48000 channels=1 format=float32le
set-default-sink measure
EOF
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
  # For the alsa driver: ALSA's default device hands the sound to this server.
  mkdir -p "$XDG_CONFIG_HOME/alsa"
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$XDG_CONFIG_HOME/alsa/asoundrc"
}

# PipeWire as a desktop runs it, less what needs hardware: one null sink driven by its own timer,
# WirePlumber to link the streams, and the PulseAudio protocol on the same socket path.
start_pipewire() {
  cat > "$work/pulse/pipewire.conf" <<EOF
context.properties = { core.daemon = true core.name = pipewire-0 support.dbus = false default.clock.rate = 48000 }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
  { name = libpipewire-module-protocol-native } { name = libpipewire-module-metadata }
  { name = libpipewire-module-spa-node-factory } { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device } { name = libpipewire-module-access }
  { name = libpipewire-module-adapter } { name = libpipewire-module-link-factory }
  { name = libpipewire-module-session-manager } { name = libpipewire-module-profiler }
  { name = libpipewire-module-protocol-pulse args = { server.address = [ "unix:$work/pulse/native" ] } }
]
context.objects = [
  { factory = metadata args = { metadata.name = default } }
  { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Dummy-Driver
      node.group = pipewire.dummy priority.driver = 20000 } }
  { factory = adapter args = { factory.name = support.null-audio-sink node.name = measure
      media.class = Audio/Sink audio.rate = 48000 audio.channels = 1 audio.position = [ MONO ]
      audio.format = F32 node.driver = true object.linger = true } }
]
EOF
  export PIPEWIRE_RUNTIME_DIR=$work/pulse DBUS_SESSION_BUS_ADDRESS=unix:path=$work/pulse/bus
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" 2> "$work/pulse/bus.log" &
  pids+=($!)
  HOME=$work/pulse pipewire -c "$work/pulse/pipewire.conf" 2> "$work/pulse/server.log" &
  pids+=($!)
  for _ in $(seq 100); do pw-cli info 0 > /dev/null 2>&1 && break; sleep 0.1; done
  HOME=$work/pulse wireplumber 2> "$work/pulse/session_manager.log" &
  pids+=($!)
  for _ in $(seq 100); do wpctl inspect @DEFAULT_AUDIO_SINK@ > /dev/null 2>&1 && break; sleep 0.1; done
  echo "sound server: PipeWire $(pipewire --version | awk '/libpipewire/ {print $4}') with WirePlumber"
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

# Per thread: its id, name and policy, minor page faults and CPU ticks so far.
thread_counts() {
  for task in /proc/"$1"/task/*; do
    local policy
    policy=$(awk '$1 == "policy" { p = $3 } $1 == "prio" { q = $3 } END { print p == 1 ? "FIFO " 99 - q : p == 2 ? "RR " 99 - q : "time sharing" }' "$task/sched" 2>/dev/null) || continue
    sed 's/^\([0-9]*\) (\(.*\)) /\1\t\2\t/' "$task/stat" 2>/dev/null |
      awk -F '\t' -v policy="$policy" '{ split($3, f, " "); print $1 "\t" $2 ", " policy "\t" f[8] "\t" f[12] + f[13] }'
  done
}

# PipeWire's profile of its graph (pw-profiler's log): in how many cycles a node did not finish
# before the next cycle began, the program's own or one the server runs itself (the recorder's
# side of the PulseAudio protocol): then the server's own thread was late, as it was when a cycle
# began within half a cycle of the one before (its timer catching up after it ran late).
graph_summary() {
  local node_name=${1:-facetalk}
  # The profiler's progress lines end without a new line: a follower's may follow one.
  local program
  program=$(grep -o "logging follower [0-9]* (\"$node_name\")" "$work/profiler.out" | awk '{ print $3 }' | tail -1)
  awk -v program="$program" '
    BEGIN { FS = "\t" }
    {
      cycles++; server_late = $1 < $4 / 2; program_late = 0
      for (i = 5; i + 6 <= NF; i += 8) {
        if ($i ~ /^ *$/) continue
        unfinished = $(i + 6) != 3
        if ($i == program) {
          program_cycles++; program_late = unfinished
          # Of a cycle it finished: from the signal to its thread awake, and from then to its end.
          if (!unfinished) {
            if ($(i + 4) > worst_wake_us) worst_wake_us = $(i + 4)
            if ($(i + 5) > worst_work_us) worst_work_us = $(i + 5)
            slow_wakes += $(i + 4) > 1000; slow_works += $(i + 5) > 1000
          }
        } else if (unfinished) server_late = 1
      }
      if (server_late) server_late_cycles++
      else if (program_late) program_late_cycles++
    }
    END {
      printf "at the server'"'"'s graph (PipeWire'"'"'s profiler): %d cycles, %d with the program'"'"'s node; the server'"'"'s own" \
             " thread late (or catching up) in %d; the program'"'"'s node alone late in %d\n", cycles, program_cycles,
             server_late_cycles, program_late_cycles
      printf "  the program'"'"'s node in the cycles it finished: woken after the signal at worst %d us (over 1 ms in %d)," \
             " its own work at worst %d us (over 1 ms in %d)\n", worst_wake_us, slow_wakes, worst_work_us, slow_works
    }' "$work/profiler.log"
}

# One run: its --stats, the CPU after the start, and at the server its own measurement.
run_window() {
  local label=$1 audio=$2 load=$3
  echo "== $label"
  case "$audio" in
    "") unset SDL_AUDIODRIVER ;;
    none) export SDL_AUDIODRIVER=none ;;
    server) export SDL_AUDIODRIVER=pulseaudio ;;
    pipewire | alsa) export SDL_AUDIODRIVER=$audio ;;
    *) export SDL_AUDIODRIVER=$audio ;;
  esac
  [ "$load" = 1 ] && start_busy
  cd "$work"
  local profiler_pid=""
  if [ "$audio" = pipewire ]; then
    pw-profiler -o "$work/profiler.log" > "$work/profiler.out" 2>&1 &
    profiler_pid=$!
    pids+=($profiler_pid)
  fi
  "$facetalk" --stats > stats.txt 2> stderr.txt &
  local facetalk_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^facetalk$')
  xdotool windowfocus --sync "$window"
  sleep 3
  local ticks_before
  ticks_before=$(cpu_ticks $facetalk_pid)
  thread_counts $facetalk_pid > threads_before.txt
  local measured_from=$SECONDS
  if [[ "$audio" =~ ^(server|pipewire|alsa)$ ]] && [ "$key_interval" != 0 ]; then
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
  # A thread that faults pages in while the sound runs may be late for it.
  thread_counts $facetalk_pid | awk -F '\t' '
    NR == FNR { faults[$1] = $3; ticks[$1] = $4; next }
    ($1 in faults) {
      printf "  thread %s (%s): %d minor page faults, %d CPU ticks since\n", $1, $2, $3 - faults[$1], $4 - ticks[$1]
    }' threads_before.txt -
  # Escape waits behind the keys still in the BIOS buffer, and a full buffer drops it: repeat it.
  for _ in $(seq 120); do
    kill -0 $facetalk_pid 2>/dev/null || break
    xdotool key Escape
    sleep 1
  done
  local status=0
  wait $facetalk_pid || status=$?
  [ "$load" = 1 ] && stop_busy
  if [ -n "$profiler_pid" ]; then
    kill -INT "$profiler_pid"
    wait "$profiler_pid" 2>/dev/null || true
    graph_summary
  fi
  cat stderr.txt >&2
  cat stats.txt
  echo "exit status: $status"
}

# The control for the program's PipeWire stream: PipeWire's own player plays the recorder's
# rendering of the same keys, in cycles of the same size, its threads as real-time as the
# program's data thread, while key_to_sound records as for the program; the rendering itself is
# judged by the same rule first.
run_player() {
  local label=$1 load=$2
  echo "== $label"
  local key_count keys
  key_count=$(awk -v s="$seconds" -v i="$key_interval" 'BEGIN { print int(s / i) }')
  # Escape 3 s after the last key, when its utterance has ended: the player ends in silence.
  keys=$(awk -v n="$key_count" -v i="$key_interval" \
    'BEGIN { for (k = 0; k < n; k++) printf "x@%g ", 1.5 + k * i; printf "ESC@%g", 1.5 + (n - 1) * i + 3 }')
  cd "$work"
  "$facetalk" record --time 1 --keys "$keys" --wav player.wav
  sox player.wav -t f32 player.raw
  echo "the rendering itself: $("$key_to_sound" --judge player.raw)"
  [ "$load" = 1 ] && start_busy
  pw-profiler -o "$work/profiler.log" > "$work/profiler.out" 2>&1 &
  local profiler_pid=$!
  pids+=($profiler_pid)
  # The recording first (its first samples come some 0.5 s after it starts), then the player.
  "$key_to_sound" --listen measure.monitor $((key_count + 1)) "$key_interval" heard.raw > heard.txt &
  local listener_pid=$!
  pids+=($listener_pid)
  sleep 1.5
  # pw-play fills its buffers on its main thread (the data thread hands them on): that thread at
  # the priority of the program's data thread, which fills the program's.
  chrt -f 88 pw-play --latency 256 --media-role Game -P '{ node.name = facetalk-player }' player.wav 2> player.log &
  local player_pid=$!
  pids+=($player_pid)
  sleep 0.5
  echo "player's threads: $(ps -L -o policy=,rtprio=,comm= -p $player_pid | awk '{ printf "%s %s %s; ", $3, $1, $2 }')"
  wait $listener_pid
  cat heard.txt
  local status=0
  wait $player_pid || status=$?
  [ "$load" = 1 ] && stop_busy
  kill -INT "$profiler_pid"
  wait "$profiler_pid" 2>/dev/null || true
  graph_summary facetalk-player
  cat player.log >&2
  echo "player's exit status: $status"
}

if [ "$compare" = 1 ]; then
  start_server
  run_window "the silent clock, idle machine" none 0
  run_window "PulseAudio, idle machine" server 0
  run_window "PulseAudio, one busy process per core" server 1
else
  [[ "$driver" =~ ^(server|alsa)$ ]] && start_server
  [[ "$driver" =~ ^pipewire(-player)?$ ]] && start_server pipewire
  label=${driver:-"SDL's default audio driver"}
  [ "$busy" = 1 ] && label="$label, one busy process per core"
  if [ "$driver" = pipewire-player ]; then
    run_player "$label" "$busy"
  else
    run_window "$label" "$driver" "$busy"
  fi
fi
