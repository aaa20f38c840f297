#!/usr/bin/env bash
# Usage: enhance-views-trial.sh <gallery program>
# Tries the enhancement option views as a user would, with the real pointer and keys on a
# private X server: picks a chip, drags the divider past the view's edge, types "12a" then "401"
# into the custom width, switches auto-save on and picks a folder through the path pop-up.
set -euo pipefail
app=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/picked folder"
export APP="$app" HOME="$home" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
exec "$(dirname "$0")/../support/with-xvfb" -s "-screen 0 1440x900x24" bash -c '
  state="$HOME/state.json"
  fail() { echo "$1"; echo "--- state"; cat "$state" 2>/dev/null; echo; echo "--- output"; cat "$HOME/app.log"; kill "$pid" 2>/dev/null; exit 1; }
  "$APP" --trial "$state" >"$HOME/app.log" 2>&1 &
  pid=$!
  win=$(timeout 30 xdotool search --sync --onlyvisible --name "^Enhance Views\$" | head -n 1) || fail "no window"
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  at() { grep "^$1 " "$HOME/app.log" | head -n 1 | cut -d" " -f2-; }
  click() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.2; xdotool click 1; sleep 0.4; }
  expect() { for _ in $(seq 30); do grep -q "$1" "$state" 2>/dev/null && return 0; sleep 0.2; done; fail "expected $1"; }

  read cx cy <<<"$(at chip1)"; click "$cx" "$cy"
  expect "\"chip\":1"
  echo "chip 1 chosen"

  read sx sy sw <<<"$(at split)"
  xdotool mousemove $((X + sx + 100)) $((Y + sy)); sleep 0.2
  xdotool mousedown 1; sleep 0.1
  for dx in 200 400 600 800 1000; do xdotool mousemove $((X + sx + dx)) $((Y + sy)); sleep 0.1; done
  xdotool mouseup 1; sleep 0.4
  expect "\"dividerPosition\":$sw"
  echo "divider stopped at the right edge ($sw) with the pointer beyond it"

  read wx wy <<<"$(at width)"; click "$wx" "$wy"
  xdotool type --delay 80 "12a"; sleep 0.4
  expect "\"width\":\"12\""
  echo "\"12a\" left \"12\""
  xdotool key ctrl+a; xdotool type --delay 80 "401"; xdotool key Return; sleep 0.4
  expect "\"height\":\"400\""
  expect "\"width\":\"712\""
  echo "\"401\" ended as 712 x 400"

  read kx ky <<<"$(at switch)"; click "$kx" "$ky"
  expect "\"autoSave\":true"
  echo "auto-save on"

  read bx by <<<"$(at box)"; click "$bx" "$by"
  expect "\"popupOpen\":true"
  read ox oy <<<"$(at other)"; click "$ox" "$oy"
  sleep 1
  xdotool type --delay 40 "$HOME/picked folder"; xdotool key Return; sleep 1
  expect "\"selectPath\":\"$HOME/picked folder\""
  echo "folder picked: $HOME/picked folder"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  echo "trial passed"'
