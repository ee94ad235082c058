// Every kind of TIFF and AVIF picture read as what it is: TIFFs of floating-point, signed
// and white-is-zero samples, CMYK and grey with alpha, single tiles; AVIFs cropped,
// turned and mirrored. Each kind's copies are compared with ImageMagick's resize of the
// same file by PSNR (or of a picture showing what the file does, where ImageMagick reads
// it wrong); kinds it cannot write are written by libtiff here, with known pixels. Then
// the budget: pictures and buffers over it refused before they are allocated.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "copies/image_decode.h"
#include "copies/tests/copies_test_util.h"
#include "core/image_item.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// What a kind's copies are compared with.
enum class EReference {
  kImageMagick,  // ImageMagick's reading of the file
  kTiff2Rgba,    // libtiff's tiff2rgba's
  kNegated,      // ImageMagick's reading turned to its negative
};

TEST(ImageKinds, TiffsOfEveryKindAreReadAsTheirSamplesSay) {
  TempDir dir;
  const auto base = dir / "base.png";
  MakeCorners(base, 300, 200);
  const std::string alpha = "-alpha set -channel A -fx 'i/w' +channel ";
  const struct {
    const char* name;
    std::string options;              // convert's, over the corner picture
    std::vector<std::string> claims;  // what tiffinfo must say of the file
    EReference reference;
  } kinds[] = {
      {"white-is-zero 1-bit",
       "-colorspace Gray -depth 1 -define quantum:polarity=min-is-white",
       {"Bits/Sample: 1", "min-is-white"},
       EReference::kImageMagick},
      // ImageMagick 6.9 inverts white-is-zero grey of 1, 8 and 16 bits, as the samples
      // say, but not of 3, 4 or 12 bits; libtiff's tiff2rgba does (and reads 4 bits, not
      // 12, where the negative of ImageMagick's reading is what the file shows).
      {"white-is-zero 4-bit",
       "-colorspace Gray -depth 4 -define quantum:polarity=min-is-white",
       {"Bits/Sample: 4", "min-is-white"},
       EReference::kTiff2Rgba},
      {"white-is-zero 8-bit",
       "-colorspace Gray -depth 8 -define quantum:polarity=min-is-white",
       {"Bits/Sample: 8", "min-is-white"},
       EReference::kImageMagick},
      {"white-is-zero 12-bit",
       "-colorspace Gray -depth 12 -define quantum:polarity=min-is-white",
       {"Bits/Sample: 12", "min-is-white"},
       EReference::kNegated},
      {"16-bit floats",
       "-define quantum:format=floating-point -depth 16",
       {"Bits/Sample: 16", "IEEE floating point"},
       EReference::kImageMagick},
      {"32-bit floats",
       "-define quantum:format=floating-point -depth 32",
       {"Bits/Sample: 32", "IEEE floating point"},
       EReference::kImageMagick},
      {"64-bit floats",
       "-define quantum:format=floating-point -depth 64",
       {"Bits/Sample: 64", "IEEE floating point"},
       EReference::kImageMagick},
      {"signed 16-bit grey",
       "-colorspace Gray -define quantum:format=signed -depth 16",
       {"Bits/Sample: 16", "signed integer", "min-is-black"},
       EReference::kImageMagick},
      {"CMYK with alpha",
       alpha + "-colorspace CMYK -depth 8",
       {"separated", "Samples/Pixel: 5", "Extra Samples: 1<unassoc-alpha>"},
       EReference::kImageMagick},
      {"grey with alpha",
       alpha + "-colorspace Gray -depth 8",
       {"min-is-black", "Samples/Pixel: 2", "Extra Samples: 1<unassoc-alpha>"},
       EReference::kImageMagick},
      // One tile a little larger than the picture, uncompressed: libtiff 4.5's RGBA
      // reader refuses it unless handed a buffer of the tile's size.
      {"one uncompressed tile",
       "-define tiff:tile-geometry=300x200 -compress none",
       {"Tile Width: 304 Tile Length: 208", "Compression Scheme: None", "RGB color"},
       EReference::kImageMagick},
      {"palette in one uncompressed tile",
       "-type Palette -define tiff:tile-geometry=300x200 -compress none",
       {"Tile Width: 304 Tile Length: 208", "Compression Scheme: None", "palette"},
       EReference::kImageMagick},
  };
  int n = 0;
  for (const auto& kind : kinds) {
    const auto tif = dir / ("kind" + std::to_string(n++) + ".tif");
    Sh("convert " + Quote(base) + " " + kind.options + " " + Quote(tif));
    const std::string info = Output("tiffinfo " + Quote(tif));
    for (const std::string& claim : kind.claims) {
      EXPECT_NE(info.find(claim), std::string::npos) << kind.name << ": " << claim << "\n" << info;
    }
    auto reference = tif;
    if (kind.reference == EReference::kTiff2Rgba) {
      reference = dir / "reference.tif";
      Sh("tiff2rgba " + Quote(tif) + " " + Quote(reference));
    } else if (kind.reference == EReference::kNegated) {
      reference = dir / "reference.png";
      Sh("convert " + Quote(tif) + " -negate " + Quote(reference));
    }
    const Converted c = MakeCopies(tif, dir / "out", {100});
    EXPECT_EQ(Warning(c.outcome), "") << kind.name;
    ASSERT_EQ(c.outcome.copies.size(), 2u) << kind.name;
    const double psnr = ExpectLikeReference(reference, c, kind.name);
    std::printf("%-34s lowest PSNR %.1f dB\n", kind.name, psnr);
    if (kind.options.find("-alpha set") != std::string::npos) {
      const std::string hasAlpha = Identify(Unprotect(c, 0), "%A");
      EXPECT_TRUE(hasAlpha == "True" || hasAlpha == "Blend") << kind.name << " " << hasAlpha;
    }
  }
}

// ---- kinds ImageMagick does not write, written by libtiff with known pixels ----

struct TiffFields {
  std::uint16_t photometric;
  std::uint16_t bits;
  std::uint16_t samples;
  std::uint16_t format;
  std::uint16_t alphaSamples = 0;  // unassociated alpha among the last samples
  std::uint16_t inkSet = INKSET_CMYK;
};

// A picture of one row of `width` pixels whose stored bytes are `row`.
void WriteTiff(const std::filesystem::path& file, std::uint32_t width, const TiffFields& f,
               const std::string& row) {
  TIFF* tif = TIFFOpen(file.string().c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, f.format);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (f.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, f.inkSet);
  if (f.alphaSamples > 0) {
    const std::vector<std::uint16_t> types(f.alphaSamples, EXTRASAMPLE_UNASSALPHA);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, f.alphaSamples, types.data());
  }
  std::string bytes = row;
  EXPECT_EQ(TIFFWriteScanline(tif, bytes.data(), 0, 0), 1);
  TIFFClose(tif);
}

// Values in the machine's byte order, as libtiff writes them.
template <typename T>
std::string Raw(std::initializer_list<T> values) {
  std::string bytes;
  for (T v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  return bytes;
}

TEST(ImageKinds, TiffSamplesOfEveryFormatComeOutAsTheyMean) {
  TempDir dir;
  const struct {
    const char* name;
    std::uint32_t width;
    TiffFields fields;
    std::string row;
    std::vector<std::uint8_t> pixels;  // RGB, or RGBA where alpha is not all opaque
  } cases[] = {
      // Signed samples run from the most negative (black) to the most positive (white).
      {"signed 8-bit grey",
       3,
       {PHOTOMETRIC_MINISBLACK, 8, 1, SAMPLEFORMAT_INT},
       Raw<std::int8_t>({-128, 0, 127}),
       {0, 0, 0, 128, 128, 128, 255, 255, 255}},
      {"signed 16-bit RGB",
       1,
       {PHOTOMETRIC_RGB, 16, 3, SAMPLEFORMAT_INT},
       Raw<std::int16_t>({-32768, 0, 32767}),
       {0, 128, 255}},
      // 0, 7 and 3 packed in 3 bits each: 000 111 01|1.
      {"white-is-zero 3-bit",
       3,
       {PHOTOMETRIC_MINISWHITE, 3, 1, SAMPLEFORMAT_UINT},
       std::string("\x1D\x80", 2),
       {255, 255, 255, 0, 0, 0, 146, 146, 146}},
      // 0, 0.5, 1, 2, -1 and not-a-number: clamped to 0..1, not-a-number black.
      {"16-bit floats",
       6,
       {PHOTOMETRIC_MINISBLACK, 16, 1, SAMPLEFORMAT_IEEEFP},
       Raw<std::uint16_t>({0x0000, 0x3800, 0x3C00, 0x4000, 0xBC00, 0x7E00}),
       {0, 0, 0, 128, 128, 128, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0}},
      {"64-bit floats",
       1,
       {PHOTOMETRIC_RGB, 64, 3, SAMPLEFORMAT_IEEEFP},
       Raw<double>({0.25, 0.5, 1.5}),
       {64, 128, 255}},
      {"32-bit unsigned integers",
       1,
       {PHOTOMETRIC_RGB, 32, 3, SAMPLEFORMAT_UINT},
       Raw<std::uint32_t>({0, 0x80000000u, 0xFFFFFFFFu}),
       {0, 128, 255}},
      // No ink, then cyan half covered.
      {"CMYK with alpha",
       2,
       {PHOTOMETRIC_SEPARATED, 8, 5, SAMPLEFORMAT_UINT, 1},
       std::string("\0\0\0\0\xFF\xFF\0\0\0\x80", 10),
       {255, 255, 255, 255, 0, 255, 255, 128}},
  };
  for (const auto& c : cases) {
    const auto tif = dir / "known.tif";
    WriteTiff(tif, c.width, c.fields, c.row);
    const Result<DecodedImage> image = DecodeImageFile(tif, EImageFormat::kTiff, 1, 1);
    ASSERT_TRUE(image) << c.name << image.failure().reason;
    EXPECT_EQ(image->width, static_cast<int>(c.width)) << c.name;
    EXPECT_EQ(image->pixels, c.pixels) << c.name;
  }

  // Kinds not read: refused with a warning that names them.
  const struct {
    const char* name;
    TiffFields fields;
    const char* error;
  } refused[] = {
      {"24-bit floats",
       {PHOTOMETRIC_MINISBLACK, 24, 1, SAMPLEFORMAT_IEEEFP},
       "24-bit floating-point samples are not read"},
      {"64-bit integers",
       {PHOTOMETRIC_MINISBLACK, 64, 1, SAMPLEFORMAT_UINT},
       "64-bit integer samples are not read"},
      {"complex",
       {PHOTOMETRIC_MINISBLACK, 64, 1, SAMPLEFORMAT_COMPLEXIEEEFP},
       "64-bit complex samples are not read"},
      {"other inks",
       {PHOTOMETRIC_SEPARATED, 8, 4, SAMPLEFORMAT_UINT, 0, INKSET_MULTIINK},
       "separated TIFFs of inks other than CMYK are not read"},
  };
  for (const auto& r : refused) {
    const auto tif = dir / "refused.tif";
    WriteTiff(tif, 2, r.fields, std::string(2u * r.fields.samples * r.fields.bits / 8, '\0'));
    const Result<DecodedImage> image = DecodeImageFile(tif, EImageFormat::kTiff, 1, 1);
    ASSERT_FALSE(image) << r.name;
    EXPECT_EQ(image.failure().reason, r.error) << r.name;
    EXPECT_EQ(image.failure().file, tif.string()) << r.name;
  }
}

TEST(ImageKinds, AvifsAreCroppedTurnedAndMirroredAsShown) {
#ifndef VG_COPIES_AVIF
  GTEST_SKIP() << "this build has no libavif";
#else
  TempDir dir;
  const auto base = dir / "base.png";
  MakeCorners(base, 300, 200, "-depth 8");
  const struct {
    const char* name;
    const char* avifenc;  // the transforms, as avifenc adds them
    const char* shown;    // the same, done to the source by ImageMagick
    int width, height;    // as shown
  } kinds[] = {
      {"turned a quarter anticlockwise", "--irot 1", "-rotate -90", 200, 300},
      {"turned half way", "--irot 2", "-rotate 180", 300, 200},
      {"turned a quarter clockwise", "--irot 3", "-rotate 90", 200, 300},
      {"mirrored top for bottom", "--imir 0", "-flip", 300, 200},
      {"mirrored left for right", "--imir 1", "-flop", 300, 200},
      {"turned, then mirrored", "--irot 1 --imir 1", "-rotate -90 -flop", 200, 300},
      {"cropped (4:2:0)", "--yuv 420 --crop 20,40,200,100", "-crop 200x100+20+40", 200, 100},
      {"cropped at odd pixels, turned, mirrored",
       "--yuv 444 --crop 21,41,201,101 --irot 3 --imir 0", "-crop 201x101+21+41 -rotate 90 -flip",
       101, 201},
  };
  int n = 0;
  for (const auto& kind : kinds) {
    const auto avif = dir / ("kind" + std::to_string(n++) + ".avif");
    Sh(std::string("avifenc -s 8 ") + kind.avifenc + " " + Quote(base) + " " + Quote(avif) +
       " >/dev/null");
    // ImageMagick shows the file as its transforms say, so its reading is the reference.
    const auto shown = dir / "shown.png";
    const auto read = dir / "read.png";
    Sh("convert " + Quote(base) + " " + kind.shown + " +repage " + Quote(shown));
    Sh("convert " + Quote(avif) + " " + Quote(read));
    ASSERT_GE(Psnr(read, shown), kMinPsnr) << kind.name << ": ImageMagick reads it otherwise";
    // The probe gives the page and the copies the size as shown.
    const auto item = CreateImageItem(avif.string());
    EXPECT_EQ(item->m_nWidth, kind.width) << kind.name;
    EXPECT_EQ(item->m_nHeight, kind.height) << kind.name;
    const Converted c = MakeCopies(avif, dir / "out", {80});
    EXPECT_EQ(Warning(c.outcome), "") << kind.name;
    ASSERT_EQ(c.outcome.copies.size(), 1u) << kind.name;
    const double psnr = ExpectLikeReference(avif, c, kind.name);
    std::printf("%-42s lowest PSNR %.1f dB\n", kind.name, psnr);
  }
#endif
}

// ---- the budget ----

struct Decoded {
  bool ok = false;
  DecodedImage image;
  std::string error;
};

Decoded Decode(const std::filesystem::path& file, EImageFormat format,
               std::uint64_t budget = kDecodeBudgetBytes) {
  Decoded d;
  DecodeLimits limits;
  limits.budgetBytes = budget;
  Result<DecodedImage> decoded = DecodeImageFile(file, format, 1, 1, limits);
  d.ok = decoded.ok();
  if (d.ok) d.image = std::move(*decoded);
  else d.error = decoded.failure().reason;
  return d;
}

// Sets a tag of a little-endian classic TIFF's first directory to a LONG `value`.
void SetTiffTag(const std::filesystem::path& file, unsigned tag, std::uint32_t value) {
  std::string bytes = ReadBytes(file);
  ASSERT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
  auto u16 = [&bytes](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  std::uint32_t ifd = 0;
  std::memcpy(&ifd, bytes.data() + 4, 4);
  for (unsigned i = 0, count = u16(ifd); i < count; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) != tag) continue;
    bytes[entry + 2] = 4;  // LONG
    bytes[entry + 3] = 0;
    for (int k = 0; k < 4; ++k) bytes[entry + 8 + k] = static_cast<char>(value >> (8 * k));
    WriteBytes(file, bytes);
    return;
  }
  FAIL() << "no tag " << tag;
}

TEST(ImageKinds, TiffBuffersOverTheBudgetAreRefusedBeforeTheyAreAllocated) {
  TempDir dir;
  // A 16 x 16 picture in one 1024 x 1024 tile (3 MiB decoded): its buffer counts.
  const auto tiled = dir / "tiled.tif";
  Sh("convert -size 16x16 gradient:red-blue -depth 8 -define tiff:tile-geometry=1024x1024 "
     "-compress zip " +
     Quote(tiled));
  ASSERT_NE(Output("tiffinfo " + Quote(tiled)).find("Tile Width: 1024"), std::string::npos);
  EXPECT_TRUE(Decode(tiled, EImageFormat::kTiff).ok);
  Decoded d = Decode(tiled, EImageFormat::kTiff, 1 << 20);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 256 pixels");
  EXPECT_TRUE(d.image.pixels.empty());
  // The same tags made to claim 8192 x 8192 (192 MiB a tile): within the budget, but a
  // tile so much larger than its picture is made up, and named by the tile's pixels.
  SetTiffTag(tiled, TIFFTAG_TILEWIDTH, 8192);
  SetTiffTag(tiled, TIFFTAG_TILELENGTH, 8192);
  d = Decode(tiled, EImageFormat::kTiff);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 67108864 pixels");

  // A 12 x 9 picture claiming a width whose rows alone are over the budget.
  const auto wide = dir / "wide.tif";
  Sh("convert -size 12x9 gradient:red-blue -depth 8 -compress none " + Quote(wide));
  SetTiffTag(wide, TIFFTAG_IMAGEWIDTH, 0x7FFFFFFF);
  d = Decode(wide, EImageFormat::kTiff);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 19327352823 pixels");
  EXPECT_TRUE(d.image.pixels.empty());
  SetTiffTag(wide, TIFFTAG_IMAGEWIDTH, 100000);
  d = Decode(wide, EImageFormat::kTiff, 4 << 20);
  EXPECT_EQ(d.error, "too large to make copies: 900000 pixels");
  EXPECT_TRUE(d.image.pixels.empty());
}

// The pixels and a band of rows at a time: a budget that holds the picture's own cost and
// less than a second whole raster is enough, through our sample reader and through
// libtiff's RGBA reader (a palette) alike; one under the picture's own cost is not.
TEST(ImageKinds, TiffsAreReadABandAtATime) {
  TempDir dir;
  const int w = 2000, h = 1500;
  const std::uint64_t own = DecodedPictureBytes(w, h, 3, false);
  for (const char* options : {"-depth 8 -compress lzw", "-type Palette -compress lzw"}) {
    const auto tif = dir / "large.tif";
    Sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
       " pattern:checkerboard -fill red -draw 'circle 1000,750 1000,100' " + options + " " +
       Quote(tif));
    Decoded d = Decode(tif, EImageFormat::kTiff, own + std::uint64_t{w} * h * 2);
    EXPECT_TRUE(d.ok) << options << ": " << d.error;
    EXPECT_EQ(d.image.width, w) << options;
    d = Decode(tif, EImageFormat::kTiff, own - 1);
    EXPECT_EQ(d.error, "too large to make copies: 3000000 pixels") << options;
  }
}

TEST(ImageKinds, AnAvifOverTheBudgetIsRefusedAtItsShownSize) {
#ifndef VG_COPIES_AVIF
  GTEST_SKIP() << "this build has no libavif";
#else
  TempDir dir;
  const auto base = dir / "base.png";
  MakeCorners(base, 300, 200, "-depth 8");
  const auto avif = dir / "cropped.avif";
  Sh("avifenc -s 8 --crop 20,40,200,100 " + Quote(base) + " " + Quote(avif) + " >/dev/null");
  EXPECT_TRUE(Decode(avif, EImageFormat::kAvif).ok);
  const Decoded d = Decode(avif, EImageFormat::kAvif, 100000);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 20000 pixels");
  EXPECT_TRUE(d.image.pixels.empty());
#endif
}

}  // namespace
}  // namespace vg
