// The converter over pictures crafted to cost their decoders far more than their size
// (written by fuzz/hostile/make_hostile.py): each is converted with its original only,
// its copies refused within the decode budget, in an address space an honest run fits in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "cli/tests/run_cli.h"
#include "copies/image_decode.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::RunCli;
using test::ShellQuote;
using test::TempDir;

// 1.5 GiB of address space: the 1 GiB decode budget, the program and its libraries with
// room to spare (a run of the samples needs less than 200 MiB). A decoder that allocates
// past its budget fails here instead of taking the machine's memory. The time limit only
// turns a hang into a failure; no test here depends on how long a run takes.
const std::string kLimits = "timeout -s KILL 120 prlimit --as=1610612736";

// A crafted picture is refused before its decode holds half the budget: refused at its
// claims, it costs about what an honest small picture does.
constexpr std::uint64_t kMostResidentBytes = kDecodeBudgetBytes / 2;

// Writes the kinds of crafted pictures named into `folder`.
void MakeHostile(const std::filesystem::path& folder, const std::vector<std::string>& kinds) {
  std::string cmd = "python3 " +
                    ShellQuote(std::string(VG_SOURCE_DIR) + "/fuzz/hostile/make_hostile.py") + " " +
                    ShellQuote(folder.string());
  for (const auto& kind : kinds) cmd += " " + ShellQuote(kind);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> WarningLines(const std::string& err) {
  std::vector<std::string> warnings;
  for (const auto& line : Lines(err)) {
    if (line.find("warning:") != std::string::npos) warnings.push_back(line);
  }
  return warnings;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::filesystem::path> ClassFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() == ".class") files.push_back(e.path());
  }
  return files;
}

// Converts `input` alone into `out` under the limits, and checks what every conversion of
// a crafted picture leaves: success, within the resident memory above, the original's
// protected file alone, which gives back the input's bytes, and a page that names no
// copies. Returns the run's stderr.
std::string ConvertKeepsOriginalOnly(const std::filesystem::path& input,
                                     const std::filesystem::path& out, const TempDir& dir) {
  const auto peak = dir / "peak";
  const auto r = RunCli({"convert", "--yes", "-o", out.string(), input.string()}, "",
                        kLimits + " /usr/bin/time -f %M -o " + ShellQuote(peak.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto peakLines = Lines(ReadBytes(peak));  // the last line: kilobytes
  if (peakLines.empty()) {
    ADD_FAILURE() << "no peak resident memory from /usr/bin/time";
  } else {
    EXPECT_LT(std::stoull(peakLines.back()) * 1024, kMostResidentBytes)
        << "peak resident memory, bytes";
  }
  const auto classes = ClassFiles(out);
  EXPECT_EQ(classes.size(), 1u) << "copies were written beside the original";
  for (const auto& page : std::filesystem::directory_iterator(out)) {
    if (page.path().extension() == ".html") {
      EXPECT_EQ(ReadBytes(page.path()).find("\"Copies000\""), std::string::npos) << page.path();
    }
  }
  if (classes.size() == 1) {
    const auto back = dir / "back";
    const auto u = RunCli({"unprotect", classes[0].string(), back.string()});
    EXPECT_EQ(u.exit_code, 0) << u.err;
    EXPECT_TRUE(ReadBytes(back) == ReadBytes(input)) << "the original's bytes differ";
  }
  return r.err;
}

TEST(cli_hostile_test, a_picture_over_the_decode_budget_keeps_its_original_with_one_warning) {
  // Each claims far more than its bytes: a row, a frame, a tile, coefficients, scans or
  // pixels beyond the budget. libavif refuses an ispe above 16384 x 16384 by itself, so
  // the AVIF claims that much and the budget has to speak.
  const std::vector<std::string> kinds = {
      "png-wide.png",               // 268,435,456 x 1 of 16-bit RGBA, one deflated row of 2 GiB
      "gif-big-frame.gif",          // a 30,000 x 30,000 frame on a 700 x 1 screen
      "tiff-wide.tif",              // 2^31-1 x 1 of RGB in a strip of a few hundred bytes
      "tiff-tile.tif",              // a 16 x 16 picture in one 65,536 x 65,536 tile
      "jpeg-huge-progressive.jpg",  // 60,000 x 60,000 progressive, ends in its first scan
      "jpeg-many-scans.jpg",        // 2,048 x 2,048 in 2,647 valid progressive scans
      "webp-lossless-huge.webp",    // 16,383 x 16,383 of one colour in 34 bytes
      "avif-huge.avif",             // a 64 x 64 AV1 picture whose ispe claims 16,384 x 16,384
  };
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeHostile(dir / "in", kinds));
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind);
    const auto input = dir / "in" / kind;
    const auto out = dir / ("out-" + kind);
    const std::string err = ConvertKeepsOriginalOnly(input, out, dir);
    const auto warnings = WarningLines(err);
    const std::string prefix = "vellagard: warning: " + input.string() + ": ";
    if (warnings.size() != 1 || warnings[0].rfind(prefix, 0) != 0) {
      ADD_FAILURE() << "not one warning naming the file:\n" << err;
      continue;
    }
    // The reason is the decoder's own limit, not an allocation that failed at the
    // address space's end: that is a decoder reaching past its budget.
    const std::string reason = Lower(warnings[0].substr(prefix.size()));
    for (const char* failed : {"memory", "no space", "allocat"}) {
      EXPECT_EQ(reason.find(failed), std::string::npos) << warnings[0];
    }
  }
}

TEST(cli_hostile_test, an_animated_gif_is_told_by_its_blocks_without_decoding_its_frames) {
  // 2,000 frames of 1,000 x 1,000: 2 GB if every frame is decoded to find that there is
  // more than one. An animated GIF keeps its original without a warning.
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeHostile(dir / "in", {"gif-animated.gif"}));
  const std::string err =
      ConvertKeepsOriginalOnly(dir / "in" / "gif-animated.gif", dir / "out", dir);
  EXPECT_TRUE(WarningLines(err).empty()) << err;
}

}  // namespace
}  // namespace vg
