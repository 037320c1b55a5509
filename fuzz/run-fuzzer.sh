#!/usr/bin/env bash
# Builds the decoder fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/, seeds its corpus with small media files made by the ffmpeg command-line tool,
# and fuzzes for a bounded time. Exits non-zero on any crash, leak, hang or sanitizer report;
# the input that caused it is left in build-fuzz/findings/.
#
#   fuzz/run-fuzzer.sh [SECONDS] [-- LIBFUZZER_OPTION...]
#
# SECONDS defaults to 120. NORVANE_FUZZ_JOBS sets the number of parallel fuzzing processes
# (default: all cores). NORVANE_FUZZ_ADDRESS=0 fuzzes with a build without AddressSanitizer,
# several times faster, and then replays the whole corpus with the checked build. The corpus in
# build-fuzz/corpus/ grows from run to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
if [ $# -gt 0 ]; then shift; fi
if [ "${1:-}" = "--" ]; then shift; fi
jobs=${NORVANE_FUZZ_JOBS:-$(nproc)}
build=$root/build-fuzz

configure_and_build() { # BUILD_DIR CMAKE_OPTION...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DNORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@" >/dev/null
  cmake --build "$dir" --target decoder_fuzzer -j"$(nproc)"
}
configure_and_build "$build" -DNORVANE_FUZZ_ADDRESS=ON
checked=$build/fuzz/decoder_fuzzer
fuzzer=$checked
if [ "${NORVANE_FUZZ_ADDRESS:-1}" = 0 ]; then
  configure_and_build "$build/fast" -DNORVANE_FUZZ_ADDRESS=OFF
  fuzzer=$build/fast/fuzz/decoder_fuzzer
fi

# Seeds: each container and codec that the tests use, short so that one execution stays fast.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus" "$build/findings"
tone() { # NAME CHANNELS RATE SECONDS OUTPUT_ARGS...
  local name=$1 channels=$2 rate=$3 length=$4 exprs="" ch
  shift 4
  for ((ch = 1; ch <= channels; ch++)); do exprs+="${exprs:+|}0.5*sin(2*PI*$((220 * ch))*t)"; done
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "aevalsrc=exprs=$exprs:s=$rate:d=$length" \
    "$@" "$seeds/$name"
}
tone s16.wav 2 44100 0.05 -c:a pcm_s16le
tone s24.wav 6 48000 0.02 -c:a pcm_s24le
tone f32.wav 1 22050 0.05 -c:a pcm_f32le
tone adpcm.wav 1 22050 0.1 -c:a adpcm_ima_wav
tone mono.flac 1 48000 0.1 -c:a flac -metadata artist=Artist -metadata title=Title
tone stereo.flac 2 44100 0.1 -c:a flac -frame_size 1024
tone three.mka 3 48000 0.1 -c:a flac
tone live.mkv 1 48000 0.1 -c:a flac -live 1 -f matroska
tone lossy.mp3 2 44100 0.2 -c:a libmp3lame
tone lossy.ogg 1 48000 0.2 -c:a libvorbis
tone lossy.opus 2 48000 0.2 -c:a libopus
tone lossy.m4a 2 44100 0.2 -c:a aac
tone lossy.wma 2 44100 0.2 -c:a wmav2
tone lossy.ac3 6 48000 0.1 -c:a ac3
tone raw.aiff 2 8000 0.1 -c:a pcm_s16be
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=32x24:rate=10:duration=0.3 \
  -f lavfi -i sine=r=48000:d=0.3 -map 0:v -map 1:a -c:v mpeg4 -c:a flac "$seeds/film.mkv"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=32x24:rate=10:duration=0.3 \
  -an -c:v mpeg4 "$seeds/silent-film.mp4"
: >"$seeds/empty"

fail() {
  echo "run-fuzzer: $1 (status $2); see $build/findings/" >&2
  exit "$2"
}

# Fork mode runs `jobs` processes that share the corpus; a crash, leak, hang or running out of
# memory ends the run with a non-zero status.
cd "$build/findings"
status=0
"$fuzzer" -fork="$jobs" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
  -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -print_final_stats=1 \
  -artifact_prefix="$build/findings/" "$@" "$build/corpus" "$seeds" || status=$?
[ "$status" -eq 0 ] || fail "the fuzzer reported a finding" "$status"

if [ "$fuzzer" != "$checked" ]; then
  # Every input the fast run kept, once more under AddressSanitizer.
  "$checked" -runs=0 -timeout=60 -rss_limit_mb=2048 -artifact_prefix="$build/findings/" \
    "$build/corpus" "$seeds" || status=$?
  [ "$status" -eq 0 ] || fail "replaying the corpus with AddressSanitizer reported a finding" "$status"
fi
echo "run-fuzzer: no finding in $seconds seconds"
