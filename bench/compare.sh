#!/usr/bin/env bash
# Sets Vexa Norvane's export against the ffmpeg CLI doing the same job in one process.
#
# Workload W22: 11 stereo 44.1 kHz 16-bit WAV files (a sine in the left channel, pink noise in
# the right), made with ffmpeg's lavfi sources in a temporary folder. Then, alternately, RUNS
# times each: norvane-bench exporting the 11 files (22 tracks), and ffmpeg resampling each file
# to 48000 Hz and splitting it into 22 mono 24-bit FLAC files at compression level 1.
#
# Usage: bench/compare.sh [--minutes N | --long] [--runs N] [--build DIR] [--keep]
#   --minutes N  length of every source in minutes (default 5); --long is --minutes 10
#   --runs N     runs of each side (default 3)
#   --build DIR  build tree to build norvane-bench in (default build-bench beside bench/)
#   --keep       keep the temporary folder (sources and the last outputs)
#
# Every run's figures are printed as it ends (with ffmpeg's peak resident set where GNU time is
# installed); the last line holds the medians:
#   ratio_export_vs_ffmpeg=… export_s=… ffmpeg_s=… peak_rss_mb=… max_event_gap_ms=…
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
minutes=5
runs=3
build=$root/build-bench
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=${2:?}; shift 2 ;;
    --long) minutes=10; shift ;;
    --runs) runs=${2:?}; shift 2 ;;
    --build) build=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--minutes N | --long] [--runs N] [--build DIR] [--keep]" >&2; exit 2 ;;
  esac
done
seconds=$((minutes * 60))
files=11

# What it needs: the benchmark program, built in its own tree.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target norvane-bench >/dev/null
bench=$build/bench/norvane-bench

work=$(mktemp -d "${TMPDIR:-/tmp}/norvane-compare-XXXXXX")
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$work"' EXIT
else
  echo "keeping $work" >&2
fi

echo "generating W22: $files stereo 44.1 kHz 16-bit WAV files of $minutes min in $work" >&2
inputs=()
for i in $(seq 1 $files); do
  f=$(printf '%s/w22-%02d.wav' "$work" "$i")
  ffmpeg -nostdin -hide_banner -loglevel error \
    -f lavfi -i "sine=frequency=$((110 * i)):sample_rate=44100:duration=$seconds" \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=$seconds:amplitude=0.5:seed=$i" \
    -filter_complex "[0:a][1:a]amerge=inputs=2[a]" -map "[a]" -c:a pcm_s16le "$f"
  inputs+=("$f")
done

# The ffmpeg CLI doing the same job in one process: per file aresample=48000, channelsplit,
# and one FLAC output per channel.
ffmpeg_job() {
  local out=$1 graph="" maps=() i=0
  local args=(-nostdin -hide_banner -loglevel error)
  for f in "${inputs[@]}"; do
    args+=(-i "$f")
  done
  for f in "${inputs[@]}"; do
    graph+="[$i:a]aresample=48000,channelsplit=channel_layout=stereo[l$i][r$i];"
    maps+=(-map "[l$i]" -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 -compression_level 1
           "$out/$(basename "$f" .wav)-L.flac")
    maps+=(-map "[r$i]" -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 -compression_level 1
           "$out/$(basename "$f" .wav)-R.flac")
    i=$((i + 1))
  done
  mkdir -p "$out"
  # GNU time, where it is installed, notes the peer's peak resident set for comparison.
  local timer=()
  [ -x /usr/bin/time ] && timer=(/usr/bin/time -f %M -o "$work/ffmpeg.maxrss")
  "${timer[@]}" ffmpeg "${args[@]}" -filter_complex "${graph%;}" "${maps[@]}"
}

now() { date +%s.%N; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

export_s=() ffmpeg_s=() rss=() gap=()
for run in $(seq 1 "$runs"); do
  rm -rf "$work/session" "$work/ffmpeg"
  line=$("$bench" --out "$work/session" "${inputs[@]}" 2>"$work/bench.stderr" | tail -n 1) || {
    echo "norvane-bench failed in run $run:" >&2
    tail -n 20 "$work/bench.stderr" >&2
    exit 1
  }
  echo "run $run norvane-bench: $line" >&2
  value() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$line"; }
  export_s+=("$(value export_s)") rss+=("$(value peak_rss_mb)") gap+=("$(value max_event_gap_ms)")
  rm -rf "$work/session"

  start=$(now)
  ffmpeg_job "$work/ffmpeg"
  end=$(now)
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  peer_rss=""
  if [ -s "$work/ffmpeg.maxrss" ]; then
    peer_rss=" ffmpeg_peak_rss_mb=$(awk '{ printf "%.1f", $1 / 1024 }' "$work/ffmpeg.maxrss")"
  fi
  echo "run $run ffmpeg: ffmpeg_s=$took$peer_rss" >&2
  ffmpeg_s+=("$took")
  rm -rf "$work/ffmpeg"
done

m_export=$(printf '%s\n' "${export_s[@]}" | median)
m_ffmpeg=$(printf '%s\n' "${ffmpeg_s[@]}" | median)
m_rss=$(printf '%s\n' "${rss[@]}" | median)
m_gap=$(printf '%s\n' "${gap[@]}" | median)
ratio=$(awk -v a="$m_export" -v b="$m_ffmpeg" 'BEGIN { printf "%.3f", a / b }')
echo "ratio_export_vs_ffmpeg=$ratio export_s=$m_export ffmpeg_s=$m_ffmpeg peak_rss_mb=$m_rss max_event_gap_ms=$m_gap"
