/*
 * Tests the header probe, which reports a picture's format, width and height from its first bytes
 * for GIF, PNG, JPEG, TIFF and BigTIFF, BMP, WebP and AVIF. Hand-built headers are checked whole
 * and at every shorter length. Headers with single bytes changed check that bad input is refused
 * with a zero size. A counting IByteSource checks that JPEG segments are skipped by moving the
 * offset, not by reading them. GetImageSize is tested on files whose names do not match their
 * content. The last three tests run ImageMagick's identify, and avifenc, through a shell, and
 * require the probe to report the same sizes on generated and installed pictures.
 */
#include "core/image_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "core/tests/image_fixtures.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using namespace vg::test;

// Lets a fixture built as a string go straight to ProbeImageBytes.
ProbeResult Probe(const std::string& bytes) {
  return ProbeImageBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// n bytes of filler, used to pad segment payloads and files.
std::string Big(std::size_t n, char fill = 'x') { return std::string(n, fill); }

// A header the probe must accept, with the format and size it must report.
struct Valid {
  const char* name;
  std::string bytes;
  EImageFormat format;
  std::int32_t width;
  std::int32_t height;
};

// An AVIF header whose primary item (id 1) is `width` x `height` and carries `extra`
// properties after its ispe, all essential, as encoders write clap, irot and av1C.
std::string AvifWith(std::uint32_t width, std::uint32_t height,
                     const std::vector<std::string>& extra) {
  // The ispe payload is the width, then the height, each as a big-endian 32-bit value.
  std::string ispe;
  PutBe32(ispe, width);
  PutBe32(ispe, height);
  std::string props = IsoFullBox("ispe", 0, 0, ispe);
  std::string entries;
  // ipma holds entry count 1, then item 1, then the number of associations, then one byte per
  // property. In that byte the high bit marks the property essential and the low bits give its
  // 1-based index. So 0x81 is the ispe, and 0x82 + i is the i-th extra property.
  PutBe32(entries, 1);
  entries += std::string("\x00\x01", 2) + static_cast<char>(1 + extra.size()) + "\x81";
  for (std::size_t i = 0; i < extra.size(); ++i) {
    props += extra[i];
    entries += static_cast<char>(0x82 + i);
  }
  // The hdlr payload is four zero bytes, the pict handler type, then zero bytes for the reserved
  // fields and an empty name.
  std::string hdlr(4, '\0');
  hdlr += "pict" + std::string(13, '\0');
  // pitm names item 1 as the primary item. iprp holds the property container followed by the
  // associations.
  const std::string meta =
      IsoFullBox("hdlr", 0, 0, hdlr) + IsoFullBox("pitm", 0, 0, std::string("\x00\x01", 2)) +
      IsoBox("iprp", IsoBox("ipco", props) + IsoFullBox("ipma", 0, 0, entries));
  // The ftyp payload is the major brand avif, minor version 0, then the compatible brands avif and
  // mif1.
  return IsoBox("ftyp", "avif" + std::string(4, '\0') + "avifmif1") +
         IsoFullBox("meta", 0, 0, meta);
}

// A clean aperture: width, height, horizontal and vertical offset of the centre, each a
// numerator and a denominator (offsets signed).
std::string Clap(std::int32_t widthN, std::int32_t widthD, std::int32_t heightN,
                 std::int32_t heightD, std::int32_t horizN, std::int32_t horizD, std::int32_t vertN,
                 std::int32_t vertD) {
  std::string b;
  for (std::int32_t v : {widthN, widthD, heightN, heightD, horizN, horizD, vertN, vertD}) {
    // Negative offsets are stored as their two's-complement bit pattern in the 32-bit field.
    PutBe32(b, static_cast<std::uint32_t>(v));
  }
  return IsoBox("clap", b);
}

// An AV1 configuration: `chroma` holds the monochrome (0x10) and subsampling (0x08
// across, 0x04 down) bits.
std::string Av1c(unsigned char chroma) {
  // The first byte sets the marker bit and version 1. The profile and level byte is zero, and so
  // is the byte after the chroma byte.
  return IsoBox("av1C", std::string("\x81\x00", 2) + static_cast<char>(chroma) + '\0');
}

// The sizes sit at the edge of each field: 65535 for the 16-bit GIF, JPEG and BMP core fields, and
// 0x7FFFFFFF, the largest PNG value. WebP uses 16383 for VP8's 14-bit field, and 16384 and
// 16777216 for VP8L and VP8X, which store size minus one. A negative BMP height marks a top-down
// picture and is reported as its magnitude. A rotated AVIF reports its width and height swapped.
std::vector<Valid> ValidHeaders() {
  // EXIF carries a thumbnail with its own frame header, which must be skipped with it.
  const std::string app1 =
      JpegSegment(0xE1, "Exif" + std::string(2, '\0') + Big(20) + JpegHeader(160, 120) + Big(200));
  // DHT, DAC and JPG sit among the frame markers; payloads that would read as another
  // size show when one is taken for a frame header.
  const std::string dht = JpegSegment(0xC4, SofPayload(1111, 2222));
  const std::string dac = JpegSegment(0xCC, SofPayload(3333, 4444));
  const std::string jpg = JpegSegment(0xC8, SofPayload(5555, 6666));
  // For the crops, the left edge is (stored width − crop width) / 2 + the horizontal offset, and
  // the top edge works the same way. 200 x 100 with −30 and −10 in 300 x 200 starts at 50 − 30 =
  // 20 and 50 − 10 = 40. 201 x 101 with −57/2 and −17/2 starts at 49.5 − 28.5 = 21 and 49.5 − 8.5
  // = 41, both odd, which 4:4:4 allows and 4:2:0 does not. An offset of −61/2 puts the left edge
  // at 19.5, and +60 puts the right edge at 310, so both of those keep the stored size.
  return {
      {"gif87a", GifHeader(3, 5, "87a"), EImageFormat::kGif, 3, 5},
      {"gif89a max", GifHeader(65535, 1), EImageFormat::kGif, 65535, 1},
      {"png", PngHeader(640, 48), EImageFormat::kPng, 640, 48},
      {"png largest", PngHeader(0x7FFFFFFF, 1), EImageFormat::kPng, 0x7FFFFFFF, 1},
      {"jpeg baseline", JpegHeader(800, 600, 0xC0, JfifApp0()), EImageFormat::kJpeg, 800, 600},
      {"jpeg progressive", JpegHeader(17, 9, 0xC2, JfifApp0() + app1), EImageFormat::kJpeg, 17, 9},
      {"jpeg arithmetic", JpegHeader(65535, 2, 0xC9), EImageFormat::kJpeg, 65535, 2},
      {"jpeg lossless", JpegHeader(4, 4, 0xC3), EImageFormat::kJpeg, 4, 4},
      {"jpeg SOF15", JpegHeader(5, 6, 0xCF), EImageFormat::kJpeg, 5, 6},
      {"jpeg tables first", JpegHeader(10, 20, 0xC1, dht + dac + jpg), EImageFormat::kJpeg, 10, 20},
      {"jpeg fill and restart",
       JpegHeader(7, 8, 0xC0, JfifApp0() + std::string("\xFF\xFF\xFF\xD3\xFF\x01", 6)),
       EImageFormat::kJpeg, 7, 8},
      {"jpeg stray bytes", JpegHeader(7, 8, 0xC0, JfifApp0() + std::string("ab\xFF\x00q", 5)),
       EImageFormat::kJpeg, 7, 8},
      {"tiff LE short", TiffHeader(300, 200, true), EImageFormat::kTiff, 300, 200},
      {"tiff BE short", TiffHeader(300, 200, false), EImageFormat::kTiff, 300, 200},
      {"tiff LE long", TiffHeader(70000, 3, true, 4), EImageFormat::kTiff, 70000, 3},
      {"tiff BE long far", TiffHeader(1, 100000, false, 4, 50000), EImageFormat::kTiff, 1, 100000},
      {"bigtiff LE short", BigTiffHeader(300, 200, true), EImageFormat::kTiff, 300, 200},
      {"bigtiff BE long far", BigTiffHeader(70000, 3, false, 4, 6000), EImageFormat::kTiff, 70000,
       3},
      {"bigtiff LE long8", BigTiffHeader(5, 0x7FFFFFFF, true, 16), EImageFormat::kTiff, 5,
       0x7FFFFFFF},
      // Comment and application segments of length 0 or 1 hold nothing; decoders skip
      // their length field.
      {"jpeg empty comment",
       JpegHeader(9, 8, 0xC0, JfifApp0() + std::string("\xFF\xFE\x00\x00", 4)), EImageFormat::kJpeg,
       9, 8},
      {"jpeg application segment length 1",
       JpegHeader(9, 8, 0xC0, std::string("\xFF\xE0\x00\x01\xFF\xE1\x00\x00", 8)),
       EImageFormat::kJpeg, 9, 8},
      {"bmp v3", BmpHeader(640, 480), EImageFormat::kBmp, 640, 480},
      {"bmp top-down", BmpHeader(12, -34), EImageFormat::kBmp, 12, 34},
      {"bmp v5", BmpHeader(5, 6, 124), EImageFormat::kBmp, 5, 6},
      {"bmp os2 core", BmpHeader(65535, 3, 12), EImageFormat::kBmp, 65535, 3},
      {"webp lossy", WebpHeader("VP8 ", 16383, 7), EImageFormat::kWebp, 16383, 7},
      {"webp lossless", WebpHeader("VP8L", 3, 16384), EImageFormat::kWebp, 3, 16384},
      {"webp extended", WebpHeader("VP8X", 16777216, 9), EImageFormat::kWebp, 16777216, 9},
      {"avif", AvifHeader(4000, 3000), EImageFormat::kAvif, 4000, 3000},
      {"avif sequence brand", AvifHeader(64, 48, "avismsf1"), EImageFormat::kAvif, 64, 48},
      {"heif still image brand", AvifHeader(5, 6, "mif1"), EImageFormat::kAvif, 5, 6},
      {"avif compatible brand only", AvifHeader(70000, 1, "heixmif1avif"), EImageFormat::kAvif,
       70000, 1},
      {"avif rotated", AvifHeader(300, 100, "avif", true), EImageFormat::kAvif, 100, 300},
      // A clean aperture crops the picture before it is turned: 200 x 100 from (20, 40).
      {"avif cropped", AvifWith(300, 200, {Clap(200, 1, 100, 1, -30, 1, -10, 1)}),
       EImageFormat::kAvif, 200, 100},
      {"avif cropped 4:2:0, then turned",
       AvifWith(300, 200,
                {Av1c(0x0C), Clap(400, 2, 100, 1, -60, 2, -10, 1),
                 IsoBox("irot", std::string("\x03", 1))}),
       EImageFormat::kAvif, 100, 200},
      {"avif cropped at odd pixels of 4:4:4",
       AvifWith(300, 200, {Av1c(0x00), Clap(201, 1, 101, 1, -57, 2, -17, 2)}), EImageFormat::kAvif,
       201, 101},
      // Clean apertures libavif does not apply (it refuses the file): the stored size.
      {"avif crop of half pixels", AvifWith(300, 200, {Clap(200, 1, 100, 1, -61, 2, -10, 1)}),
       EImageFormat::kAvif, 300, 200},
      {"avif crop at odd pixels of 4:2:0",
       AvifWith(300, 200, {Av1c(0x0C), Clap(201, 1, 101, 1, -57, 2, -17, 2)}), EImageFormat::kAvif,
       300, 200},
      {"avif crop past the picture", AvifWith(300, 200, {Clap(200, 1, 100, 1, 60, 1, 0, 1)}),
       EImageFormat::kAvif, 300, 200},
      {"avif crop of zero denominator", AvifWith(300, 200, {Clap(200, 0, 100, 1, 0, 1, 0, 1)}),
       EImageFormat::kAvif, 300, 200},
  };
}

TEST(image_probe_test, reads_each_format) {
  for (const auto& v : ValidHeaders()) {
    const ProbeResult r = Probe(v.bytes);
    EXPECT_TRUE(r.ok) << v.name;
    EXPECT_EQ(r.format, v.format) << v.name;
    EXPECT_EQ(r.width, v.width) << v.name;
    EXPECT_EQ(r.height, v.height) << v.name;
  }
}

// Every header ends with the last byte the probe needs: any shorter prefix is cut off.
TEST(image_probe_test, every_truncation_fails_with_zero_size) {
  for (const auto& v : ValidHeaders()) {
    for (std::size_t n = 0; n < v.bytes.size(); ++n) {
      const ProbeResult r = Probe(v.bytes.substr(0, n));
      // ASSERT stops at the first failing length, so one broken header gives one message, not one
      // per byte.
      ASSERT_FALSE(r.ok) << v.name << " cut to " << n << " bytes";
      // A failed probe must leave both sizes at zero, not a value it read partly.
      ASSERT_EQ(r.width, 0) << v.name;
      ASSERT_EQ(r.height, 0) << v.name;
    }
  }
}

TEST(image_probe_test, refuses_inconsistent_headers) {
  std::string bad_crc = PngHeader(10, 10);
  bad_crc[20] ^= 1;  // width changed after the CRC was taken
  std::string ihdr_12 = PngHeader(10, 10);
  // Byte 11 is the low byte of the IHDR length field, which must be 13.
  ihdr_12[11] = 12;
  std::string tiff_bigtiff = TiffHeader(10, 10, true);
  // Byte 2 is the low byte of the little-endian version number. 43 marks the file as BigTIFF,
  // which the rest of this classic header does not fit.
  tiff_bigtiff[2] = 43;
  std::string tiff_ifd_in_header = TiffHeader(10, 10, true);
  // The first directory offset, at byte 4, then points inside the 8-byte header.
  tiff_ifd_in_header[4] = 4;
  std::string tiff_count_2 = TiffHeader(10, 10, true);
  tiff_count_2[8 + 2 + 4] = 2;  // ImageWidth with two values
  std::string tiff_rational = TiffHeader(10, 10, false);
  // Byte 13 is the low byte of the first entry's big-endian type field, and 5 makes that type
  // RATIONAL.
  tiff_rational[8 + 2 + 3] = 5;
  std::string tiff_no_length = TiffHeader(10, 10, true);
  tiff_no_length[8 + 2 + 12] = 2;  // tag 257 becomes 258
  std::string tiff_ifd_past_end = TiffHeader(10, 10, true);
  // Byte 5 is the second byte of the little-endian directory offset. Setting it adds 4096, which
  // moves the directory past the end.
  tiff_ifd_past_end[5] = 0x10;
  std::string bigtiff_offset_size = BigTiffHeader(10, 10, true);
  // BigTIFF's offset size, at byte 4, must be 8.
  bigtiff_offset_size[4] = 4;
  std::string bigtiff_ifd_past_end = BigTiffHeader(10, 10, true);
  // Byte 13 lies inside the 8-byte little-endian directory offset at bytes 8 to 15, and setting it
  // adds 2^40.
  bigtiff_ifd_past_end[13] = 1;
  std::string tiff_long8 = TiffHeader(10, 10, true);
  // Byte 12 is the low byte of the first entry's little-endian type. 16 is LONG8, which only
  // BigTIFF allows.
  tiff_long8[8 + 2 + 2] = 16;
  std::string webp_inter_frame = WebpHeader("VP8 ", 10, 10);
  // Byte 20 starts the VP8 frame tag. Setting its low bit marks an inter frame, which cannot begin
  // a picture.
  webp_inter_frame[20] |= 1;
  std::string webp_no_start_code = WebpHeader("VP8 ", 10, 10);
  // Byte 23 is the first byte of the key-frame start code, which follows the three-byte frame tag.
  webp_no_start_code[23] = 0;
  std::string webp_lossless_signature = WebpHeader("VP8L", 10, 10);
  // Byte 20 is the VP8L signature byte, which must be 0x2F.
  webp_lossless_signature[20] = 0x2E;
  std::string webp_chunk_past_riff = WebpHeader("VP8X", 10, 10);
  // A RIFF size of 12 covers only "WEBP" and the chunk header, so the VP8X data lies beyond the
  // RIFF's end.
  webp_chunk_past_riff[4] = 12;
  // The primary item becomes item 3, which ipma does not list.
  std::string avif_other_primary = AvifHeader(10, 10);
  // The item id follows the name and four bytes of version and flags, so +9 is its low byte.
  avif_other_primary[avif_other_primary.find("pitm") + 9] = 3;
  // The ispe of the primary item renamed: the item has no size.
  std::string avif_no_size = AvifHeader(10, 10);
  avif_no_size[avif_no_size.rfind("ispe")] = 'x';
  std::string avif_box_past_meta = AvifHeader(10, 10);
  // The byte before iprp's name is the low byte of its size. 0x7F makes the box run past its meta
  // parent.
  avif_box_past_meta[avif_box_past_meta.find("iprp") - 1] = 0x7F;
  std::string sof_bad_length = JpegHeader(10, 10);
  sof_bad_length[5] = 16;  // 17 is right for three components

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "just some text, not an image\n"},
      {"webp cut after chunk name", "RIFF\x10\0\0\0WEBPVP8 "},
      {"gif width 0", GifHeader(0, 5)},
      {"gif height 0", GifHeader(5, 0)},
      {"gif version", "GIF90a" + GifHeader(1, 1).substr(6)},
      {"png bad crc", bad_crc},
      {"png IHDR length", ihdr_12},
      {"png other first chunk", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16) + Big(17)},
      {"png width 2^31", PngHeader(0x80000000u, 1)},
      {"png height 0", PngHeader(1, 0)},
      {"jpeg scan before frame", std::string("\xFF\xD8", 2) + JpegSegment(0xDA, Big(10)) +
                                     JpegSegment(0xC0, SofPayload(9, 9))},
      {"jpeg end before frame",
       std::string("\xFF\xD8\xFF\xD9", 4) + JpegSegment(0xC0, SofPayload(9, 9))},
      {"jpeg second SOI", std::string("\xFF\xD8\xFF\xD8", 4) + JpegSegment(0xC0, SofPayload(9, 9))},
      {"jpeg table segment length 0",
       std::string("\xFF\xD8\xFF\xDB\x00\x00", 6) + JpegSegment(0xC0, SofPayload(9, 9))},
      {"jpeg frame length 0", std::string("\xFF\xD8\xFF\xC0\x00\x00", 6) + SofPayload(9, 9)},
      {"jpeg height 0 (DNL)", JpegHeader(10, 0)},
      {"jpeg width 0", JpegHeader(0, 10)},
      {"jpeg frame length", sof_bad_length},
      {"jpeg segments run past end",
       std::string("\xFF\xD8", 2) + JpegSegment(0xE1, Big(100)).substr(0, 50)},
      {"tiff bigtiff", tiff_bigtiff},
      {"tiff ifd inside header", tiff_ifd_in_header},
      {"tiff count 2", tiff_count_2},
      {"tiff rational", tiff_rational},
      {"tiff without length", tiff_no_length},
      {"tiff ifd past end", tiff_ifd_past_end},
      {"tiff width 0", TiffHeader(0, 10, true)},
      {"bigtiff offset size 4", bigtiff_offset_size},
      {"bigtiff directory in header", BigTiffHeader(10, 10, true, 3, 8)},
      {"bigtiff width over 2^32", BigTiffHeader(0x100000001ull, 10, false, 16)},
      {"bigtiff LONG8 in classic TIFF", tiff_long8},
      {"bigtiff ifd past end", bigtiff_ifd_past_end},
      {"bmp header size 20", BmpHeader(10, 10, 20)},
      {"bmp width negative", BmpHeader(-10, 10)},
      {"bmp height 0", BmpHeader(10, 0)},
      {"bmp height INT32_MIN", BmpHeader(10, INT32_MIN)},
      {"webp inter frame", webp_inter_frame},
      {"webp without start code", webp_no_start_code},
      {"webp lossless signature", webp_lossless_signature},
      {"webp chunk past riff", webp_chunk_past_riff},
      {"webp other first chunk", std::string("RIFF\x20\0\0\0WEBPALPH\x0a\0\0\0", 20) + Big(10)},
      {"riff of another kind", std::string("RIFF\x20\0\0\0WAVEfmt \x10\0\0\0", 20) + Big(16)},
      {"avif brand missing", AvifHeader(10, 10, "heicheix")},
      {"avif primary not in ipma", avif_other_primary},
      {"avif primary without ispe", avif_no_size},
      {"avif box runs past meta", avif_box_past_meta},
      {"avif width 0", AvifHeader(0, 10)},
      {"mp4 video",
       IsoBox("ftyp", "isom" + std::string(4, '\0') + "isomavc1") + IsoBox("moov", "")},
  };
  // Every case must fail with both sizes zero. This includes a recognised format with a zero size,
  // a GIF version other than 87a or 89a, a RIFF of another kind, and an ISO file without an AVIF
  // or still-image brand.
  for (const auto& c : cases) {
    const ProbeResult r = Probe(c.bytes);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.width, 0) << c.name;
    EXPECT_EQ(r.height, 0) << c.name;
  }
}

// A source that counts what the probe asks of it.
class CountingSource : public IByteSource {
 public:
  explicit CountingSource(std::string data) : m_data(std::move(data)) {}
  // Returns the number of bytes copied, or 0 at or past the end. It counts both calls and bytes,
  // so a test can tell whether the probe read data it could have skipped.
  std::size_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override {
    ++reads;
    // Checked first, so that m_data.size() - offset below cannot wrap around.
    if (offset >= m_data.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, m_data.size() - offset);
    std::memcpy(buffer, m_data.data() + offset, n);
    bytes += n;
    return n;
  }
  int reads = 0;
  std::size_t bytes = 0;

 private:
  std::string m_data;
};

TEST(image_probe_test, jpeg_seeks_past_large_segments) {
  // Three full-size APP segments (about 196 KB) before the frame header.
  std::string before = JfifApp0();
  for (unsigned m : {0xE1u, 0xE2u, 0xEDu})
    before += JpegSegment(m, Big(65533, static_cast<char>(m)));
  // Trailing bytes after the frame header give the source more data than the probe should ask for.
  CountingSource source(JpegHeader(1920, 1080, 0xC0, before) + Big(100000));
  const ProbeResult r = ProbeImage(source);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.width, 1920);
  EXPECT_EQ(r.height, 1080);
  // The limits of four reads and 16 KB are far below the roughly 196 KB of segments, so they hold
  // only if the probe moves past each segment by its length instead of reading it.
  EXPECT_LE(source.reads, 4);
  EXPECT_LE(source.bytes, 4u * 4096u);
}

TEST(image_probe_test, jpeg_with_many_small_segments) {
  std::string before;
  // Three thousand short comment segments check that a long run of small segments is still walked
  // through to the frame header.
  for (int i = 0; i < 3000; ++i) before += JpegSegment(0xFE, "comment " + std::to_string(i));
  const ProbeResult r = Probe(JpegHeader(33, 44, 0xC2, before));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.width, 33);
  EXPECT_EQ(r.height, 44);
}

TEST(image_probe_test, file_type_comes_from_content_not_name) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    std::int32_t width, height;
  } cases[] = {
      {"png named.jpg", PngHeader(31, 17), 31, 17},
      {"gif named.tif", GifHeader(2, 3), 2, 3},
      {"jpeg named.png", JpegHeader(5, 4), 5, 4},
      {"tiff named.gif", TiffHeader(9, 8, false), 9, 8},
      {"bmp without extension", BmpHeader(6, 7), 6, 7},
      {"webp named.png", WebpHeader("VP8L", 12, 13), 12, 13},
      {"avif named.jpg", AvifHeader(14, 15), 14, 15},
      {"text named.jpg", "not a picture", 0, 0},
  };
  for (const auto& c : cases) {
    // 5000 zero bytes after each header make the file longer than the header alone.
    WriteBytes(dir / c.name, c.bytes + Big(5000, '\0'));
    // Starting at -1 shows that the call writes both outputs, and writes 0 for the text file.
    std::int32_t w = -1, h = -1;
    // GetImageSize returns whether it found a size. Each extension is missing or disagrees with
    // the content, so the format has to come from the bytes.
    EXPECT_EQ(GetImageSize(dir / c.name, w, h), c.width != 0) << c.name;
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
  }
}

TEST(image_probe_test, file_that_is_not_a_readable_image_gives_zero) {
  TempDir dir;
  // A folder with a picture extension, and a FIFO. Opening a FIFO for reading waits for a writer,
  // so this case also checks that the call returns.
  std::filesystem::create_directory(dir / "folder.png");
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  for (const char* name : {"missing.png", "folder.png", "pipe.png"}) {
    // Starting at 7 shows that both outputs are reset to 0 on failure.
    std::int32_t w = 7, h = 7;
    EXPECT_FALSE(GetImageSize(dir / name, w, h)) << name;
    EXPECT_EQ(w, 0) << name;
    EXPECT_EQ(h, 0) << name;
  }
}

// --- Agreement with ImageMagick ------------------------------------------------------

struct Shell {
  // -1 unless the command exited normally, in which case it is the exit code.
  int status = -1;
  std::string out;
};

// Runs a command through popen and collects everything it writes to stdout.
Shell RunShell(const std::string& command) {
  Shell r;
  std::FILE* p = popen(command.c_str(), "r");
  // If popen itself fails, status stays -1 and out stays empty.
  if (!p) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  const int status = pclose(p);
  // A command ended by a signal also reports -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Wraps s in single quotes for the shell. Each quote inside becomes '\'' which closes the quoting,
// adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Identified {
  std::string magick;
  std::int32_t width = 0, height = 0;
};

// What `identify -ping` says of the first image of each file, by file. For GIF the
// logical screen (the page size), which is what the probe reports.
std::map<std::string, Identified> Identify(const std::vector<std::string>& files) {
  std::map<std::string, Identified> result;
  // One line per picture: format, width, height, page width, page height, then the name last,
  // because a name may contain spaces.
  std::string command = "identify -ping -format '%m %w %h %W %H %i\\n'";
  // The [0] suffix asks for the first frame only. Callers look names up both with and without it.
  for (const auto& f : files) command += " " + Quote(f + "[0]");
  // Error messages are discarded. A file identify cannot read simply gets no line.
  command += " 2>/dev/null";
  const Shell s = RunShell(command);
  std::istringstream lines(s.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Identified id;
    std::int32_t page_w = 0, page_h = 0;
    std::string name;
    fields >> id.magick >> id.width >> id.height >> page_w >> page_h;
    // Skips the one space before the name, so getline keeps the rest of the line, spaces included.
    fields.get();
    std::getline(fields, name);
    // Every GIF variant identify names starts with "GIF". For those the page size replaces the
    // frame size.
    if (id.magick.rfind("GIF", 0) == 0) {
      id.width = page_w;
      id.height = page_h;
    }
    // Keyed by the name exactly as identify printed it.
    result[name] = id;
  }
  return result;
}

// Whether convert runs and exits with 0 decides whether ImageMagick counts as installed.
bool HasImageMagick() { return RunShell("convert -version >/dev/null 2>&1").status == 0; }

// stderr is merged into the output, so a failed convert shows its message.
void Convert(const std::string& args) {
  const Shell s = RunShell("convert " + args + " 2>&1");
  ASSERT_EQ(s.status, 0) << "convert " << args << "\n" << s.out;
}

// Puts segments right after SOI of a JPEG file.
void InsertJpegSegments(const std::filesystem::path& file, const std::string& segments) {
  std::string bytes = ReadBytes(file);
  // ASSERT in a void helper only returns from the helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_GE(bytes.size(), 2u);
  WriteBytes(file, bytes.substr(0, 2) + segments + bytes.substr(2));
}

TEST(image_probe_test, agrees_with_imagemagick_on_generated_images) {
  ASSERT_TRUE(HasImageMagick())
      << "ImageMagick (convert, identify) is needed: run scripts/install-deps.sh";
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  const std::string grad = "-size 317x211 gradient:red-blue ";
  const struct {
    const char* name;
    std::string args;
    const char* coder;  // output format when the extension does not say it all
  } made[] = {
      {"base.jpg", grad + "-quality 85", ""},
      {"prog.jpg", grad + "-interlace JPEG", ""},
      {"exif.jpg", grad, ""},
      {"cmyk.jpg", grad + "-colorspace CMYK", ""},
      {"gray.jpg", grad + "-colorspace Gray", ""},
      {"plain.png", grad, ""},
      {"adam7.png", grad + "-interlace PNG", ""},
      {"palette.png", grad + "-colors 16", "PNG8:"},
      {"g87.gif", grad, "GIF87:"},
      {"g89.gif", grad, ""},
      {"page.gif", "-size 50x40 xc:red -page 300x200+10+10", ""},
      {"le.tif", grad + "-endian LSB", ""},
      {"be.tif", grad + "-endian MSB", ""},
      {"lzw.tif", grad + "-compress LZW", ""},
      {"big.tif", "-size 600x400 gradient:green-white -compress None", ""},
      {"multi.tif", "-size 40x30 xc:red -size 90x70 xc:blue -size 5x5 xc:green", ""},
      {"one.png", "-size 1x1 xc:white", ""},
      {"one.gif", "-size 1x1 xc:white", ""},
      {"one.jpg", "-size 1x1 xc:white", ""},
      {"one.tif", "-size 1x1 xc:white", ""},
      {"wide.png", "-size 10001x3 xc:gray", ""},
      {"wide.jpg", "-size 10001x3 xc:gray", ""},
      {"wide.gif", "-size 10001x3 xc:gray", ""},
      {"wide.tif", "-size 10001x3 xc:gray", ""},
      {"v5.bmp", "-size 29x13 xc:orange", ""},
      {"v3.bmp", "-size 29x13 xc:orange", "BMP3:"},
      {"v2.bmp", "-size 29x13 xc:orange", "BMP2:"},
      {"lossy.webp", grad + "-quality 80", ""},
      {"lossless.webp", grad + "-define webp:lossless=true", ""},
      {"alpha.webp", grad + "-alpha set -channel A -evaluate set 50% +channel", ""},
      {"anim.webp", "-delay 10 -size 40x30 xc:red -size 40x30 xc:blue", ""},
      {"wide.webp", "-size 10001x3 xc:gray", ""},
      {"plain.avif", grad, ""},
      {"alpha.avif", grad + "-alpha set -channel A -evaluate set 50% +channel", ""},
      {"one.avif", "-size 1x1 xc:white", ""},
  };
  std::vector<std::string> files;
  for (const auto& m : made) {
    // The coder prefix and the path are quoted together as a single argument to convert.
    ASSERT_NO_FATAL_FAILURE(Convert(m.args + " " + Quote(m.coder + d + m.name)));
    files.push_back(d + m.name);
  }
  // Large EXIF, ICC-sized and comment blocks push the frame header far past the first
  // kilobytes.
  ASSERT_NO_FATAL_FAILURE(InsertJpegSegments(
      d + "exif.jpg",
      JpegSegment(0xE1, "Exif" + std::string(2, '\0') + "II*" + std::string(1, '\0') +
                            std::string("\x08\0\0\0\0\0", 6) + Big(60000, '\0')) +
          JpegSegment(0xE2, Big(65533, 'i')) + JpegSegment(0xFE, Big(30000, 'c'))));
  // Checks that the inserted segments really grew the file past 150000 bytes.
  ASSERT_GT(std::filesystem::file_size(d + "exif.jpg"), 150000u);

  const auto identified = Identify(files);
  // Every file must get a line from identify. Otherwise a file could drop out of the comparison
  // below unnoticed.
  ASSERT_EQ(identified.size(), files.size());
  for (const auto& f : files) {
    // identify may print the name with or without the [0] suffix, so both keys are tried.
    const auto it = identified.find(f + "[0]") != identified.end() ? identified.find(f + "[0]")
                                                                   : identified.find(f);
    ASSERT_NE(it, identified.end()) << f;
    std::int32_t w = 0, h = 0;
    EXPECT_TRUE(GetImageSize(f, w, h)) << f;
    EXPECT_EQ(w, it->second.width) << f;
    EXPECT_EQ(h, it->second.height) << f;
  }
  // The probe reports the first page of a multi-page file and the logical screen of a GIF.
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(GetImageSize(d + "multi.tif", w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  // page.gif draws 50 x 40 on a 300 x 200 page. The probe gives the page size, which Identify also
  // reports for GIFs.
  ASSERT_TRUE(GetImageSize(d + "page.gif", w, h));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
}

// AVIFs turned and cropped by their properties, as avifenc writes them: the size they
// are shown at, which ImageMagick (through libheif) shows too.
TEST(image_probe_test, agrees_with_imagemagick_on_turned_and_cropped_avifs) {
  ASSERT_TRUE(HasImageMagick())
      << "ImageMagick (convert, identify) is needed: run scripts/install-deps.sh";
  ASSERT_EQ(RunShell("avifenc --version >/dev/null 2>&1").status, 0)
      << "avifenc (libavif-bin) is needed: run scripts/install-deps.sh";
  TempDir dir;
  const std::string base = dir.path().string() + "/base.png";
  ASSERT_NO_FATAL_FAILURE(Convert("-size 317x211 gradient:red-blue -depth 8 " + Quote(base)));
  // irot turns, imir mirrors, and crop takes x, y, width and height. The first crop matches the
  // 200 x 100 from (20, 40) case among the hand-built headers.
  const char* transforms[] = {
      "--irot 1",
      "--irot 2 --imir 1",
      "--yuv 420 --crop 20,40,200,100",
      "--yuv 420 --crop 20,40,200,100 --irot 3",
      "--yuv 444 --crop 21,41,201,101 --irot 1 --imir 0",
  };
  std::vector<std::string> files;
  for (const char* transform : transforms) {
    // Files are named t0, t1 and so on by their position, so files[i] matches transforms[i] below.
    files.push_back(dir.path().string() + "/t" + std::to_string(files.size()) + ".avif");
    const Shell s = RunShell(std::string("avifenc -s 9 ") + transform + " " + Quote(base) + " " +
                             Quote(files.back()) + " 2>&1");
    ASSERT_EQ(s.status, 0) << transform << "\n" << s.out;
  }
  const auto identified = Identify(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto it = identified.find(files[i] + "[0]") != identified.end()
                        ? identified.find(files[i] + "[0]")
                        : identified.find(files[i]);
    ASSERT_NE(it, identified.end()) << transforms[i];
    std::int32_t w = 0, h = 0;
    EXPECT_TRUE(GetImageSize(files[i], w, h)) << transforms[i];
    EXPECT_EQ(w, it->second.width) << transforms[i];
    EXPECT_EQ(h, it->second.height) << transforms[i];
  }
}

// Images that happen to be installed on the machine (icons, documentation pictures):
// wherever ImageMagick reads one of the probe's types, the sizes must agree. Finds
// nothing to compare on a bare machine, which is not a failure.
TEST(image_probe_test, agrees_with_imagemagick_on_installed_images) {
  ASSERT_TRUE(HasImageMagick())
      << "ImageMagick (convert, identify) is needed: run scripts/install-deps.sh";
  // Lists picture files under /usr/share smaller than 20 MB, by extension, sorted in the C locale
  // so a machine gives the same sample on every run.
  const Shell found = RunShell(
      "find /usr/share -type f \\( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o "
      "-iname '*.gif' -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.bmp' -o -iname '*.webp' -o "
      "-iname '*.avif' \\) "
      "-size -20M 2>/dev/null | LC_ALL=C sort");
  std::vector<std::string> all;
  std::istringstream lines(found.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find('\t') == std::string::npos && line.find('\'') == std::string::npos) {
      all.push_back(line);
    }
  }
  // An even sample keeps the run short on machines with thousands of icons.
  constexpr std::size_t kSample = 400;
  std::vector<std::string> files;
  // Takes every step-th file. 2000 files give step 5 and 400 kept, but 799 give step 1, and all
  // 799 are kept.
  const std::size_t step = std::max<std::size_t>(1, all.size() / kSample);
  for (std::size_t i = 0; i < all.size(); i += step) files.push_back(all[i]);

  int compared = 0;
  // Files go to identify 100 at a time, one command per batch.
  for (std::size_t start = 0; start < files.size(); start += 100) {
    const std::vector<std::string> batch(files.begin() + start,
                                         files.begin() + std::min(files.size(), start + 100));
    const auto identified = Identify(batch);
    for (const auto& f : batch) {
      auto it = identified.find(f + "[0]");
      if (it == identified.end()) it = identified.find(f);
      if (it == identified.end()) continue;  // ImageMagick could not read it either
      const std::string& m = it->second.magick;
      // Only formats the probe handles are compared. ImageMagick gives several GIF and BMP variant
      // names, so those match by prefix.
      const bool ours = m == "PNG" || m == "JPEG" || m == "TIFF" || m.rfind("GIF", 0) == 0 ||
                        m.rfind("BMP", 0) == 0 || m == "WEBP" || m == "AVIF";
      if (!ours) continue;
      std::int32_t w = 0, h = 0;
      EXPECT_TRUE(GetImageSize(f, w, h)) << f << " (" << m << ")";
      EXPECT_EQ(w, it->second.width) << f;
      EXPECT_EQ(h, it->second.height) << f;
      ++compared;
    }
  }
  // Prints the count, because a run that compared nothing still passes.
  std::printf("compared %d installed images with ImageMagick\n", compared);
}

}  // namespace
}  // namespace vg
