// TIFF pictures through libtiff. Grey, RGB and CMYK pictures are read as their samples say
// (any depth, unsigned or signed integers, floating point, alpha among the extra samples,
// white-is-zero grey, strips or tiles, planes together or apart) by our own reader over
// libtiff's decoded strips and tiles; every other kind (palette, YCbCr, CIE Lab, LogLuv,
// old-style JPEG) through libtiff's RGBA interface, a band of rows at a time. Either way
// every buffer, libtiff's own included, is admitted through the decode budget first.
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "copies/decode_formats.h"
#include "core/platform.h"

namespace vg::decode {
namespace {

// ---- libtiff's client: a FILE* opened by the caller, errors kept for the warning ----

// The last error libtiff reported for this decode; warnings are dropped.
struct TiffMessages {
  std::string error;
};

// Errors raised through libtiff's global handler (a few codecs still use it) land here,
// for the decode on this thread.
thread_local std::string globalTiffError;

void KeepMessage(std::string& to, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  to = module ? std::string(module) + ": " + text : text;
}

int TiffErrorR(TIFF*, void* data, const char* module, const char* format, va_list args) {
  KeepMessage(static_cast<TiffMessages*>(data)->error, module, format, args);
  return 1;
}
int TiffWarningR(TIFF*, void*, const char*, const char*, va_list) { return 1; }
void TiffGlobalError(const char* module, const char* format, va_list args) {
  KeepMessage(globalTiffError, module, format, args);
}
void TiffGlobalWarning(const char*, const char*, va_list) {}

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

// ---- what the file's first directory says ----

struct TiffLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t photometric = 0, bits = 0, samples = 0, format = SAMPLEFORMAT_UINT;
  std::uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  std::uint16_t inkSet = INKSET_CMYK;
  std::uint16_t extraCount = 0;
  const std::uint16_t* extraTypes = nullptr;
  bool tiled = false;
  std::uint32_t blockWidth = 0, blockHeight = 0;  // a tile's, or a strip's (the picture's width)
  std::uint64_t blockBytes = 0;                   // one decoded strip or tile (of one plane)
  std::uint64_t blockRowBytes = 0;                // one row of it
  std::uint64_t fileLength = 0;
};

TiffLayout ReadLayout(TIFF* tif, std::FILE* file) {
  TiffLayout t;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &t.inkSet);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &t.extraCount, &t.extraTypes);
  if (!t.extraTypes) t.extraCount = 0;
  t.tiled = TIFFIsTiled(tif) != 0;
  if (t.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &t.blockWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &t.blockHeight);
    t.blockBytes = TIFFTileSize64(tif);
    t.blockRowBytes = TIFFTileRowSize64(tif);
  } else {
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    t.blockWidth = t.width;
    t.blockHeight = std::min(std::max<std::uint32_t>(rowsPerStrip, 1), t.height);
    t.blockBytes = TIFFStripSize64(tif);
    t.blockRowBytes = TIFFScanlineSize64(tif);
  }
  const std::int64_t length = GetOpenFileLength(file);
  t.fileLength = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  return t;
}

// The most bytes libtiff reads of one compressed strip or tile before decoding it: its
// byte count, and never more than the file holds. Uncompressed ones are read straight
// into the decoded buffer.
std::uint64_t RawBytes(TIFF* tif, const TiffLayout& t) {
  if (t.compression == COMPRESSION_NONE) return 0;
  const std::uint32_t blocks = t.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::uint64_t most = 0;
  for (std::uint32_t i = 0; i < blocks && most < t.fileLength; ++i) {
    most = std::max(most, TIFFGetStrileByteCount(tif, i));
  }
  return std::min(most, t.fileLength);
}

// ---- our reader: grey, RGB and CMYK samples of any kind ----

// Pictures of more samples a pixel are refused: no writer makes them, and a few bytes
// claiming thousands would make a small picture's strips very long.
constexpr std::uint16_t kMaxTiffSamples = 16;

std::string SampleKind(const TiffLayout& t) {
  const std::string bits = std::to_string(t.bits) + "-bit ";
  switch (t.format) {
    case SAMPLEFORMAT_IEEEFP: return bits + "floating-point";
    case SAMPLEFORMAT_INT: return bits + "signed integer";
    case SAMPLEFORMAT_COMPLEXINT:
    case SAMPLEFORMAT_COMPLEXIEEEFP: return bits + "complex";
    default: return bits + "integer";
  }
}

float HalfToFloat(std::uint32_t h) {
  const int exponent = static_cast<int>((h >> 10) & 31);
  const float mantissa = static_cast<float>(h & 1023);
  float value;
  if (exponent == 0) value = std::ldexp(mantissa, -24);
  else if (exponent == 31) value = mantissa == 0 ? INFINITY : NAN;
  else value = std::ldexp(1024 + mantissa, exponent - 25);
  return (h & 0x8000) ? -value : value;
}

// Floating-point samples hold 0 (black, no ink) to 1 (white, full ink) and are clamped to
// it, as ImageMagick reads them; not-a-number is 0.
std::uint8_t FloatTo8(double value) {
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<std::uint8_t>(value * 255 + 0.5);
}

// Brings one kind of sample (its bits and format) to 8 bits. Integers are scaled from
// their range; signed ones are moved up by half of it first, so the most negative is 0
// and the most positive full (as ImageMagick and GIMP read them).
class CSampleReader {
 public:
  explicit CSampleReader(const TiffLayout& t) : m_bits(t.bits), m_format(t.format) {
    if (m_bits > 16) return;
    const std::uint32_t top = (std::uint32_t{1} << m_bits) - 1;
    m_table.resize(std::size_t{top} + 1);
    for (std::uint32_t raw = 0; raw <= top; ++raw) {
      if (m_format == SAMPLEFORMAT_IEEEFP) {
        m_table[raw] = FloatTo8(HalfToFloat(raw));
      } else {
        const std::uint32_t v = m_format == SAMPLEFORMAT_INT ? raw ^ (1u << (m_bits - 1)) : raw;
        m_table[raw] = static_cast<std::uint8_t>((std::uint64_t{v} * 255 + top / 2) / top);
      }
    }
  }

  // Whether this reader knows the kind: integers of 1 to 32 bits, floats of 16, 32, 64.
  static bool Reads(const TiffLayout& t) {
    if (t.format == SAMPLEFORMAT_IEEEFP) return t.bits == 16 || t.bits == 32 || t.bits == 64;
    if (t.format == SAMPLEFORMAT_UINT || t.format == SAMPLEFORMAT_INT ||
        t.format == SAMPLEFORMAT_VOID) {
      return t.bits >= 1 && t.bits <= 32;
    }
    return false;
  }

  // `count` samples of a row in 8 bits: every `step`th from sample `first` (counted in
  // samples from the row's start).
  void Row(const std::uint8_t* row, std::uint64_t first, std::uint64_t step, std::uint32_t count,
           std::uint8_t* out) const {
    if (m_bits == 8) {
      const std::uint8_t* p = row + first;
      for (std::uint32_t i = 0; i < count; ++i, p += step) out[i] = m_table[*p];
    } else if (m_bits == 16) {
      const std::uint8_t* p = row + first * 2;
      for (std::uint32_t i = 0; i < count; ++i, p += step * 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        out[i] = m_table[v];
      }
    } else {
      for (std::uint32_t i = 0; i < count; ++i) out[i] = Get(row, first + i * step);
    }
  }

 private:
  // Sample `index` of a row.
  std::uint8_t Get(const std::uint8_t* row, std::uint64_t index) const {
    switch (m_bits) {
      case 8: return m_table[row[index]];
      case 16: {
        // libtiff has put samples of 16, 24, 32 and 64 bits in the machine's byte order.
        std::uint16_t v;
        std::memcpy(&v, row + index * 2, 2);
        return m_table[v];
      }
      case 24: {
        const std::uint8_t* p = row + index * 3;
        std::uint32_t v = 0;
        std::memcpy(IsLittleEndian() ? reinterpret_cast<std::uint8_t*>(&v)
                                     : reinterpret_cast<std::uint8_t*>(&v) + 1,
                    p, 3);
        return Scale(v);
      }
      case 32: {
        if (m_format == SAMPLEFORMAT_IEEEFP) {
          float f;
          std::memcpy(&f, row + index * 4, 4);
          return FloatTo8(f);
        }
        std::uint32_t v;
        std::memcpy(&v, row + index * 4, 4);
        return Scale(v);
      }
      case 64: {
        double d;
        std::memcpy(&d, row + index * 8, 8);
        return FloatTo8(d);
      }
      default: break;
    }
    // Other depths are packed, first sample in the highest bits.
    const std::uint32_t v = Bits(row, index * m_bits);
    return m_bits <= 16 ? m_table[v] : Scale(v);
  }

  static bool IsLittleEndian() {
    const std::uint16_t one = 1;
    std::uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
  }

  std::uint32_t Bits(const std::uint8_t* row, std::uint64_t bit) const {
    const std::uint64_t byte = bit / 8;
    const unsigned skip = static_cast<unsigned>(bit % 8);
    const unsigned bytes = (skip + m_bits + 7) / 8;
    std::uint64_t gathered = 0;
    for (unsigned i = 0; i < bytes; ++i) gathered = (gathered << 8) | row[byte + i];
    return static_cast<std::uint32_t>((gathered >> (bytes * 8 - skip - m_bits)) &
                                      ((std::uint64_t{1} << m_bits) - 1));
  }

  // Integers over 16 bits.
  std::uint8_t Scale(std::uint32_t v) const {
    const std::uint64_t top = (std::uint64_t{1} << m_bits) - 1;
    std::uint64_t u = v & top;
    if (m_format == SAMPLEFORMAT_INT) u ^= std::uint64_t{1} << (m_bits - 1);
    return static_cast<std::uint8_t>((u * 255 + top / 2) / top);
  }

  unsigned m_bits;
  std::uint16_t m_format;
  std::vector<std::uint8_t> m_table;  // raw value to 8 bits, for 16 bits and fewer
};

bool ReadsSamples(const TiffLayout& t) {
  if (t.compression == COMPRESSION_OJPEG) return false;  // libtiff's RGBA reader knows it
  return t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE ||
         t.photometric == PHOTOMETRIC_RGB || t.photometric == PHOTOMETRIC_SEPARATED;
}

bool DecodeTiffSamples(TIFF* tif, const TiffLayout& t, const DecodeBudget& budget,
                       DecodedImage& image, std::string& error) {
  if (!CSampleReader::Reads(t)) {
    error = SampleKind(t) + " samples are not read";
    return false;
  }
  if (t.samples > kMaxTiffSamples) {
    error = "TIFFs of " + std::to_string(t.samples) + " samples a pixel are not read";
    return false;
  }
  const int colours = t.photometric == PHOTOMETRIC_RGB         ? 3
                      : t.photometric == PHOTOMETRIC_SEPARATED ? 4
                                                               : 1;
  if (t.photometric == PHOTOMETRIC_SEPARATED && t.inkSet != INKSET_CMYK) {
    error = "separated TIFFs of inks other than CMYK are not read";
    return false;
  }
  if (t.samples < colours + t.extraCount || t.extraCount > t.samples) {
    error = "the TIFF has fewer samples a pixel than its colours and extra samples";
    return false;
  }
  // Alpha is the first extra sample that says it is; an RGB picture of four samples that
  // names none has premultiplied alpha in the fourth, as libtiff reads it.
  int alpha = -1;
  bool associated = false;
  for (int i = 0; i < t.extraCount; ++i) {
    if (t.extraTypes[i] == EXTRASAMPLE_ASSOCALPHA || t.extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
      alpha = t.samples - t.extraCount + i;
      associated = t.extraTypes[i] == EXTRASAMPLE_ASSOCALPHA;
      break;
    }
  }
  if (alpha < 0 && t.extraCount == 0 && colours == 3 && t.samples == 4) {
    alpha = 3;
    associated = true;
  }
  const bool separate = t.planar == PLANARCONFIG_SEPARATE && t.samples > 1;
  const std::uint64_t perRow = separate ? 1 : t.samples;  // samples a pixel in one buffer
  // The buffers hold whole rows of the strip or tile as libtiff sizes them.
  if (t.blockWidth == 0 || t.blockHeight == 0 ||
      t.blockRowBytes * 8 < std::uint64_t{t.blockWidth} * perRow * t.bits ||
      t.blockBytes < t.blockRowBytes * t.blockHeight) {
    error = "unexpected strip or tile layout";
    return false;
  }
  // The planes read: each colour's and alpha's when apart, else the one.
  int planeOf[5] = {0, 0, 0, 0, 0};
  int planes = 1;
  if (separate) {
    planes = colours + (alpha >= 0 ? 1 : 0);
    for (int c = 0; c < colours; ++c) planeOf[c] = c;
    if (alpha >= 0) planeOf[colours] = alpha;
  }
  const int channels = alpha >= 0 ? 4 : 3;
  const int count = colours + (alpha >= 0 ? 1 : 0);  // samples used: colours, then alpha
  const std::uint64_t working = t.blockBytes * static_cast<std::uint64_t>(planes) +
                                RawBytes(tif, t) + std::uint64_t{t.blockWidth} * count;
  if (!budget.Admit(t.width, t.height, channels, working, error)) return false;

  const CSampleReader reader(t);
  std::vector<std::vector<std::uint8_t>> buffers(static_cast<std::size_t>(planes));
  for (auto& b : buffers) b.resize(static_cast<std::size_t>(t.blockBytes));
  // One row of a strip or tile in 8 bits, sample by sample: v[c][x].
  std::vector<std::uint8_t> eight(static_cast<std::size_t>(t.blockWidth) * count);
  std::uint8_t* v[5];
  for (int c = 0; c < count; ++c) v[c] = eight.data() + static_cast<std::size_t>(t.blockWidth) * c;
  image.width = static_cast<int>(t.width);
  image.height = static_cast<int>(t.height);
  image.channels = channels;
  image.pixels.assign(static_cast<std::size_t>(t.width) * t.height * channels, 0);
  const bool whiteIsZero = t.photometric == PHOTOMETRIC_MINISWHITE;

  for (std::uint32_t y0 = 0; y0 < t.height; y0 += t.blockHeight) {
    const std::uint32_t rows = std::min(t.blockHeight, t.height - y0);
    for (std::uint32_t x0 = 0; x0 < t.width; x0 += t.blockWidth) {
      const std::uint32_t columns = std::min(t.blockWidth, t.width - x0);
      for (int p = 0; p < planes; ++p) {
        const auto sample = static_cast<std::uint16_t>(separate ? planeOf[p] : 0);
        const auto size = static_cast<tmsize_t>(t.tiled ? t.blockBytes : t.blockRowBytes * rows);
        const tmsize_t got = t.tiled
                                 ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, sample),
                                                       buffers[p].data(), size)
                                 : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, sample),
                                                        buffers[p].data(), size);
        if (got < 0 || static_cast<std::uint64_t>(got) < t.blockRowBytes * rows) {
          error = "cannot decode";
          return false;
        }
      }
      for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint64_t rowStart = std::uint64_t{y} * t.blockRowBytes;
        for (int c = 0; c < count; ++c) {
          if (separate) {
            reader.Row(buffers[c].data() + rowStart, 0, 1, columns, v[c]);
          } else {
            reader.Row(buffers[0].data() + rowStart, c < colours ? c : alpha, t.samples, columns,
                       v[c]);
          }
        }
        std::uint8_t* out = &image.pixels[((std::size_t{y0} + y) * t.width + x0) *
                                          static_cast<std::size_t>(channels)];
        for (std::uint32_t x = 0; x < columns; ++x, out += channels) {
          const unsigned a = alpha >= 0 ? v[colours][x] : 255;
          if (associated && a < 255) {
            for (int c = 0; c < colours; ++c) {
              v[c][x] =
                  a == 0 ? 0
                         : static_cast<std::uint8_t>(std::min(255u, (v[c][x] * 255u + a / 2) / a));
            }
          }
          if (colours == 1) {
            const std::uint8_t g = whiteIsZero ? static_cast<std::uint8_t>(255 - v[0][x]) : v[0][x];
            out[0] = out[1] = out[2] = g;
          } else if (colours == 3) {
            out[0] = v[0][x], out[1] = v[1][x], out[2] = v[2][x];
          } else {
            // Inks: 0 is none. Truncated as libtiff's RGBA reader and ImageMagick do.
            const unsigned white = 255u - v[3][x];
            for (int c = 0; c < 3; ++c) {
              out[c] = static_cast<std::uint8_t>((255u - v[c][x]) * white / 255);
            }
          }
          if (channels == 4) out[3] = static_cast<std::uint8_t>(a);
        }
      }
    }
  }
  return true;
}

// ---- libtiff's RGBA interface, a band of rows at a time ----

// Rows of a band: whole strips or rows of tiles (libtiff decodes a strip from its start for
// any row of it), at least about this many bytes of raster when the strips are short.
constexpr std::uint64_t kBandBytes = std::uint64_t{1} << 22;

// `tileBuffer` outlives `tif`: libtiff may be handed it as its buffer of raw data.
bool DecodeTiffRgba(TIFF* tif, const TiffLayout& t, const DecodeBudget& budget, DecodedImage& image,
                    std::string& error, const TiffMessages& messages,
                    std::vector<std::uint8_t>& tileBuffer) {
  if (t.format != SAMPLEFORMAT_UINT && t.format != SAMPLEFORMAT_VOID &&
      t.photometric != PHOTOMETRIC_LOGL && t.photometric != PHOTOMETRIC_LOGLUV) {
    error = SampleKind(t) + " samples are not read in this kind of TIFF";
    return false;
  }
  char message[1024] = "";
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba, tif, 0, message)) {
    error = message[0] ? message : "cannot decode";
    return false;
  }
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> ender(&rgba, TIFFRGBAImageEnd);
  // Rows in the order they are stored: the orientation is applied afterwards, as for
  // every other format.
  rgba.req_orientation = rgba.orientation;
  const std::uint32_t width = rgba.width, height = rgba.height;
  const bool alpha = rgba.alpha != 0;
  const int channels = alpha ? 4 : 3;
  std::uint32_t bandRows = std::max<std::uint32_t>(t.blockHeight, 1);
  const std::uint64_t rowRaster = std::uint64_t{width} * 4;
  if (rowRaster > 0 && std::uint64_t{bandRows} * rowRaster < kBandBytes) {
    bandRows *= static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, kBandBytes / (std::uint64_t{bandRows} * rowRaster)));
  }
  bandRows = std::min(bandRows, height);
  // libtiff holds one strip or tile (of each of up to four planes apart) beside the band.
  const std::uint64_t planes =
      t.planar == PLANARCONFIG_SEPARATE ? std::min<std::uint16_t>(t.samples, 4) : 1;
  // An uncompressed tile is read into a buffer of exactly its size, which libtiff 4.5
  // wants of a tile it decodes for the RGBA interface (one it sizes itself is rounded up
  // and refused).
  const bool ownTileBuffer = t.tiled && t.compression == COMPRESSION_NONE;
  const std::uint64_t working = std::uint64_t{bandRows} * rowRaster + planes * t.blockBytes +
                                RawBytes(tif, t) + (ownTileBuffer ? t.blockBytes : 0);
  if (!budget.Admit(width, height, channels, working, error)) return false;
  if (ownTileBuffer) {
    tileBuffer.resize(static_cast<std::size_t>(t.blockBytes));
    if (!TIFFReadBufferSetup(tif, tileBuffer.data(), static_cast<tmsize_t>(tileBuffer.size()))) {
      error = messages.error.empty() ? "cannot decode" : messages.error;
      return false;
    }
  }
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(bandRows) * width);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = channels;
  image.pixels.assign(static_cast<std::size_t>(width) * height * channels, 0);
  for (std::uint32_t y0 = 0; y0 < height; y0 += bandRows) {
    const std::uint32_t rows = std::min(bandRows, height - y0);
    rgba.row_offset = static_cast<int>(y0);
    rgba.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba, raster.data(), width, rows)) {
      error = messages.error.empty() ? "cannot decode" : messages.error;
      return false;
    }
    const std::size_t count = std::size_t{rows} * width;
    std::uint8_t* out = &image.pixels[std::size_t{y0} * width * channels];
    for (std::size_t i = 0; i < count; ++i, out += channels) {
      const std::uint32_t p = raster[i];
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
  }
  return true;
}

}  // namespace

bool DecodeTiff(std::FILE* file, const DecodeBudget& budget, DecodedImage& image,
                std::string& error) {
  // Several pictures may be decoded at once (the copies' threads): libtiff's global
  // handlers are set once.
  static std::once_flag handlers;
  std::call_once(handlers, [] {
    TIFFSetErrorHandler(TiffGlobalError);
    TIFFSetWarningHandler(TiffGlobalWarning);
  });
  globalTiffError.clear();
  TiffMessages messages;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  if (!options) {
    error = "out of memory";
    return false;
  }
  // No single buffer of libtiff's (strip offsets, a strip, a tile) may exceed the budget;
  // the ones it needs for the picture are admitted below, before they are allocated.
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(
                         budget.bytes(), static_cast<std::uint64_t>(TIFF_TMSIZE_T_MAX))));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffErrorR, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffWarningR, nullptr);
  std::vector<std::uint8_t> tileBuffer;  // freed after libtiff is done with it
  TIFF* tif = TIFFClientOpenExt("picture", "rm", file, TiffReadProc, TiffWriteProc, TiffSeekProc,
                                TiffCloseProc, TiffSizeProc, nullptr, nullptr, options.get());
  if (!tif) {
    error = !messages.error.empty()    ? messages.error
            : !globalTiffError.empty() ? globalTiffError
                                       : "cannot open as TIFF";
    return false;
  }
  std::unique_ptr<TIFF, void (*)(TIFF*)> closer(tif, TIFFClose);
  const TiffLayout t = ReadLayout(tif, file);
  if (t.width == 0 || t.height == 0 || t.blockBytes == 0 || t.blockRowBytes == 0) {
    error = messages.error.empty() ? "cannot decode" : messages.error;
    return false;
  }
  // A strip or tile far larger than the whole picture is made up (a tile can be larger
  // than a small picture, but honest ones stay well under kBlockSlack): refused before
  // libtiff allocates it, as a picture over the budget is.
  constexpr std::uint64_t kBlockSlack = std::uint64_t{16} << 20;
  const std::uint64_t planes =
      t.planar == PLANARCONFIG_SEPARATE ? std::max<std::uint16_t>(t.samples, 1) : 1;
  const std::uint64_t scanline = TIFFScanlineSize64(tif);
  const std::uint64_t rowBytes = scanline > UINT64_MAX / planes ? UINT64_MAX : scanline * planes;
  const bool pictureHuge = rowBytes > UINT64_MAX / t.height;
  if (t.blockBytes > kBlockSlack && !pictureHuge && t.blockBytes / 4 > rowBytes * t.height) {
    // Named by the pixels of the strip or tile, which is what would have cost.
    std::uint32_t blockWidth = t.width, blockHeight = t.height;
    if (TIFFIsTiled(tif)) {
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight);
    } else {
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight);
    }
    error = TooLargeReason(std::uint64_t{blockWidth} * blockHeight);
    return false;
  }
  const bool ok = ReadsSamples(t)
                      ? DecodeTiffSamples(tif, t, budget, image, error)
                      : DecodeTiffRgba(tif, t, budget, image, error, messages, tileBuffer);
  if (!ok) {
    image = DecodedImage{};
    if (error.empty() || error == "cannot decode") {
      if (!messages.error.empty()) error = messages.error;
      else if (!globalTiffError.empty()) error = globalTiffError;
      else error = "cannot decode";
    }
    return false;
  }
  std::uint32_t iccLength = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0) {
    // A CMYK or Lab profile does not describe the RGB pixels made from it.
    if (t.photometric != PHOTOMETRIC_SEPARATED && t.photometric != PHOTOMETRIC_CIELAB) {
      image.icc.assign(static_cast<const char*>(icc), iccLength);
    }
  }
  DropOpaqueAlpha(image);
  return true;
}

}  // namespace vg::decode
