// What the copies and the zoom tiles carry of their source's metadata: the author's
// credit, as EXIF and XMP that exiftool reads back, and nothing else (no position, no
// camera, no thumbnail); a source without credit gives files without either chunk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "copies/image_copies.h"
#include "copies/tests/copies_test_util.h"
#include "copies/zoom_pyramid.h"
#include "core/image_item.h"
#include "core/protected_file.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::TempDir;

// Every tag exiftool reads from each file, as "Group:Tag" (its -G1 groups) to value.
using Tags = std::map<std::string, std::string>;
std::map<std::string, Tags> ExifTool(const std::vector<std::filesystem::path>& files) {
  std::string command = "exiftool -a -G1 -s -charset utf8";
  for (const auto& f : files) command += " " + Quote(f);
  const std::string text = Output(command);
  std::map<std::string, Tags> tags;
  std::string current = files.size() == 1 ? files[0].string() : "";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("======== ", 0) == 0) {
      current = line.substr(9);
    } else if (line.size() > 2 && line[0] == '[') {
      const std::size_t close = line.find(']');
      const std::size_t colon = line.find(" : ");
      if (close == std::string::npos || colon == std::string::npos) continue;
      std::string tag = line.substr(close + 1, colon - close - 1);
      tag.erase(0, tag.find_first_not_of(' '));
      tag.erase(tag.find_last_not_of(' ') + 1);
      tags[current][line.substr(1, close - 1) + ":" + tag] = line.substr(colon + 3);
    }
  }
  return tags;
}

// The groups every WebP file shows, whatever it carries.
bool DescribesTheFile(const std::string& key) {
  for (const char* group : {"ExifTool:", "System:", "File:", "RIFF:", "Composite:"}) {
    if (key.rfind(group, 0) == 0) return true;
  }
  return false;
}

// The RIFF chunks of a WebP file: each one's four-character code and where it starts.
std::vector<std::pair<std::string, std::size_t>> Chunks(const std::string& webp) {
  std::vector<std::pair<std::string, std::size_t>> chunks;
  for (std::size_t pos = 12; pos + 8 <= webp.size();) {
    chunks.emplace_back(webp.substr(pos, 4), pos);
    const auto* p = reinterpret_cast<const unsigned char*>(webp.data()) + pos + 4;
    const std::size_t size = p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t{p[3]} << 24);
    pos += 8 + size + (size & 1);
  }
  return chunks;
}

// A 600 x 420 photo with a camera's metadata: a position, the camera's serial number,
// its make and a thumbnail, with `credit` (exiftool's assignments) besides.
void MakePhoto(const std::filesystem::path& file, const std::string& credit) {
  Sh("convert -size 150x105 plasma:fractal -seed 3 -resize 600x420! -quality 90 " + Quote(file));
  const auto thumb = file.parent_path() / "thumb.jpg";
  Sh("convert -size 160x112 gradient:red-blue " + Quote(thumb));
  Sh("exiftool -q -overwrite_original -charset iptc=utf8 -EXIF:Make=Camera -EXIF:Model=One "
     "-EXIF:SerialNumber=SN-12345 -EXIF:DateTimeOriginal='2026:01:02 03:04:05' "
     "-GPSLatitude=51.4775 -GPSLatitudeRef=N -GPSLongitude=0.0014 -GPSLongitudeRef=W "
     "-XMP-exif:GPSLatitude=51.4775N -XMP-aux:SerialNumber=SN-12345 "
     "'-ThumbnailImage<=" +
     thumb.string() + "' " + credit + " " + Quote(file));
}

// The copies and the tiles of one photo, unprotected: WebP files.
std::vector<std::filesystem::path> PublishedFiles(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto item = CreateImageItem(source.string());
  const std::vector<CopySize> plan = PlanImageCopies(*item, {160, 320});
  CopiesRequest copies;
  copies.targetFolder = folder;
  const CopiesOutcome made = UpdateImageCopies(*item, plan, copies);
  EXPECT_EQ(made.copies.size(), 2u);
  ZoomRequest zoom;
  zoom.targetFolder = folder;
  const ZoomOutcome tiles = UpdateZoomPyramid(*item, PlanZoomPyramid(*item, plan), zoom);
  EXPECT_TRUE(tiles.pyramid);
  std::vector<std::filesystem::path> protectedFiles;
  for (const MadeCopy& copy : made.copies) protectedFiles.push_back(folder / copy.protectedName);
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().extension() == ".class" &&
        e.path().parent_path() != folder) {
      protectedFiles.push_back(e.path());
    }
  }
  std::vector<std::filesystem::path> webps;
  for (const auto& p : protectedFiles) {
    webps.push_back(p.string() + ".webp");
    EXPECT_EQ(ReadProtectedImageFile(p, webps.back(), "").error, EUnprotectError::kNone) << p;
  }
  return webps;
}

// The copies carry the credit as EXIF and XMP; the tiles, being small, as EXIF alone, or
// as XMP where EXIF has no place for it (a credit line alone).
TEST(PublishedMetadata, CopiesAndTilesCarryTheCreditAndNothingElse) {
  TempDir dir;
  const struct {
    const char* name;
    std::string assignments;  // exiftool's
    Tags copies;
    Tags tiles;
  } cases[] = {
      {"exif",
       "-EXIF:Artist='Ana Example' -EXIF:Copyright='(c) 2026 Ana Example'",
       {{"IFD0:Artist", "Ana Example"},
        {"IFD0:Copyright", "(c) 2026 Ana Example"},
        {"XMP-dc:Creator", "Ana Example"},
        {"XMP-dc:Rights", "(c) 2026 Ana Example"}},
       {{"IFD0:Artist", "Ana Example"}, {"IFD0:Copyright", "(c) 2026 Ana Example"}}},
      {"xmp",
       "-XMP-dc:Creator='Ana Ex\xC3\xA2mple' -XMP-dc:Creator='Bo <Two>' "
       "-XMP-dc:Rights='\xC2\xA9 2026 Ana & Bo' -XMP-photoshop:Credit='Vellagard Agency' "
       "-EXIF:Artist='Not preferred'",
       {{"IFD0:Artist", "Ana Ex\xC3\xA2mple; Bo <Two>"},
        {"IFD0:Copyright", "\xC2\xA9 2026 Ana & Bo"},
        {"XMP-dc:Creator", "Ana Ex\xC3\xA2mple; Bo <Two>"},
        {"XMP-dc:Rights", "\xC2\xA9 2026 Ana & Bo"},
        {"XMP-photoshop:Credit", "Vellagard Agency"}},
       {{"IFD0:Artist", "Ana Ex\xC3\xA2mple; Bo <Two>"},
        {"IFD0:Copyright", "\xC2\xA9 2026 Ana & Bo"}}},
      {"iptc",
       "-IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Jos\xC3\xA9 Example' "
       "-IPTC:CopyrightNotice='(c) 2026 Jos\xC3\xA9' -IPTC:Credit='Vellagard Agency'",
       {{"IFD0:Artist", "Jos\xC3\xA9 Example"},
        {"IFD0:Copyright", "(c) 2026 Jos\xC3\xA9"},
        {"XMP-dc:Creator", "Jos\xC3\xA9 Example"},
        {"XMP-dc:Rights", "(c) 2026 Jos\xC3\xA9"},
        {"XMP-photoshop:Credit", "Vellagard Agency"}},
       {{"IFD0:Artist", "Jos\xC3\xA9 Example"}, {"IFD0:Copyright", "(c) 2026 Jos\xC3\xA9"}}},
      {"a credit line alone",
       "-XMP-photoshop:Credit='Vellagard Agency'",
       {{"XMP-photoshop:Credit", "Vellagard Agency"}},
       {{"XMP-photoshop:Credit", "Vellagard Agency"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir / (std::string(c.name) + ".jpg");
    MakePhoto(source, c.assignments);
    // The source carries what the published files must not.
    const Tags original = ExifTool({source})[source.string()];
    for (const char* key : {"GPS:GPSLatitude", "ExifIFD:SerialNumber", "IFD1:ThumbnailImage",
                            "XMP-exif:GPSLatitude"}) {
      EXPECT_EQ(original.count(key), 1u) << key;
    }
    const auto webps = PublishedFiles(source, dir / c.name);
    ASSERT_EQ(webps.size(), 2u + 9u);  // two copies, a pyramid of 6 + 2 + 1 tiles
    std::map<std::string, Tags> read = ExifTool(webps);
    for (std::size_t i = 0; i < webps.size(); ++i) {
      SCOPED_TRACE(webps[i].filename().string());
      Tags carried;
      for (const auto& [key, value] : read[webps[i].string()]) {
        if (!DescribesTheFile(key) || key.find("GPS") != std::string::npos ||
            key.find("Thumbnail") != std::string::npos || key == "ExifTool:Warning") {
          carried[key] = value;
        }
      }
      EXPECT_EQ(carried, i < 2 ? c.copies : c.tiles);
    }
  }
}

// A source without credit gives copies and tiles as before files carried any: no EXIF or
// XMP chunk, and the same bytes as the copies of the picture stripped of all metadata
// but for the stamp, which tells the two sources apart.
TEST(PublishedMetadata, ASourceWithoutCreditGivesFilesWithoutMetadataChunks) {
  TempDir dir;
  const auto photo = dir / "photo.jpg";
  MakePhoto(photo, "");
  const auto bare = dir / "bare.jpg";
  std::filesystem::copy_file(photo, bare);
  Sh("exiftool -q -overwrite_original -all= " + Quote(bare));
  const auto fromPhoto = PublishedFiles(photo, dir / "photo");
  const auto fromBare = PublishedFiles(bare, dir / "bare");
  ASSERT_EQ(fromPhoto.size(), fromBare.size());
  ASSERT_EQ(fromPhoto.size(), 11u);
  for (std::size_t i = 0; i < fromPhoto.size(); ++i) {
    SCOPED_TRACE(fromPhoto[i].filename().string());
    const std::string a = ReadBytes(fromPhoto[i]), b = ReadBytes(fromBare[i]);
    const auto chunks = Chunks(a);
    ASSERT_FALSE(chunks.empty());
    for (const auto& [code, at] : chunks) {
      EXPECT_TRUE(code == "VP8 " || code == "VP8X" || code == "VGcp" || code == "VGzp") << code;
    }
    // Up to the stamp, where there is one.
    const std::size_t end =
        chunks.back().first.rfind("VG", 0) == 0 ? chunks.back().second : a.size();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a.compare(0, end, b, 0, end) == 0);
    if (end < a.size()) {
      EXPECT_NE(a, b) << "the stamps tell the sources apart";
    }
  }
}

}  // namespace
}  // namespace vg
