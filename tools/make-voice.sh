#!/usr/bin/env bash
# Makes data/varkint.dat, the program's own voice: a short greeting spoken by espeak-ng, shaped
# with sox for a PC speaker at 6 bits, and made into the program's sample by `facetalk voice`.
#
#   tools/make-voice.sh [VOICE_BINARY]
#
# VOICE_BINARY is the built `facetalk` (called as `facetalk voice`); without it the script uses
# build/facetalk.
set -euo pipefail

phrase="Hello, how are you?"
voice="en-us"
speed_words_per_minute=145
pitch=55            # espeak-ng's 0..99; 50 is the voice's own
# The speaker reproduces little below a few hundred hertz: bass only takes up the 6 bits' range.
highpass_hz=250
# A little presence, where the consonants are.
presence_hz=2500
presence_gain_db=3
# A soft limiter with a 2 ms look-ahead: peaks above -12 dB are halved in decibels, so the
# normalised sample sits higher above the 6-bit steps without the grit of clipping.
limiter=(compand "0.0005,0.05" "-70,-70,-12,-12,0,-6" 0 -90 0.002)
# Leading and trailing silence below this level is cut, so the voice starts with the key press.
silence_level="0.3%"
fade_seconds=0.005

program_rate_hz=19886
heard_sample_count=29700

script_directory="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repository="$(dirname "$script_directory")"
output="$repository/data/varkint.dat"

fail() {
    echo "make-voice: $*" >&2
    exit 1
}

if [[ $# -gt 1 || ${1:-} == -h || ${1:-} == --help ]]; then
    echo "usage: tools/make-voice.sh [VOICE_BINARY]" >&2
    exit 2
fi

voice_command=()
if [[ $# -eq 1 ]]; then
    [[ -x $1 ]] || fail "'$1' is not an executable"
    voice_command=("$1")
elif [[ -x $repository/build/facetalk ]]; then
    voice_command=("$repository/build/facetalk")
else
    fail "no voice command in build/: build the project first or name the binary"
fi
voice_command+=(voice)

for tool in espeak-ng sox soxi; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '%s' "$phrase" |
    espeak-ng -v "$voice" -s "$speed_words_per_minute" -p "$pitch" --stdin -w "$work/spoken.wav"

# Between the steps the sound stays in 32-bit floating point, so sox adds no dither and the
# script makes the same file every time.
float_wav=(-e floating-point -b 32)

# silence, reversed, silence, reversed: cuts the silence at both ends.
sox "$work/spoken.wav" "${float_wav[@]}" "$work/shaped.wav" \
    silence 1 0.005 "$silence_level" reverse silence 1 0.005 "$silence_level" reverse \
    highpass "$highpass_hz" equalizer "$presence_hz" 1q "+$presence_gain_db" \
    gain -n "${limiter[@]}"

rate_hz=$(soxi -r "$work/shaped.wav")
frame_count=$(soxi -s "$work/shaped.wav")
spoken_samples=$(( (frame_count * program_rate_hz + rate_hz / 2) / rate_hz ))
if (( spoken_samples > heard_sample_count )); then
    fail "the phrase lasts $spoken_samples samples at $program_rate_hz Hz;" \
        "only $heard_sample_count are heard: say less, or raise the speed"
fi

# Short fades where the silence was cut, so neither end clicks; then silence up to the last heard
# sample, so the program plays only what this file holds.
padded_frame_count=$(( (heard_sample_count * rate_hz + program_rate_hz / 2) / program_rate_hz ))
sox "$work/shaped.wav" "${float_wav[@]}" "$work/padded.wav" fade t "$fade_seconds" -0 "$fade_seconds" \
    pad 0 "$(( padded_frame_count - frame_count ))s"

"${voice_command[@]}" "$work/padded.wav" "$work/varkint.dat" 2>"$work/voice.log" ||
    fail "the voice command failed: $(cat "$work/voice.log")"
[[ ! -s $work/voice.log ]] || fail "the voice command warned: $(cat "$work/voice.log")"
sample_count=$(stat -c %s "$work/varkint.dat")
(( sample_count <= heard_sample_count )) ||
    fail "the sample holds $sample_count samples, more than the $heard_sample_count heard"

mkdir -p "$(dirname "$output")"
cp "$work/varkint.dat" "$output.new"
mv -f "$output.new" "$output"

echo "make-voice: \"$phrase\" ($voice, $speed_words_per_minute words a minute, pitch $pitch):" \
    "spoken for $spoken_samples samples, $sample_count in $output"
