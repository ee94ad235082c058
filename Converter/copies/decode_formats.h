// What the format decoders behind DecodeImageFile share: the decode budget, file reading
// helpers, and the decoders that live in files of their own (TIFF, AVIF). Internal to
// copies/: callers outside use image_decode.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "copies/image_decode.h"
#include "core/platform.h"

namespace vg::decode {

// The budget of one decode: every buffer is admitted before it is allocated.
class DecodeBudget {
 public:
  explicit DecodeBudget(const DecodeLimits& limits) : m_limits(limits) {}

  // True when a `width` x `height` picture of `channels` bytes a pixel fits, with
  // `working` bytes of the library's own buffers (rows, strips, tiles, coefficients)
  // held beside it. Otherwise false, with error "too large to make copies: N pixels".
  // What a picture costs is DecodedPictureBytes: its pixels, their upright turn and the
  // encoder's picture.
  bool Admit(std::uint64_t width, std::uint64_t height, int channels, std::uint64_t working,
             std::string& error) const;
  // Admit without the reason, for a decoder that tries a smaller scale next.
  bool Fits(std::uint64_t width, std::uint64_t height, int channels, std::uint64_t working) const;

  // True when `working` bytes of a library's own buffers alone fit (a row, a tile, a
  // frame looked at before the picture's size is known); otherwise false with the
  // reason naming `pixels`, the picture's claimed size.
  bool AdmitWorking(std::uint64_t working, std::uint64_t pixels, std::string& error) const;

  std::uint64_t bytes() const { return m_limits.budgetBytes; }
  bool turned() const { return m_limits.turned; }

 private:
  DecodeLimits m_limits;
};

// "too large to make copies: N pixels"
std::string TooLargeReason(std::uint64_t pixels);

bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                   std::string& error);

// Drops the alpha channel of RGBA pixels that are all opaque.
void DropOpaqueAlpha(DecodedImage& image);

// libtiff: every photometric, sample format and layout it reads, within the budget.
bool DecodeTiff(std::FILE* file, const DecodeBudget& budget, DecodedImage& image,
                std::string& error);

// libavif, where the build has it: the picture as its transforms (rotation, mirror,
// crop) show it.
bool DecodeAvif(const std::filesystem::path& path, const DecodeBudget& budget, DecodedImage& image,
                std::string& error);

}  // namespace vg::decode
