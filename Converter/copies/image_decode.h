// Decoding a picture file into pixels with the image libraries, for its copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// Decodes `path` of `format`. A JPEG is decoded at 1/2, 1/4 or 1/8 of its size when that
// is still at least `needWidth` x `needHeight`, so a large photo is never held whole for
// its small copies; other formats are decoded whole. False with the library's reason.
bool DecodeImageFile(const std::filesystem::path& path, ImageFormat format, int needWidth,
                     int needHeight, DecodedImage& image, std::string& error);

// The denominator (8, 4, 2 or 1) at which DecodeImageFile decodes a `width` x `height`
// JPEG for `needWidth` x `needHeight`: the largest whose size (rounded up) covers it.
int JpegScaleDenominator(int width, int height, int needWidth, int needHeight);

// Turns stored pixels upright by EXIF orientation 1 to 8 (2 mirrored, 3 turned half way,
// 4 flipped, 5 transposed, 6 turned clockwise, 7 transversed, 8 turned anticlockwise).
void OrientImage(DecodedImage& image, int orientation);

}  // namespace vg
