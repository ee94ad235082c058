// The copies against ImageMagick's own resize of the same picture: each copy is
// unprotected and compared with `convert SRC -auto-orient -resize Wx` by PSNR.
#include "copies/image_copies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "copies/image_decode.h"
#include "copies/tests/copies_test_util.h"
#include "core/image_item.h"
#include "core/protected_file.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(ImageCopies, PhotoCopiesAtEachSmallerWidthMatchImageMagick) {
  TempDir dir;
  const auto jpeg = dir / "cloud study.jpg";
  MakeCorners(jpeg, 1500, 1000, "-quality 92");
  // Of the ladder 320, 1000, 1500, 2000, only the widths below the picture's 1500 are planned, so
  // two copies. Heights keep the 3:2 shape and round: 320 x 2/3 = 213.3 gives 213, and 1000 x 2/3
  // = 666.7 gives 667. Each name is the protected name with the copy's width and height added as
  // four digits.
  const Converted c = MakeCopies(jpeg, dir / "out", {320, 1000, 1500, 2000});
  EXPECT_EQ(Warning(c.outcome), "");
  ASSERT_EQ(c.outcome.copies.size(), 2u);
  EXPECT_EQ(c.outcome.copies[0].protectedName, "cloud_study_1500_1000_C_0320_0213.class");
  EXPECT_EQ(c.outcome.copies[1].protectedName, "cloud_study_1500_1000_C_1000_0667.class");
  EXPECT_EQ(c.outcome.encoded, 2u);
  ExpectLikeImageMagick(jpeg, c, "jpeg");
}

// Every other format the copies are made of, through its own library.
TEST(ImageCopies, EachFormatIsDecodedByItsLibrary) {
  TempDir dir;
  // Each fixture is 500 x 300 with a ladder of only 200, so one copy each; "p16.png" is written at
  // 16 bits a sample so the deep PNG path is checked too.
  for (const char* name : {"p.png", "p16.png", "p.gif", "p.webp", "p.avif"}) {
    const auto file = dir / name;
    MakeCorners(file, 500, 300, std::string(name) == "p16.png" ? "-depth 16" : "");
    const Converted c = MakeCopies(file, dir / "out", {200});
#ifndef VG_COPIES_AVIF
    // Without VG_COPIES_AVIF the AVIF file must give a warning naming it and no copies; `continue`
    // skips the comparison with ImageMagick, which would find nothing to compare.
    if (std::string(name) == "p.avif") {  // a build without libavif says so and makes none
      EXPECT_EQ(Warning(c.outcome),
                file.string() + ": AVIF copies are not available in this build");
      EXPECT_TRUE(c.outcome.copies.empty());
      continue;
    }
#endif
    EXPECT_EQ(Warning(c.outcome), "") << name;
    ASSERT_EQ(c.outcome.copies.size(), 1u) << name;
    ExpectLikeImageMagick(file, c, name);
  }
}

TEST(ImageCopies, EveryExifOrientationIsTurnedUpright) {
  TempDir dir;
  const auto base = dir / "base.jpg";
  MakeCorners(base, 160, 100, "-quality 95");
  // Every copy starts from the same base JPEG and differs only in the EXIF orientation inserted,
  // so any difference between copies comes from the orientation alone.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const auto jpeg = dir / ("o" + std::to_string(orientation) + ".jpg");
    std::filesystem::copy_file(base, jpeg);
    InsertJpegSegment(jpeg, 0xE1, ExifOrientation(orientation));
    // The small copy comes from the JPEG decoded at half its size, the other from the
    // whole: both decodes are turned.
    const Converted c = MakeCopies(jpeg, dir / ("out" + std::to_string(orientation)), {24, 64});
    ASSERT_EQ(c.outcome.copies.size(), 2u) << orientation;
    // Orientations 5 to 8 turn the picture a quarter, showing it 100 x 160, so the 64-wide copy is
    // 160 x 64/100 = 102.4, or 102 high. Orientations 1 to 4 keep it 160 x 100, giving 100 x
    // 64/160 = 40.
    EXPECT_EQ(c.outcome.copies[1].size.height, orientation >= 5 ? 102 : 40) << orientation;
    ExpectLikeImageMagick(jpeg, c, "orientation " + std::to_string(orientation));
  }
}

// The chunks of a RIFF WebP file, by four-character code.
std::map<std::string, std::string> WebpChunks(const std::string& riff) {
  std::map<std::string, std::string> chunks;
  // Chunks start after the 12-byte RIFF header. Each has a four-character code, then a
  // little-endian 32-bit size, then its payload padded to an even length, hence `size & 1`. A
  // chunk claiming more than is left is cut short by substr, and a repeated code keeps the last
  // payload.
  for (std::size_t pos = 12; pos + 8 <= riff.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(riff.data() + pos + 4);
    const std::size_t size = p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t{p[3]} << 24);
    chunks[riff.substr(pos, 4)] = riff.substr(pos + 8, size);
    pos += 8 + size + (size & 1);
  }
  return chunks;
}

TEST(ImageCopies, CarryTheIccProfileAndTransparency) {
  TempDir dir;
  // A JPEG whose APP2 holds a profile (libjpeg hands over its bytes as they are).
  const auto jpeg = dir / "profiled.jpg";
  MakeCorners(jpeg, 400, 300);
  const std::string profile = test::RandomBytes(300, 7);
  // The APP2 payload is "ICC_PROFILE", its NUL, then chunk 1 of 1: 14 bytes before the profile.
  // The ICCP chunk of the copy must hold exactly the 300 random bytes after them.
  InsertJpegSegment(jpeg, 0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + profile);
  Converted c = MakeCopies(jpeg, dir / "out", {200});
  ASSERT_EQ(c.outcome.copies.size(), 1u);
  EXPECT_EQ(WebpChunks(ReadBytes(Unprotect(c, 0)))["ICCP"], profile);

  // A PNG whose alpha runs from opaque to clear, with a hole in the middle.
  const auto png = dir / "glass.png";
  // The grey gradient with a black rectangle becomes the opacity: opaque at the top, clear at the
  // bottom, with a clear hole in the middle.
  Sh("convert -size 300x200 gradient:red-blue \\( -size 300x200 gradient:white-black "
     "-fill black -draw 'rectangle 100,60 200,140' \\) -alpha off -compose CopyOpacity "
     "-composite " +
     Quote(png));
  c = MakeCopies(png, dir / "out", {120});
  ASSERT_EQ(c.outcome.copies.size(), 1u);
  const auto webp = Unprotect(c, 0);
  const std::string hasAlpha = Identify(webp, "%A");
  // Either answer from `%A` means the copy kept an alpha channel.
  EXPECT_TRUE(hasAlpha == "True" || hasAlpha == "Blend") << hasAlpha;
  const auto ref = dir / "ref-alpha.png";
  const auto alpha = dir / "alpha.png";
  // Only the alpha channels are compared: the source's resized to the copy's 120 width, and the
  // copy's as decoded, by the same PSNR bound as the colours.
  Sh("convert " + Quote(png) + " -resize 120x -alpha extract " + Quote(ref));
  Sh("convert " + Quote(webp) + " -alpha extract " + Quote(alpha));
  EXPECT_GE(Psnr(alpha, ref), kMinPsnr);
}

TEST(ImageCopies, TiffsOfEveryKindGetCopiesAtTheirOwnWidthToo) {
  TempDir dir;
  const auto base = dir / "base.png";
  MakeCorners(base, 300, 200);
  const struct {
    const char* name;
    const char* options;
    CopySize upright;
  } kinds[] = {
      {"cmyk.tif", "-colorspace CMYK -depth 8", {300, 200}},
      {"cmyk16.tif", "-colorspace CMYK -depth 16", {300, 200}},
      {"tiled.tif", "-define tiff:tile-geometry=64x64 -compress zip", {300, 200}},
      {"twelve.tif", "-depth 12", {300, 200}},
      {"jpeg.tif", "-compress jpeg -quality 95", {300, 200}},
      {"big.tif", "-define tiff:format=big", {300, 200}},
      {"turned.tif", "-orient RightTop", {200, 300}},
  };
  for (const auto& kind : kinds) {
    const auto tif = dir / kind.name;
    Sh("convert " + Quote(base) + " " + kind.options + " " + Quote(tif));
    const Converted c = MakeCopies(tif, dir / "out", {100});
    EXPECT_EQ(Warning(c.outcome), "") << kind.name;
    // A TIFF gets one copy at the ladder's 100 and a second at its own upright size, so copies[1]
    // is full size. "-orient RightTop" makes the 300 x 200 picture show as 200 x 300.
    ASSERT_EQ(c.outcome.copies.size(), 2u) << kind.name;
    EXPECT_EQ(c.outcome.copies[1].size, kind.upright) << kind.name;
    ExpectLikeImageMagick(tif, c, kind.name);
  }
}

TEST(ImageCopies, AnAnimatedGifKeepsOnlyItsOriginal) {
  TempDir dir;
  const auto gif = dir / "spin.gif";
  Sh("convert -delay 10 -size 200x100 xc:red xc:blue " + Quote(gif));
  const Converted c = MakeCopies(gif, dir / "out", {100});
  // An animated GIF gets no copies and no warning, and nothing at all is written to the output
  // folder.
  EXPECT_TRUE(c.outcome.copies.empty());
  EXPECT_EQ(Warning(c.outcome), "");
  EXPECT_TRUE(test::ListFolder(dir / "out").empty());

  const auto still = dir / "still.gif";
  // `[0]` keeps only the first frame, so the same picture as a still GIF does get its copy.
  Sh("convert " + Quote(gif) + "[0] " + Quote(still));
  EXPECT_EQ(MakeCopies(still, dir / "out", {100}).outcome.copies.size(), 1u);
}

// A JPEG whose headers are fine and whose entropy-coded data is noise.
TEST(ImageCopies, APictureClaimingMoreThanTheLimitIsRefusedBeforeItsPixels) {
  // A 12 x 9 GIF whose screen says 65535 x 65535: 4 G pixels, over the 2^28 decoded whole.
  TempDir dir;
  const auto gif = dir / "huge.gif";
  Sh("convert -size 12x9 gradient:red-blue -colors 8 " + Quote(gif));
  std::string bytes = ReadBytes(gif);
  ASSERT_GT(bytes.size(), 10u);
  // Bytes 6 to 9 are the logical screen's little-endian width and height. All 0xFF claims 65535 x
  // 65535 = 4294836225 pixels, refused from the header alone.
  for (std::size_t i = 6; i < 10; ++i) bytes[i] = '\xFF';
  WriteBytes(gif, bytes);
  const Result<DecodedImage> image = DecodeImageFile(gif, EImageFormat::kGif, 12, 9);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.failure().reason, "too large to make copies: 4294836225 pixels");
}

TEST(ImageCopies, ATiffOfCountlessSamplesIsRefusedAtOnce) {
  // 293 bytes the fuzzer found: 12 x 32,777 pixels of 65,535 one-bit samples each, G4
  // compressed. Read bit by bit, that took minutes; no picture has so many samples.
  static const char kTiff[] =
      "\x49\x49\x2a\x00\x56\x00\x00\x00\x80\x3f\xdf\xe0\x08\x24\x16\x0d\x07\x84\x42\x61\x50\xb8"
      "\x64\x36\x0c\xff\x6f\xc1\x44\x10\xe8\xa4\x56\x2d\x0e\x7f\xaf\xe0\xa4\x32\xbc\x76\x3d\x16"
      "\x7f\xa7\xe0\xa6\x08\xfc\x96\x4d\x09\x40\x41\x65\x32\x79\x64\x9a\x48\x00\x90\xcb\x66\x51"
      "\xe8\xe4\xc2\x35\x33\x9c\x45\x22\x73\x08\x8c\xe6\x7d\x18\x81\xcf\xe8\x50\x68\x08\x10\x00"
      "\x00\x01\x03\x00\x01\x00\x00\x00\x0c\x00\x00\x00\x01\x01\x03\x00\x01\x00\x00\x00\x09\x80"
      "\x00\x00\x02\x00\x00\x00\x00\x00\x00\x02\xd6\x01\x00\x00\x03\x01\x03\x00\x01\x00\x00\x00"
      "\x04\x00\x00\x00\xfa\xfe\xfc\xff\x01\x00\x00\x00\x02\x00\x00\x00\x0a\x01\x03\x00\x01\x00"
      "\x00\x00\x01\x00\x00\x00\x11\x01\x04\x00\x01\x00\x00\x00\x08\x00\x00\x00\x12\x01\x03\x00"
      "\x01\x00\x00\x00\x01\x00\x00\x00\x15\x01\x03\x00\x01\x00\x00\x00\xff\xff\xff\x06\x00\x01"
      "\x00\x00\x00\x15\x01\x03\x00\x01\x00\x00\x17\x01\x04\x00\x01\x00\x00\x00\x4e\x00\x00\x00"
      "\x1c\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\xc3\x29\x01\x03\x00\x02\x00\x00\x00\x00"
      "\x00\x01\x00\x3d\x01\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00\x3e\x00\x00\x3f\x01\x05\x00"
      "\x06\x00\x00\x00\x22\x01\x00\x00\x00\x00\x00\x00\x80\x00\x00\xc3\x00\x00\x00\x00\x02\x2b"
      "\x87\x0a\x00\x00\x00\x20\xff";
  TempDir dir;
  const auto tif = dir / "samples.tif";
  // `sizeof kTiff - 1` leaves out the literal's terminating NUL, so the file holds exactly the
  // fixture's bytes.
  WriteBytes(tif, std::string(kTiff, sizeof kTiff - 1));
  const Result<DecodedImage> image = DecodeImageFile(tif, EImageFormat::kTiff, 12, 12);
  ASSERT_FALSE(image);
  // Only that a reason is given is checked, not its wording.
  EXPECT_FALSE(image.failure().reason.empty());
}

TEST(ImageCopies, AnUndecodableSourceGetsNoCopiesAndAWarningNamingIt) {
  TempDir dir;
  const auto jpeg = dir / "broken.jpg";
  MakeCorners(jpeg, 400, 300);
  std::string bytes = ReadBytes(jpeg);
  // The SOS marker is followed by a big-endian length that counts its own two bytes and the scan
  // header, so the coded data starts at sos + 2 + length.
  const std::size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  const std::size_t data =
      sos + 2 + ((unsigned char)bytes[sos + 2] << 8 | (unsigned char)bytes[sos + 3]);
  // The noise runs up to the last two bytes, leaving the end marker in place. Any 0xFF becomes
  // 0xFE so the noise forms no markers and the headers stay intact.
  std::string noise = test::RandomBytes(bytes.size() - data - 2, 3);
  for (char& ch : noise)
    if (ch == '\xFF') ch = '\xFE';
  bytes.replace(data, noise.size(), noise);
  WriteBytes(jpeg, bytes);
  const Converted c = MakeCopies(jpeg, dir / "out", {200});
  EXPECT_TRUE(c.outcome.copies.empty());
  // The warning must begin with the source's path and ": " and carry some reason after it.
  EXPECT_EQ(Warning(c.outcome).rfind(jpeg.string() + ": ", 0), 0u) << Warning(c.outcome);
  EXPECT_GT(Warning(c.outcome).size(), jpeg.string().size() + 2);
  EXPECT_TRUE(test::ListFolder(dir / "out").empty());
}

TEST(ImageCopies, KeyedCopiesUnscrambleOnlyWithTheirDomain) {
  TempDir dir;
  const auto jpeg = dir / "locked.jpg";
  MakeCorners(jpeg, 400, 300);
  const Converted c = MakeCopies(jpeg, dir / "out", {200}, "example.com");
  ASSERT_EQ(c.outcome.copies.size(), 1u);
  const auto file = dir / "out" / c.outcome.copies[0].protectedName;
  // A copy protected with a domain key cannot be read back with another domain, but reads back
  // with its own as the expected 200 x 150 WebP.
  EXPECT_EQ(ReadProtectedImageFile(file, dir / "x.webp", "other.org").error,
            EUnprotectError::kDomainMismatch);
  EXPECT_EQ(ReadProtectedImageFile(file, dir / "y.webp", "example.com").error,
            EUnprotectError::kNone);
  EXPECT_EQ(Identify(dir / "y.webp", "%m %wx%h"), "WEBP 200x150");
}

// A second pass decodes nothing; a new key, a changed source or kReplace makes them anew.
TEST(ImageCopies, UnchangedCopiesAreNeitherEncodedNorWritten) {
  TempDir dir;
  const auto jpeg = dir / "again.jpg";
  MakeCorners(jpeg, 400, 300);
  const auto out = dir / "out";
  ASSERT_EQ(MakeCopies(jpeg, out, {100, 200}).outcome.encoded, 2u);
  const auto file = out / "again_0400_0300_C_0200_0150.class";
  // `inode` reads the copy's last write time; an unchanged time after the second pass shows the
  // file was not written again.
  const auto inode = [&file] { return std::filesystem::last_write_time(file); };
  const auto before = inode();
  Converted c = MakeCopies(jpeg, out, {100, 200});
  EXPECT_EQ(c.outcome.encoded, 0u);
  EXPECT_EQ(c.outcome.copies.size(), 2u);
  EXPECT_EQ(inode(), before);

  // A new key makes both copies anew. Repeating that key encodes nothing, and kReplace encodes
  // both even when they are current.
  EXPECT_EQ(MakeCopies(jpeg, out, {100, 200}, "example.com").outcome.encoded, 2u);
  EXPECT_EQ(MakeCopies(jpeg, out, {100, 200}, "example.com").outcome.encoded, 0u);
  EXPECT_EQ(
      MakeCopies(jpeg, out, {100, 200}, "example.com", EExistingFile::kReplace).outcome.encoded,
      2u);
  // Appending one byte changes the source, so both copies are made again under the same key.
  WriteBytes(jpeg, ReadBytes(jpeg) + "x");
  EXPECT_EQ(MakeCopies(jpeg, out, {100, 200}, "example.com").outcome.encoded, 2u);
}

}  // namespace
}  // namespace vg
