#!/bin/sh
# Fetches the real photos the engine benchmark is measured on: the sample pictures that Debian's
# python3-skimage package carries (astronaut 512x512, coffee 600x400, chelsea 451x300; public domain
# or CC0 as the package's copyright file says). The package is only downloaded and unpacked into a
# temporary folder, never installed. Not run by ./setup or CI.
#
#   tests/bench/AIEngineBench/fetch-photos.sh [folder]     (default: ./photos)
set -eu
target=${1:-photos}
mkdir -p "$target"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download python3-skimage >/dev/null)
dpkg -x "$work"/python3-skimage_*.deb "$work/root"
data="$work/root/usr/lib/python3/dist-packages/skimage/data"
for name in astronaut coffee chelsea; do
    cp "$data/$name.png" "$target/$name.png"
done
# The photos the published figures were measured on (python3-skimage 0.19.3-8).
(cd "$target" && sha256sum -c <<SUMS
88431cd9653ccd539741b555fb0a46b61558b301d4110412b5bc28b5e3ea6cb5  astronaut.png
cc02f8ca188b167c775a7101b5d767d1e71792cf762c33d6fa15a4599b5a8de7  coffee.png
596aa1e7cb875eb79f437e310381d26b338a81c2da23439704a73c4651e8c4bb  chelsea.png
SUMS
)
