#include "copies/image_decode.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "copies/decode_formats.h"
#include "core/platform.h"

namespace vg {
namespace decode {

std::string TooLargeReason(std::uint64_t pixels) {
  return "too large to make copies: " + std::to_string(pixels) + " pixels";
}

bool DecodeBudget::Admit(std::uint64_t width, std::uint64_t height, int channels,
                         std::uint64_t working, std::string& error) const {
  // Each factor below 2^32, so no product overflows before the comparison.
  const std::uint64_t pixels = width * height;
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX ||
      width > m_limits.budgetBytes || height > m_limits.budgetBytes ||
      working > m_limits.budgetBytes ||
      DecodedPictureBytes(width, height, channels, m_limits.turned) >
          m_limits.budgetBytes - working) {
    error = TooLargeReason(pixels);
    return false;
  }
  return true;
}

bool DecodeBudget::AdmitWorking(std::uint64_t working, std::uint64_t pixels,
                                std::string& error) const {
  if (working <= m_limits.budgetBytes) return true;
  error = TooLargeReason(pixels);
  return false;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                   std::string& error) {
  FilePtr file(OpenFileForReading(path));
  if (!file) {
    error = "cannot open the file";
    return false;
  }
  const std::int64_t length = GetOpenFileLength(file.get());
  if (length <= 0 || length > (std::int64_t{1} << 31)) {
    error = "cannot read the file";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(length));
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    error = "cannot read the file";
    return false;
  }
  return true;
}

void DropOpaqueAlpha(DecodedImage& image) {
  if (image.channels != 4) return;
  const std::size_t count = image.pixels.size() / 4;
  for (std::size_t i = 0; i < count; ++i) {
    if (image.pixels[i * 4 + 3] != 255) return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::memmove(&image.pixels[i * 3], &image.pixels[i * 4], 3);
  }
  image.pixels.resize(count * 3);
  image.pixels.shrink_to_fit();
  image.channels = 3;
}

}  // namespace decode

namespace {

using decode::DecodeBudget;
using decode::DropOpaqueAlpha;
using decode::FilePtr;
using decode::ReadWholeFile;

// ---- JPEG (libjpeg API of libjpeg-turbo: scaled decoding and jpeg_read_icc_profile) ----

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// A damaged entropy-coded segment is only a warning to libjpeg, which then makes up
// pixels; a copy of made-up pixels is worse than none, so it counts as an error.
void JpegEmitMessage(j_common_ptr info, int level) {
  if (level < 0) JpegErrorExit(info);
}

// The file is handed over in memory: a FILE* must not cross into a library that may
// have been built against another C runtime (Windows).
bool DecodeJpeg(const std::vector<std::uint8_t>& bytes, int needWidth, int needHeight,
                const DecodeBudget& budget, DecodedImage& image, std::string& error) {
  jpeg_decompress_struct info;
  JpegError jerr;
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&jerr.manager);
  jerr.manager.error_exit = JpegErrorExit;
  jerr.manager.emit_message = JpegEmitMessage;
  jerr.message[0] = '\0';
  // Everything that must outlive a jump is made before setjmp and not changed after it
  // in a way the jump could lose (the vectors' storage is reached through `image`).
  std::vector<std::uint8_t> cmykRow;
  if (setjmp(jerr.jump)) {
    error = jerr.message;
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  JOCTET* icc = nullptr;
  unsigned int iccLength = 0;
  if (jpeg_read_icc_profile(&info, &icc, &iccLength) && icc) {
    image.icc.assign(reinterpret_cast<const char*>(icc), iccLength);
    std::free(icc);
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(JpegScaleDenominator(static_cast<int>(info.image_width),
                                                                static_cast<int>(info.image_height),
                                                                needWidth, needHeight));
  jpeg_calc_output_dimensions(&info);
  if (!budget.Admit(info.output_width, info.output_height, 3, 0, error)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.channels = 3;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 3, 0);
  if (cmyk) cmykRow.resize(static_cast<std::size_t>(image.width) * 4);
  // Adobe's CMYK JPEGs (the ones with an Adobe marker) store the inks inverted.
  const bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    std::uint8_t* out =
        &image.pixels[static_cast<std::size_t>(info.output_scanline) * image.width * 3];
    JSAMPROW row = cmyk ? cmykRow.data() : out;
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) {
      for (int x = 0; x < image.width; ++x) {
        unsigned c = cmykRow[x * 4], m = cmykRow[x * 4 + 1], y = cmykRow[x * 4 + 2],
                 k = cmykRow[x * 4 + 3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[x * 3] = static_cast<std::uint8_t>(c * k / 255);
        out[x * 3 + 1] = static_cast<std::uint8_t>(m * k / 255);
        out[x * 3 + 2] = static_cast<std::uint8_t>(y * k / 255);
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // A CMYK profile does not describe the RGB pixels made from it.
  if (cmyk) image.icc.clear();
  return true;
}

// ---- PNG (libpng) ----

struct PngReader {
  std::FILE* file;
  std::string message;
};

void PngRead(png_structp png, png_bytep data, png_size_t size) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (std::fread(data, 1, size, r->file) != size) png_error(png, "the file ends too early");
}

void PngError(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  r->message = message;
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool DecodePng(std::FILE* file, const DecodeBudget& budget, DecodedImage& image,
               std::string& error) {
  PngReader reader{file, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, PngError, PngWarning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (!info || setjmp(png_jmpbuf(png))) {
    error = reader.message.empty() ? "cannot decode" : reader.message;
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, PngRead);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!budget.Admit(width, height, 4, 0, error)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) && profile) {
    image.icc.assign(reinterpret_cast<const char*>(profile), profileLength);
  }
  const int colour = png_get_color_type(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  const bool alpha =
      (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = alpha ? 4 : 3;
  if (png_get_rowbytes(png, info) != width * static_cast<png_uint_32>(image.channels)) {
    error = "unexpected pixel layout";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  image.pixels.assign(static_cast<std::size_t>(width) * height * image.channels, 0);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = &image.pixels[static_cast<std::size_t>(y) * width * image.channels];
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  DropOpaqueAlpha(image);
  return true;
}

// ---- GIF (giflib): one frame on its screen ----

int GifRead(GifFileType* gif, GifByteType* data, int size) {
  return static_cast<int>(
      std::fread(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(gif->UserData)));
}

bool DecodeGif(std::FILE* file, const DecodeBudget& budget, DecodedImage& image,
               std::string& error) {
  int code = 0;
  GifFileType* gif = DGifOpen(file, GifRead, &code);
  if (!gif) {
    error = GifErrorString(code) ? GifErrorString(code) : "cannot decode";
    return false;
  }
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> closer(gif, [](GifFileType* g) {
    int ignored = 0;
    DGifCloseFile(g, &ignored);
  });
  if (DGifSlurp(gif) != GIF_OK) {
    error = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "cannot decode";
    return false;
  }
  if (gif->ImageCount > 1) {
    image.animated = true;
    return true;
  }
  if (gif->ImageCount < 1 || !budget.Admit(gif->SWidth, gif->SHeight, 4, 0, error)) {
    if (error.empty()) error = "no picture in the file";
    return false;
  }
  const SavedImage& frame = gif->SavedImages[0];
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  if (!map) {
    error = "no colour table";
    return false;
  }
  GraphicsControlBlock gcb;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &gcb);
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  image.channels = 4;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
  const GifImageDesc& d = frame.ImageDesc;
  for (int y = 0; y < d.Height; ++y) {
    const int sy = d.Top + y;
    if (sy < 0 || sy >= image.height) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int sx = d.Left + x;
      if (sx < 0 || sx >= image.width) continue;
      const int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
      if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
      std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(sy) * image.width + sx) * 4];
      p[0] = map->Colors[index].Red;
      p[1] = map->Colors[index].Green;
      p[2] = map->Colors[index].Blue;
      p[3] = 255;
    }
  }
  DropOpaqueAlpha(image);
  return true;
}

// ---- WebP (libwebp; the ICC profile through libwebpmux) ----

bool DecodeWebp(const std::filesystem::path& path, const DecodeBudget& budget,
                DecodedImage& image, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    error = "not a WebP picture libwebp reads";
    return false;
  }
  if (features.has_animation) {
    image.animated = true;
    return true;
  }
  if (!budget.Admit(features.width, features.height, 4, 0, error)) return false;
  image.width = features.width;
  image.height = features.height;
  image.channels = features.has_alpha ? 4 : 3;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * image.channels, 0);
  const int stride = image.width * image.channels;
  const std::uint8_t* ok = features.has_alpha
                               ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(),
                                                    image.pixels.size(), stride)
                               : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(),
                                                   image.pixels.size(), stride);
  if (!ok) {
    error = "libwebp cannot decode the picture";
    return false;
  }
  const WebPData data{bytes.data(), bytes.size()};
  if (WebPMux* mux = WebPMuxCreate(&data, 0)) {
    WebPData icc;
    if (WebPMuxGetChunk(mux, "ICCP", &icc) == WEBP_MUX_OK) {
      image.icc.assign(reinterpret_cast<const char*>(icc.bytes), icc.size);
    }
    WebPMuxDelete(mux);
  }
  DropOpaqueAlpha(image);
  return true;
}

}  // namespace

int JpegScaleDenominator(int width, int height, int needWidth, int needHeight) {
  for (int denominator : {8, 4, 2}) {
    if ((width + denominator - 1) / denominator >= needWidth &&
        (height + denominator - 1) / denominator >= needHeight) {
      return denominator;
    }
  }
  return 1;
}

std::uint64_t DecodedPictureBytes(std::uint64_t width, std::uint64_t height, int channels,
                                  bool turned) {
  const std::uint64_t pixels = width * height;
  const std::uint64_t decoded = pixels * static_cast<std::uint64_t>(channels);
  return decoded + (turned ? decoded : 0) + pixels * 4;
}

bool DecodeImageFile(const std::filesystem::path& path, ImageFormat format, int needWidth,
                     int needHeight, DecodedImage& image, std::string& error,
                     const DecodeLimits& limits) {
  image = DecodedImage{};
  error.clear();
  const DecodeBudget budget(limits);
  try {
    if (format == ImageFormat::Webp) return DecodeWebp(path, budget, image, error);
    if (format == ImageFormat::Avif) return decode::DecodeAvif(path, budget, image, error);
    if (format == ImageFormat::Jpeg) {
      std::vector<std::uint8_t> bytes;
      return ReadWholeFile(path, bytes, error) &&
             DecodeJpeg(bytes, needWidth, needHeight, budget, image, error);
    }
    FilePtr file(OpenFileForReading(path));
    if (!file) {
      error = "cannot open the file";
      return false;
    }
    switch (format) {
      case ImageFormat::Png: return DecodePng(file.get(), budget, image, error);
      case ImageFormat::Gif: return DecodeGif(file.get(), budget, image, error);
      case ImageFormat::Tiff: return decode::DecodeTiff(file.get(), budget, image, error);
      default: error = "not a format copies are made of"; return false;
    }
  } catch (const std::bad_alloc&) {
    image = DecodedImage{};
    error = "out of memory";
    return false;
  }
}

void OrientImage(DecodedImage& image, int orientation) {
  if (orientation <= 1 || orientation > 8 || image.pixels.empty()) return;
  const int w = image.width, h = image.height, c = image.channels;
  const bool swap = orientation >= 5;
  const int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<std::uint8_t> out(image.pixels.size());
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = &image.pixels[static_cast<std::size_t>(y) * w * c];
    for (int x = 0; x < w; ++x) {
      int u = x, v = y;
      switch (orientation) {
        case 2: u = w - 1 - x; break;
        case 3: u = w - 1 - x, v = h - 1 - y; break;
        case 4: v = h - 1 - y; break;
        case 5: u = y, v = x; break;
        case 6: u = h - 1 - y, v = x; break;
        case 7: u = h - 1 - y, v = w - 1 - x; break;
        case 8: u = y, v = w - 1 - x; break;
        default: break;
      }
      std::memcpy(&out[(static_cast<std::size_t>(v) * ow + u) * c], row + x * c,
                  static_cast<std::size_t>(c));
    }
  }
  image.pixels.swap(out);
  image.width = ow;
  image.height = oh;
}

}  // namespace vg