// The gallery page's text and its file.
#include "pages/gallery_page.h"

#include <algorithm>
#include <cstdio>

#include "core/image_metadata.h"
#include "core/platform.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "settings/presentation_style.h"

namespace vg {
namespace {

// The marker sits in the head; a page of ours is found in its first bytes.
constexpr std::size_t kMarkerSearch = 4096;

std::string PercentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '.' || b == '_' || b == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

// The boxes that carry their picture's preview in the markup: those a large window shows
// first. Each takes some 2.5 KB of markup (400 bytes gzipped, less in a long gallery);
// measured on a phone with the processor 4 times slower (bench/README.md), a gallery of
// 200 whose boxes all carried it first painted 620 ms later and drew its first screen
// 350 ms later than without (the page's size and elements: as much without the blur),
// where with the first 24 carrying it the first screen came as soon as without.
constexpr std::size_t kMarkupPreviews = 24;

// One box: the page's frame as the template writes it, for one picture, the picture's
// name a link to its page where the viewer cannot run; box `number` of the page, whose
// preview, where it has one, is in its shape when it is among the first kMarkupPreviews.
std::string GalleryBox(const ConverterSettings& settings, const GalleryEntry& entry,
                       std::size_t number) {
  ConverterSettings box = settings;
  box.PresentationStyle = StoredValue(Style::TargetedLink);
  box.Link = entry.link;
  box.Frame = StoredValue(LinkFrame::Self);
  const PictureSize size = UprightSize(*entry.item, entry.copies, entry.orientation);
  const std::int32_t b2 = 2 * std::clamp<std::int32_t>(settings.BorderWidth, 0, 1000);
  const std::string w = std::to_string(size.width);
  const std::string h = std::to_string(size.height);
  // In 64 bits: a picture may claim up to 2^31 - 1 pixels a side.
  const std::string bw = std::to_string(std::int64_t{size.width} + b2);
  const std::string bh = std::to_string(std::int64_t{size.height} + b2);
  std::string out = "<li><span class=\"vgi-frame\"><svg class=\"vgi-shape\" viewBox=\"0 0 " + bw +
                    " " + bh + "\" width=\"" + bw + "\" height=\"" + bh +
                    "\" aria-hidden=\"true\">" +
                    (entry.copies.empty() || number >= kMarkupPreviews
                         ? std::string()
                         : BuildPreviewMarkup(entry.copies.front().previewGrid, size,
                                              settings.BorderWidth, settings.BackColor, number)) +
                    "</svg><object class=\"vgi\" width=\"" + w + "\" height=\"" + h + "\">\r\n";
  out += BuildParamBlock(box, {entry.item}, {entry.caption}, {entry.copies});
  out += "</object><span class=\"vgi-without\"><a class=\"vgi-name\" href=\"" +
         EncodeAttributeValue(entry.link) + "\">" +
         EncodeAttributeValue(BoxName(settings, *entry.item, entry.caption)) +
         "</a> This picture needs JavaScript: its viewer, vgi.js, could not be loaded or "
         "JavaScript is off.</span></span></li>\r\n";
  return out;
}

}  // namespace

std::string GalleryLink(const ConverterSettings& settings, const CImageItem& item,
                        std::size_t index) {
  if (StyleOf(settings.PresentationStyle) == Style::Slideshow) {
    return PercentEncode(kSlideshowPageName) + "#" + std::to_string(index + 1);
  }
  return PercentEncode(item.m_strBaseName + ".html");
}

std::string GalleryTitle(const ConverterSettings& settings) {
  const std::string title = TrimText(settings.GalleryTitle);
  if (!title.empty()) return title;
  std::error_code ec;
  std::filesystem::path folder = PathFromUtf8(TrimText(settings.Target));
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (!ec) folder = absolute;
  folder = folder.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return PathToUtf8(folder.filename());
}

std::string BuildGalleryPage(const ConverterSettings& settings,
                             const std::vector<GalleryEntry>& entries, const ShareCard& card) {
  const std::string title = EncodeAttributeValue(GalleryTitle(settings));
  const std::string count = std::to_string(entries.size());
  std::string page =
      "<!DOCTYPE html>\r\n"
      "<html lang=\"en\">\r\n"
      "<head>\r\n"
      "<meta charset=\"utf-8\">\r\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n";
  page += kGalleryGeneratorLine;
  page += "\r\n<title>" + title + "</title>\r\n<meta name=\"description\" content=\"" + title +
          ": " + count + (entries.size() == 1 ? " picture" : " pictures") +
          "\">\r\n"
          "<link rel=\"icon\" href=\"vgi-icon.svg\" type=\"image/svg+xml\">\r\n"
          "<link rel=\"stylesheet\" href=\"vgi.css\">\r\n"
          "<script src=\"vgi.js\" defer></script>\r\n" +
          BuildShareCardLines(settings, GalleryTitle(settings), card) +
          "</head>\r\n"
          "<body class=\"vgi-gallery-page\">\r\n"
          "<main>\r\n"
          "<h1 class=\"vgi-gallery-title\">" +
          title +
          "</h1>\r\n"
          "<ul class=\"vgi-gallery\">\r\n";
  for (std::size_t i = 0; i < entries.size(); ++i) page += GalleryBox(settings, entries[i], i);
  page +=
      "</ul>\r\n"
      "</main>\r\n"
      "</body>\r\n"
      "</html>\r\n";
  return page;
}

bool IsOwnGalleryPage(std::string_view bytes) {
  return bytes.substr(0, kMarkerSearch).find(kGalleryGeneratorLine) != std::string_view::npos;
}

bool MayWriteGalleryPage(const std::filesystem::path& page) {
  std::error_code ec;
  if (!std::filesystem::exists(page, ec)) return !ec;
  // Only a regular file is read: a FIFO would wait for a writer.
  std::FILE* file = OpenRegularFileForReading(page);
  if (!file) return false;
  std::string head(kMarkerSearch, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return IsOwnGalleryPage(head);
}

EFileUpdate UpdateGalleryPage(const ConverterSettings& settings,
                              const std::vector<GalleryEntry>& entries,
                              const std::filesystem::path& page, EExistingFile existing,
                              const ShareCard& card) {
  // A photo stored on its side without copies to tell it: its orientation from its file.
  std::vector<GalleryEntry> read = entries;
  for (GalleryEntry& entry : read) {
    if (entry.copies.empty() && entry.item) {
      entry.orientation =
          ReadImageMetadataFile(PathFromUtf8(entry.item->GetFullPath())).orientation;
    }
  }
  return UpdateFileBytes(page, BuildGalleryPage(settings, read, card), existing);
}

}  // namespace vg
