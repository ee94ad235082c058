#!/usr/bin/env bash
# Fuzzes the viewer's own decoders (Converter/web/src: gif.js, tiff.js and the EXIF
# orientation reader exif.js) with random mutations of seeds, for a bounded time and
# with a time and memory limit per input. Seeds: animations and TIFF files made by
# ImageMagick, plus the hand-made ones of fuzz/viewer/make_seeds.mjs (odd depths,
# BigTIFF, EXIF in both byte orders, and two hostile TIFF shapes: thousands of large
# tags over the same bytes, a Deflate strip that inflates to far more than its image).
# FUZZ_SECONDS overrides the run time (default 60); failing inputs land in
# build-fuzz-viewer/.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=build-fuzz-viewer
rm -rf "$out/seeds"
mkdir -p "$out/seeds"
s="$out/seeds"
# GIF: disposal methods, transparency, offsets, interlacing, local colour tables, a
# full LZW table, a two-colour image.
convert -dispose none -delay 20 -size 24x16 xc:red \
  -dispose background -delay 0 \( -size 8x6 xc:blue -repage 24x16+3+3 \) \
  -dispose previous -delay 1 \( -size 9x9 xc:none -fill lime -draw 'circle 4,4 4,1' -repage 24x16+12+5 \) \
  -loop 3 "$s/disposal.gif"
convert -size 30x20 gradient:red-blue \( -size 30x20 gradient:green-yellow \) -interlace GIF -loop 0 "$s/interlaced.gif"
convert -size 64x48 xc: +noise Random -colors 256 "$s/noise.gif"
convert -size 17x5 pattern:checkerboard -colors 2 "$s/two.gif"
# TIFF: each compression, both byte orders, planes, a predictor, a palette, odd depths.
convert -size 13x9 gradient:red-blue -define tiff:rows-per-strip=4 -compress lzw -define tiff:predictor=2 "$s/lzw.tif"
convert -size 13x9 gradient:red-blue -compress rle -endian MSB -interlace plane "$s/planes.tif"
convert -size 13x9 gradient:red-blue -alpha set -compress zip -depth 16 "$s/deflate16.tif"
convert -size 13x9 gradient:red-blue -type Palette -compress none "$s/palette.tif"
convert -size 13x9 gradient: -type Grayscale -depth 5 -compress lzw "$s/grey5.tif"
node fuzz/viewer/make_seeds.mjs "$s"

node fuzz/viewer/viewer_fuzz.mjs "$out" "$s"/*
