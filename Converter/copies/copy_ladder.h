// The widths of the smaller copies an image gets, and the names and sizes of those copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_item.h"

namespace vg {

// The ladder a run uses unless told otherwise.
inline constexpr const char* kDefaultCopyWidths = "640,1280,1920,2560";
// The widths a copy may have (WebP holds at most 16383 pixels a side).
inline constexpr int kMinCopyWidth = 16;
inline constexpr int kMaxCopyWidth = 16383;

// Reads a ladder: widths separated by commas (blanks around them allowed), each from
// kMinCopyWidth to kMaxCopyWidth; "none" (any case) is the empty ladder. The result is
// ascending, without duplicates. False with a message naming the bad part otherwise.
bool ParseCopyWidths(std::string_view text, std::vector<int>& widths, std::string& error);

// "640,1280" for {640, 1280}; "none" for the empty ladder.
std::string FormatCopyWidths(const std::vector<int>& widths);

// One copy's pixel size.
struct CopySize {
  int width = 0;
  int height = 0;
  bool operator==(const CopySize& other) const {
    return width == other.width && height == other.height;
  }
};

// The height of a copy `copyWidth` wide of a `width` x `height` picture: the height
// scaled in proportion, rounded to the nearest pixel (half up), at least 1.
int CopyHeight(int width, int height, int copyWidth);

// True when a `width` x `height` picture is larger than `largest` pixels on its long side
// (0: no largest size, nothing is).
bool LargerThan(int width, int height, int largest);

// The size of a `width` x `height` picture at `largest` pixels on its long side: the
// other side scaled in proportion, rounded to the nearest pixel (half up), at least 1.
CopySize SizeAtLargest(int width, int height, int largest);

// The copies of an upright `width` x `height` picture: one per ladder width smaller than
// `width`, and, when `ownWidth` is set, one at `width` itself. Smallest first.
//
// A picture larger than `largest` (LargerThan; 0 for no largest size) is published as
// its copies alone: one per ladder width smaller than its copy at the largest size
// (SizeAtLargest), then that copy, the largest, which stands for the picture.
std::vector<CopySize> PlanCopySizes(int width, int height, const std::vector<int>& ladder,
                                    bool ownWidth, int largest = 0);

// The protected file name of an item's copy: the item's protected name without ".class",
// then the copy's size, then ".class" ("cloud_study_0800_0600_C_0640_0480.class"; a
// TIFF's copy at its own width "cloud_study_0800_0600_C_0800_0600.class"). Such a name
// ends in digits before ".class", so it never meets a picture's protected name (which
// ends in "_C.class"), and two copies' names differ whenever their pictures' protected
// names or their sizes differ: read from the end, the two numbers give the size and the
// rest is the protected name.
std::string CopyProtectedName(const CImageItem& item, CopySize size);

}  // namespace vg
