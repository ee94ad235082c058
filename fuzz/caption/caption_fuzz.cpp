// libFuzzer harness for the metadata reader: any bytes as a picture file (its caption, its
// orientation, the author's credit and whether it holds a position), and the same bytes as
// a text to clean. A credit read is written as the published files carry it and must read
// back the same. Built by the fuzz preset, run by scripts/test.d/21-fuzz-caption.sh.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/credit_metadata.h"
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

void PutLe32(std::string& s, std::size_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A WebP file holding only the credit's EXIF and XMP chunks.
std::string CreditWebp(const vg::ImageCredit& credit) {
  std::string body = "WEBP";
  for (const auto& [code, payload] :
       {std::pair<const char*, std::string>{"EXIF", vg::CreditExif(credit)},
        {"XMP ", vg::CreditXmp(credit)}}) {
    if (payload.empty()) continue;
    body += code;
    PutLe32(body, payload.size());
    body += payload;
    if (payload.size() & 1) body.push_back('\0');
  }
  std::string file = "RIFF";
  PutLe32(file, body.size());
  return file + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vg::ImageMetadata metadata = vg::ReadImageMetadataBytes(data, size);
  CheckCaption(metadata.caption);
  if (metadata.orientation < 1 || metadata.orientation > 8) __builtin_trap();
  const vg::ImageCredit& credit = metadata.credit;
  CheckCaption(credit.creator);
  CheckCaption(credit.copyright);
  CheckCaption(credit.credit);
  if (!credit.empty()) {
    const std::string webp = CreditWebp(credit);
    const vg::ImageMetadata back = vg::ReadImageMetadataBytes(
        reinterpret_cast<const unsigned char*>(webp.data()), webp.size());
    if (!(back.credit == credit) || back.gps || !back.caption.empty()) __builtin_trap();
  }
  CheckCaption(vg::CleanCaptionText(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
