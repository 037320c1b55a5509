#!/usr/bin/env bash
# Starts the real program in a real X window (Xvfb, Qt's xcb platform), takes a screenshot,
# closes it the way a person would (File > Quit from the keyboard) and checks that it ended
# with exit code 0 and left its settings behind. Runs in a private HOME.
set -u
program=${1:?usage: run-xvfb-smoke.sh PATH_TO_NORVANE}

inner() {
  "$program" >"$home/stdout.log" 2>&1 &
  pid=$!
  if ! xdotool search --sync --onlyvisible --name 'Veltrane Kalvori.Norvane' >"$home/wid" 2>/dev/null; then
    echo "window never appeared"; kill "$pid"; exit 1
  fi &
  watcher=$!
  # xdotool --sync waits without limit; give the window 30 s.
  for _ in $(seq 300); do kill -0 "$watcher" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$watcher" 2>/dev/null && { echo "window not mapped within 30 s"; kill "$watcher" "$pid"; exit 1; }
  wid=$(head -n1 "$home/wid")
  [ -n "$wid" ] || { echo "window not found"; kill "$pid"; exit 1; }
  sleep 0.5
  import -window root "$artifacts/smoke-window.png" 2>/dev/null || echo "screenshot failed (not fatal)"
  xdotool windowfocus --sync "$wid"
  xdotool key --window "$wid" alt+f
  sleep 0.5
  xdotool key q
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "program did not quit"; kill "$pid"; exit 1; fi
  wait "$pid"
  code=$?
  [ "$code" -eq 0 ] || { echo "exit code $code"; cat "$home/stdout.log"; exit 1; }
  ini="$XDG_CONFIG_HOME/Veltrane/Vexa Norvane.ini"
  [ -f "$ini" ] || { echo "no settings file at $ini"; exit 1; }
  grep -q '^geometry=' "$ini" && grep -q '^windowState=' "$ini" || { echo "settings lack a key:"; cat "$ini"; exit 1; }
  echo "smoke test passed: window mapped, closed by File > Quit, exit code 0, settings written"
}

if [ "${2:-}" = --inside-xvfb ]; then
  inner
  exit
fi

artifacts=${NORVANE_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$artifacts"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb artifacts home
unset WAYLAND_DISPLAY
xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" "$program" --inside-xvfb
