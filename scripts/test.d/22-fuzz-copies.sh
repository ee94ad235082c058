#!/usr/bin/env bash
# Fuzzes decoding pictures for their copies (the image libraries behind our wrappers, and
# our reader of the TIFF depths libtiff's RGBA reader leaves out) with AddressSanitizer and
# UndefinedBehaviorSanitizer for a bounded time (FUZZ_SECONDS, default 60). Seeds: small
# pictures of every kind the copies are made from, written by ImageMagick, and small files
# claiming far more than their bytes (a huge row, frame, tile, coefficients, many scans),
# written by fuzz/hostile/make_hostile.py. New inputs the fuzzer finds stay in
# build-fuzz/copies/corpus for the next local run.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/fuzz.sh
out=build-fuzz/copies
build_fuzz decode_fuzz
mkdir -p "$out/corpus"
rm -rf "$out/seeds"
mkdir -p "$out/seeds"
s=$out/seeds
convert -size 12x9 gradient:red-blue -orient RightTop "$s/turned.jpg"
convert -size 12x9 gradient:red-blue -interlace Plane "$s/progressive.jpg"
convert -size 12x9 gradient:red-blue -alpha set -channel A -evaluate set 50% "$s/alpha.png"
convert -size 12x9 gradient:red-blue -depth 16 "$s/deep.png"
convert -size 12x9 gradient:red-blue -colors 8 "$s/palette.gif"
convert -size 12x9 gradient:red-blue -compress lzw "$s/lzw.tif"
convert -size 12x9 gradient:red-blue -colorspace CMYK "$s/cmyk.tif"
convert -size 12x9 gradient:red-blue -depth 12 "$s/twelve.tif"
convert -size 12x9 gradient:red-blue -define tiff:tile-geometry=16x16 "$s/tiled.tif"
convert -size 12x9 gradient:red-blue -quality 70 "$s/lossy.webp"
convert -size 12x9 gradient:red-blue -define webp:lossless=true "$s/lossless.webp"
python3 fuzz/hostile/make_hostile.py --small "$s"
# The harness's decode budget is 256 MiB: no single allocation may pass twice that
# (-malloc_limit_mb stops the input that asks, with its stack). The process's resident
# size is allowed more than the other fuzzers, since AddressSanitizer keeps freed
# pictures of up to the budget in quarantine and its allocator keeps their pages: an
# earlier run ended at 2 GB resident with 25 MB live.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
run_fuzzer 22-fuzz-copies decode_fuzz "$out" -max_len=65536 -timeout=10 \
  -rss_limit_mb=3072 -malloc_limit_mb=512 -- "$out/corpus" "$s"
