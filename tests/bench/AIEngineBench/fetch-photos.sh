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
sha256sum "$target/astronaut.png" "$target/coffee.png" "$target/chelsea.png"
