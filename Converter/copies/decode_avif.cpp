// AVIF pictures through libavif and its AV1 decoder, where the build has them.
#ifdef VG_COPIES_AVIF
#include <avif/avif.h>
#endif

#include <memory>

#include "copies/decode_formats.h"

namespace vg::decode {

#ifdef VG_COPIES_AVIF
bool DecodeAvif(const std::filesystem::path& path, const DecodeBudget& budget,
                DecodedImage& image, std::string& error) {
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
  if (!budget.Admit(decoded->width, decoded->height, 4, 0, error)) return false;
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
bool DecodeAvif(const std::filesystem::path&, const DecodeBudget&, DecodedImage&,
                std::string& error) {
  error = "AVIF copies are not available in this build";
  return false;
}
#endif

}  // namespace vg::decode
