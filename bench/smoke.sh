#!/usr/bin/env bash
# Smoke run of norvane-bench: two generated 3-second WAV files (one stereo, one mono), one
# export, then the exit status and the last line's key=value pairs are checked. No timing.
# Usage: bench/smoke.sh PATH_TO_NORVANE_BENCH
set -euo pipefail
bench=${1:?usage: smoke.sh NORVANE_BENCH}
work=$(mktemp -d "${TMPDIR:-/tmp}/norvane-bench-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -hide_banner -loglevel error \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=3:amplitude=0.5:seed=1" \
  -filter_complex "[0:a][1:a]amerge=inputs=2[a]" -map "[a]" -c:a pcm_s16le "$work/stereo.wav"
ffmpeg -nostdin -hide_banner -loglevel error \
  -f lavfi -i "sine=frequency=220:sample_rate=48000:duration=2" -c:a pcm_s24le "$work/mono.wav"

status=0
"$bench" --out "$work/session" "$work/stereo.wav" "$work/mono.wav" >"$work/stdout" 2>"$work/stderr" || status=$?
last=$(tail -n 1 "$work/stdout")
echo "$last"
if [ "$status" -ne 0 ]; then
  echo "norvane-bench exited with $status" >&2
  cat "$work/stderr" >&2
  exit 1
fi
pattern='^export_s=[0-9.]+ cpu_s=[0-9.]+ peak_rss_mb=[0-9.]+ max_event_gap_ms=[0-9.]+ tracks=3 samples=144000$'
if ! [[ $last =~ $pattern ]]; then
  echo "unexpected last line: $last" >&2
  exit 1
fi
flacs=$(find "$work/session" -name '*.flac' | wc -l)
if [ "$flacs" -ne 3 ] || [ ! -f "$work/session/.kalvorisession" ]; then
  echo "unexpected session folder:" >&2
  ls -la "$work/session" >&2
  exit 1
fi
echo "bench smoke: ok"
