// Decodes pictures with each image library and encodes one WebP, to show that the libraries
// the program links work in one Windows program.
//
//   image_libs_check KIND PATH [KIND PATH]...
//
// KIND is jpeg (TurboJPEG), libjpeg (the libjpeg interface), png, gif, tiff, webp (through
// the demuxer) or webp-encode, which writes the picture decoded last to PATH as a lossless
// WebP with an XMP chunk (through the muxer). For every picture it decodes it prints
// "KIND WIDTH HEIGHT" and the RGBA values at the centres of the four quarters; for
// webp-encode, "webp-encode BYTES". Exits with 1 and a message at the first failure.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace {

// A decoded image as 8-bit RGBA, rows from the top, 4 bytes per pixel. Every decoder builds it
// through NewPicture, so rgba holds width * height * 4 bytes.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rejects zero, negative or over-4096 sizes before allocating. At most 4096 x 4096 x 4 bytes, 64
// MiB, are allocated, and width * 4 stays well within int for the WebP stride. A zero size left by
// a failed header read is refused here too.
Picture NewPicture(int width, int height) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
    throw std::runtime_error("implausible size");
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<size_t>(width) * height * 4);
  return picture;
}

// Reads the header for the size first, then decompresses straight into the picture; pitch 0 lets
// TurboJPEG use width times the pixel size. The handle is destroyed before either throw.
Picture DecodeTurboJpeg(const std::vector<uint8_t>& data) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  if (tjDecompressHeader3(handle, data.data(), data.size(), &width, &height, &subsampling,
                          &colourSpace) != 0) {
    tjDestroy(handle);
    throw std::runtime_error(std::string("TurboJPEG: ") + tjGetErrorStr());
  }
  Picture picture = NewPicture(width, height);
  int result = tjDecompress2(handle, data.data(), data.size(), picture.rgba.data(), width, 0,
                             height, TJPF_RGBA, 0);
  tjDestroy(handle);
  if (result != 0) throw std::runtime_error(std::string("TurboJPEG: ") + tjGetErrorStr());
  return picture;
}

Picture DecodeLibJpeg(const std::vector<uint8_t>& data) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);  // a broken file ends the program with libjpeg's message
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Set between reading the header and starting decompression. output_width and output_height are
  // valid only after jpeg_start_decompress.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  Picture picture =
      NewPicture(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  // Reads one scanline per call at its own row offset: row y starts y * 4 * width bytes in.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        picture.rgba.data() + static_cast<size_t>(info.output_scanline) * 4 * picture.width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return picture;
}

Picture DecodePng(const std::vector<uint8_t>& data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    throw std::runtime_error(std::string("libpng: ") + image.message);
  // Set after begin_read so finish_read converts whatever the file holds to 8-bit RGBA. The row
  // stride 0 means rows are packed at width * 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  Picture picture = NewPicture(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("libpng: ") + image.message);
  return picture;
}

// The read position that giflib's callback keeps within the in-memory file. offset never passes
// data->size().
struct GifSource {
  const std::vector<uint8_t>* data;
  size_t offset;
};

// Copies up to count bytes and returns how many it gave. Near the end of the data it returns
// fewer, down to 0, and a negative count reads nothing.
int ReadGifBytes(GifFileType* file, GifByteType* out, int count) {
  auto* source = static_cast<GifSource*>(file->UserData);
  size_t left = source->data->size() - source->offset;
  size_t n = count < 0 ? 0 : std::min(left, static_cast<size_t>(count));
  std::memcpy(out, source->data->data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

Picture DecodeGif(const std::vector<uint8_t>& data) {
  GifSource source{&data, 0};
  int error = 0;
  GifFileType* file = DGifOpen(&source, ReadGifBytes, &error);
  if (!file) throw std::runtime_error(std::string("giflib: ") + GifErrorString(error));
  // DGifSlurp reads every frame, but only the first is used. The error text is copied from file
  // before DGifCloseFile frees it.
  if (DGifSlurp(file) != GIF_OK || file->ImageCount < 1) {
    std::string message = GifErrorString(file->Error);
    DGifCloseFile(file, &error);
    throw std::runtime_error("giflib: " + message);
  }
  const SavedImage& frame = file->SavedImages[0];
  // A frame's local colour map takes precedence over the global one.
  const ColorMapObject* colours =
      frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : file->SColorMap;
  Picture picture = NewPicture(file->SWidth, file->SHeight);
  // Only a frame covering the whole screen from 0,0 maps one raster byte to one pixel, so a 10 by
  // 10 frame on a 20 by 20 screen is refused. Each index is checked against the map size, and
  // alpha is always 255, so transparency is ignored.
  bool fits = colours && frame.ImageDesc.Left == 0 && frame.ImageDesc.Top == 0 &&
              frame.ImageDesc.Width == file->SWidth && frame.ImageDesc.Height == file->SHeight;
  for (size_t i = 0; fits && i < picture.rgba.size() / 4; ++i) {
    int index = frame.RasterBits[i];
    if (index >= colours->ColorCount) {
      fits = false;
      break;
    }
    const GifColorType& colour = colours->Colors[index];
    uint8_t* pixel = &picture.rgba[i * 4];
    pixel[0] = colour.Red;
    pixel[1] = colour.Green;
    pixel[2] = colour.Blue;
    pixel[3] = 255;
  }
  // Closed before the check so the file is released on both paths.
  DGifCloseFile(file, &error);
  if (!fits) throw std::runtime_error("giflib: not a single full-size frame with a colour map");
  return picture;
}

// libtiff opens the file by path itself, so this decoder does not use the bytes that ReadFile
// returns.
Picture DecodeTiff(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) throw std::runtime_error("libtiff cannot open " + path);
  uint32_t width = 0, height = 0;
  // A missing tag leaves the size at 0, which NewPicture refuses.
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  Picture picture = NewPicture(static_cast<int>(width), static_cast<int>(height));
  // ABGR in a 32-bit word is R, G, B, A in memory on a little-endian machine.
  int ok = TIFFReadRGBAImageOriented(tiff, width, height,
                                     reinterpret_cast<uint32_t*>(picture.rgba.data()),
                                     ORIENTATION_TOPLEFT, 0);
  // Closed before the result check so the handle is released on failure too. ORIENTATION_TOPLEFT
  // makes row 0 the top row, matching Picture.
  TIFFClose(tiff);
  if (!ok) throw std::runtime_error("libtiff cannot decode " + path);
  return picture;
}

Picture DecodeWebp(const std::vector<uint8_t>& data) {
  WebPData webp{data.data(), data.size()};
  // The demuxer reads the container in place, so data must outlive it.
  WebPDemuxer* demuxer = WebPDemux(&webp);
  if (!demuxer) throw std::runtime_error("libwebpdemux: not a WebP file");
  WebPIterator frame{};
  // Frames are numbered from 1. The fragment is that frame's own bitstream, which is decoded
  // separately.
  if (!WebPDemuxGetFrame(demuxer, 1, &frame)) {
    WebPDemuxDelete(demuxer);
    throw std::runtime_error("libwebpdemux: no frame");
  }
  int width = 0, height = 0;
  // WebPDecodeRGBA allocates its own buffer and reports the size; the pixels are copied into a
  // Picture and the buffer freed with WebPFree.
  uint8_t* rgba = WebPDecodeRGBA(frame.fragment.bytes, frame.fragment.size, &width, &height);
  WebPDemuxReleaseIterator(&frame);
  WebPDemuxDelete(demuxer);
  if (!rgba) throw std::runtime_error("libwebp: cannot decode");
  Picture picture = NewPicture(width, height);
  std::memcpy(picture.rgba.data(), rgba, picture.rgba.size());
  WebPFree(rgba);
  return picture;
}

size_t EncodeWebp(const Picture& picture, const std::string& path) {
  uint8_t* encoded = nullptr;
  // The stride is width * 4 because Picture rows are packed.
  size_t size = WebPEncodeLosslessRGBA(picture.rgba.data(), picture.width, picture.height,
                                       picture.width * 4, &encoded);
  if (size == 0) throw std::runtime_error("libwebp: cannot encode");
  static const char kXmp[] =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
  WebPData image{encoded, size};
  // sizeof kXmp - 1 leaves out the terminating zero, so the chunk holds only the XML text.
  WebPData xmp{reinterpret_cast<const uint8_t*>(kXmp), sizeof kXmp - 1};
  WebPMux* mux = WebPMuxNew();
  WebPData assembled{};
  // copy_data 1 makes the mux keep its own copies of the image and the XMP, and the && chain stops
  // at the first step that fails. The chunk name "XMP " carries a trailing space to fill its four
  // characters.
  bool ok = mux && WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK &&
            WebPMuxSetChunk(mux, "XMP ", &xmp, 1) == WEBP_MUX_OK &&
            WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  WebPMuxDelete(mux);
  WebPFree(encoded);
  if (!ok) throw std::runtime_error("libwebpmux: cannot assemble the file");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(assembled.bytes),
            static_cast<std::streamsize>(assembled.size));
  // The stream's state after the write decides the result, with 0 marking a failed write. The
  // assembled buffer is freed before throwing.
  size_t written = out ? assembled.size : 0;
  WebPDataClear(&assembled);
  if (!written) throw std::runtime_error("cannot write " + path);
  return written;
}

// Samples the centres of the four quarters: top-left, top-right, bottom-left, bottom-right. A 100
// by 60 picture gives x 25 and 75 and y 15 and 45, printing 16 numbers after the size.
void PrintPicture(const std::string& kind, const Picture& picture) {
  std::cout << kind << ' ' << picture.width << ' ' << picture.height;
  for (int y : {picture.height / 4, picture.height * 3 / 4}) {
    for (int x : {picture.width / 4, picture.width * 3 / 4}) {
      const uint8_t* pixel = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
      for (int c = 0; c < 4; ++c) std::cout << ' ' << static_cast<int>(pixel[c]);
    }
  }
  std::cout << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments come in KIND PATH pairs, so argc must be odd and at least 3. For example, "png a.png
  // webp-encode out.webp" gives argc 5.
  if (argc < 3 || argc % 2 == 0) {
    std::cerr << "usage: image_libs_check KIND PATH [KIND PATH]...\n";
    return 2;
  }
  // Holds the most recently decoded picture for a later webp-encode. An encode before any decode
  // fails.
  Picture last;
  try {
    for (int i = 1; i < argc; i += 2) {
      std::string kind = argv[i], path = argv[i + 1];
      if (kind == "webp-encode") {
        if (last.rgba.empty()) throw std::runtime_error("nothing decoded to encode");
        std::cout << kind << ' ' << EncodeWebp(last, path) << '\n';
        continue;
      }
      if (kind == "jpeg") last = DecodeTurboJpeg(ReadFile(path));
      else if (kind == "libjpeg") last = DecodeLibJpeg(ReadFile(path));
      else if (kind == "png") last = DecodePng(ReadFile(path));
      else if (kind == "gif") last = DecodeGif(ReadFile(path));
      else if (kind == "tiff") last = DecodeTiff(path);
      else if (kind == "webp") last = DecodeWebp(ReadFile(path));
      else throw std::runtime_error("unknown kind " + kind);
      PrintPicture(kind, last);
    }
  } catch (const std::exception& error) {
    // Flushed first so lines already printed come out before the error message when both streams
    // share one output.
    std::cout.flush();
    std::cerr << "image_libs_check: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
