#!/usr/bin/env bash
# Makes the PS-ADPCM test sounds of tests/data/vag: VAG files of random 4-bit samples with
# filter 0 at every shift 0 to 12, and beside each the samples ffmpeg decodes from it (raw
# signed 16-bit little-endian), which the SPU2 decoder's tests compare against. Needs
# ffmpeg (apt-get install ffmpeg) and python3; the tests themselves do not.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/data/vag"
mkdir -p "$out"

make_vag() {  # name, seed, blocks
  python3 - "$out/$1.vag" "$2" "$3" <<'PY'
import random, struct, sys
path, seed, blocks = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
data = bytearray()
for b in range(blocks):
    shift = b % 13                       # every shift 0..12 in turn, filter 0, no flags
    data += bytes([shift, 0]) + bytes(rng.randrange(256) for _ in range(14))
name = b"gm3 test".ljust(16, b"\0")
header = b"VAGp" + struct.pack(">IIII", 0x20, 0, len(data), 48000) + bytes(12) + name
open(path, "wb").write(header + data)
PY
  ffmpeg -hide_banner -loglevel error -y -f vag -i "$out/$1.vag" -f s16le -c:a pcm_s16le "$out/$1.s16"
}

make_vag filter0_a 1 260
make_vag filter0_b 2 260
ls -l "$out"
