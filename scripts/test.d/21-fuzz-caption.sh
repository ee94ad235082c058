#!/usr/bin/env bash
# Fuzzes the metadata reader (caption, orientation, the author's credit, a GPS position)
# and the credit's writer with AddressSanitizer and UndefinedBehaviorSanitizer for a
# bounded time (FUZZ_SECONDS, default 60). Seeds: files written by caption_seeds (from the
# tests' metadata builders) plus a few small images with a description made with
# ImageMagick and one with a camera's metadata and the credit written by exiftool. New inputs the fuzzer finds stay in build-fuzz/caption/corpus for the next
# local run.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/fuzz.sh
out=build-fuzz/caption
build_fuzz caption_fuzz caption_seeds
mkdir -p "$out/corpus"
rm -rf "$out/seeds"
mkdir -p "$out/seeds"
build-fuzz/bin/caption_seeds "$out/seeds"
# PNG keeps the description as a tEXt chunk, TIFF the comment as ImageDescription.
convert -size 9x7 gradient:red-blue -set Description "A caption" "$out/seeds/im.png"
convert -size 9x7 gradient:red-blue -set comment "A caption" "$out/seeds/im.tif"
convert -size 9x7 gradient:red-blue -set comment "A caption" -endian MSB "$out/seeds/im-be.tif"
convert -size 9x7 gradient:red-blue "$out/seeds/et.jpg"
exiftool -q -overwrite_original -Artist=Ana -Copyright='(c) Ana' -XMP-dc:Creator=Ana \
  -XMP-photoshop:Credit=Agency -IPTC:By-line=Ana -IPTC:CopyrightNotice='(c) Ana' \
  -GPSLatitude=51.5 -GPSLatitudeRef=N -SerialNumber=SN1 "$out/seeds/et.jpg"
run_fuzzer 21-fuzz-caption caption_fuzz "$out" -max_len=16384 -timeout=5 -- "$out/corpus" "$out/seeds"
