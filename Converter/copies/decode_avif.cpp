// AVIF pictures through libavif and its AV1 decoder, where the build has them: the
// picture as it is shown, its clean aperture (clap) cropped, then turned (irot) and
// mirrored (imir) in that order, the order the file format gives them.
#ifdef VG_COPIES_AVIF
#include <avif/avif.h>
#endif

#include <algorithm>
#include <cstdint>
#include <memory>

#include "copies/decode_formats.h"
#include "core/image_probe.h"

namespace vg::decode {

#ifdef VG_COPIES_AVIF
namespace {

std::string AvifError(avifResult result, const avifDecoder& decoder) {
  std::string text = avifResultToString(result);
  if (decoder.diag.error[0]) text += std::string(" (") + decoder.diag.error + ")";
  return text;
}

// The EXIF orientation (as OrientImage takes it) that turns anticlockwise by `angle`
// quarter turns, then mirrors: `mirror` 0 top for bottom, 1 left for right, -1 not.
int OrientationOf(int angle, int mirror) {
  // Rows: angle 0 to 3; columns: no mirror, top for bottom, left for right.
  static const int kOrientation[4][3] = {{1, 4, 2}, {8, 5, 7}, {3, 2, 4}, {6, 7, 5}};
  return kOrientation[angle & 3][mirror + 1];
}

// The bytes of a decoded frame's planes: luma, chroma as subsampled, alpha.
std::uint64_t PlaneBytes(const avifImage& image, bool alpha) {
  const std::uint64_t w = image.width, h = image.height;
  std::uint64_t samples = w * h * (alpha ? 2 : 1);
  switch (image.yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV444: samples += 2 * w * h; break;
    case AVIF_PIXEL_FORMAT_YUV422: samples += 2 * ((w + 1) / 2) * h; break;
    case AVIF_PIXEL_FORMAT_YUV420: samples += 2 * ((w + 1) / 2) * ((h + 1) / 2); break;
    default: break;  // monochrome
  }
  return samples * (image.depth > 8 ? 2 : 1);
}

}  // namespace

bool DecodeAvif(const std::filesystem::path& path, const DecodeBudget& budget, DecodedImage& image,
                std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(),
                                                               avifDecoderDestroy);
  if (!decoder) {
    error = "out of memory";
    return false;
  }
  // A picture whose size as shown is over the budget is refused before libavif looks at
  // it (the probe reads that size from the same boxes libavif reads).
  const ProbeResult probe = ProbeImageBytes(bytes.data(), bytes.size());
  if (probe.ok && !budget.Admit(static_cast<std::uint64_t>(probe.width),
                                static_cast<std::uint64_t>(probe.height), 3, 0, error)) {
    return false;
  }
  // libavif's own limits (by default 16384 x 16384 pixels) are made the picture's own
  // once it is admitted, below.
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  // A layered picture is shown layer by layer, the last one best: its layers are handed
  // out one by one so the last can be taken (not whichever the AV1 decoder puts out
  // first), and it is not mistaken for an animation.
  decoder->allowProgressive = AVIF_TRUE;
  avifResult result = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
  if (result != AVIF_RESULT_OK) {
    error = AvifError(result, *decoder);
    return false;
  }
  const bool layered = decoder->progressiveState == AVIF_PROGRESSIVE_STATE_ACTIVE;
  if (decoder->imageCount > 1 && !layered) {
    image.animated = true;
    return true;
  }
  // What the file says before any frame is decoded: the stored size, the planes, the
  // transforms. The crop and the turn are known here, so the budget is asked first.
  const avifImage* header = decoder->image;
  const std::uint32_t storedWidth = header->width, storedHeight = header->height;
  avifCropRect crop{0, 0, storedWidth, storedHeight};
  if (header->transformFlags & AVIF_TRANSFORM_CLAP) {
    avifDiagnostics diag;
    if (!avifCropRectConvertCleanApertureBox(&crop, &header->clap, storedWidth, storedHeight,
                                             header->yuvFormat, &diag)) {
      error = "an AVIF whose clean aperture (clap) does not fit its picture is not read";
      return false;
    }
  }
  const int angle = (header->transformFlags & AVIF_TRANSFORM_IROT) ? header->irot.angle & 3 : 0;
  const int mirror = (header->transformFlags & AVIF_TRANSFORM_IMIR) ? header->imir.mode & 1 : -1;
  const int orientation = OrientationOf(angle, mirror);
  const bool alpha = decoder->alphaPresent != 0;
  const int channels = alpha ? 4 : 3;
  const std::uint64_t rgbBytes = std::uint64_t{crop.width} * crop.height * channels;
  // The AV1 decoder's frame and, for a picture made of a grid of frames, the whole that
  // libavif puts together; then, once they are gone, the turned copy of the pixels.
  const std::uint64_t working =
      std::max(2 * PlaneBytes(*header, alpha), orientation > 1 ? rgbBytes : 0);
  if (!budget.Admit(crop.width, crop.height, channels, working, error)) return false;
  // No frame larger than the picture is decoded: the AV1 decoder refuses it before
  // allocating it. libavif hands these limits to it when reset.
  decoder->imageSizeLimit = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{storedWidth} * storedHeight, UINT32_MAX));
  decoder->imageDimensionLimit = std::max(storedWidth, storedHeight);
  result = avifDecoderReset(decoder.get());
  if (result != AVIF_RESULT_OK) {
    error = AvifError(result, *decoder);
    return false;
  }

  result = layered ? avifDecoderNthImage(decoder.get(),
                                         static_cast<std::uint32_t>(decoder->imageCount - 1))
                   : avifDecoderNextImage(decoder.get());
  if (result != AVIF_RESULT_OK) {
    error = AvifError(result, *decoder);
    return false;
  }
  const avifImage* decoded = decoder->image;
  // libavif scales a frame of another size than the header's (a layer of a layered
  // picture) to the header's size, where it has libyuv; a frame it leaves at another size
  // would give copies stretched to the size the page was given.
  if (decoded->width != storedWidth || decoded->height != storedHeight) {
    error = "the AVIF's picture is " + std::to_string(decoded->width) + " x " +
            std::to_string(decoded->height) + " pixels where its header says " +
            std::to_string(storedWidth) + " x " + std::to_string(storedHeight);
    return false;
  }
  std::unique_ptr<avifImage, void (*)(avifImage*)> view(avifImageCreateEmpty(), avifImageDestroy);
  if (!view) {
    error = "out of memory";
    return false;
  }
  result = avifImageSetViewRect(view.get(), decoded, &crop);
  if (result != AVIF_RESULT_OK) {
    error = AvifError(result, *decoder);
    return false;
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, view.get());
  rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  image.width = static_cast<int>(crop.width);
  image.height = static_cast<int>(crop.height);
  image.channels = channels;
  image.pixels.assign(static_cast<std::size_t>(rgbBytes), 0);
  rgb.pixels = image.pixels.data();
  rgb.rowBytes = static_cast<std::uint32_t>(image.width * image.channels);
  result = avifImageYUVToRGB(view.get(), &rgb);
  if (result != AVIF_RESULT_OK) {
    image = DecodedImage{};
    error = AvifError(result, *decoder);
    return false;
  }
  if (decoded->icc.size > 0) {
    image.icc.assign(reinterpret_cast<const char*>(decoded->icc.data), decoded->icc.size);
  }
  view.reset();
  decoder.reset();
  OrientImage(image, orientation);
  DropOpaqueAlpha(image);
  return true;
}
#else
// Without libavif the picture keeps its original only, and the run says why.
bool DecodeAvif(const std::filesystem::path&, const DecodeBudget&, DecodedImage&,
                std::string& error) {
  error = "AVIF copies are not available in this build";
  return false;
}
#endif

}  // namespace vg::decode
