#include "pages/style_keywords.h"

namespace vg {
namespace {

const char* const kKeywords[kStyleCount] = {"ImageLink", "TextFirst", "ImageFirst", "ImageImage",
                                            "SlideShow"};
// The fixed targets of the first three frames; LinkFrame::Other names its own.
const char* const kFixedTargets[StoredValue(LinkFrame::Other)] = {"_self", "_top", "_blank"};

}  // namespace

const char* StyleKeyword(Style style) {
  return kKeywords[StoredValue(StyleOf(StoredValue(style)))];
}

std::string TargetFrameValue(const ConverterSettings& settings) {
  const LinkFrame frame = FrameOf(settings.Frame);
  if (frame == LinkFrame::Other) return settings.OtherFrame;
  return kFixedTargets[StoredValue(frame)];
}

}  // namespace vg
