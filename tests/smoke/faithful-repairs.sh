#!/usr/bin/env bash
# Damaged files as the world damages them, each taken through its repair page by
# FaithfulRepairTryOut, and what was saved measured against what the damaged file still yields.
# Run by hand (needs ffmpeg, ffprobe, python3, Xvfb and xauth):
#   tests/smoke/faithful-repairs.sh <build>/bin <folder for grabs and measures> [photos folder] [cases]
# The photos folder holds coffee.png, chelsea.png and astronaut.png (real photographs; without it,
# ffmpeg's own test pictures stand in). Each case writes <name>.log (what the card and the report
# said) and <name>.measure (the saved file against the damaged input and the original). cases, a
# regular expression, picks cases by name (all by default).
set -u
bin=$1
out=$2
photos=${3:-}
only=${4:-.}
mkdir -p "$out"
work=$(mktemp -d /tmp/mendquill-faithful-XXXXXX)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Fixed damage: seeded random bytes at the middle, zeroed head, a cut at a share of the bytes.
damage() { # <in> <out> random-middle:N | zero-head:N | cut:PERCENT
    python3 - "$1" "$2" "$3" <<'EOF'
import random, sys
data = bytearray(open(sys.argv[1], 'rb').read())
op, n = sys.argv[3].split(':'); n = int(n)
if op == 'random-middle':
    rng = random.Random(7); mid = len(data) // 2
    data[mid:mid + n] = bytes(rng.randrange(256) for _ in range(n))
elif op == 'zero-head':
    data[:n] = bytes(n)
elif op == 'cut':
    data = data[:len(data) * n // 100]
open(sys.argv[2], 'wb').write(data)
EOF
}

picture() { # <name> <out> <size>: a photograph scaled to size, or a test picture
    if [ -n "$photos" ] && [ -f "$photos/$1.png" ]; then
        ff -i "$photos/$1.png" -vf "scale=$3,format=rgb24" "$2"
    else
        ff -f lavfi -i "mandelbrot=s=$3" -frames:v 1 "$2"
    fi
}

# 1. An 8-second 30 fps H.264/AAC clip, index in front, one group (as a phone writes a short
#    clip), 8 KiB of random bytes at the middle; its healthy twin.
ff -f lavfi -i "testsrc2=size=320x240:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 8 \
   -c:v libx264 -pix_fmt yuv420p -g 250 -c:a aac -ac 2 -movflags +faststart "$work/Holiday healthy.mp4"
damage "$work/Holiday healthy.mp4" "$work/Holiday.mp4" random-middle:8192
# 2. A JPEG with optimised Huffman tables, its first 64 bytes zeroed, and a sample photo of the
#    same size and quality.
picture coffee "$work/coffee.png" 600:400
picture chelsea "$work/chelsea.png" 600:400
ff -i "$work/coffee.png" -pix_fmt yuvj420p -q:v 3 -huffman optimal "$work/Coffee healthy.jpg"
ff -i "$work/chelsea.png" -pix_fmt yuvj420p -q:v 3 -huffman optimal "$work/Cat sample.jpg"
damage "$work/Coffee healthy.jpg" "$work/Coffee.jpg" zero-head:64
# ... and a sample of another size, which must be refused.
ff -i "$work/chelsea.png" -vf scale=450:300 -pix_fmt yuvj420p -q:v 3 -huffman optimal "$work/Cat other size.jpg"
# 3. A stereo PCM WAV from FFmpeg (an INFO list before the sound), tone left, silence right, its
#    44-byte header zeroed; a stereo sample.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -f lavfi -i "anullsrc=r=44100:cl=mono" -t 3 \
   -filter_complex "[0:a][1:a]join=inputs=2:channel_layout=stereo" -c:a pcm_s16le "$work/Interview healthy.wav"
ff -f lavfi -i "sine=frequency=660:sample_rate=44100" -t 2 -ac 2 -c:a pcm_s16le "$work/Recorder sample.wav"
damage "$work/Interview healthy.wav" "$work/Interview.wav" zero-head:44
# 4. A PNG cut at 60 %.
picture astronaut "$work/Portrait healthy.png" 512:512
damage "$work/Portrait healthy.png" "$work/Portrait.png" cut:60
# 5. An M4A (stereo 44.1 kHz AAC, index at the end) cut at 70 %; a matching sample.
ff -f lavfi -i "sine=frequency=330:sample_rate=44100" -t 10 -ac 2 -c:a aac -b:a 128k "$work/Song healthy.m4a"
ff -f lavfi -i "sine=frequency=550:sample_rate=44100" -t 3 -ac 2 -c:a aac -b:a 128k "$work/Voice memo sample.m4a"
damage "$work/Song healthy.m4a" "$work/Song.m4a" cut:70
# 6. A file nobody may read (a kernel file that refuses even root), behind a clip's name; and a
#    clip that becomes unreadable once listed.
ln -sf /proc/sys/vm/drop_caches "$work/Locked.mp4"
cp "$work/Holiday healthy.mp4" "$work/Unplugged.mp4"
cp -r "$work" "$out/inputs" 2>/dev/null; rm -f "$out/inputs/Locked.mp4"

run() { # <name> <kind> <file> [options...]
    local name=$1
    [[ $name =~ $only ]] || return 0
    echo "== $name"
    "$(dirname "$0")/../support/with-xvfb" -s "-screen 0 1440x900x24" "$bin/FaithfulRepairTryOut" "$out" "$@" --saved "$work/saved-$name" \
        >"$out/$name.log" 2>"$out/$name.stderr"
    echo "exit $?" >>"$out/$name.log"
    grep -E '^(card|report|status|import refused|saved|left in|FAILED|  alert|try-out)' "$out/$name.log"
}

# Measures: decode errors, pictures and seconds of sound, pixels and channel loudness.
measure() { # <name> <kind> <saved> <damaged input> <original>
    python3 - "$@" <<'EOF' | tee "$out/$1.measure"
import math, subprocess, sys, struct
name, kind, saved, damaged, original = sys.argv[1:6]
def run(*a):
    return subprocess.run(a, capture_output=True)
def errors(f):
    r = run('ffmpeg', '-nostdin', '-v', 'error', '-i', f, '-f', 'null', '-')
    return len([l for l in r.stderr.decode(errors='replace').splitlines() if l.strip()])
def pictures(f):
    r = run('ffmpeg', '-nostdin', '-v', 'quiet', '-i', f, '-map', '0:v:0', '-f', 'framecrc', '-')
    return len([l for l in r.stdout.decode().splitlines() if l and not l.startswith('#')])
def sound(f):
    r = run('ffmpeg', '-nostdin', '-v', 'quiet', '-i', f, '-map', '0:a:0', '-f', 's16le', '-ac', '2', '-ar', '44100', '-')
    s = r.stdout
    n = len(s) // 4
    sums = [0.0, 0.0]
    for i in range(0, n * 2, 2):
        l, rr = struct.unpack_from('<hh', s, i * 2)
        sums[0] += l * l; sums[1] += rr * rr
    return n / 44100.0, [math.sqrt(x / n) if n else 0 for x in sums]
def rgba(f):
    r = run('ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', f)
    w, h = map(int, r.stdout.decode().split(',')[:2])
    px = run('ffmpeg', '-nostdin', '-v', 'error', '-i', f, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-').stdout
    return w, h, px
print(f'case {name}')
print(f'saved {saved}')
print(f'saved decode errors (ffmpeg -v error): {errors(saved)}')
if kind == 'video':
    print(f'pictures: saved {pictures(saved)}, damaged input {pictures(damaged)}, original {pictures(original)}')
    print(f'sound seconds: saved {sound(saved)[0]:.2f}, damaged input {sound(damaged)[0]:.2f}, original {sound(original)[0]:.2f}')
elif kind == 'audio':
    for label, f in (('saved', saved), ('damaged input', damaged), ('original', original)):
        sec, rms = sound(f)
        print(f'{label}: {sec:.2f} s, RMS left {rms[0]:.0f}, right {rms[1]:.0f}')
else:
    w, h, a = rgba(saved)
    ow, oh, b = rgba(original)
    print(f'size: saved {w}x{h}, original {ow}x{oh}')
    if (w, h) == (ow, oh):
        row = w * 4
        same = sum(1 for y in range(h) if a[y*row:(y+1)*row] == b[y*row:(y+1)*row])
        clear = sum(1 for y in range(h) if all(a[y*row + 4*x + 3] == 0 for x in range(w)))
        black = sum(1 for y in range(h) if a[y*row:(y+1)*row] == bytes([0, 0, 0, 255]) * w)
        mse = sum((a[i] - b[i]) ** 2 for i in range(0, len(a)) if i % 4 != 3) / (w * h * 3)
        psnr = 'inf' if mse == 0 else f'{10 * math.log10(255 * 255 / mse):.1f}'
        print(f'rows equal to the original: {same} of {h}; wholly transparent rows: {clear}; wholly black rows: {black}; PSNR {psnr} dB')
EOF
}

# The saved file, kept beside the grabs as saved-<name>.<its extension>.
saved() {
    local f
    f=$(find "$work/saved-$1" -type f ! -name '.*' 2>/dev/null | head -1)
    [ -n "$f" ] || return 0
    cp "$f" "$out/saved-$1.${f##*.}"
    echo "$out/saved-$1.${f##*.}"
}

run clip-mid-damage video "$work/Holiday.mp4"
[ -n "$(saved clip-mid-damage)" ] && measure clip-mid-damage video "$(saved clip-mid-damage)" "$work/Holiday.mp4" "$work/Holiday healthy.mp4"
run clip-healthy video "$work/Holiday healthy.mp4"
[ -n "$(saved clip-healthy)" ] && measure clip-healthy video "$(saved clip-healthy)" "$work/Holiday healthy.mp4" "$work/Holiday healthy.mp4"

run jpeg-head-zeroed photo "$work/Coffee.jpg" --sample "$work/Cat sample.jpg"
[ -n "$(saved jpeg-head-zeroed)" ] && measure jpeg-head-zeroed photo "$(saved jpeg-head-zeroed)" "$work/Coffee.jpg" "$work/Coffee healthy.jpg"
run jpeg-healthy photo "$work/Coffee healthy.jpg"
[ -n "$(saved jpeg-healthy)" ] && measure jpeg-healthy photo "$(saved jpeg-healthy)" "$work/Coffee healthy.jpg" "$work/Coffee healthy.jpg"

run jpeg-other-size-sample photo "$work/Coffee.jpg" --sample "$work/Cat other size.jpg"

run wav-header-zeroed audio "$work/Interview.wav" --sample "$work/Recorder sample.wav"
[ -n "$(saved wav-header-zeroed)" ] && measure wav-header-zeroed audio "$(saved wav-header-zeroed)" "$work/Interview.wav" "$work/Interview healthy.wav"
run wav-healthy audio "$work/Interview healthy.wav" --sample "$work/Recorder sample.wav"
[ -n "$(saved wav-healthy)" ] && measure wav-healthy audio "$(saved wav-healthy)" "$work/Interview healthy.wav" "$work/Interview healthy.wav"

run png-cut-60 photo "$work/Portrait.png"
[ -n "$(saved png-cut-60)" ] && measure png-cut-60 photo "$(saved png-cut-60)" "$work/Portrait.png" "$work/Portrait healthy.png"

run png-healthy photo "$work/Portrait healthy.png"
[ -n "$(saved png-healthy)" ] && measure png-healthy photo "$(saved png-healthy)" "$work/Portrait healthy.png" "$work/Portrait healthy.png"

run m4a-cut-70 audio "$work/Song.m4a" --sample "$work/Voice memo sample.m4a"
[ -n "$(saved m4a-cut-70)" ] && measure m4a-cut-70 audio "$(saved m4a-cut-70)" "$work/Song.m4a" "$work/Song healthy.m4a"
run m4a-healthy audio "$work/Song healthy.m4a" --sample "$work/Voice memo sample.m4a"
[ -n "$(saved m4a-healthy)" ] && measure m4a-healthy audio "$(saved m4a-healthy)" "$work/Song healthy.m4a" "$work/Song healthy.m4a"

run unreadable video "$work/Locked.mp4"
run unreadable-after-listing video "$work/Unplugged.mp4" --lock-after-listing
