#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vexa Norvane need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev libqt5svg5-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  juce-modules-source libflac-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
  ffmpeg flac python3 time
  clang libclang-rt-14-dev
  # exFAT through FUSE: a volume that ignores letter case, for the export tests
  exfat-fuse exfatprogs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
