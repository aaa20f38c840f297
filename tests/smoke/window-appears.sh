#!/usr/bin/env bash
# Usage: window-appears.sh <application> <window title>
# Runs the application on a private X server and succeeds once a top-level window with that
# title is mapped. Gives up after 60 seconds.
set -euo pipefail
app=$1
title=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export APP="$app" TITLE="$title" HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
exec "$(dirname "$0")/../support/with-xvfb" -s "-screen 0 1440x900x24" bash -c '
  "$APP" >"$HOME/app.log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"$TITLE\""; then
      echo "window \"$TITLE\" is shown"
      kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
      exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the application exited before showing its window:"; cat "$HOME/app.log"; exit 1
    fi
    sleep 0.1
  done
  echo "no window \"$TITLE\" after 60 s:"; cat "$HOME/app.log"
  kill "$pid" 2>/dev/null; exit 1'
