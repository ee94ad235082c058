#include "copies/image_decode.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "copies/decode_formats.h"
#include "core/platform.h"
#include "core/utf8_path.h"

namespace vg {
namespace decode {

std::string TooLargeReason(std::uint64_t pixels) {
  return "too large to make copies: " + std::to_string(pixels) + " pixels";
}

bool DecodeBudget::Fits(std::uint64_t width, std::uint64_t height, int channels,
                        std::uint64_t working) const {
  // Each side below 2^31 and their product within the budget, so nothing below
  // overflows.
  return width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX &&
         width * height <= m_limits.budgetBytes && working <= m_limits.budgetBytes &&
         DecodedPictureBytes(width, height, channels, m_limits.turned) <=
             m_limits.budgetBytes - working;
}

bool DecodeBudget::Admit(std::uint64_t width, std::uint64_t height, int channels,
                         std::uint64_t working, std::string& error) const {
  if (Fits(width, height, channels, working)) return true;
  error = TooLargeReason(width * height);
  return false;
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
using decode::ReadWholeFile;
using decode::TooLargeReason;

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

// The most scans a JPEG may have. Encoders write one to a dozen (libjpeg's progression
// has ten); each scan is a pass over the whole picture, and a file of thousands of valid
// refinement scans would keep one picture decoding for hours.
constexpr int kMaxJpegScans = 100;

// Called by libjpeg as it reads each scan's rows.
void JpegProgress(j_common_ptr info) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number <= kMaxJpegScans) return;
  auto* e = reinterpret_cast<JpegError*>(info->err);
  std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
  std::longjmp(e->jump, 1);
}

// The bytes of the coefficient arrays libjpeg keeps for the whole picture, whatever the
// scale, when its scans must all be read before any row comes out (progressive, or one
// component a scan).
std::uint64_t JpegCoefficientBytes(const jpeg_decompress_struct& info) {
  if (!info.progressive_mode && info.comps_in_scan >= info.num_components) return 0;
  std::uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    const auto roundUp = [](std::uint64_t n, std::uint64_t m) {
      return m ? (n + m - 1) / m * m : n;
    };
    bytes += roundUp(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
             roundUp(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) *
             sizeof(JBLOCK);
  }
  return bytes;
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
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JpegProgress;
  info.progress = &progress;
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
  // The file, the coefficient arrays and a row of inks beside the pixels. A picture whose
  // pixels would not fit is decoded at a smaller scale, down to 1/8.
  const std::uint64_t working =
      bytes.size() + JpegCoefficientBytes(info) + (cmyk ? std::uint64_t{info.image_width} * 4 : 0);
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(JpegScaleDenominator(static_cast<int>(info.image_width),
                                                                static_cast<int>(info.image_height),
                                                                needWidth, needHeight));
  jpeg_calc_output_dimensions(&info);
  while (info.scale_denom < 8 && !budget.Fits(info.output_width, info.output_height, 3, working)) {
    info.scale_denom *= 2;
    jpeg_calc_output_dimensions(&info);
  }
  if (!budget.Fits(info.output_width, info.output_height, 3, working)) {
    error = TooLargeReason(std::uint64_t{info.image_width} * info.image_height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  // What libjpeg allocates for itself stays within the budget too: beyond it, a request
  // for its whole-picture arrays fails rather than being granted.
  info.mem->max_memory_to_use = static_cast<long>(
      std::min<std::uint64_t>(budget.bytes(), static_cast<std::uint64_t>(LONG_MAX)));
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

// libpng's allocations, none larger than the decode budget (`mem_ptr` holds it): a
// chunk's length field alone would otherwise have it allocate up to 2 GiB.
png_voidp PngMalloc(png_structp png, png_alloc_size_t size) {
  const auto* most = static_cast<const std::uint64_t*>(png_get_mem_ptr(png));
  if (most && size > *most) return nullptr;
  return std::malloc(size);
}

void PngFree(png_structp, png_voidp p) { std::free(p); }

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
  const std::uint64_t most = budget.bytes();
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &reader, PngError, PngWarning,
                                             const_cast<std::uint64_t*>(&most), PngMalloc, PngFree);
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
  // libpng's own limits would refuse a wide picture with a reason of its own; the budget
  // below speaks for every size.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // libpng holds two rows as the file stores them (16-bit samples, before any
  // transformation), sized by the width alone; we hold a pointer a row.
  const std::uint64_t working = 2 * (std::uint64_t{png_get_rowbytes(png, info)} + 1) +
                                std::uint64_t{height} * sizeof(png_bytep);
  const int colour = png_get_color_type(png, info);
  const bool alpha =
      (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  if (!budget.Admit(width, height, alpha ? 4 : 3, working, error)) {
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
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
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

// ---- GIF (giflib): the first frame on its screen; two frames or more are animated ----

int GifRead(GifFileType* gif, GifByteType* data, int size) {
  return static_cast<int>(
      std::fread(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(gif->UserData)));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

std::string GifReason(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "cannot decode";
}

// giflib reading `file` from its first byte.
GifPtr OpenGif(std::FILE* file, std::string& error) {
  int code = 0;
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    error = "cannot read the file";
    return nullptr;
  }
  GifPtr gif(DGifOpen(file, GifRead, &code));
  if (!gif) error = GifReason(code);
  return gif;
}

// Reads an extension's blocks; the first graphics control block before the first frame
// goes into `gcb`.
bool ReadGifExtension(GifFileType* gif, bool first, GraphicsControlBlock& gcb) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (first && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
    DGifExtensionToGCB(block[0], block + 1, &gcb);
  }
  while (block) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// What the records before the second frame tell.
struct GifLayout {
  int frames = 0;  // 0, 1, or 2 for two or more
  GifImageDesc first{};
  GraphicsControlBlock gcb{};
};

// Walks the file's records up to its second frame, skipping each frame's compressed
// blocks without decoding them: whether the GIF is animated costs a read of its first
// frame's bytes, never its pixels. A file that ends after a whole first frame, without
// its trailer, counts as that one frame, as browsers show it.
bool ReadGifLayout(std::FILE* file, GifLayout& layout, std::string& error) {
  GifPtr gif = OpenGif(file, error);
  if (!gif) return false;
  layout.gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) break;
    if (type == TERMINATE_RECORD_TYPE) {
      if (layout.frames == 0) error = "no picture in the file";
      return layout.frames > 0;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadGifExtension(gif.get(), layout.frames == 0, layout.gcb)) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    // A second image descriptor: animated, whatever it and its data hold.
    if (++layout.frames > 1) return true;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) break;
    layout.first = gif->Image;
    layout.first.ColorMap = nullptr;  // giflib's; the decoding pass reads its own
    int size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif.get(), &size, &block) != GIF_OK) break;
    while (block) {
      if (DGifGetCodeNext(gif.get(), &block) != GIF_OK) break;
    }
    if (block) break;
  }
  if (layout.frames == 1 && layout.first.Width > 0) return true;
  error = GifReason(gif->Error);
  return false;
}

bool DecodeGif(std::FILE* file, const DecodeBudget& budget, DecodedImage& image,
               std::string& error) {
  GifLayout layout;
  if (!ReadGifLayout(file, layout, error)) return false;
  if (layout.frames > 1) {
    image.animated = true;
    return true;
  }
  GifPtr gif = OpenGif(file, error);
  if (!gif) return false;
  const GifImageDesc& d = layout.first;
  const std::uint64_t screenWidth = static_cast<std::uint64_t>(std::max(0, gif->SWidth));
  const std::uint64_t screenHeight = static_cast<std::uint64_t>(std::max(0, gif->SHeight));
  // Only the frame's rows on the screen are read, but an interlaced frame delivers them
  // spread over its whole height: the frame's area, decoded row by row, is bounded too,
  // at a quarter of the budget's bytes in pixels, twice the largest screen the budget
  // admits (8 bytes a pixel), so an honest frame within its screen always passes.
  const std::uint64_t frameWidth = static_cast<std::uint64_t>(std::max(0, d.Width));
  const std::uint64_t frameHeight = static_cast<std::uint64_t>(std::max(0, d.Height));
  if (!budget.Admit(screenWidth, screenHeight, 4, frameWidth, error)) return false;
  if (frameWidth == 0 || frameHeight == 0 ||
      !budget.AdmitWorking(frameWidth * frameHeight * 4, frameWidth * frameHeight, error)) {
    if (error.empty()) error = "no picture in the file";
    return false;
  }
  // To the first frame's pixels.
  GraphicsControlBlock ignored;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
      error = GifReason(gif->Error);
      return false;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE || !ReadGifExtension(gif.get(), false, ignored)) {
      error = GifReason(gif->Error);
      return false;
    }
  }
  if (DGifGetImageDesc(gif.get()) != GIF_OK) {
    error = GifReason(gif->Error);
    return false;
  }
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (!map) {
    error = "no colour table";
    return false;
  }
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  image.channels = 4;
  image.pixels.assign(static_cast<std::size_t>(screenWidth * screenHeight * 4), 0);
  // Frame rows in the order the file holds them: interlaced frames in four passes.
  static const int kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  const int visible =
      static_cast<int>(std::min<std::int64_t>(d.Height, std::int64_t{gif->SHeight} - d.Top));
  int rowsLeft = std::max(0, visible);
  std::vector<GifPixelType> line(frameWidth);
  for (int pass = 0; pass < passes && rowsLeft > 0; ++pass) {
    const int start = d.Interlace ? kPassStart[pass] : 0, step = d.Interlace ? kPassStep[pass] : 1;
    for (int y = start; y < d.Height && rowsLeft > 0; y += step) {
      if (DGifGetLine(gif.get(), line.data(), d.Width) != GIF_OK) {
        error = GifReason(gif->Error);
        image = DecodedImage{};
        return false;
      }
      const int sy = d.Top + y;
      if (sy >= image.height) continue;
      --rowsLeft;
      for (int x = 0; x < d.Width; ++x) {
        const int sx = d.Left + x;
        if (sx >= image.width) break;
        const int index = line[static_cast<std::size_t>(x)];
        if (index == layout.gcb.TransparentColor || index >= map->ColorCount) continue;
        std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(sy) * image.width + sx) * 4];
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
        p[3] = 255;
      }
    }
  }
  DropOpaqueAlpha(image);
  return true;
}

// ---- WebP (libwebp; the ICC profile through libwebpmux) ----

// A WebP too large for the budget decoded smaller, by libwebp's own scaling, to the least
// size that still covers `needWidth` x `needHeight` (never smaller: its copies would be
// enlarged). False with the reason when that does not fit or libwebp fails.
bool DecodeWebpScaled(const std::vector<std::uint8_t>& bytes, const WebPBitstreamFeatures& features,
                      int needWidth, int needHeight, std::uint64_t working,
                      const DecodeBudget& budget, DecodedImage& image, std::string& error) {
  const int channels = features.has_alpha ? 4 : 3;
  const double factor =
      std::min(1.0, std::max(static_cast<double>(std::max(needWidth, 1)) / features.width,
                             static_cast<double>(std::max(needHeight, 1)) / features.height));
  const int width = std::max(1, static_cast<int>(std::ceil(features.width * factor)));
  const int height = std::max(1, static_cast<int>(std::ceil(features.height * factor)));
  if (!budget.Fits(width, height, channels, working)) {
    error = TooLargeReason(static_cast<std::uint64_t>(features.width) * features.height);
    return false;
  }
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.assign(static_cast<std::size_t>(width) * height * channels, 0);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    error = "libwebp version mismatch";
    return false;
  }
  config.options.use_scaling = 1;
  config.options.scaled_width = width;
  config.options.scaled_height = height;
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = width * channels;
  config.output.u.RGBA.size = image.pixels.size();
  const bool ok = WebPDecode(bytes.data(), bytes.size(), &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  if (!ok) error = "libwebp cannot decode the picture";
  return ok;
}

bool DecodeWebp(const std::filesystem::path& path, int needWidth, int needHeight,
                const DecodeBudget& budget, DecodedImage& image, std::string& error) {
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
  // Beside the file, libwebp holds a lossless picture whole (4 bytes a pixel) at any
  // scale, and a lossy one's alpha plane whole (1 byte a pixel); a lossy picture's own
  // rows are a few of its width.
  const auto pixels = static_cast<std::uint64_t>(features.width) * features.height;
  const std::uint64_t library =
      features.format == 1 ? (features.has_alpha ? pixels : 0) + std::uint64_t{64} * features.width
                           : pixels * 4;
  const std::uint64_t working = bytes.size() + library;
  const int channels = features.has_alpha ? 4 : 3;
  if (!budget.Fits(features.width, features.height, channels, working)) {
    if (!DecodeWebpScaled(bytes, features, needWidth, needHeight, working, budget, image, error)) {
      image = DecodedImage{};
      return false;
    }
  } else {
    image.width = features.width;
    image.height = features.height;
    image.channels = channels;
    image.pixels.assign(static_cast<std::size_t>(pixels) * channels, 0);
    const int stride = image.width * image.channels;
    const std::uint8_t* ok =
        features.has_alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(),
                                                image.pixels.size(), stride)
                           : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(),
                                               image.pixels.size(), stride);
    if (!ok) {
      image = DecodedImage{};
      error = "libwebp cannot decode the picture";
      return false;
    }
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

namespace {

// DecodeImageFile's work: false with the reason.
bool DecodeWithLibraries(const std::filesystem::path& path, EImageFormat format, int needWidth,
                         int needHeight, const DecodeLimits& limits, DecodedImage& image,
                         std::string& error) {
  const DecodeBudget budget(limits);
  try {
    if (format == EImageFormat::kWebp) {
      return DecodeWebp(path, needWidth, needHeight, budget, image, error);
    }
    if (format == EImageFormat::kAvif) return decode::DecodeAvif(path, budget, image, error);
    if (format == EImageFormat::kJpeg) {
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
      case EImageFormat::kPng: return DecodePng(file.get(), budget, image, error);
      case EImageFormat::kGif: return DecodeGif(file.get(), budget, image, error);
      case EImageFormat::kTiff: return decode::DecodeTiff(file.get(), budget, image, error);
      default: error = "not a format copies are made of"; return false;
    }
  } catch (const std::bad_alloc&) {
    image = DecodedImage{};
    error = "out of memory";
    return false;
  }
}

}  // namespace

Result<DecodedImage> DecodeImageFile(const std::filesystem::path& path, EImageFormat format,
                                     int needWidth, int needHeight, const DecodeLimits& limits) {
  DecodedImage image;
  std::string error;
  if (DecodeWithLibraries(path, format, needWidth, needHeight, limits, image, error)) return image;
  return Failure{PathToUtf8(path), EFileRole::kImage, error};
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
