// The link card: scaled and marked as a libwebp picture (as the copies are), written as
// a baseline JPEG by libjpeg-turbo.
#include "copies/share_card.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on
#include <webp/encode.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "copies/image_decode.h"
#include "copies/text_mark.h"
#include "core/platform.h"

namespace vg {
namespace {

// The comment segment that opens every card: "VGsc", then what it was made from.
constexpr char kCardStampTag[5] = "VGsc";
constexpr std::uint8_t kCardStampVersion = 1;
constexpr std::size_t kCardStampPayload = 4 + 32;  // the tag and the fields

struct JpegWriteError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegWriteErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegWriteError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// `rows` (RGB, `width` x `height`) as a baseline JPEG with `stamp` as its first segment.
bool CompressJpeg(const std::vector<std::uint8_t>& rows, int width, int height,
                  const std::string& stamp, std::vector<std::uint8_t>& out, std::string& error) {
  jpeg_compress_struct info;
  JpegWriteError jerr;
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&jerr.manager);
  jerr.manager.error_exit = JpegWriteErrorExit;
  jerr.message[0] = '\0';
  // libjpeg's buffer, which outlives a jump: freed on both ways out.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(jerr.jump)) {
    error = std::string("libjpeg cannot write the card: ") + jerr.message;
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kShareCardQuality, TRUE);
  info.optimize_coding = TRUE;
  // The stamp first, where a later run reads it: no JFIF segment before it (sRGB is
  // what a JPEG without one is taken to be).
  info.write_JFIF_header = FALSE;
  jpeg_start_compress(&info, TRUE);
  jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(stamp.data()),
                    static_cast<unsigned int>(stamp.size()));
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rows[info.next_scanline * stride]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

}  // namespace

std::string ShareCardStamp(const SourceDigest& digest, CopySize size, std::uint32_t background) {
  std::uint8_t c[kCardStampPayload] = {};
  std::memcpy(c, kCardStampTag, 4);
  std::uint8_t* p = c + 4;
  p[0] = kCardStampVersion;
  p[1] = static_cast<std::uint8_t>(kShareCardQuality);
  PutLe32(p + 4, static_cast<std::uint32_t>(size.width));
  PutLe32(p + 8, static_cast<std::uint32_t>(size.height));
  PutLe32(p + 12, background & 0xFFFFFFu);
  PutLe64(p + 16, digest.a);
  PutLe64(p + 24, digest.b);
  return std::string(reinterpret_cast<const char*>(c), sizeof c);
}

bool ShareCardIsCurrent(const std::filesystem::path& file, const std::string& stamp) {
  FilePtr f(OpenFileForReading(file));
  if (!f) return false;
  // The start marker, then the comment segment: its marker, its length, the stamp.
  std::string head(4 + 2 + stamp.size(), '\0');
  if (std::fread(head.data(), 1, head.size(), f.get()) != head.size()) return false;
  const std::size_t length = stamp.size() + 2;
  const std::string want = std::string("\xFF\xD8\xFF\xFE", 4) + static_cast<char>(length >> 8) +
                           static_cast<char>(length & 0xFF) + stamp;
  if (head != want) return false;
  // A whole file ends with the end marker.
  char end[2] = {};
  return std::fseek(f.get(), -2, SEEK_END) == 0 && std::fread(end, 1, 2, f.get()) == 2 &&
         end[0] == '\xFF' && end[1] == '\xD9';
}

bool EncodeShareCard(const DecodedImage& image, CopySize size, std::uint32_t background,
                     const CTextMark* mark, const std::string& stamp,
                     std::vector<std::uint8_t>& out, std::string& error) {
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    error = "libwebp version mismatch";
    return false;
  }
  std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> holder(&picture, WebPPictureFree);
  picture.use_argb = 1;
  picture.width = image.width;
  picture.height = image.height;
  const int stride = image.width * image.channels;
  const int imported = image.channels == 4
                           ? WebPPictureImportRGBA(&picture, image.pixels.data(), stride)
                           : WebPPictureImportRGB(&picture, image.pixels.data(), stride);
  if (!imported) {
    error = "out of memory";
    return false;
  }
  if ((size.width != image.width || size.height != image.height) &&
      !WebPPictureRescale(&picture, size.width, size.height)) {
    error = "libwebp cannot scale the picture";
    return false;
  }
  if (mark) mark->DrawOver(picture);
  // Flattened on the background: a card has no transparency.
  const std::uint32_t bg[3] = {background & 0xFF, (background >> 8) & 0xFF,
                               (background >> 16) & 0xFF};
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(size.width) * size.height * 3);
  for (int y = 0; y < size.height; ++y) {
    const std::uint32_t* in = picture.argb + static_cast<std::size_t>(y) * picture.argb_stride;
    std::uint8_t* o = &rows[static_cast<std::size_t>(y) * size.width * 3];
    for (int x = 0; x < size.width; ++x, o += 3) {
      const std::uint32_t a = in[x] >> 24;
      const std::uint32_t rgb[3] = {(in[x] >> 16) & 0xFF, (in[x] >> 8) & 0xFF, in[x] & 0xFF};
      for (int k = 0; k < 3; ++k) {
        o[k] = static_cast<std::uint8_t>((rgb[k] * a + bg[k] * (255 - a) + 127) / 255);
      }
    }
  }
  holder.reset();
  return CompressJpeg(rows, size.width, size.height, stamp, out, error);
}

}  // namespace vg
