// libFuzzer harness for decoding pictures for their copies: any bytes as a picture file,
// probed for its format as the run does, decoded by the image libraries (and our own
// sample reader for the TIFF depths libtiff's RGBA reader leaves out) within a byte budget,
// then turned upright by every orientation. Built by the fuzz preset, run by
// scripts/test.d/22-fuzz-copies.sh.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "copies/image_decode.h"
#include "core/image_probe.h"

namespace {

// The decoder reads from a file, as the run gives it one: one file per process, rewritten
// for every input.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vg-decode-fuzz-" +
           std::to_string(::getpid());
  }();
  return path;
}

}  // namespace

// A budget well inside libFuzzer's memory limit (-rss_limit_mb=2048, which also stops any
// single allocation above it), so that every input is decoded, also one claiming a huge
// picture, a frame, a tile or a row beyond the budget: the decoder must refuse those
// before it allocates them.
constexpr std::uint64_t kFuzzBudgetBytes = std::uint64_t{256} << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vg::ProbeResult probe = vg::ProbeImageBytes(data, size);
  if (!probe.ok) return 0;
  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  vg::DecodeLimits limits;
  limits.budgetBytes = kFuzzBudgetBytes;
  limits.turned = size % 2 == 1;
  const int need = 1 + static_cast<int>(size % 97);
  const vg::Result<vg::DecodedImage> decoded =
      vg::DecodeImageFile(InputPath(), probe.format, need, need, limits);
  if (!decoded) return 0;
  const vg::DecodedImage& image = *decoded;
  if (image.animated) return 0;
  // What every decoded picture is: a size and exactly its pixels.
  const std::size_t expected = static_cast<std::size_t>(image.width) * image.height *
                               static_cast<std::size_t>(image.channels);
  if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() != expected) {
    __builtin_trap();
  }
  // And what its copies then make of it fits the budget it was decoded within.
  if (vg::DecodedPictureBytes(static_cast<std::uint64_t>(image.width),
                              static_cast<std::uint64_t>(image.height), image.channels,
                              limits.turned) > limits.budgetBytes) {
    __builtin_trap();
  }
  if (expected <= (1u << 20)) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      vg::DecodedImage turned = image;
      vg::OrientImage(turned, orientation);
      if (turned.pixels.size() != expected) __builtin_trap();
    }
  }
  return 0;
}
