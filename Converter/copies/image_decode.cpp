#include "copies/image_decode.h"

#ifdef VG_COPIES_AVIF
#include <avif/avif.h>
#endif
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/platform.h"

namespace vg {
namespace {

// The most pixels a picture decoded whole may have (RGBA at 4 bytes a pixel: 1 GiB).
constexpr std::uint64_t kMaxDecodedPixels = 1ull << 28;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool TooLarge(std::uint64_t width, std::uint64_t height, std::string& error) {
  if (width == 0 || height == 0 || width * height > kMaxDecodedPixels || width > INT_MAX ||
      height > INT_MAX) {
    error = "the picture is too large to decode";
    return true;
  }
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

// Drops the alpha channel of RGBA pixels that are all opaque.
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
                DecodedImage& image, std::string& error) {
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
  if (TooLarge(info.output_width, info.output_height, error)) {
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

bool DecodePng(std::FILE* file, DecodedImage& image, std::string& error) {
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
  if (TooLarge(width, height, error)) {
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

bool DecodeGif(std::FILE* file, DecodedImage& image, std::string& error) {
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
  if (gif->ImageCount < 1 || TooLarge(gif->SWidth, gif->SHeight, error)) {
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

// ---- TIFF (libtiff's RGBA interface: every photometric, compression and depth it reads) ----

thread_local std::string tiffMessage;

void TiffError(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  tiffMessage = module ? std::string(module) + ": " + text : text;
}

void TiffWarning(const char*, const char*, va_list) {}

tmsize_t TiffReadProc(thandle_t h, void* data, tmsize_t size) {
  return static_cast<tmsize_t>(
      std::fread(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(h)));
}
tmsize_t TiffWriteProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<std::FILE*>(h);
  if (offset > static_cast<toff_t>(LONG_MAX)) return static_cast<toff_t>(-1);
  if (std::fseek(f, static_cast<long>(offset), whence) != 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(std::ftell(f));
}
int TiffCloseProc(thandle_t) { return 0; }
toff_t TiffSizeProc(thandle_t h) {
  return static_cast<toff_t>(GetOpenFileLength(static_cast<std::FILE*>(h)));
}

// What libtiff's RGBA interface leaves out: grey, RGB and CMYK at depths it has no
// routine for (12 or 16 bits of CMYK, 3, 5 to 7 or 9 to 15 of any), in strips of
// interleaved samples. Extra samples (alpha) are left out; inks are not inverted in
// TIFF (0 is no ink). At most kMaxTiffSamples samples a pixel: each is read bit by bit, and
// a few bytes claiming 65,535 of them would take many minutes for a small picture.
constexpr std::uint16_t kMaxTiffSamples = 16;
bool DecodeTiffSamples(TIFF* tif, DecodedImage& image) {
  std::uint16_t photometric = 0, bits = 0, samples = 0, planar = 0;
  std::uint32_t width = 0, height = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  int colours = 0;
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) colours = 1;
  if (photometric == PHOTOMETRIC_RGB) colours = 3;
  if (photometric == PHOTOMETRIC_SEPARATED) colours = 4;
  std::string ignored;
  const std::uint64_t rowBits = std::uint64_t{width} * samples * bits;
  if (colours == 0 || samples < colours || samples > kMaxTiffSamples || bits < 1 || bits > 16 ||
      (samples > 1 && planar != PLANARCONFIG_CONTIG) || TIFFIsTiled(tif) ||
      TooLarge(width, height, ignored) ||
      static_cast<std::uint64_t>(TIFFScanlineSize64(tif)) != (rowBits + 7) / 8) {
    return false;
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>((rowBits + 7) / 8));
  const std::uint32_t top = (1u << bits) - 1;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = 3;
  image.pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
  std::uint32_t v[4] = {};
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
    std::uint8_t* out = &image.pixels[static_cast<std::size_t>(y) * width * 3];
    std::uint64_t bit = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < samples; ++c) {
        std::uint32_t value = 0;
        if (bits == 16) {
          // Byte order is the file's; libtiff has made it the machine's.
          std::uint16_t word;
          std::memcpy(&word, &row[bit / 8], 2);
          value = word;
        } else {
          for (std::uint64_t b = bit; b < bit + bits; ++b) {
            value = (value << 1) | ((row[b / 8] >> (7 - b % 8)) & 1);
          }
        }
        bit += bits;
        if (c < colours) v[c] = value;
      }
      std::uint32_t rgb[3];
      if (colours == 1) {
        const std::uint32_t g = photometric == PHOTOMETRIC_MINISWHITE ? top - v[0] : v[0];
        rgb[0] = rgb[1] = rgb[2] = g;
      } else if (colours == 3) {
        rgb[0] = v[0], rgb[1] = v[1], rgb[2] = v[2];
      } else {
        for (int c = 0; c < 3; ++c) {
          rgb[c] = static_cast<std::uint32_t>(std::uint64_t{top - v[c]} * (top - v[3]) / top);
        }
      }
      for (int c = 0; c < 3; ++c) {
        out[x * 3 + c] = static_cast<std::uint8_t>((rgb[c] * 255u + top / 2) / top);
      }
    }
  }
  return true;
}

bool DecodeTiff(std::FILE* file, DecodedImage& image, std::string& error) {
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(TiffWarning);
  tiffMessage.clear();
  TIFF* tif = TIFFClientOpen("picture", "rm", file, TiffReadProc, TiffWriteProc, TiffSeekProc,
                             TiffCloseProc, TiffSizeProc, nullptr, nullptr);
  if (!tif) {
    error = tiffMessage.empty() ? "cannot open as TIFF" : tiffMessage;
    return false;
  }
  std::unique_ptr<TIFF, void (*)(TIFF*)> closer(tif, TIFFClose);
  char message[1024] = "";
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba, tif, 0, message)) {
    if (DecodeTiffSamples(tif, image)) return true;
    image = DecodedImage{};
    error = message[0] ? message : "cannot decode";
    return false;
  }
  // Rows in the order they are stored: the orientation is applied afterwards, as for
  // every other format.
  rgba.req_orientation = rgba.orientation;
  const std::uint32_t width = rgba.width, height = rgba.height;
  if (TooLarge(width, height, error)) {
    TIFFRGBAImageEnd(&rgba);
    return false;
  }
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  const int ok = TIFFRGBAImageGet(&rgba, raster.data(), width, height);
  const bool alpha = rgba.alpha != 0;
  TIFFRGBAImageEnd(&rgba);
  if (!ok) {
    error = tiffMessage.empty() ? "cannot decode" : tiffMessage;
    return false;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = alpha ? 4 : 3;
  image.pixels.assign(raster.size() * image.channels, 0);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t p = raster[i];
    std::uint8_t* out = &image.pixels[i * image.channels];
    unsigned r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
    if (alpha) {
      // libtiff hands out premultiplied colours.
      const unsigned a = TIFFGetA(p);
      if (a > 0 && a < 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
      }
      out[3] = static_cast<std::uint8_t>(a);
    }
    out[0] = static_cast<std::uint8_t>(r);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(b);
  }
  std::uint32_t iccLength = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0) {
    std::uint16_t photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // A CMYK or Lab profile does not describe the RGB pixels made from it.
    if (photometric != PHOTOMETRIC_SEPARATED && photometric != PHOTOMETRIC_CIELAB) {
      image.icc.assign(static_cast<const char*>(icc), iccLength);
    }
  }
  DropOpaqueAlpha(image);
  return true;
}

// ---- WebP (libwebp; the ICC profile through libwebpmux) ----

bool DecodeWebp(const std::filesystem::path& path, DecodedImage& image, std::string& error) {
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
  if (TooLarge(features.width, features.height, error)) return false;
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

// ---- AVIF (libavif with its AV1 decoder, where the build has it) ----

#ifdef VG_COPIES_AVIF
bool DecodeAvif(const std::filesystem::path& path, DecodedImage& image, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(),
                                                               avifDecoderDestroy);
  if (!decoder) {
    error = "out of memory";
    return false;
  }
  avifResult result = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
  if (result != AVIF_RESULT_OK) {
    error = avifResultToString(result);
    return false;
  }
  if (decoder->imageCount > 1) {
    image.animated = true;
    return true;
  }
  result = avifDecoderNextImage(decoder.get());
  if (result != AVIF_RESULT_OK) {
    error = avifResultToString(result);
    return false;
  }
  const avifImage* decoded = decoder->image;
  if (TooLarge(decoded->width, decoded->height, error)) return false;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, decoded);
  const bool alpha = decoded->alphaPlane != nullptr;
  rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  image.width = static_cast<int>(decoded->width);
  image.height = static_cast<int>(decoded->height);
  image.channels = alpha ? 4 : 3;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * image.channels, 0);
  rgb.pixels = image.pixels.data();
  rgb.rowBytes = static_cast<std::uint32_t>(image.width * image.channels);
  result = avifImageYUVToRGB(decoded, &rgb);
  if (result != AVIF_RESULT_OK) {
    error = avifResultToString(result);
    return false;
  }
  if (decoded->icc.size > 0) {
    image.icc.assign(reinterpret_cast<const char*>(decoded->icc.data), decoded->icc.size);
  }
  DropOpaqueAlpha(image);
  return true;
}
#else
// Without libavif the picture keeps its original only, and the run says why.
bool DecodeAvif(const std::filesystem::path&, DecodedImage&, std::string& error) {
  error = "AVIF copies are not available in this build";
  return false;
}
#endif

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

bool DecodeImageFile(const std::filesystem::path& path, ImageFormat format, int needWidth,
                     int needHeight, DecodedImage& image, std::string& error) {
  image = DecodedImage{};
  error.clear();
  try {
    if (format == ImageFormat::Webp) return DecodeWebp(path, image, error);
    if (format == ImageFormat::Avif) return DecodeAvif(path, image, error);
    if (format == ImageFormat::Jpeg) {
      std::vector<std::uint8_t> bytes;
      return ReadWholeFile(path, bytes, error) &&
             DecodeJpeg(bytes, needWidth, needHeight, image, error);
    }
    FilePtr file(OpenFileForReading(path));
    if (!file) {
      error = "cannot open the file";
      return false;
    }
    switch (format) {
      case ImageFormat::Png: return DecodePng(file.get(), image, error);
      case ImageFormat::Gif: return DecodeGif(file.get(), image, error);
      case ImageFormat::Tiff: return DecodeTiff(file.get(), image, error);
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
