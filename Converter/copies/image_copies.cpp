#include "copies/image_copies.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <unordered_set>

#include "copies/copy_preview.h"
#include "copies/copy_stamp.h"
#include "copies/image_decode.h"
#include "copies/share_card.h"
#include "copies/text_mark.h"
#include "core/image_metadata.h"
#include "core/image_probe.h"
#include "core/platform.h"
#include "core/protected_file.h"
#include "core/utf8_path.h"

namespace vg {
namespace {

// The private chunk that ends every copy: what it was made from and how.
constexpr char kStampChunk[5] = "VGcp";
constexpr std::uint8_t kStampVersion = 3;
constexpr std::size_t kStampPayload = 32;
constexpr std::size_t kStampChunkSize = 8 + kStampPayload;

// The chunk a copy of `size` made from a source with `digest` carries, header included.
std::string StampChunk(const SourceDigest& digest, CopySize size) {
  std::uint8_t c[kStampChunkSize] = {};
  std::memcpy(c, kStampChunk, 4);
  PutLe32(c + 4, kStampPayload);
  std::uint8_t* p = c + 8;
  p[0] = kStampVersion;
  p[1] = static_cast<std::uint8_t>(kCopyQuality);
  PutLe32(p + 4, static_cast<std::uint32_t>(WebPGetEncoderVersion()));
  PutLe32(p + 8, static_cast<std::uint32_t>(size.width));
  PutLe32(p + 12, static_cast<std::uint32_t>(size.height));
  PutLe64(p + 16, digest.a);
  PutLe64(p + 24, digest.b);
  return std::string(reinterpret_cast<const char*>(c), sizeof c);
}

// True when the copy in `target` ends with `stamp` and is a whole RIFF file.
bool CopyIsCurrent(const std::filesystem::path& target, std::string_view key,
                   const std::string& stamp) {
  std::string tail;
  return ReadWebPTail(target, key, stamp.size(), tail) && tail == stamp;
}

// Lossless is kept for a copy at the picture's own size while it takes at most this many
// times the lossy bytes. Measured with cwebp at our settings: drawings, charts, palette
// pictures and logos take 0.01 to 1.13 times the lossy size lossless; a photograph
// reduced to 256 colours 2.5 times, photographs 15 times and more.
constexpr double kOwnSizeLosslessRatio = 1.5;

// True for a picture of at most 256 colours, or one where at least half the pixels repeat
// their left neighbour (flat areas): drawn rather than photographed. A photograph fails
// the colour count within its first rows, so it is spared a lossless encode.
bool LooksDrawn(const DecodedImage& image) {
  const std::size_t c = static_cast<std::size_t>(image.channels);
  const std::size_t count = image.pixels.size() / c;
  if (count == 0) return false;
  std::unordered_set<std::uint32_t> colours;
  bool few = true;
  std::size_t repeats = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * c];
    if (i > 0 && std::memcmp(p, p - c, c) == 0) {
      ++repeats;
      continue;
    }
    if (!few) continue;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < c; ++k) value = value << 8 | p[k];
    colours.insert(value);
    few = colours.size() <= 256;
  }
  return few || repeats * 2 >= count;
}

// The WebP bitstream of `picture` with `config`; false with the reason.
bool EncodePicture(const WebPConfig& config, WebPPicture& picture, std::vector<std::uint8_t>& out,
                   std::string& error) {
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture) != 0;
  if (ok) out.assign(writer.mem, writer.mem + writer.size);
  else error = "libwebp cannot encode the copy (error " + std::to_string(picture.error_code) + ")";
  WebPMemoryWriterClear(&writer);
  return ok;
}

// Photographs are lossy at kCopyQuality. A picture with transparency is encoded both
// lossless and lossy (colour at kCopyQuality, the alpha plane lossless) and the smaller
// is kept: lossless wins on flat drawings and logos, lossy on photographs (see the
// README for the measurement). A copy at the picture's own size (`ownSize`) of a picture
// that looks drawn (LooksDrawn) is encoded both ways too, and lossless is kept up to
// kOwnSizeLosslessRatio times the lossy size: a palette picture or flat graphics stays as
// sharp as the original, where lossy smears its edges.
// The decoded picture in the lossy encoder's YUV planes, imported once and scaled from
// for each copy made from the same decode.
using ImportedPicture = std::unique_ptr<WebPPicture, void (*)(WebPPicture*)>;
ImportedPicture NoImportedPicture() {
  return ImportedPicture(nullptr, [](WebPPicture* p) {
    WebPPictureFree(p);
    delete p;
  });
}

bool EncodeCopy(const DecodedImage& image, CopySize size, bool ownSize, const CTextMark* mark,
                ImportedPicture& imported, const CreditChunks& credit, const std::string& stamp,
                std::vector<std::uint8_t>& out, std::string& error) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) {
    error = "libwebp version mismatch";
    return false;
  }
  config.quality = static_cast<float>(kCopyQuality);
  config.method = 4;
  WebPPicture picture;
  WebPPictureInit(&picture);
  std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> holder(&picture, WebPPictureFree);
  picture.width = image.width;
  picture.height = image.height;
  ownSize = ownSize && LooksDrawn(image);
  // An opaque photograph goes straight to the lossy encoder's YUV planes and is scaled
  // there: a third of the samples to scale that ARGB would have, and no second pass
  // from ARGB to YUV. A picture also encoded lossless is held as ARGB.
  const bool alsoLossless = image.channels == 4 || ownSize;
  picture.use_argb = alsoLossless ? 1 : 0;
  const int stride = image.width * image.channels;
  const bool scaled = size.width != image.width || size.height != image.height;
  if (alsoLossless) {
    const int ok = image.channels == 4
                       ? WebPPictureImportRGBA(&picture, image.pixels.data(), stride)
                       : WebPPictureImportRGB(&picture, image.pixels.data(), stride);
    if (!ok) {
      error = "out of memory";
      return false;
    }
  } else {
    if (!imported) {
      ImportedPicture held = NoImportedPicture();
      held.reset(new WebPPicture(picture));
      if (!WebPPictureImportRGB(held.get(), image.pixels.data(), stride)) {
        error = "out of memory";
        return false;
      }
      imported = std::move(held);
    }
    // A view of the imported planes, which scaling replaces by planes of its own; a
    // copy where the picture is not scaled, since the mark is drawn into it.
    const bool ok =
        scaled ? WebPPictureView(imported.get(), 0, 0, image.width, image.height, &picture) != 0
               : WebPPictureCopy(imported.get(), &picture) != 0;
    if (!ok) {
      error = "out of memory";
      return false;
    }
  }
  if (scaled && !WebPPictureRescale(&picture, size.width, size.height)) {
    error = "libwebp cannot scale the picture";
    return false;
  }
  if (mark) mark->DrawOver(picture);
  std::vector<std::uint8_t> bitstream, lossless;
  if (alsoLossless) {
    // First, while the picture is still ARGB: the lossy encoder turns it into YUV.
    WebPConfig exact = config;
    exact.lossless = 1;
    exact.quality = 75;  // effort, for lossless
    exact.exact = 0;
    if (!EncodePicture(exact, picture, lossless, error)) return false;
  }
  if (!EncodePicture(config, picture, bitstream, error)) return false;
  const double ratio = ownSize ? kOwnSizeLosslessRatio : 1.0;
  if (!lossless.empty() && static_cast<double>(lossless.size()) <= ratio * bitstream.size()) {
    bitstream.swap(lossless);
  }
  holder.reset();
  const bool ok = AssembleWebP(bitstream, image.icc, credit, stamp, out);
  if (!ok) error = "libwebpmux cannot assemble the copy";
  return ok;
}

// A picture's link card, as planned and made.
struct Card {
  bool wanted = false;             // to be made (not current)
  bool current = false;            // already there, as it would be made
  bool made = false;               // encoded into `bytes`
  std::optional<Failure> failure;  // it could not be made: a warning, the copies stand
  std::string name;
  CopySize size;
  std::string stamp;
  std::vector<std::uint8_t> bytes;
};

// The card `request` asks of `item`: its name, size and stamp, and whether the file
// already holds it. None for a kind the libraries do not read.
Card PlanCard(const CImageItem& item, const std::filesystem::path& path, const SourceDigest& digest,
              const CopiesRequest& request) {
  Card card;
  const EImageFormat format = FormatOfFile(path);
  if (format == EImageFormat::kUnknown || format == EImageFormat::kBmp) return card;
  const bool swap = ReadImageMetadataFile(path).orientation >= 5;
  card.name = ShareCardName(item);
  card.size = ShareCardSize(swap ? item.m_nHeight : item.m_nWidth,
                            swap ? item.m_nWidth : item.m_nHeight, request.card.largest);
  if (card.size.width <= 0) return card;
  const ShareCardRequest& wanted = request.card;
  card.stamp = ShareCardStamp(wanted.mark ? MixedWith(digest, wanted.mark->Digest()) : digest,
                              card.size, wanted.background);
  card.current = request.existing == EExistingFile::kKeepIfSame &&
                 ShareCardIsCurrent(request.targetFolder / PathFromUtf8(card.name), card.stamp);
  card.wanted = !card.current;
  return card;
}

// The card from a decode of its own, at the card's size (a JPEG scaled as it is read):
// for a picture without copies, or whose copies were all current or smaller than the
// card. A Failure of the picture when it cannot be read; an animated one gets none.
std::optional<Failure> MakeCardAlone(const std::string& source, const std::filesystem::path& path,
                                     EImageFormat format, int orientation,
                                     const ShareCardRequest& request, Card& card) {
  const bool swap = orientation >= 5;
  DecodeLimits limits;
  limits.turned = orientation > 1;
  Result<DecodedImage> decoded =
      DecodeImageFile(path, format, swap ? card.size.height : card.size.width,
                      swap ? card.size.width : card.size.height, limits);
  if (!decoded) return Failure{source, EFileRole::kImage, decoded.failure().reason};
  if (decoded->animated) return std::nullopt;
  OrientImage(*decoded, orientation);
  std::string error;
  card.made = EncodeShareCard(*decoded, card.size, request.background, request.mark.get(),
                              card.stamp, card.bytes, error);
  if (!card.made) return Failure{source, EFileRole::kImage, error};
  return std::nullopt;
}

// The largest smallest copy read back for its preview: a copy 640 pixels wide takes
// 20 to 80 KB; one of a ladder that starts wide may take more, and is not read whole.
constexpr std::size_t kMaxPreviewSourceBytes = 4 * 1024 * 1024;

// The preview of the copy an earlier run left in `target`; empty when it cannot be read.
std::string PreviewOfCopyFile(const std::filesystem::path& target, std::string_view key) {
  std::string webp;
  if (!ReadProtectedWebP(target, key, kMaxPreviewSourceBytes, webp)) return {};
  return MakePreview(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size());
}

}  // namespace

bool ImageCopiesAvailable() { return true; }

std::vector<CopySize> PlanImageCopies(const CImageItem& item, const std::vector<int>& ladder,
                                      int largest) {
  if (item.m_nWidth <= 0 || item.m_nHeight <= 0) return {};
  if (ladder.empty() && !LargerThan(item.m_nWidth, item.m_nHeight, largest)) return {};
  const auto path = PathFromUtf8(item.GetFullPath());
  const EImageFormat format = FormatOfFile(path);
  if (format == EImageFormat::kUnknown || format == EImageFormat::kBmp) return {};
  const bool swap = ReadImageMetadataFile(path).orientation >= 5;
  const int width = swap ? item.m_nHeight : item.m_nWidth;
  const int height = swap ? item.m_nWidth : item.m_nHeight;
  return PlanCopySizes(width, height, ladder, format == EImageFormat::kTiff, largest);
}

CopiesOutcome UpdateImageCopies(const CImageItem& item, const std::vector<CopySize>& plan,
                                const CopiesRequest& request) {
  CopiesOutcome outcome;
  if (plan.empty() && !request.card.make) return outcome;
  auto done = [&request](std::size_t count) {
    for (std::size_t i = 0; i < count && request.onCopyDone; ++i) request.onCopyDone();
  };
  const std::string source = item.GetFullPath();
  const auto path = PathFromUtf8(source);
  SourceDigest digest;
  if (!DigestFile(path, digest)) {
    outcome.unreadable = Failure{source, EFileRole::kImage, "cannot read the file"};
    done(plan.size());
    return outcome;
  }
  // The author's credit goes into every copy; nothing else of the source's metadata does.
  const ImageMetadata metadata = ReadImageMetadataFile(path);
  const CreditChunks credit = CreditChunksOf(metadata.credit);
  // Which copies are already there, made from these bytes with these settings (a mark
  // drawn into them and the credit they carry among those).
  const SourceDigest marked =
      WithCredit(request.mark ? MixedWith(digest, request.mark->Digest()) : digest, credit);
  std::vector<std::string> stamps;
  std::vector<bool> current;
  bool allCurrent = true;
  for (const CopySize& size : plan) {
    stamps.push_back(StampChunk(marked, size));
    const auto target = request.targetFolder / PathFromUtf8(CopyProtectedName(item, size));
    current.push_back(request.existing == EExistingFile::kKeepIfSame &&
                      CopyIsCurrent(target, request.key, stamps.back()));
    allCurrent = allCurrent && current.back();
  }
  // The link card, checked the same way.
  Card card;
  if (request.card.make) {
    card = PlanCard(item, path, digest, request);
    allCurrent = allCurrent && !card.wanted;
  }
  if (plan.empty() && !card.wanted && !card.current) return outcome;
  if (allCurrent) {
    for (const CopySize& size : plan) {
      outcome.copies.push_back({CopyProtectedName(item, size), size, EFileUpdate::kUnchanged});
    }
    if (card.current) outcome.card = MadeShareCard{card.name, card.size, EFileUpdate::kUnchanged};
    if (!outcome.copies.empty()) {
      outcome.preview = PreviewOfCopyFile(
          request.targetFolder / PathFromUtf8(outcome.copies.front().protectedName), request.key);
      outcome.previewGrid = MakePreviewGrid(outcome.preview);
    }
    done(plan.size());
    return outcome;
  }

  const EImageFormat format = FormatOfFile(path);
  const int orientation = metadata.orientation;
  const CopySize largest = plan.empty() ? CopySize{} : plan.back();
  const bool swap = orientation >= 5;
  const CopySize upright{swap ? item.m_nHeight : item.m_nWidth,
                         swap ? item.m_nWidth : item.m_nHeight};

  // The copies to encode, each with the decode it is made from.
  struct Job {
    std::size_t index;  // in the plan
    int needWidth;      // the size asked of the decoder, as stored (not turned)
    int needHeight;
    int scale;  // the JPEG scale denominator; 1 for other formats (one decode)
  };
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (current[i]) continue;
    const CopySize size = plan[i];
    // A JPEG is decoded at the smallest size (1/8, 1/4, 1/2 or whole) that is still 1.5
    // times the copy: the decoder's own scaling filters better than libwebp's
    // rescaler shrinking a picture three or more times larger, for 10–20 % fewer
    // bytes at the same closeness to a Lanczos resize; nearer the copy's size, rescaling
    // softens it (see the README). Never more than the largest copy needs, so a large
    // photo is never held whole for its small copies. Other formats are decoded once, for
    // the largest copy (a picture over the budget may come out no larger than that).
    const CopySize need = format == EImageFormat::kJpeg
                              ? CopySize{std::min(largest.width, size.width + size.width / 2),
                                         std::min(largest.height, size.height + size.height / 2)}
                              : largest;
    const int needWidth = swap ? need.height : need.width;
    const int needHeight = swap ? need.width : need.height;
    const int scale =
        format == EImageFormat::kJpeg
            ? JpegScaleDenominator(item.m_nWidth, item.m_nHeight, needWidth, needHeight)
            : 1;
    jobs.push_back({i, needWidth, needHeight, scale});
  }
  done(plan.size() - jobs.size());  // those already current

  // Each copy encoded into memory first, then all written in plan order: what the run
  // writes is the same however many threads made it, and a picture that fails writes no
  // copy at all.
  std::vector<std::vector<std::uint8_t>> encoded(plan.size());
  std::vector<std::optional<Failure>> failures(plan.size());
  std::atomic<bool> animated{false};
  // One thread's decoded picture, reused by the copies made from the same decode.
  struct Decode {
    DecodedImage image;
    ImportedPicture imported = NoImportedPicture();  // made by the first copy that needs it
    int scale = 0;                                   // 0: none held
  };
  auto encode = [&](const Job& job, Decode& held) {
    const std::size_t i = job.index;
    // An allocation that fails anywhere in making this picture's copies (a 32-bit
    // process's address space is soon cut up) ends its copies with a warning, not the run.
    try {
      if (job.scale != held.scale) {
        held = Decode{};
        DecodeLimits limits;
        limits.turned = orientation > 1;
        Result<DecodedImage> decoded =
            DecodeImageFile(path, format, job.needWidth, job.needHeight, limits);
        if (!decoded) {
          failures[i] = Failure{source, EFileRole::kImage, decoded.failure().reason};
          return;
        }
        held.image = std::move(*decoded);
        if (held.image.animated) {
          animated = true;
          return;
        }
        OrientImage(held.image, orientation);
        held.scale = job.scale;
      }
      std::string error;
      if (!EncodeCopy(held.image, plan[i], plan[i] == upright, request.mark.get(), held.imported,
                      credit, stamps[i], encoded[i], error)) {
        failures[i] = Failure{source, EFileRole::kImage, error};
      }
      // The card from the largest copy's decode, where that holds enough pixels.
      if (card.wanted && i + 1 == plan.size() && held.image.width >= card.size.width) {
        card.made = EncodeShareCard(held.image, card.size, request.card.background,
                                    request.card.mark.get(), card.stamp, card.bytes, error);
        if (!card.made) card.failure = Failure{source, EFileRole::kImage, error};
      }
    } catch (const std::bad_alloc&) {
      held = Decode{};
      encoded[i].clear();
      failures[i] = Failure{source, EFileRole::kImage, "out of memory"};
    }
  };
  // Several threads only where each may hold a whole decode of the picture within the
  // budget beside the others; the largest copies first, so the threads end together.
  const std::uint64_t pictureBytes =
      DecodedPictureBytes(static_cast<std::uint64_t>(upright.width),
                          static_cast<std::uint64_t>(upright.height), 4, orientation > 1);
  std::size_t threads = std::min<std::size_t>(std::max(1, request.threads), jobs.size());
  while (threads > 1 && pictureBytes * threads > kDecodeBudgetBytes) --threads;
  if (threads <= 1) {
    Decode held;
    for (const Job& job : jobs) {
      if (!animated) encode(job, held);
      done(1);
    }
  } else {
    std::vector<Job> order(jobs.rbegin(), jobs.rend());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
      Decode held;
      for (std::size_t k; (k = next++) < order.size();) {
        if (!animated) encode(order[k], held);
        done(1);
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
  }
  if (animated) return outcome;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (failures[i]) {
      outcome.unreadable = failures[i];
      return outcome;
    }
  }
  // A card the copies' decodes did not make: its own decode, at its size. A card that
  // cannot be made is told as the picture's warning; its copies are written all the same.
  if (card.wanted && !card.made && !card.failure) {
    try {
      card.failure = MakeCardAlone(source, path, format, orientation, request.card, card);
    } catch (const std::bad_alloc&) {
      card.made = false;
      card.failure = Failure{source, EFileRole::kImage, "out of memory"};
    }
  }
  if (card.failure) outcome.unreadable = card.failure;

  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::string name = CopyProtectedName(item, plan[i]);
    if (current[i]) {
      outcome.copies.push_back({name, plan[i], EFileUpdate::kUnchanged});
      continue;
    }
    const auto target = request.targetFolder / PathFromUtf8(name);
    const EFileUpdate update = UpdateProtectedImageBytes(encoded[i].data(), encoded[i].size(),
                                                         target, request.key, request.existing);
    if (update == EFileUpdate::kFailed) {
      outcome.copies.clear();
      outcome.failure = Failure{PathToUtf8(target), EFileRole::kCopy, ""};
      return outcome;
    }
    ++outcome.encoded;
    outcome.copies.push_back({name, plan[i], update});
  }
  if (!plan.empty()) {
    outcome.preview =
        current.front() ? PreviewOfCopyFile(request.targetFolder /
                                                PathFromUtf8(outcome.copies.front().protectedName),
                                            request.key)
                        : MakePreview(encoded.front().data(), encoded.front().size());
    outcome.previewGrid = MakePreviewGrid(outcome.preview);
  }
  if (card.current) {
    outcome.card = MadeShareCard{card.name, card.size, EFileUpdate::kUnchanged};
  } else if (card.made) {
    const auto target = request.targetFolder / PathFromUtf8(card.name);
    const EFileUpdate update = UpdateFileBytes(
        target,
        std::string_view(reinterpret_cast<const char*>(card.bytes.data()), card.bytes.size()),
        request.existing);
    if (update == EFileUpdate::kFailed) {
      outcome.copies.clear();
      outcome.failure = Failure{PathToUtf8(target), EFileRole::kShareCard, ""};
      return outcome;
    }
    outcome.card = MadeShareCard{card.name, card.size, update};
  }
  return outcome;
}

}  // namespace vg
