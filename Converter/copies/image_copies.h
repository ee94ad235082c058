// The smaller copies of a picture: decoded by the image libraries, turned upright, made
// smaller and encoded as WebP by libwebp, each written as a protected image file of its
// own beside the original's. Of the source's metadata a copy carries only the author's
// credit (ImageMetadata::credit), as an EXIF and an XMP chunk written from its fields
// (core/credit_metadata.h): no position, camera or thumbnail.
//
// Every copy's WebP ends with a private chunk "VGcp" (browsers skip chunks they do not
// know) holding a digest of the source's bytes, the credit and the copy's settings. Before decoding
// anything, the existing copy's ends are read back (ReadProtectedImageEnds): when its
// chunk is the one this run would write, the copy is left untouched and nothing is
// decoded, so a second run over the same sources costs a read of each source.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copies/copy_ladder.h"
#include "copies/share_card.h"
#include "core/atomic_file.h"
#include "core/failure.h"
#include "core/image_item.h"
#include "core/preview_grid.h"

struct WebPPicture;

namespace vg {

// False when this build has no image libraries (VG_IMAGE_COPIES off): then no copies are
// planned or made.
bool ImageCopiesAvailable();

// The quality (libwebp's 0 to 100) of the lossy copies, chosen by measurement (README).
inline constexpr int kCopyQuality = 80;

// The copies the picture in `item` gets with `ladder`: JPEG, PNG, GIF, TIFF, WebP and
// AVIF pictures (recognised by content) get one per ladder width smaller than their
// upright width (the width after their EXIF orientation); a TIFF also one at its own
// width. Reads the file's first bytes and its orientation, decodes nothing, so an
// animated GIF or WebP is planned too and gets none when it is made. With `largest` (pixels
// on the long side; 0 for none) a picture larger than that gets the copies PlanCopySizes
// gives it, whose last, at the largest size, stands for the picture, also with an empty
// ladder.
std::vector<CopySize> PlanImageCopies(const CImageItem& item, const std::vector<int>& ladder,
                                      int largest = 0);

// One copy that a picture has after UpdateImageCopies.
struct MadeCopy {
  std::string protectedName;
  CopySize size;
  EFileUpdate update = EFileUpdate::kUnchanged;
};

struct CopiesOutcome {
  std::vector<MadeCopy> copies;  // smallest first; empty when the picture gets none
  std::size_t encoded = 0;       // how many were decoded and encoded anew
  // The picture's preview (copies/copy_preview.h), made from the smallest copy; empty
  // without copies or where it could not be made.
  std::string preview;
  // The preview's colours in a few cells (MakePreviewGrid), for the page's markup.
  PreviewGrid previewGrid;
  // A picture the libraries could not read (EFileRole::kImage, with the reason): its
  // copies are not made, and the run goes on with a warning.
  std::optional<Failure> unreadable;
  // A copy that could not be written (EFileRole::kCopy), or the link card
  // (EFileRole::kShareCard): the run fails on it.
  std::optional<Failure> failure;
  // The link card, when one was asked for and the picture could be read.
  std::optional<MadeShareCard> card;
};

struct CopiesRequest {
  std::filesystem::path targetFolder;
  std::string key;  // empty: keyless
  EExistingFile existing = EExistingFile::kKeepIfSame;
  // Called after each planned copy is handled (made, left as it was, or given up); with
  // `threads` above 1, from several threads, possibly at once.
  std::function<void()> onCopyDone;
  // The watermark drawn into every copy's pixels; null for none.
  std::shared_ptr<const class CTextMark> mark;
  // How many threads may make this picture's copies at once (each holds its own decode,
  // so fewer are used where the picture would not fit the decode budget that many times).
  int threads = 1;
  // The picture's link card (copies/share_card.h), made from the decode of its largest
  // copy where that is large enough, else from a decode of its own; also for a picture
  // without copies.
  ShareCardRequest card;
};

// Makes or checks the planned copies of `item` (PlanImageCopies), and its link card when
// asked. With EExistingFile::kKeepIfSame a copy (or card) whose file already carries this
// source's digest and these settings is left untouched; kReplace encodes and writes them
// all.
CopiesOutcome UpdateImageCopies(const CImageItem& item, const std::vector<CopySize>& plan,
                                const CopiesRequest& request);

}  // namespace vg
