// Reading the page template and writing page files.
#include <cstdio>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/image_metadata.h"
#include "core/platform.h"
#include "core/utf8_path.h"
#include "pages/page_builder.h"
#include "pages/page_file.h"

namespace vg {

// Reads the whole file in 64 KiB chunks, then normalizes it. Both an open failure and a read error
// return the same Failure, which names the path in UTF-8 and the template's role.
Result<std::string> LoadPageTemplate(const std::filesystem::path& templateFile) {
  const Failure unread{PathToUtf8(templateFile), EFileRole::kPageTemplate, "cannot be read"};
  std::FILE* file = OpenFileForReading(templateFile);
  if (!file) return unread;
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  while (true) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    bytes.append(buffer.data(), got);
    // A short read means end of file or an error, and ferror tells them apart. A 100 KiB file
    // takes two reads: 65536 bytes, then 36864.
    if (got < buffer.size()) {
      ok = !std::ferror(file);
      break;
    }
  }
  // The file is closed before the error check, so neither path leaves it open.
  std::fclose(file);
  // A template read only in part would give pages with a piece missing.
  if (!ok) return unread;
  return NormalizePageTemplate(bytes);
}

// Uses kKeepIfSame and no share card. Both a written page and one left as it was count as success.
bool WritePage(const std::string& pageTemplate, const ConverterSettings& settings,
               const std::filesystem::path& pagePath, const std::vector<const CImageItem*>& frames,
               const std::vector<std::string>& captions, const FrameCopies& copies,
               const FrameZooms& zooms) {
  return UpdatePage(pageTemplate, settings, pagePath, frames, EExistingFile::kKeepIfSame, captions,
                    copies, zooms) != EFileUpdate::kFailed;
}

EFileUpdate UpdatePage(const std::string& pageTemplate, const ConverterSettings& settings,
                       const std::filesystem::path& pagePath,
                       const std::vector<const CImageItem*>& frames, EExistingFile existing,
                       const std::vector<std::string>& captions, const FrameCopies& copies,
                       const FrameZooms& zooms, const ShareCard& card) {
  // With no frames nothing is written; front() below needs at least one.
  if (frames.empty()) return EFileUpdate::kFailed;
  // The box takes the first picture's size as shown: a photo stored on its side is read
  // for its orientation.
  const int orientation =
      ReadImageMetadataFile(PathFromUtf8(frames.front()->GetFullPath())).orientation;
  const std::string page =
      BuildPage(pageTemplate, settings, frames, captions, copies, orientation, zooms, card);
  // The existing-file policy decides whether identical bytes are rewritten.
  return UpdateFileBytes(pagePath, page, existing);
}

// For callers that want no warnings; they are collected and dropped.
std::vector<std::string> ReadFrameCaptions(const ConverterSettings& settings,
                                           const std::vector<const CImageItem*>& frames) {
  std::vector<std::string> warnings;
  return ReadFrameCaptions(settings, frames, warnings);
}

std::vector<std::string> ReadFrameCaptions(const ConverterSettings& settings,
                                           const std::vector<const CImageItem*>& frames,
                                           std::vector<std::string>& warnings) {
  std::vector<std::string> captions;
  captions.reserve(frames.size());
  // One entry per frame, all empty to begin with, so warnings[i] always matches frames[i], even
  // when no file is read.
  warnings.assign(frames.size(), std::string());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // A caption set in the settings wins for every frame, and no image file is opened.
    if (!settings.Caption.empty()) {
      captions.push_back(settings.Caption);
      continue;
    }
    const std::string file = frames[i]->GetFullPath();
    ImageMetadata metadata = ReadImageMetadataFile(PathFromUtf8(file));
    captions.push_back(std::move(metadata.caption));
    // Only a caption that was cut gets a warning, naming the file and the limit.
    if (metadata.captionCut) {
      warnings[i] = file + ": its caption is longer than " + std::to_string(kMaxCaptionBytes) +
                    " bytes; the page has it cut to that length";
    }
  }
  return captions;
}

}  // namespace vg
