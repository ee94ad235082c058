// Making a picture's zoom pyramid with libwebp: one decode, levels by its rescaler, tiles
// cut as views of each level and encoded on the threads the run can spare.
#include "copies/zoom_pyramid.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "copies/copy_stamp.h"
#include "copies/image_copies.h"
#include "copies/image_decode.h"
#include "copies/text_mark.h"
#include "core/image_metadata.h"
#include "core/protected_file.h"
#include "core/utf8_path.h"

namespace vg {
namespace {

// The private chunk that ends the last tile written: what the pyramid was made from,
// how, and its full size.
constexpr char kZoomStampChunk[5] = "VGzp";
constexpr std::uint8_t kZoomStampVersion = 1;
constexpr std::size_t kZoomStampPayload = 40;
constexpr std::size_t kZoomStampSize = 8 + kZoomStampPayload;
// The part a current pyramid's stamp must match: everything before its size.
constexpr std::size_t kZoomStampFixed = 8 + 28;

std::string ZoomStamp(const SourceDigest& digest, int width, int height) {
  std::uint8_t c[kZoomStampSize] = {};
  std::memcpy(c, kZoomStampChunk, 4);
  PutLe32(c + 4, kZoomStampPayload);
  std::uint8_t* p = c + 8;
  p[0] = kZoomStampVersion;
  p[1] = static_cast<std::uint8_t>(kCopyQuality);
  p[2] = static_cast<std::uint8_t>(kZoomTileSize & 0xFF);
  p[3] = static_cast<std::uint8_t>(kZoomTileSize >> 8);
  p[4] = static_cast<std::uint8_t>(kZoomTileOverlap);
  PutLe32(p + 8, static_cast<std::uint32_t>(WebPGetEncoderVersion()));
  PutLe64(p + 12, digest.a);
  PutLe64(p + 20, digest.b);
  PutLe32(p + 28, static_cast<std::uint32_t>(width));
  PutLe32(p + 32, static_cast<std::uint32_t>(height));
  return std::string(reinterpret_cast<const char*>(c), sizeof c);
}

// The full size the stamp in `last` names when it is this source's, made as this build
// makes them; false otherwise.
bool PyramidIsCurrent(const std::filesystem::path& last, std::string_view key,
                      const std::string& stamp, const ZoomPlan& plan, int& width, int& height) {
  std::string tail;
  if (!ReadWebPTail(last, key, kZoomStampSize, tail) ||
      tail.compare(0, kZoomStampFixed, stamp, 0, kZoomStampFixed) != 0) {
    return false;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(tail.data()) + 8;
  width = static_cast<int>(GetLe32(p + 28));
  height = static_cast<int>(GetLe32(p + 32));
  return width > 0 && height > 0 && width <= plan.width && height <= plan.height;
}

ZoomPyramid Pyramid(const std::string& folder, int width, int height, bool encoded, bool written) {
  ZoomPyramid pyramid;
  pyramid.folder = folder;
  pyramid.width = width;
  pyramid.height = height;
  pyramid.levels = static_cast<int>(ZoomLevels(width, height).size());
  pyramid.tiles = ZoomTileCount(width, height);
  pyramid.encoded = encoded;
  pyramid.written = written;
  return pyramid;
}

using PicturePtr = std::unique_ptr<WebPPicture, void (*)(WebPPicture*)>;

// Runs task(0) .. task(count - 1) on up to `threads` threads (the calling one among
// them), each task once, taken in order.
void RunTasks(std::size_t count, std::size_t threads,
              const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k; (k = next++) < count;) task(k);
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < std::min(threads, count); ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
}

// The WebP file of the tile `rect` of `level`: lossy at kCopyQuality, the mark (if any)
// drawn over it as over the whole level, with the picture's ICC profile, the author's
// credit and, for the last tile, the stamp as its last chunk.
bool EncodeTile(const WebPPicture& level, const TileRect& rect, const CTextMark* mark,
                const std::string& icc, const CreditChunks& credit, const std::string& stamp,
                std::vector<std::uint8_t>& out, std::string& error) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) {
    error = "libwebp version mismatch";
    return false;
  }
  config.quality = static_cast<float>(kCopyQuality);
  config.method = 4;
  // The tile is copied out of the level, so the encoder, which turns its picture into
  // YUV in place, never touches the pixels the other threads cut their tiles from.
  WebPPicture view;
  WebPPictureInit(&view);
  WebPPicture tile;
  WebPPictureInit(&tile);
  PicturePtr viewHolder(&view, WebPPictureFree), tileHolder(&tile, WebPPictureFree);
  if (!WebPPictureView(&level, rect.left, rect.top, rect.width, rect.height, &view) ||
      !WebPPictureCopy(&view, &tile)) {
    error = "out of memory";
    return false;
  }
  // Into the tile's own pixels: the level stays unmarked for the level made from it.
  if (mark) mark->DrawOver(tile, level.width, level.height, rect.left, rect.top);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  tile.writer = WebPMemoryWrite;
  tile.custom_ptr = &writer;
  const bool encoded = WebPEncode(&config, &tile) != 0;
  std::vector<std::uint8_t> bitstream;
  if (encoded) bitstream.assign(writer.mem, writer.mem + writer.size);
  else error = "libwebp cannot encode the tile (error " + std::to_string(tile.error_code) + ")";
  WebPMemoryWriterClear(&writer);
  if (!encoded) return false;
  const bool ok = AssembleWebP(bitstream, icc, credit, stamp, out);
  if (!ok) error = "libwebpmux cannot assemble the tile";
  return ok;
}

}  // namespace

ZoomOutcome UpdateZoomPyramid(const CImageItem& item, const ZoomPlan& plan,
                              const ZoomRequest& request) {
  ZoomOutcome outcome;
  if (plan.tiles == 0) return outcome;
  std::atomic<std::size_t> told{0};
  auto done = [&](std::size_t count) {
    told += count;
    for (std::size_t i = 0; i < count && request.onTileDone; ++i) request.onTileDone();
  };
  // Whatever ends the pyramid early, each planned tile is told once.
  struct TellRest {
    std::function<void()> tell;
    ~TellRest() { tell(); }
  } rest{[&] {
    const std::size_t now = told;
    if (now < plan.tiles) done(plan.tiles - now);
  }};

  const std::string source = item.GetFullPath();
  const auto path = PathFromUtf8(source);
  SourceDigest digest;
  if (!DigestFile(path, digest)) {
    outcome.unreadable = Failure{source, EFileRole::kImage, "cannot read the file"};
    return outcome;
  }
  // Every tile carries the author's credit, and the stamp tells which. Tiles are small (a
  // photo's are 3 to 10 kB): they carry the EXIF block (Artist and Copyright, about a
  // hundred bytes), and the XMP packet (some five hundred) only where the credit has
  // nothing for EXIF.
  const ImageMetadata metadata = ReadImageMetadataFile(path);
  CreditChunks credit = CreditChunksOf(metadata.credit);
  if (!credit.exif.empty()) credit.xmp.clear();
  digest = WithCredit(digest, credit);
  const std::string folderName = ZoomFolderName(item);
  const auto folder = request.targetFolder / PathFromUtf8(folderName);
  const auto last = folder / PathFromUtf8(ZoomTileName(0, 0, 0));
  // A pyramid drawn with another mark, or none, is made again.
  if (request.mark) digest = MixedWith(digest, request.mark->Digest());
  int width = 0, height = 0;
  if (request.existing == EExistingFile::kKeepIfSame &&
      PyramidIsCurrent(last, request.key, ZoomStamp(digest, 0, 0), plan, width, height)) {
    outcome.pyramid = Pyramid(folderName, width, height, false, false);
    return outcome;
  }

  try {
    const EImageFormat format = FormatOfFile(path);
    const int orientation = metadata.orientation;
    DecodeLimits limits;
    limits.turned = orientation > 1;
    Result<DecodedImage> decoded =
        DecodeImageFile(path, format, item.m_nWidth, item.m_nHeight, limits);
    if (!decoded) {
      outcome.unreadable = Failure{source, EFileRole::kImage, decoded.failure().reason};
      return outcome;
    }
    if (decoded->animated) return outcome;
    OrientImage(*decoded, orientation);
    const std::size_t threads = static_cast<std::size_t>(std::max(1, request.threads));
    // The levels are scaled and cut as ARGB: a view of YUV planes starts on even pixels
    // only, and the tiles overlap by one. The pixels are packed on every thread.
    WebPPicture picture;
    WebPPictureInit(&picture);
    PicturePtr pictureHolder(&picture, WebPPictureFree);
    picture.use_argb = 1;
    picture.width = decoded->width;
    picture.height = decoded->height;
    if (!WebPPictureAlloc(&picture)) throw std::bad_alloc();
    std::atomic<bool> translucent{false};
    {
      const DecodedImage& image = *decoded;
      constexpr std::size_t kBand = 64;  // rows a task packs
      const std::size_t bands = (static_cast<std::size_t>(image.height) + kBand - 1) / kBand;
      RunTasks(bands, threads, [&](std::size_t band) {
        const std::size_t c = static_cast<std::size_t>(image.channels);
        const std::size_t w = static_cast<std::size_t>(image.width);
        const std::size_t end =
            std::min(static_cast<std::size_t>(image.height), (band + 1) * kBand);
        for (std::size_t y = band * kBand; y < end; ++y) {
          const std::uint8_t* in = &image.pixels[y * w * c];
          std::uint32_t* out = picture.argb + y * static_cast<std::size_t>(picture.argb_stride);
          std::uint32_t all = 0xFFu;
          for (std::size_t x = 0; x < w; ++x, in += c) {
            const std::uint32_t alpha = c == 4 ? in[3] : 0xFFu;
            all &= alpha;
            out[x] = alpha << 24 | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
          }
          if (all != 0xFFu) translucent = true;
        }
      });
    }
    const std::string icc = std::move(decoded->icc);
    decoded->pixels = {};
    width = picture.width;
    height = picture.height;
    const std::vector<ZoomLevel> levels = ZoomLevels(width, height);

    // The stamp tile is taken away first, so that a pyramid cut short is never taken for
    // a complete one; it is written again last.
    std::error_code ec;
    for (std::size_t l = 0; l < levels.size(); ++l) {
      const auto levelFolder = folder / std::to_string(l);
      std::filesystem::create_directories(levelFolder, ec);
      if (!std::filesystem::is_directory(levelFolder, ec)) {
        outcome.failure =
            Failure{PathToUtf8(levelFolder), EFileRole::kZoomTile, "cannot make the folder"};
        return outcome;
      }
      RemoveStaleTemporaryFiles(levelFolder);
    }
    if (std::filesystem::is_regular_file(last, ec)) std::filesystem::remove(last, ec);

    // Level by level from the full size down: while the threads encode a level's tiles,
    // one of them first makes the next level from it. Both only read an opaque level;
    // libwebp's rescaler weighs a translucent picture's colours by their alpha in place,
    // so such a level is scaled after its tiles are made.
    const std::string stamp = ZoomStamp(digest, width, height);
    std::mutex lock;
    std::atomic<bool> stop{false};
    bool written = false;
    for (std::size_t l = levels.size(); l-- > 0;) {
      const ZoomLevel& level = levels[l];
      WebPPicture next;
      WebPPictureInit(&next);
      PicturePtr nextHolder(&next, WebPPictureFree);
      const bool alongside = l > 0 && !translucent;
      bool scaled = !alongside;
      const std::size_t first = alongside ? 1 : 0;  // task 0 makes the next level
      const std::size_t count =
          static_cast<std::size_t>(level.columns) * static_cast<std::size_t>(level.rows);
      RunTasks(first + count, threads, [&](std::size_t task) {
        if (stop) return;
        if (task < first) {
          const ZoomLevel& below = levels[l - 1];
          try {
            scaled = WebPPictureView(&picture, 0, 0, picture.width, picture.height, &next) &&
                     WebPPictureRescale(&next, below.width, below.height);
          } catch (const std::bad_alloc&) {
            scaled = false;
          }
          if (!scaled) stop = true;
          return;
        }
        const std::size_t k = task - first;
        const int column = static_cast<int>(k % static_cast<std::size_t>(level.columns));
        const int row = static_cast<int>(k / static_cast<std::size_t>(level.columns));
        const auto target = folder / PathFromUtf8(ZoomTileName(static_cast<int>(l), column, row));
        std::vector<std::uint8_t> bytes;
        std::string error;
        bool ok = false;
        EFileUpdate update = EFileUpdate::kFailed;
        try {
          ok = EncodeTile(picture, ZoomTileRect(level, column, row), request.mark.get(), icc,
                          credit, l == 0 ? stamp : "", bytes, error);
          if (ok) {
            update = UpdateProtectedImageBytes(bytes.data(), bytes.size(), target, request.key,
                                               request.existing);
          }
        } catch (const std::bad_alloc&) {
          ok = false;
          error = "out of memory";
        }
        {
          const std::lock_guard<std::mutex> hold(lock);
          if (!ok && !outcome.unreadable) {
            outcome.unreadable = Failure{source, EFileRole::kImage, error};
          } else if (ok && update == EFileUpdate::kFailed && !outcome.failure) {
            outcome.failure = Failure{PathToUtf8(target), EFileRole::kZoomTile, ""};
          }
          written = written || update == EFileUpdate::kWritten;
        }
        if (!ok || update == EFileUpdate::kFailed) stop = true;
        done(1);
      });
      if (!scaled && !outcome.unreadable && !outcome.failure) throw std::bad_alloc();
      if (stop) return outcome;
      if (l > 0 && !alongside) {
        if (!WebPPictureRescale(&picture, levels[l - 1].width, levels[l - 1].height)) {
          throw std::bad_alloc();
        }
      } else if (l > 0) {
        WebPPictureFree(&picture);
        picture = next;
        WebPPictureInit(&next);
      }
    }
    outcome.pyramid = Pyramid(folderName, width, height, true, written);
  } catch (const std::bad_alloc&) {
    outcome.pyramid.reset();
    outcome.unreadable = Failure{source, EFileRole::kImage, "out of memory"};
  }
  return outcome;
}

}  // namespace vg
