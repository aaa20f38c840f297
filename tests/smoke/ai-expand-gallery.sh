#!/usr/bin/env bash
# Usage: ai-expand-gallery.sh <gallery program> <output folder>
# Runs the image-expansion page against the fake service on a private X server and saves PNGs of
# the guide, the busy overlay and the result with its rating panel.
set -euo pipefail
app=$1
out=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export APP="$app" OUT="$out" HOME="$home" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
exec "$(dirname "$0")/../support/with-xvfb" -s "-screen 0 1440x900x24" bash -c '"$APP" --gallery "$OUT"'
