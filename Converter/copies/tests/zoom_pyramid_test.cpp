// The zoom pyramid: its geometry, each level's tiles against ImageMagick's resize and crop
// of the upright picture, the key, and when a pyramid is made again.
#include "copies/zoom_pyramid.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "copies/image_copies.h"
#include "copies/tests/copies_test_util.h"
#include "copies/text_mark.h"
#include "core/image_item.h"
#include "core/protected_file.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

struct Made {
  ZoomPlan plan;
  ZoomOutcome outcome;
  int steps = 0;
};

Made MakePyramid(const std::filesystem::path& source, const std::filesystem::path& folder,
                 const std::string& key = "", EExistingFile existing = EExistingFile::kKeepIfSame,
                 int threads = 1, std::shared_ptr<const CTextMark> mark = nullptr) {
  std::filesystem::create_directories(folder);
  const auto item = CreateImageItem(source.string());
  Made made;
  made.plan = PlanZoomPyramid(*item, PlanImageCopies(*item, {160}));
  std::atomic<int> steps{0};
  ZoomRequest request;
  request.targetFolder = folder;
  request.key = key;
  request.existing = existing;
  request.threads = threads;
  request.mark = std::move(mark);
  request.onTileDone = [&steps] { ++steps; };
  made.outcome = UpdateZoomPyramid(*item, made.plan, request);
  made.steps = steps;
  return made;
}

// Every file under `folder` by its path inside it, with its bytes.
std::map<std::string, std::string> Files(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) {
      files[e.path().lexically_relative(folder).generic_string()] = ReadBytes(e.path());
    }
  }
  return files;
}

// Every file's inode under `folder`.
std::map<std::string, ino_t> Inodes(const std::filesystem::path& folder) {
  std::map<std::string, ino_t> inodes;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0) {
      inodes[e.path().lexically_relative(folder).generic_string()] = st.st_ino;
    }
  }
  return inodes;
}

TEST(ZoomPyramid, LevelsHalveRoundingUpAndTilesOverlapTheirNeighbours) {
  const std::vector<ZoomLevel> levels = ZoomLevels(1017, 508);
  ASSERT_EQ(levels.size(), 4u);
  const ZoomLevel expected[] = {
      {128, 64, 1, 1}, {255, 127, 2, 1}, {509, 254, 3, 1}, {1017, 508, 5, 2}};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(levels[i].width, expected[i].width) << i;
    EXPECT_EQ(levels[i].height, expected[i].height) << i;
    EXPECT_EQ(levels[i].columns, expected[i].columns) << i;
    EXPECT_EQ(levels[i].rows, expected[i].rows) << i;
  }
  EXPECT_EQ(ZoomTileCount(1017, 508), 1u + 2u + 3u + 10u);
  struct Case {
    int column, row;
    TileRect rect;
  };
  for (const Case& c : {Case{0, 0, {0, 0, 255, 255}}, Case{1, 0, {253, 0, 256, 255}},
                        Case{4, 0, {1015, 0, 2, 255}}, Case{3, 1, {761, 253, 256, 255}}}) {
    const TileRect r = ZoomTileRect(levels[3], c.column, c.row);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.width, r.height}),
              std::vector<int>({c.rect.left, c.rect.top, c.rect.width, c.rect.height}))
        << c.column << "," << c.row;
  }
  // A picture no larger than one tile is one level of one tile.
  EXPECT_EQ(ZoomTileCount(254, 100), 1u);
  EXPECT_EQ(ZoomTileCount(255, 100), 3u);
}

// A PNG as it is, a JPEG stored on its side (EXIF orientation 6) and a translucent PNG:
// every tile of every level is the upright picture resized to that level and cut at the
// tile's place.
TEST(ZoomPyramid, TilesAreTheUprightPictureResizedAndCut) {
  TempDir dir;
  struct Case {
    const char* name;
    int width, height;  // as stored
    int orientation;    // 0: none written
  };
  for (const Case& c : {Case{"flat.png", 600, 420, 0}, Case{"turned.jpg", 420, 600, 6},
                        Case{"translucent.png", 600, 420, 0}}) {
    SCOPED_TRACE(c.name);
    const auto source = dir / c.name;
    // Corners under a checkerboard of 8-pixel squares: a tile cut a pixel off its place
    // compares at under 15 dB.
    MakeCorners(source, c.width, c.height,
                "\\( -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                    " tile:pattern:gray50 -scale 800% -crop " + std::to_string(c.width) + "x" +
                    std::to_string(c.height) +
                    "+0+0 +repage \\) -compose blend -define compose:args=60 -composite" +
                    (c.orientation ? " -quality 95" : "") +
                    (c.name[0] == 't' && !c.orientation
                         ? " -alpha set -channel A -evaluate set 60% +channel"
                         : ""));
    if (c.orientation) InsertJpegSegment(source, 0xE1, ExifOrientation(c.orientation));
    const auto upright = dir / (std::string(c.name) + ".upright.png");
    Sh("convert " + Quote(source) + " -auto-orient " + Quote(upright));
    const Made made = MakePyramid(source, dir / "out");
    ASSERT_FALSE(made.outcome.unreadable) << DescribeFailure(*made.outcome.unreadable);
    ASSERT_TRUE(made.outcome.pyramid);
    const ZoomPyramid& p = *made.outcome.pyramid;
    EXPECT_EQ(p.width, 600);
    EXPECT_EQ(p.height, 420);
    EXPECT_EQ(p.levels, 3);
    EXPECT_EQ(p.tiles, 6u + 2u + 1u);
    EXPECT_EQ(made.steps, 9);
    const auto item = CreateImageItem(source.string());
    EXPECT_EQ(p.folder, ZoomFolderName(*item));
    const auto folder = dir / "out" / p.folder;
    const std::vector<ZoomLevel> levels = ZoomLevels(p.width, p.height);
    for (std::size_t l = 0; l < levels.size(); ++l) {
      const ZoomLevel& level = levels[l];
      const auto ref = dir / "level.png";
      Sh("convert " + Quote(upright) + " -filter Box -resize " + std::to_string(level.width) + "x" +
         std::to_string(level.height) + "! " + Quote(ref));
      EXPECT_EQ(test::ListFolder(folder / std::to_string(l)).size(),
                static_cast<std::size_t>(level.columns * level.rows));
      for (int row = 0; row < level.rows; ++row) {
        for (int column = 0; column < level.columns; ++column) {
          const std::string name = ZoomTileName(static_cast<int>(l), column, row);
          const auto webp = dir / "tile.webp";
          ASSERT_EQ(ReadProtectedImageFile(folder / name, webp, "").error, EUnprotectError::kNone)
              << name;
          const TileRect r = ZoomTileRect(level, column, row);
          const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
          EXPECT_EQ(Identify(webp, "%m %wx%h"), "WEBP " + size) << name;
          const auto cut = dir / "cut.png";
          Sh("convert " + Quote(ref) + " -crop " + size + "+" + std::to_string(r.left) + "+" +
             std::to_string(r.top) + " +repage " + Quote(cut));
          EXPECT_GE(Psnr(webp, cut), kMinPsnr) << name;
        }
      }
    }
    std::filesystem::remove_all(dir / "out");
  }
}

TEST(ZoomPyramid, TilesUnscrambleOnlyWithTheirDomain) {
  TempDir dir;
  const auto png = dir / "locked.png";
  MakeCorners(png, 400, 300);
  const Made made = MakePyramid(png, dir / "out", "example.com");
  ASSERT_TRUE(made.outcome.pyramid);
  for (const std::string& name : {ZoomTileName(0, 0, 0), ZoomTileName(1, 1, 1)}) {
    const auto file = dir / "out" / made.outcome.pyramid->folder / name;
    EXPECT_EQ(ReadProtectedImageFile(file, dir / "x.webp", "other.org").error,
              EUnprotectError::kDomainMismatch)
        << name;
    EXPECT_EQ(ReadProtectedImageFile(file, dir / "y.webp", "example.com").error,
              EUnprotectError::kNone)
        << name;
    EXPECT_EQ(Identify(dir / "y.webp", "%m"), "WEBP") << name;
  }
}

// A second pass decodes nothing and touches no tile; a new key, kReplace or a changed
// source makes the pyramid anew.
TEST(ZoomPyramid, UnchangedPyramidIsLeftAloneAndMadeAgainWhenAsked) {
  TempDir dir;
  const auto png = dir / "again.png";
  MakeCorners(png, 520, 400);
  const auto out = dir / "out";
  const Made first = MakePyramid(png, out);
  ASSERT_TRUE(first.outcome.pyramid);
  EXPECT_TRUE(first.outcome.pyramid->encoded);
  const auto folder = out / first.outcome.pyramid->folder;
  const auto inodes = Inodes(folder);
  const auto stamped = folder / ZoomTileName(0, 0, 0);
  const auto time = std::filesystem::last_write_time(stamped);
  ASSERT_EQ(inodes.size(), first.plan.tiles);

  const Made again = MakePyramid(png, out);
  ASSERT_TRUE(again.outcome.pyramid);
  EXPECT_FALSE(again.outcome.pyramid->encoded);
  EXPECT_FALSE(again.outcome.pyramid->written);
  EXPECT_EQ(again.outcome.pyramid->width, 520);
  EXPECT_EQ(again.outcome.pyramid->levels, 3);
  EXPECT_EQ(again.steps, static_cast<int>(first.plan.tiles));
  EXPECT_EQ(Inodes(folder), inodes);
  EXPECT_EQ(std::filesystem::last_write_time(stamped), time);

  // kReplace writes every tile anew.
  const Made forced = MakePyramid(png, out, "", EExistingFile::kReplace);
  ASSERT_TRUE(forced.outcome.pyramid);
  EXPECT_TRUE(forced.outcome.pyramid->encoded);
  const auto rewritten = Inodes(folder);
  ASSERT_EQ(rewritten.size(), inodes.size());
  for (const auto& [name, inode] : rewritten) EXPECT_NE(inode, inodes.at(name)) << name;

  EXPECT_TRUE(MakePyramid(png, out, "example.com").outcome.pyramid->encoded);
  EXPECT_FALSE(MakePyramid(png, out, "example.com").outcome.pyramid->encoded);
  WriteBytes(png, ReadBytes(png) + "x");
  EXPECT_TRUE(MakePyramid(png, out, "example.com").outcome.pyramid->encoded);

  // A pyramid whose stamp tile is gone (a run cut short) is made again.
  std::filesystem::remove(stamped);
  EXPECT_TRUE(MakePyramid(png, out, "example.com").outcome.pyramid->encoded);
  EXPECT_TRUE(std::filesystem::is_regular_file(stamped));
}

// The watermark in the tiles: each level's tiles, decoded, differ from the unmarked ones
// where the mark laid out over the whole level covers them, across the tiles' edges,
// and match them elsewhere (within what the lossy encoding moves). Another mark, or
// none, makes the pyramid again; the same mark leaves it.
TEST(ZoomPyramid, TheMarkIsInTheTilesPixelsAcrossTheLevelAndNowhereElse) {
  TempDir dir;
  const auto jpeg = dir / "photo.jpg";
  Sh("convert -size 350x250 plasma:fractal -seed 9 -resize 700x500! -quality 92 " + Quote(jpeg));
  const char* const font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  auto mark = CTextMark::Load(font, "\xC2\xA9 Vellagard");
  ASSERT_TRUE(mark.ok()) << DescribeFailure(mark.failure());
  const Made plain = MakePyramid(jpeg, dir / "plain");
  const Made marked = MakePyramid(jpeg, dir / "marked", "", EExistingFile::kKeepIfSame, 2, *mark);
  ASSERT_TRUE(plain.outcome.pyramid && marked.outcome.pyramid);
  const ZoomPyramid& p = *marked.outcome.pyramid;
  ASSERT_EQ(p.levels, 3);
  const auto tileGrey = [&](const std::string& folder, const std::string& name) {
    const auto file = dir / folder / p.folder / name;
    const auto webp = dir / (folder + "-tile.webp");
    EXPECT_EQ(ReadProtectedImageFile(file, webp, "").error, EUnprotectError::kNone) << name;
    return GreySamples(webp);
  };
  const std::vector<ZoomLevel> levels = ZoomLevels(p.width, p.height);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const ZoomLevel& level = levels[l];
    const std::vector<std::uint8_t> cover = (*mark)->Coverage(level.width, level.height);
    const std::vector<bool> near = NearMark(cover, level.width, level.height);
    // The level unencoded: how far the unmarked tiles are from it away from the mark is
    // what the lossy encoding moves a sample at this level.
    const auto unencoded = dir / "level.png";
    Sh("convert " + Quote(jpeg) + " -filter Box -resize " + std::to_string(level.width) + "x" +
       std::to_string(level.height) + "! " + Quote(unencoded));
    const std::string reference = GreySamples(unencoded);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(level.width) * level.height);
    MarkDifference difference;
    double lossy = 0;
    std::size_t crossing = 0;  // marked pixels on a tile's edge next to another tile
    for (int row = 0; row < level.rows; ++row) {
      for (int column = 0; column < level.columns; ++column) {
        const std::string name = ZoomTileName(static_cast<int>(l), column, row);
        const std::string a = tileGrey("plain", name), b = tileGrey("marked", name);
        const TileRect r = ZoomTileRect(level, column, row);
        ASSERT_EQ(a.size(), static_cast<std::size_t>(r.width) * r.height) << name;
        ASSERT_EQ(b.size(), a.size()) << name;
        for (int y = 0; y < r.height; ++y) {
          for (int x = 0; x < r.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(r.top + y) * level.width + r.left + x;
            const std::size_t k = static_cast<std::size_t>(y) * r.width + x;
            const auto plain = static_cast<std::uint8_t>(a[k]);
            difference.Add(plain, static_cast<std::uint8_t>(b[k]), cover[at], near[at]);
            if (cover[at] < 64 && !near[at]) {
              lossy += std::abs(plain - static_cast<int>(static_cast<std::uint8_t>(reference[at])));
            }
            const bool edge = (x == r.width - 1 && column + 1 < level.columns) ||
                              (y == r.height - 1 && row + 1 < level.rows);
            crossing += edge && cover[at] >= 64;
          }
        }
      }
    }
    const double bound = std::max(1.5, lossy / std::max<std::size_t>(1, difference.outsideCount));
    difference.Expect("level " + std::to_string(l), bound);
    if (level.columns * level.rows > 1) {
      EXPECT_GT(crossing, 0u) << "the mark crosses a tile's edge at level " << l;
    }
  }

  // The stamp names the mark: the same leaves the pyramid, another or none remakes it.
  const auto again = [&](std::shared_ptr<const CTextMark> m) {
    return MakePyramid(jpeg, dir / "marked", "", EExistingFile::kKeepIfSame, 1, std::move(m))
        .outcome.pyramid->encoded;
  };
  EXPECT_FALSE(again(*mark));
  EXPECT_TRUE(again(*CTextMark::Load(font, "other")));
  EXPECT_TRUE(again(nullptr));
  EXPECT_FALSE(again(nullptr));
}

TEST(ZoomPyramid, ThreadsMakeTheSameBytes) {
  TempDir dir;
  const auto jpeg = dir / "photo.jpg";
  Sh("convert -size 200x150 -seed 3 plasma:fractal -resize 1100x700! -quality 90 " + Quote(jpeg));
  std::map<std::string, std::string> reference;
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    const auto out = dir / ("out" + std::to_string(threads));
    const Made made = MakePyramid(jpeg, out, "", EExistingFile::kKeepIfSame, threads);
    ASSERT_TRUE(made.outcome.pyramid);
    EXPECT_EQ(made.steps, static_cast<int>(made.plan.tiles));
    const auto files = Files(out);
    EXPECT_EQ(files.size(), made.plan.tiles);
    if (reference.empty()) reference = files;
    else EXPECT_TRUE(files == reference);
  }
}

// A picture no larger than its largest copy gets no pyramid; an animated one is planned
// (nothing is decoded to plan) but gets none, each planned tile still told.
TEST(ZoomPyramid, SmallAndAnimatedPicturesGetNone) {
  TempDir dir;
  const auto small = dir / "small.png";
  MakeCorners(small, 160, 120);
  const auto item = CreateImageItem(small.string());
  EXPECT_EQ(PlanZoomPyramid(*item, PlanImageCopies(*item, {160})).tiles, 0u);
  EXPECT_EQ(PlanZoomPyramid(*item, {}).tiles, 0u);

  const auto gif = dir / "moving.gif";
  Sh("convert -size 400x300 xc:red xc:blue -loop 0 " + Quote(gif));
  const Made made = MakePyramid(gif, dir / "out");
  EXPECT_GT(made.plan.tiles, 0u);
  EXPECT_FALSE(made.outcome.pyramid);
  EXPECT_FALSE(made.outcome.unreadable);
  EXPECT_EQ(made.steps, static_cast<int>(made.plan.tiles));
  EXPECT_TRUE(test::ListFolder(dir / "out").empty());
}

}  // namespace
}  // namespace vg
