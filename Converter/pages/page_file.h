// Writing a page file only when its text changed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/image_item.h"
#include "pages/page_builder.h"
#include "settings/settings.h"

namespace vg {

// WritePage, saying whether the page was written or already held exactly this text and
// was left untouched (with EExistingFile::kKeepIfSame, as WritePage does).
EFileUpdate UpdatePage(const std::string& pageTemplate, const ConverterSettings& settings,
                       const std::filesystem::path& pagePath,
                       const std::vector<const CImageItem*>& frames, EExistingFile existing,
                       const std::vector<std::string>& captions = {},
                       const FrameCopies& copies = {}, const FrameZooms& zooms = {},
                       const ShareCard& card = {});

// The caption of each frame for its page: settings.Caption for every frame when it is
// set, otherwise the caption the frame's image file carries (core/image_metadata.h),
// empty for none. Reads the files, so it is called when the images are converted.
std::vector<std::string> ReadFrameCaptions(const ConverterSettings& settings,
                                           const std::vector<const CImageItem*>& frames);
// The same, with `warnings[i]` saying, for frame i whose file's caption was longer than
// the page takes (kMaxCaptionBytes) and was cut, so, naming the file; empty for the
// others.
std::vector<std::string> ReadFrameCaptions(const ConverterSettings& settings,
                                           const std::vector<const CImageItem*>& frames,
                                           std::vector<std::string>& warnings);

}  // namespace vg
