// libFuzzer harness for the caption reader: any bytes as a picture file (its caption and
// its orientation), and the same bytes as a text to clean. Built by the fuzz preset, run by
// scripts/test.d/21-fuzz-caption.sh.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/image_metadata.h"
#include "core/text.h"

namespace {

// What every caption is, read or cleaned: valid UTF-8 of at most kMaxCaptionBytes, no
// control characters, no white space at either end, and left as it is by cleaning.
void CheckCaption(const std::string& caption) {
  std::u32string code_points;
  bool ok = caption.size() <= vg::kMaxCaptionBytes && vg::DecodeUtf8(caption, code_points);
  for (char32_t cp : code_points) {
    ok = ok && cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F) && cp != 0xFEFF;
  }
  ok = ok && vg::TrimView(caption).size() == caption.size();
  ok = ok && vg::CleanCaptionText(caption) == caption;
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vg::ImageMetadata metadata = vg::ReadImageMetadataBytes(data, size);
  CheckCaption(metadata.caption);
  if (metadata.orientation < 1 || metadata.orientation > 8) __builtin_trap();
  CheckCaption(vg::CleanCaptionText(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
