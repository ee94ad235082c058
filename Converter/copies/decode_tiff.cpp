// TIFF pictures through libtiff: its RGBA interface for every photometric, compression and
// depth it reads, and our own sample reader for the depths it leaves out.
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "copies/decode_formats.h"
#include "core/platform.h"

namespace vg::decode {
namespace {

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
bool DecodeTiffSamples(TIFF* tif, const DecodeBudget& budget, DecodedImage& image) {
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
      !budget.Admit(width, height, 3, (rowBits + 7) / 8, ignored) ||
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

}  // namespace

bool DecodeTiff(std::FILE* file, const DecodeBudget& budget, DecodedImage& image,
                std::string& error) {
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
    if (DecodeTiffSamples(tif, budget, image)) return true;
    image = DecodedImage{};
    error = message[0] ? message : "cannot decode";
    return false;
  }
  // Rows in the order they are stored: the orientation is applied afterwards, as for
  // every other format.
  rgba.req_orientation = rgba.orientation;
  const std::uint32_t width = rgba.width, height = rgba.height;
  if (!budget.Admit(width, height, 4, std::uint64_t{width} * height * 4, error)) {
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

}  // namespace vg::decode
