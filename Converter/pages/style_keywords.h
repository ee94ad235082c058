// What a page says of its presentation style: the style's keyword and the link target.
#pragma once

#include <string>

#include "settings/presentation_style.h"
#include "settings/settings.h"

namespace vg {

// The page keyword of a style: "ImageLink", "TextFirst", "ImageFirst", "ImageImage",
// "SlideShow".
const char* StyleKeyword(Style style);

// The "TargetFrame" value of a link page: "_self", "_top", "_blank", or OtherFrame
// unchanged for Frame 3. A Frame outside 0 to 3 is taken as the default, "_self".
std::string TargetFrameValue(const ConverterSettings& settings);

}  // namespace vg
