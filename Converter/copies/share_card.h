// A picture's link card: one plain JPEG, at most kShareCardMaxWidth pixels wide, that a
// site shows when the address of a page is shared (the page's og:image). It is not
// protected, so anyone may take it: a run makes cards only when asked. The watermark,
// when the page has one, is drawn into the card's pixels as into the copies'.
//
//   NAME_WWWW_HHHH_C_card.jpg
//
// beside the picture's files: its protected name without ".class", then "_card.jpg".
// Right after its start marker the JPEG holds a comment segment with a stamp (a digest
// of the source's bytes and the mark, the card's size and background): a later run that
// finds the same stamp in a whole file leaves the card as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "copies/copy_ladder.h"
#include "copies/copy_stamp.h"
#include "core/atomic_file.h"
#include "core/image_item.h"

namespace vg {

struct DecodedImage;
class CTextMark;

inline constexpr int kShareCardMaxWidth = 1200;
// libjpeg's quality: a card is seen once, small, in a feed.
inline constexpr int kShareCardQuality = 85;

// "cloud_study_8000_6000_C_card.jpg".
std::string ShareCardName(const CImageItem& item);

// The card of an upright `width` x `height` picture: its own size up to
// kShareCardMaxWidth wide, else that wide with the height in proportion; with `largest`
// (the run's largest size, 0 for none) no longer than that on its long side either.
CopySize ShareCardSize(int width, int height, int largest = 0);

// What a run asks of the cards.
struct ShareCardRequest {
  bool make = false;
  int largest = 0;                        // the run's largest size; 0 for none
  std::uint32_t background = 0;           // 0x00BBGGRR, under see-through pixels
  std::shared_ptr<const CTextMark> mark;  // drawn into the card; null for none
};

// The card a picture has after its copies were made.
struct MadeShareCard {
  std::string name;
  CopySize size;
  EFileUpdate update = EFileUpdate::kUnchanged;
};

// The stamp of a card of `size` made from a source with `digest` (mixed with the mark's,
// when there is one) on `background`.
std::string ShareCardStamp(const SourceDigest& digest, CopySize size, std::uint32_t background);

// True when `file` is a whole JPEG whose first segment is `stamp`.
bool ShareCardIsCurrent(const std::filesystem::path& file, const std::string& stamp);

// The JPEG of the upright picture `image` scaled to `size`, on `background`, with the
// mark (or none) drawn over it and `stamp` as its first segment; false with the reason.
bool EncodeShareCard(const DecodedImage& image, CopySize size, std::uint32_t background,
                     const CTextMark* mark, const std::string& stamp,
                     std::vector<std::uint8_t>& out, std::string& error);

}  // namespace vg
