#!/usr/bin/env bash
# Usage: quit-with-ctrl-q.sh <application>
# Runs the application on a private X server, waits for its window "Mendquill", presses Ctrl+Q,
# waits for the exit sheet "Exit Program?" and confirms it with Space (the exit button holds the
# focus). Succeeds when the process then exits with 0 within 20 seconds and its daily log holds
# the start separator in the log line format.
set -euo pipefail
app=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export APP="$app" HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
exec "$(dirname "$0")/../support/with-xvfb" -s "-screen 0 1440x900x24" bash -c '
  fail() { echo "$1"; echo "--- output"; cat "$HOME/app.log"; kill "$pid" 2>/dev/null; exit 1; }
  "$APP" >"$HOME/app.log" 2>&1 &
  pid=$!
  main=$(timeout 60 xdotool search --sync --onlyvisible --name "^Mendquill\$" | head -n 1) || fail "no window \"Mendquill\""
  sleep 1
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+q
  sheet=$(timeout 20 xdotool search --sync --onlyvisible --name "^Exit Program\\?\$" | head -n 1) || fail "no sheet \"Exit Program?\" after Ctrl+Q"
  xdotool windowfocus --sync "$sheet" 2>/dev/null || true
  sleep 0.5
  xdotool key space
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running 20 s after the exit was confirmed"
  code=0; wait "$pid" || code=$?
  [ "$code" = 0 ] || fail "exit status $code"
  log=$(ls "$XDG_DATA_HOME"/mendquill/Logs/Mendquill_*.log 2>/dev/null | head -n 1)
  [ -n "$log" ] || fail "no daily log file"
  grep -Eq "^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] \[Info   \] \[AppDelegate::applicationDidFinishLaunching\] \[[0-9]+\] =+ Mendquill .* started =+\$" "$log" \
    || { echo "--- $log"; cat "$log"; fail "no start separator in the log"; }
  echo "quit through Ctrl+Q and the exit sheet, status 0"'
