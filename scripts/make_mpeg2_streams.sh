#!/usr/bin/env bash
# Makes the MPEG-2 test streams of tests/data/mpeg2 with ffmpeg, and beside each stream the
# pictures ffmpeg decodes from it (raw YUV 4:2:0, display order), which the decoder's tests
# compare against. Needs ffmpeg (apt-get install ffmpeg); the tests themselves do not.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/data/mpeg2"
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -y)

encode() {  # name, input filter graph, frames, encoder options...
  local name="$1" graph="$2" frames="$3"
  shift 3
  "${ff[@]}" -f lavfi -i "$graph" -frames:v "$frames" -pix_fmt yuv420p \
    -c:v mpeg2video -g 12 -bf 2 "$@" -f mpeg2video "$out/$name.m2v"
  "${ff[@]}" -i "$out/$name.m2v" -f rawvideo -pix_fmt yuv420p "$out/$name.yuv"
}

# I, P and B pictures, linear quantiser scale, default matrices, zigzag scan.
encode basic "testsrc2=size=64x48:rate=25" 12 -q:v 4

# Interlaced input (two fields of a moving source per frame): field DCT and field motion.
encode field "testsrc2=size=128x96:rate=50,tinterlace=interleave_top" 12 \
  -flags +ildct+ilme -top 1 -q:v 4 -alternate_scan 1

# Intra VLC table one, non-linear quantiser scale and custom matrices in the sequence header.
intra="8,12,14,16,18,20,22,24,12,12,16,18,20,22,24,26,14,16,18,20,22,24,26,28,16,18,20,22,24,26,28,30,\
18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,26,28,30,32,34,36,24,26,28,30,32,34,36,38"
inter="16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,26,\
20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,23,24,25,26,27,28,29,30"
encode vlc_matrix "testsrc2=size=64x48:rate=25" 12 \
  -intra_vlc 1 -non_linear_quant 1 -qmax 28 -intra_matrix "$intra" -inter_matrix "$inter" -q:v 6

# Alternate scan with a higher intra DC precision, and a size that is no multiple of 16.
encode altscan_odd "testsrc2=size=56x40:rate=25" 12 -alternate_scan 1 -dc 10 -q:v 3

# The benchmark's stream: one second at 640 x 448, 5 Mbit/s.
encode bench_640x448 "testsrc2=size=640x448:rate=25" 25 -b:v 5M -maxrate 5M -bufsize 2M
rm -f "$out/bench_640x448.yuv"

ls -l "$out"
