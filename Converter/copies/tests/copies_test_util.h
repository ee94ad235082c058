// What the copies' tests share: making a run's copies of one file and checking each against
// ImageMagick's resize of a picture that shows what the copy should, by PSNR.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "copies/image_copies.h"
#include "core/image_item.h"
#include "core/protected_file.h"
#include "core/tests/test_util.h"

namespace vg {

// Lossy WebP at the copies' quality against ImageMagick's Lanczos resize of the same
// source: 30 dB is far below what the copies reach on the smooth fixtures (about 40 dB)
// and far above what a wrong orientation, scale or colour order gives (under 15 dB).
constexpr double kMinPsnr = 30.0;

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The warning of a picture the libraries could not read, as the run tells it; empty for none.
inline std::string Warning(const CopiesOutcome& outcome) {
  return outcome.unreadable ? DescribeFailure(*outcome.unreadable) : std::string();
}

inline void Sh(const std::string& command) {
  ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
}

// The output of a command (stdout and stderr).
inline std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
    pclose(p);
  }
  return text;
}

inline double Psnr(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string text = Output("compare -metric PSNR " + Quote(a) + " " + Quote(b) + " null:");
  if (text.rfind("inf", 0) == 0) return 1000;
  return std::atof(text.c_str());
}

inline std::string Identify(const std::filesystem::path& file, const std::string& format) {
  return Output("identify -format '" + format + "' " + Quote(file));
}

// A smooth picture whose four corners differ, so every turn and mirror shows.
inline void MakeCorners(const std::filesystem::path& file, int w, int h,
                        const std::string& extra = "") {
  Sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
     " xc: -sparse-color Bilinear '0,0 red " + std::to_string(w - 1) + ",0 yellow 0," +
     std::to_string(h - 1) + " blue " + std::to_string(w - 1) + "," + std::to_string(h - 1) +
     " black' " + extra + " " + Quote(file));
}

// The pixels of a `width` x `height` picture within 3 of one the mark `cover`s: where
// the lossy encoding of a marked picture may move the pixels next to the letters.
inline std::vector<bool> NearMark(const std::vector<std::uint8_t>& cover, int width, int height) {
  std::vector<bool> near(cover.size(), false);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!cover[static_cast<std::size_t>(y) * width + x]) continue;
      for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < width && ny < height) {
            near[static_cast<std::size_t>(ny) * width + nx] = true;
          }
        }
      }
    }
  }
  return near;
}

// How a marked picture's grey samples differ from the unmarked one's: inside the mark
// (where it covers a pixel by a quarter or more) and away from it (not NearMark).
struct MarkDifference {
  double inside = 0, outside = 0;
  std::size_t insideCount = 0, outsideCount = 0, outsideFar = 0;

  void Add(std::uint8_t plain, std::uint8_t marked, std::uint8_t cover, bool near) {
    const int d = std::abs(static_cast<int>(marked) - static_cast<int>(plain));
    if (cover >= 64) {
      inside += d;
      ++insideCount;
    } else if (!near) {
      outside += d;
      ++outsideCount;
      outsideFar += d > 12;
    }
  }
  // The mark shows where it is drawn, and elsewhere the pictures match within what the
  // lossy encoding moves (`lossy`: a mean difference of a sample).
  void Expect(const std::string& what, double lossy = 1.5) const {
    ASSERT_GT(insideCount, 0u) << what;
    ASSERT_GT(outsideCount, 0u) << what;
    EXPECT_GT(inside / insideCount, 15.0) << what;
    EXPECT_LT(outside / outsideCount, lossy) << what;
    EXPECT_LT(outsideFar, outsideCount / 500) << what;
  }
};

// A WebP's (or any picture's) 8-bit grey samples, by ImageMagick.
inline std::string GreySamples(const std::filesystem::path& picture) {
  const auto grey = picture.string() + ".gray";
  Sh("convert " + Quote(picture) + " -depth 8 " + Quote("gray:" + grey));
  return test::ReadBytes(grey);
}

// A JPEG segment inserted right after the start marker.
inline void InsertJpegSegment(const std::filesystem::path& file, unsigned char marker,
                              const std::string& payload) {
  std::string bytes = test::ReadBytes(file);
  const std::size_t length = payload.size() + 2;
  std::string segment = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
  bytes.insert(2, segment + payload);
  test::WriteBytes(file, bytes);
}

// An EXIF segment holding only the orientation tag.
inline std::string ExifOrientation(int orientation) {
  return std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24) +
         static_cast<char>(orientation) + std::string("\0\0\0\0\0\0\0", 7);
}

// The copies of one file, as a run makes them.
struct Converted {
  CopiesOutcome outcome;
  std::filesystem::path folder;
};

inline Converted MakeCopies(const std::filesystem::path& source,
                            const std::filesystem::path& folder, const std::vector<int>& ladder,
                            const std::string& key = "",
                            EExistingFile existing = EExistingFile::kKeepIfSame) {
  std::filesystem::create_directories(folder);
  const auto item = CreateImageItem(source.string());
  CopiesRequest request;
  request.targetFolder = folder;
  request.key = key;
  request.existing = existing;
  return {UpdateImageCopies(*item, PlanImageCopies(*item, ladder), request), folder};
}

// A copy's WebP, unprotected beside it.
inline std::filesystem::path Unprotect(const Converted& c, std::size_t i,
                                       const std::string& key = "") {
  const auto webp = c.folder / (c.outcome.copies.at(i).protectedName + ".webp");
  const UnprotectResult r =
      ReadProtectedImageFile(c.folder / c.outcome.copies.at(i).protectedName, webp, key);
  EXPECT_EQ(r.error, EUnprotectError::kNone);
  return webp;
}

// Checks every copy against ImageMagick's resize of `reference`: the source itself, or a
// picture that shows what the source does where ImageMagick reads the source wrong.
// Returns the lowest PSNR seen, in dB.
inline double ExpectLikeReference(const std::filesystem::path& reference, const Converted& c,
                                  const std::string& what) {
  double lowest = 1000;
  for (std::size_t i = 0; i < c.outcome.copies.size(); ++i) {
    const MadeCopy& copy = c.outcome.copies[i];
    const auto webp = Unprotect(c, i);
    const auto ref = c.folder / ("ref-" + std::to_string(i) + ".png");
    Sh("convert " + Quote(reference) + " -auto-orient -resize " + std::to_string(copy.size.width) +
       "x " + Quote(ref));
    EXPECT_EQ(Identify(webp, "%m %wx%h"), "WEBP " + Identify(ref, "%wx%h")) << what;
    const double psnr = Psnr(webp, ref);
    EXPECT_GE(psnr, kMinPsnr) << what << " " << copy.protectedName;
    lowest = std::min(lowest, psnr);
  }
  return lowest;
}

// Checks every copy against ImageMagick's resize of the source.
inline void ExpectLikeImageMagick(const std::filesystem::path& source, const Converted& c,
                                  const std::string& what) {
  ExpectLikeReference(source, c, what);
}

}  // namespace vg
