// How a picture's copies are encoded and written: the same bytes whatever the number of
// threads that made them, lossless where a picture is drawn and the copy is at its own
// size, and nothing written for a picture that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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

CopiesOutcome Make(const std::filesystem::path& source, const std::filesystem::path& folder,
                   const std::vector<int>& ladder, int threads, std::atomic<int>* steps = nullptr) {
  std::filesystem::create_directories(folder);
  const auto item = CreateImageItem(source.string());
  CopiesRequest request;
  request.targetFolder = folder;
  request.threads = threads;
  if (steps) request.onCopyDone = [steps] { ++*steps; };
  return UpdateImageCopies(*item, PlanImageCopies(*item, ladder), request);
}

// The WebP bitstream's kind inside a copy: "VP8 " (lossy) or "VP8L" (lossless).
std::string BitstreamKind(const std::filesystem::path& copy) {
  const auto webp = copy.string() + ".webp";
  EXPECT_EQ(ReadProtectedImageFile(copy, webp, "").error, EUnprotectError::kNone);
  const std::string bytes = ReadBytes(webp);
  for (const char* kind : {"VP8L", "VP8 "}) {
    if (bytes.find(kind) != std::string::npos) return kind;
  }
  return "";
}

// A JPEG's four copies come from three decodes (whole, 1/2, 1/4): made by one thread or
// several, each copy holds the same bytes and the progress counts each once.
TEST(CopiesEncoding, ThreadsMakeTheSameBytes) {
  TempDir dir;
  const auto jpeg = dir / "photo.jpg";
  Sh("convert -size 400x300 plasma:fractal -seed 5 -resize 2400x1800 -quality 90 " + Quote(jpeg));
  const std::vector<int> ladder{320, 640, 1280, 1920};
  std::vector<std::string> reference;
  for (int threads : {1, 2, 4}) {
    const auto folder = dir / ("out" + std::to_string(threads));
    std::atomic<int> steps{0};
    const CopiesOutcome c = Make(jpeg, folder, ladder, threads, &steps);
    EXPECT_EQ(Warning(c), "");
    ASSERT_EQ(c.copies.size(), 4u) << threads;
    EXPECT_EQ(steps.load(), 4) << threads;
    std::vector<std::string> bytes;
    for (const MadeCopy& copy : c.copies) bytes.push_back(ReadBytes(folder / copy.protectedName));
    if (reference.empty()) reference = bytes;
    EXPECT_EQ(bytes, reference) << threads << " threads";
  }
}

// A TIFF's copy at its own width is lossless when the picture is drawn (few colours or
// flat areas) and that costs at most 1.5 times the lossy bytes; a photograph's is lossy.
TEST(CopiesEncoding, ADrawnPicturesOwnSizeCopyIsLossless) {
  TempDir dir;
  const struct {
    const char* name;
    const char* make;
    const char* kind;
  } cases[] = {
      {"chart.tif",
       "-size 600x400 xc:white -fill navy -draw 'rectangle 40,40 300,360' "
       "-fill orange -draw 'circle 450,200 450,320'",
       "VP8L"},
      {"palette.tif", "-size 600x400 plasma:fractal -seed 2 -colors 16 +dither", "VP8L"},
      {"photo.tif", "-size 600x400 plasma:fractal -seed 2 -blur 0x1", "VP8 "},
  };
  for (const auto& c : cases) {
    const auto tif = dir / c.name;
    Sh(std::string("convert ") + c.make + " " + Quote(tif));
    const CopiesOutcome made = Make(tif, dir / "out", {300}, 1);
    ASSERT_EQ(made.copies.size(), 2u) << c.name;
    EXPECT_EQ(BitstreamKind(dir / "out" / made.copies[1].protectedName), c.kind) << c.name;
    // A smaller copy is lossy, drawn or not (none of these has transparency).
    EXPECT_EQ(BitstreamKind(dir / "out" / made.copies[0].protectedName), "VP8 ") << c.name;
  }
}

// A JPEG cut short in its data fails each of its decodes: none of its copies is written,
// one thread or several, and the progress still counts each.
TEST(CopiesEncoding, APictureThatFailsWritesNoCopy) {
  TempDir dir;
  const auto jpeg = dir / "broken.jpg";
  Sh("convert -size 1600x1200 gradient:red-blue -quality 90 " + Quote(jpeg));
  std::string bytes = ReadBytes(jpeg);
  bytes.resize(bytes.size() * 2 / 3);  // ends in the middle of its data
  WriteBytes(jpeg, bytes);
  for (int threads : {1, 2}) {
    const auto folder = dir / ("out" + std::to_string(threads));
    std::atomic<int> steps{0};
    const CopiesOutcome c = Make(jpeg, folder, {200, 400, 800}, threads, &steps);
    EXPECT_TRUE(c.copies.empty()) << threads;
    EXPECT_EQ(Warning(c).rfind(jpeg.string() + ": ", 0), 0u) << Warning(c);
    EXPECT_EQ(steps.load(), 3) << threads;
    EXPECT_TRUE(test::ListFolder(folder).empty()) << threads;
  }
}

// The watermark drawn into a copy's pixels: the copy, decoded, differs from the one made
// without it where the mark covers it, and matches it elsewhere (within what the lossy
// encoding moves, away from the letters' edges); another mark's copy is made again.
TEST(CopiesEncoding, TheMarkIsInTheCopysPixelsAndNowhereElse) {
  TempDir dir;
  const auto jpeg = dir / "photo.jpg";
  Sh("convert -size 400x300 plasma:fractal -seed 7 -resize 1600x1200 -quality 92 " + Quote(jpeg));
  auto mark =
      CTextMark::Load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "\xC2\xA9 me");
  ASSERT_TRUE(mark.ok()) << DescribeFailure(mark.failure());
  auto grey = [&](const std::filesystem::path& folder, const std::shared_ptr<const CTextMark>& m) {
    std::filesystem::create_directories(folder);
    const auto item = CreateImageItem(jpeg.string());
    CopiesRequest request;
    request.targetFolder = folder;
    request.mark = m;
    const CopiesOutcome c = UpdateImageCopies(*item, PlanImageCopies(*item, {640}), request);
    EXPECT_EQ(c.copies.size(), 1u);
    EXPECT_EQ(c.encoded, 1u);
    const auto copy = folder / c.copies.at(0).protectedName;
    EXPECT_EQ(ReadProtectedImageFile(copy, copy.string() + ".webp", "").error,
              EUnprotectError::kNone);
    return GreySamples(copy.string() + ".webp");
  };
  const std::string plain = grey(dir / "plain", nullptr);
  const std::string marked = grey(dir / "marked", *mark);
  ASSERT_EQ(plain.size(), 640u * 480u);
  ASSERT_EQ(marked.size(), plain.size());
  const std::vector<std::uint8_t> cover = (*mark)->Coverage(640, 480);
  const std::vector<bool> near = NearMark(cover, 640, 480);
  MarkDifference difference;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    difference.Add(static_cast<std::uint8_t>(plain[i]), static_cast<std::uint8_t>(marked[i]),
                   cover[i], near[i]);
  }
  ASSERT_GT(difference.insideCount, 1000u);
  ASSERT_GT(difference.outsideCount, plain.size() / 3);
  difference.Expect("the copy");

  // The same copy asked for with another mark is made again; with the same, left alone.
  const auto item = CreateImageItem(jpeg.string());
  CopiesRequest again;
  again.targetFolder = dir / "marked";
  again.mark = *mark;
  EXPECT_EQ(UpdateImageCopies(*item, PlanImageCopies(*item, {640}), again).encoded, 0u);
  again.mark = *CTextMark::Load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "other");
  EXPECT_EQ(UpdateImageCopies(*item, PlanImageCopies(*item, {640}), again).encoded, 1u);
  again.mark = nullptr;
  EXPECT_EQ(UpdateImageCopies(*item, PlanImageCopies(*item, {640}), again).encoded, 1u);
}

// The link card: the picture at most 1200 pixels wide as a JPEG, with the mark drawn
// where it covers the card and nothing else changed (within what the JPEG encoding
// moves); left as it is when unchanged, made again for another mark. A translucent
// picture without copies gets one too, flattened on the background colour.
TEST(CopiesEncoding, TheLinkCardIsThePictureAtMost1200WideWithTheMark) {
  TempDir dir;
  const auto jpeg = dir / "photo.jpg";
  Sh("convert -size 400x300 plasma:fractal -seed 11 -resize 1600x1200 -quality 92 " + Quote(jpeg));
  const char* const font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  auto mark = CTextMark::Load(font, "\xC2\xA9 Vellagard");
  ASSERT_TRUE(mark.ok()) << DescribeFailure(mark.failure());
  const auto item = CreateImageItem(jpeg.string());
  auto make = [&](const std::filesystem::path& folder, std::shared_ptr<const CTextMark> m) {
    std::filesystem::create_directories(folder);
    CopiesRequest request;
    request.targetFolder = folder;
    request.card.make = true;
    request.card.mark = std::move(m);
    return UpdateImageCopies(*item, PlanImageCopies(*item, {640}), request);
  };
  const CopiesOutcome plain = make(dir / "plain", nullptr);
  const CopiesOutcome marked = make(dir / "marked", *mark);
  for (const CopiesOutcome* c : {&plain, &marked}) {
    ASSERT_TRUE(c->card);
    EXPECT_EQ(c->card->name, "photo_1600_1200_C_card.jpg");
    EXPECT_EQ(c->card->size, (CopySize{1200, 900}));
    EXPECT_EQ(c->card->update, EFileUpdate::kWritten);
    EXPECT_EQ(c->copies.size(), 1u);
  }
  EXPECT_EQ(Identify(dir / "marked" / marked.card->name, "%m %wx%h"), "JPEG 1200x900");
  const std::string a = GreySamples(dir / "plain" / plain.card->name);
  const std::string b = GreySamples(dir / "marked" / marked.card->name);
  const auto scaled = dir / "scaled.png";
  Sh("convert " + Quote(jpeg) + " -resize 1200x900! " + Quote(scaled));
  const std::string reference = GreySamples(scaled);
  ASSERT_EQ(a.size(), 1200u * 900u);
  ASSERT_EQ(b.size(), a.size());
  ASSERT_EQ(reference.size(), a.size());
  const std::vector<std::uint8_t> cover = (*mark)->Coverage(1200, 900);
  const std::vector<bool> near = NearMark(cover, 1200, 900);
  MarkDifference difference;
  double lossy = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto p = static_cast<std::uint8_t>(a[i]);
    difference.Add(p, static_cast<std::uint8_t>(b[i]), cover[i], near[i]);
    if (cover[i] < 64 && !near[i]) lossy += std::abs(p - static_cast<std::uint8_t>(reference[i]));
  }
  difference.Expect("the card", std::max(1.5, lossy / difference.outsideCount));

  // Unchanged: left as it is; another mark, or none: made again.
  EXPECT_EQ(make(dir / "marked", *mark).card->update, EFileUpdate::kUnchanged);
  EXPECT_EQ(make(dir / "marked", *CTextMark::Load(font, "other")).card->update,
            EFileUpdate::kWritten);
  EXPECT_EQ(make(dir / "marked", nullptr).card->update, EFileUpdate::kWritten);

  // Half see-through navy, no copies (narrower than the ladder), on a red background.
  const auto png = dir / "glass.png";
  Sh("convert -size 300x200 xc:navy -alpha set -channel A -evaluate set 50% +channel " +
     Quote(png));
  const auto glass = CreateImageItem(png.string());
  CopiesRequest request;
  request.targetFolder = dir / "glass";
  std::filesystem::create_directories(request.targetFolder);
  request.card.make = true;
  request.card.background = 0x0000FF;  // red, as 0x00BBGGRR
  const CopiesOutcome c = UpdateImageCopies(*glass, PlanImageCopies(*glass, {640}), request);
  EXPECT_TRUE(c.copies.empty());
  ASSERT_TRUE(c.card) << Warning(c);
  EXPECT_EQ(c.card->size, (CopySize{300, 200}));
  const std::string rgb =
      Output("convert " + Quote(request.targetFolder / c.card->name) +
             " -crop 1x1+150+100 -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],"
             "%[fx:int(255*b)]' info:");
  int r = -1, g = -1, bl = -1;
  ASSERT_EQ(std::sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &bl), 3) << rgb;
  EXPECT_NEAR(r, 128, 8);
  EXPECT_NEAR(g, 0, 8);
  EXPECT_NEAR(bl, 64, 8);
}

}  // namespace
}  // namespace vg
