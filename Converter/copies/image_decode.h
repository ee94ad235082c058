// Decoding a picture file into pixels with the image libraries, for its copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/image_probe.h"

namespace vg {

// Pixels as stored in the file (not yet turned upright): rows top to bottom, 3 (RGB) or
// 4 (RGBA, not premultiplied) bytes a pixel.
struct DecodedImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
  std::string icc;        // the ICC profile the file carries, empty for none
  bool animated = false;  // more than one frame: no pixels are decoded
};

// The most bytes the buffers of one picture's copies may take at once, on this build: 1 GiB
// on 64-bit systems (a 100-megapixel scan, turned upright, still fits), 512 MiB on 32-bit
// ones, whose address space holds little more in one piece.
inline constexpr std::uint64_t kDecodeBudgetBytes =
    sizeof(void*) >= 8 ? std::uint64_t{1} << 30 : std::uint64_t{1} << 29;

// What one decode may spend.
struct DecodeLimits {
  // Every buffer of the decode, the library's own included, and what the copies then
  // make of the pixels (DecodedPictureBytes), within this many bytes.
  std::uint64_t budgetBytes = kDecodeBudgetBytes;
  // The pixels will be turned upright afterwards (OrientImage), which holds them twice.
  bool turned = false;
};

// What a `width` x `height` picture of `channels` bytes a pixel costs its copies: the
// decoded pixels, their upright turn when `turned`, and the encoder's ARGB picture.
std::uint64_t DecodedPictureBytes(std::uint64_t width, std::uint64_t height, int channels,
                                  bool turned);

// Decodes `path` of `format` within `limits`. A JPEG is decoded at 1/2, 1/4 or 1/8 of its
// size when that is still at least `needWidth` x `needHeight`, so a large photo is never
// held whole for its small copies; other formats are decoded whole. A picture over the
// budget is decoded smaller where its library can (JPEG, WebP), else refused before its
// pixels are allocated with "too large to make copies: N pixels". The pixels, or a
// Failure naming the picture (EFileRole::kImage) and the reason.
Result<DecodedImage> DecodeImageFile(const std::filesystem::path& path, EImageFormat format,
                                     int needWidth, int needHeight,
                                     const DecodeLimits& limits = {});

// The denominator (8, 4, 2 or 1) at which DecodeImageFile decodes a `width` x `height`
// JPEG for `needWidth` x `needHeight`: the largest whose size (rounded up) covers it.
int JpegScaleDenominator(int width, int height, int needWidth, int needHeight);

// Turns stored pixels upright by EXIF orientation 1 to 8 (2 mirrored, 3 turned half way,
// 4 flipped, 5 transposed, 6 turned clockwise, 7 transversed, 8 turned anticlockwise).
void OrientImage(DecodedImage& image, int orientation);

}  // namespace vg
