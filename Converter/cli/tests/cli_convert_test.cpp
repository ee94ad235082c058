#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "cli/tests/run_cli.h"
#include "copies/image_copies.h"
#include "core/protected_file.h"
#include "core/tests/caption_fixtures.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::RunCli;
using test::TempDir;
using test::WriteBytes;

const std::filesystem::path kSamples = std::filesystem::path(VG_SOURCE_DIR) / "samples";

std::string Param(const std::string& name, const std::string& value) {
  return "\t<param name=\"" + name + "\" value=\"" + value + "\" />\r\n";
}

// Copies the samples into <dir>/in so tests can add or break files.
std::filesystem::path CopySamples(const TempDir& dir) {
  auto in = dir / "in";
  std::filesystem::create_directories(in);
  for (const auto& e : std::filesystem::directory_iterator(kSamples)) {
    std::filesystem::copy_file(e.path(), in / e.path().filename());
  }
  return in;
}

TEST(cli_convert_test, converts_a_folder_into_a_site) {
  TempDir dir;
  auto in = CopySamples(dir);
  const std::string out = (dir / "site").string();  // made by convert
  auto r = RunCli({"convert", "-y", "-o", out, "--widths", "none", "--background", "336699",
                   "--text-color", "#ffcc00", "--border", "3", "--domain", "Example.COM",
                   "--loading", "  Loading...  ", in.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Done.\n");
  EXPECT_EQ(test::ListFolder(out),
            (std::vector<std::string>{
                "cloud study.html", "cloud_study_1024_0768_C.class", "harbour-dusk.html",
                "harbour_dusk_0800_0600_C.class", "lantern.html", "lantern_0320_0240_C.class",
                "meadow.html", "meadow_0480_0360_C.class", "quarry.html",
                "quarry_0400_0300_C.class", "vgi-icon.svg", "vgi.css", "vgi.js"}));
  for (const char* name : {"vgi.js", "vgi.css"}) {
    EXPECT_EQ(ReadBytes(std::filesystem::path(out) / name),
              ReadBytes(std::filesystem::path(VG_BIN_DIR) / name))
        << name;
  }
  // Every protected file is the writer's output for its source, locked to the domain.
  WriteProtectedImageFile(in / "meadow.png", dir / "expected", "example.com");
  EXPECT_EQ(ReadBytes(std::filesystem::path(out) / "meadow_0480_0360_C.class"),
            ReadBytes(dir / "expected"));
  const std::string page = ReadBytes(std::filesystem::path(out) / "cloud study.html");
  // Without --link and --status: a plain picture with no label.
  const std::string block =
      Param("Style", "ImageLink") + Param("Link", "") + Param("TargetFrame", "_self") +
      Param("Loading", "Loading...") + Param("Label", "") + Param("TextColor", "FFCC00") +
      Param("BorderColor", "336699") + Param("Border", "3") + Param("FrameCount", "1") +
      Param("Frame000", "cloud_study_1024_0768_C.class");
  EXPECT_NE(page.find(block), std::string::npos) << page;
  EXPECT_NE(page.find("1024"), std::string::npos);
}

TEST(cli_convert_test, styles_write_their_own_lines) {
  TempDir dir;
  auto in = CopySamples(dir);
  struct Case {
    std::vector<std::string> options;
    std::string page;
    std::string expected;
  } cases[] = {
      {{"--style", "text-to-image", "--message", " Hover me "},
       "lantern.html",
       Param("Style", "TextFirst") + Param("Message", "Hover me") + Param("Loading", "")},
      {{"--style", "image-to-text", "--message", "a \"b\" & c"},
       "lantern.html",
       Param("Style", "ImageFirst") + Param("Message", "a &quot;b&quot; &amp; c")},
      {{"--style", "link", "--frame", "main", "--link", "https://example.org/"},
       "lantern.html",
       Param("Link", "https://example.org/") + Param("TargetFrame", "main")},
      {{"--style", "link", "--frame", "blank"}, "lantern.html", Param("TargetFrame", "_blank")},
      {{"--style", "image-to-image", "--second-image", (in / "meadow.png").string()},
       "lantern.html",
       Param("Style", "ImageImage") + Param("Loading", "")},
      {{"--style", "slideshow", "--delay", "250ms"},
       "slideshow.html",
       Param("Style", "SlideShow") + Param("FrameDelay", "250")},
      // The watermark is trimmed as the window trims it, then written as every text
      // value; a blank one writes no line at all.
      {{"--style", "text-to-image", "--watermark",
        " \xC2\xA9 Jane & \xE2\x80\x9C"
        "Co\xE2\x80\x9D "},
       "lantern.html",
       Param("Label", "") + Param("Watermark", "&#xA9; Jane &amp; &#x201C;Co&#x201D;") +
           Param("TextColor", "FFFFFF")},
      {{"--style", "slideshow", "--watermark", "Proof"},
       "slideshow.html",
       Param("Label", "") + Param("Watermark", "Proof") + Param("TextColor", "FFFFFF")},
      {{"--style", "text-to-image", "--watermark", "   "},
       "lantern.html",
       Param("Label", "") + Param("TextColor", "FFFFFF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[1]);
    const auto out = dir / ("out-" + std::to_string(&c - cases));
    std::vector<std::string> args = {"convert", "-y", "--loading", "", "-o", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back((in / "lantern.gif").string());
    auto r = RunCli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string page = ReadBytes(out / c.page);
    EXPECT_NE(page.find(c.expected), std::string::npos) << page;
  }
  // Image to image: the second image's file is written and named in every page.
  const auto i2i = dir / "out-4";
  EXPECT_TRUE(std::filesystem::exists(i2i / "meadow_0480_0360_C.class"));
  EXPECT_NE(ReadBytes(i2i / "lantern.html").find(Param("Frame001", "meadow_0480_0360_C.class")),
            std::string::npos);
  // Slideshow: no page per image.
  EXPECT_FALSE(std::filesystem::exists(dir / "out-5" / "lantern.html"));
}

TEST(cli_convert_test, refusals_exit_2_and_write_nothing) {
  TempDir dir;
  auto in = CopySamples(dir);
  const std::string out = (dir / "out").string();
  std::filesystem::create_directories(out);
  const std::string gif = (in / "lantern.gif").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"convert", "-o", out, gif}, "--yes"},  // no terminal to ask on
      {{"convert", "-y", "-o", out, "--style", "slideshow", "--delay", "0", gif},
       "Please enter positive integer value!"},
      {{"convert", "-y", "-o", out, "--style", "slideshow", "--delay", "-5", gif},
       "Please enter positive integer value!"},
      {{"convert", "-y", "-o", out, "--link", "l.html", "--frame", "   ", gif},
       "Please enter frame name!"},
      {{"convert", "-y", "-o", out, "--style", "image-to-image", gif},
       "Please choose an image file!"},
      {{"convert", "-y", "-o", out, "--domain", "-.-", gif},
       "\"-.-\" has a part that starts or ends with a hyphen"},
      {{"convert", "-y", "-o", out, "--domain", "https://", gif}, "\"https://\" has no host name"},
      {{"convert", "-y", "-o", out, "--background", "red", gif}, "RRGGBB"},
      {{"convert", "-y", "-o", out, "--style", "fancy", gif}, "--style"},
      {{"convert", "-y", gif}, "--target"},
  };
  for (const auto& c : cases) {
    auto r = RunCli(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(out)) << c.message;
  }
}

TEST(cli_convert_test, failures_exit_1_and_name_the_file) {
  TempDir dir;
  auto in = CopySamples(dir);
  const auto out = dir / "out";
  // A folder where a page goes: that image is left out, the others are converted.
  std::filesystem::create_directories(out / "lantern.html");
  auto r = RunCli({"convert", "-y", "-o", out.string(), (in / "harbour-dusk.jpg").string(),
                   (in / "lantern.gif").string(), (in / "meadow.png").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vellagard: These files in the target folder are not regular files and were left as "
            "they are:\n\n" +
                (out / "lantern.html").string() + ": not a regular file; " +
                (in / "lantern.gif").string() + " was not converted\n");
  EXPECT_FALSE(std::filesystem::exists(out / "lantern_0320_0240_C.class"));
  EXPECT_TRUE(std::filesystem::exists(out / "meadow_0480_0360_C.class"));
  EXPECT_TRUE(std::filesystem::exists(out / "vgi.js"));

  auto missing = RunCli({"convert", "-y", "-o", out.string(), (dir / "nothing-here.jpg").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("nothing-here.jpg"), std::string::npos) << missing.err;
}

// The tool takes template.html, vgi.js and vgi.css from beside itself, else from
// ../share/vellagard (an installed tree). Without them it would write empty pages and
// report success, so it refuses and names both places.
TEST(cli_convert_test, finds_its_files_beside_itself_or_in_share_vellagard) {
  const std::filesystem::path bin_dir = VG_BIN_DIR;
  struct Layout {
    const char* name;
    std::vector<std::string> files;  // copied from the build's bin/ to these places
    const char* vgi_from;            // where the target's vgi.js must come from; "" refused
  };
  const Layout layouts[] = {
      {"beside", {"bin/template.html", "bin/vgi.js", "bin/vgi.css"}, "bin"},
      {"installed",
       {"share/vellagard/template.html", "share/vellagard/vgi.js", "share/vellagard/vgi.css"},
       "share/vellagard"},
      {"no template anywhere", {"bin/vgi.js", "share/vellagard/vgi.js"}, ""},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(test::VellagardExe(), dir / "bin" / "vellagard");
    for (const auto& f : layout.files) {
      const auto to = dir.path() / f;
      std::filesystem::create_directories(to.parent_path());
      std::filesystem::copy_file(bin_dir / to.filename(), to);
    }
    // Marks which copy of vgi.js the run takes.
    if (*layout.vgi_from) WriteBytes(dir.path() / layout.vgi_from / "vgi.js", layout.vgi_from);
    const std::string cmd = test::ShellQuote((dir / "bin" / "vellagard").string()) +
                            " convert -y -o " + test::ShellQuote((dir / "out").string()) + " " +
                            test::ShellQuote((kSamples / "lantern.gif").string()) + " 2>" +
                            test::ShellQuote((dir / "err").string());
    const int status = std::system(cmd.c_str());
    const std::string err = ReadBytes(dir / "err");
    if (*layout.vgi_from) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << err;
      EXPECT_EQ(ReadBytes(dir / "out" / "vgi.js"), layout.vgi_from);
      const std::string page = ReadBytes(dir / "out" / "lantern.html");
      EXPECT_NE(page.find("<param name=\"Style\""), std::string::npos) << page;
      EXPECT_EQ(page.find("%PARAMS%"), std::string::npos) << page;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(err.find("template.html"), std::string::npos) << err;
      EXPECT_NE(err.find((dir / "bin").string()), std::string::npos) << err;
      EXPECT_NE(err.find((dir / "share" / "vellagard").string()), std::string::npos) << err;
      EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
  }
}

// A picture whose file carries a description gets a caption line in its page; --alt
// gives every picture one; the samples carry none, so their pages have no such line.
TEST(cli_convert_test, pages_name_captions_from_the_files_or_alt) {
  TempDir dir;
  auto in = CopySamples(dir);
  const auto described = dir / "described.png";
  WriteBytes(described, test::PngWith(test::PngText("Description", " Harbour & caf\xE9\n")));
  const auto lantern = in / "lantern.gif";
  auto convert = [&](const std::string& out, std::vector<std::string> options) {
    std::vector<std::string> args = {"convert", "-y", "-o", (dir / out).string()};
    args.insert(args.end(), options.begin(), options.end());
    auto r = RunCli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };

  convert("embedded", {described.string(), lantern.string()});
  EXPECT_NE(ReadBytes(dir / "embedded" / "described.html")
                .find(Param("Frame000", "described_0001_0001_C.class") +
                      Param("Caption000", "Harbour &amp; caf&#xE9;")),
            std::string::npos);
  EXPECT_EQ(ReadBytes(dir / "embedded" / "lantern.html").find("Caption"), std::string::npos);

  convert("alt", {"--alt", " Given \"text\" ", described.string(), lantern.string()});
  for (const char* page : {"described.html", "lantern.html"}) {
    EXPECT_NE(ReadBytes(dir / "alt" / page).find(Param("Caption000", "Given &quot;text&quot;")),
              std::string::npos)
        << page;
  }

  // A caption equal to the label says nothing more.
  convert("same", {"--style", "slideshow", "--status", "Label", "--alt", "Label",
                   described.string(), lantern.string()});
  EXPECT_EQ(ReadBytes(dir / "same" / "slideshow.html").find("Caption"), std::string::npos);

  convert("samples", {"--style", "slideshow", in.string()});
  const std::string samples = ReadBytes(dir / "samples" / "slideshow.html");
  EXPECT_NE(samples.find(Param("FrameCount", "5")), std::string::npos);
  EXPECT_EQ(samples.find("Caption"), std::string::npos);
}

// The originals that carry a GPS position are named once, in the closing message, with
// the way to keep them at home.
TEST(cli_convert_test, originals_carrying_a_position_are_named_once) {
  TempDir dir;
  auto in = CopySamples(dir);
  std::string bytes = ReadBytes(in / "harbour-dusk.jpg");
  bytes.insert(2, test::JpegExif(test::ExifWithGps({2, 4})));
  const auto located = dir / "located.jpg";
  WriteBytes(located, bytes);
  auto r = RunCli({"convert", "-y", "--widths", "none", "-o", (dir / "out").string(),
                   located.string(), (in / "meadow.png").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Done.\n\nThis original carries a GPS position", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n" + located.string() + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("meadow"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("GPS"), r.out.rfind("GPS")) << r.out;
  EXPECT_NE(r.out.find("--largest"), std::string::npos) << r.out;
}

TEST(cli_convert_test, verbose_lists_each_image) {
  TempDir dir;
  auto in = CopySamples(dir);
  auto r = RunCli({"convert", "-y", "-v", "--widths", "none", "-o", (dir / "out").string(),
                   (in / "lantern.gif").string(), (in / "quarry.tif").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "[1/2] " + (in / "lantern.gif").string() + ": written\n[2/2] " +
                       (in / "quarry.tif").string() + ": written\n");
}

std::map<std::string, ino_t> Inodes(const std::filesystem::path& folder) {
  std::map<std::string, ino_t> inodes;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
    inodes[e.path().filename().string()] = st.st_ino;
  }
  return inodes;
}

// A build script converts on every build: a re-run writes only what changed, so the
// deploy tool uploads only that; WebP and AVIF files from a folder are converted too.
TEST(cli_convert_test, rerun_writes_only_what_changed) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  TempDir dir;
  auto in = CopySamples(dir);
  for (const char* made : {"-size 37x23 gradient:red-blue -define webp:lossless=true ",
                           "-size 41x29 gradient:red-blue "}) {
    const std::string name =
        std::string(made).find("webp") != std::string::npos ? "Shore.WEBP" : "dune.avif";
    const std::string cmd =
        std::string("convert ") + made + test::ShellQuote((in / name).string()) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0)
        << cmd << " (ImageMagick with WebP and AVIF: scripts/install-deps.sh)";
  }
  const auto out = dir / "out";
  // With copies at 320 pixels: of the four pictures wider than that, and of the TIFF at
  // its own width too; no zoom pyramids (their re-runs are the run's tests).
  const std::vector<std::string> convert = {"convert", "-y",   "-v", "--widths",   "320",
                                            "--zoom",  "none", "-o", out.string(), in.string()};
  auto r = RunCli(convert);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(out / "Shore_0037_0023_C.class"));
  EXPECT_TRUE(std::filesystem::exists(out / "dune_0041_0029_C.class"));
  EXPECT_NE(ReadBytes(out / "Shore.html").find("value=\"Shore_0037_0023_C.class\""),
            std::string::npos);
  const auto first = Inodes(out);
  ASSERT_EQ(first.size(), 23u);  // with vgi.css, the icon, the copies and the viewer's decoders
  EXPECT_TRUE(first.count("quarry_0400_0300_C_0400_0300.class") &&
              first.count("quarry_0400_0300_C_0320_0240.class"));
  EXPECT_TRUE(first.count("meadow_0480_0360_C_0320_0240.class"));

  r = RunCli(convert);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Inodes(out), first);
  std::size_t unchanged = 0;
  for (std::size_t at = 0; (at = r.err.find(": unchanged\n", at)) != std::string::npos; ++at)
    ++unchanged;
  EXPECT_EQ(unchanged, 7u) << r.err;

  WriteBytes(in / "meadow.png", ReadBytes(in / "meadow.png") + "more");
  r = RunCli(convert);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find((in / "meadow.png").string() + ": written\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(": written\n"), r.err.rfind(": written\n")) << r.err;  // only that one
  auto now = Inodes(out);
  for (const auto& [name, inode] : first)
    EXPECT_EQ(now[name] == inode, name.rfind("meadow_", 0) != 0) << name;

  // Against the files as they are before it: those replaced above freed their first
  // inodes, which a new file may be given again.
  const auto before = now;
  r = RunCli({"convert", "-y", "--force", "--widths", "320", "--zoom", "none", "-o", out.string(),
              in.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  now = Inodes(out);
  for (const auto& [name, inode] : before) EXPECT_NE(now[name], inode) << name;
}

TEST(cli_convert_test, quiet_prints_nothing_but_errors) {
  TempDir dir;
  auto in = CopySamples(dir);
  const std::string out = (dir / "out").string();
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"convert", "-y", "-q", "-o", out, in.string()}, 0, ""},
      {{"convert", "-y", "--quiet", "-o", out, (in / "missing.gif").string()},
       1,
       "vellagard: " + (in / "missing.gif").string() + ": no such file or folder\n"},
      {{"convert", "-y", "-q", "-o", out, "--style", "slideshow", "--delay", "0", in.string()},
       2,
       "vellagard: Please enter positive integer value!\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  const auto both = RunCli({"convert", "-y", "-q", "-v", "-o", out, in.string()});
  EXPECT_EQ(both.exit_code, 2);
  EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
}

// Text that reads poorly on its background is converted all the same, after one line on
// stderr naming both colours and the ratio; --quiet leaves the line out.
TEST(cli_convert_test, low_contrast_warns_and_converts) {
  TempDir dir;
  const std::string gif = (std::filesystem::path(kSamples) / "lantern.gif").string();
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"--text-color", "444444"},
       "vellagard: warning: the text colour 444444 on the background colour 000000 contrasts "
       "2.15:1; 4.5:1 or more reads well\n"},
      {{"--text-color", "444444", "--quiet"}, ""},
      {{"--text-color", "767676", "--background", "ffffff"}, ""},
  };
  for (const auto& c : cases) {
    const auto out = dir / ("out-" + std::to_string(&c - cases));
    std::vector<std::string> args = {"convert", "-y", "-o", out.string(), gif};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = RunCli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(std::filesystem::exists(out / "lantern.html")) << c.err;
  }
}

// Ctrl-C is Stop: the image in progress finishes with both its files, nothing after it.
TEST(cli_convert_test, interrupt_stops_between_images) {
  TempDir dir;
  const auto in = dir / "in";
  std::filesystem::create_directories(in);
  for (int i = 0; i < 400; ++i) {
    WriteBytes(in / ("img" + std::to_string(1000 + i) + ".gif"),
               ReadBytes(kSamples / "lantern.gif") + test::RandomBytes(200000, i));
  }
  const auto out = dir / "out";
  std::filesystem::create_directories(out);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen((dir / "err").c_str(), "w", stderr))
      _exit(98);
    execl(test::VellagardExe().c_str(), "vellagard", "convert", "-y", "-o", out.c_str(), in.c_str(),
          static_cast<char*>(nullptr));
    _exit(99);
  }
  // Interrupt once the first page exists.
  for (int i = 0; i < 2000 && !std::filesystem::exists(out / "img1000.html"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(ReadBytes(dir / "err").find("Aborted!"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out / "vgi.js"));
  std::size_t classes = 0, pages = 0;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    (e.path().extension() == ".class" ? classes : pages)++;
  }
  EXPECT_EQ(classes, pages);  // no image left half done
  EXPECT_GE(classes, 1u);
  EXPECT_LT(classes, 400u);
}

// Pictures no wider than the ladder's first width give the files --widths none gives,
// byte for byte; --widths is checked; a picture the libraries cannot read is converted
// as before with one warning naming it.
TEST(cli_convert_test, copies_leave_small_pictures_as_they_were) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  TempDir dir;
  auto in = CopySamples(dir);
  std::filesystem::remove(in / "quarry.tif");  // a TIFF always gets a copy
  const auto none = dir / "none", ladder = dir / "ladder";
  auto r = RunCli({"convert", "-y", "--widths", "none", "-o", none.string(),
                   (in / "lantern.gif").string(), (in / "meadow.png").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = RunCli({"convert", "-y", "-o", ladder.string(), (in / "lantern.gif").string(),
              (in / "meadow.png").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto names = test::ListFolder(none);
  ASSERT_EQ(test::ListFolder(ladder), names);
  for (const auto& name : names)
    EXPECT_EQ(ReadBytes(ladder / name), ReadBytes(none / name)) << name;

  r = RunCli({"convert", "-y", "--widths", "640,12", "-o", ladder.string(),
              (in / "lantern.gif").string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--widths: '12' is not a width"), std::string::npos) << r.err;

  std::string bytes = ReadBytes(in / "harbour-dusk.jpg");
  const std::size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  for (std::size_t i = sos + 40; i + 2 < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 % 251);
  WriteBytes(in / "harbour-dusk.jpg", bytes);
  r = RunCli(
      {"convert", "-y", "-o", (dir / "broken").string(), (in / "harbour-dusk.jpg").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("vellagard: warning: " + (in / "harbour-dusk.jpg").string() + ": ", 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(test::ListFolder(dir / "broken"),
            (std::vector<std::string>{"harbour-dusk.html", "harbour_dusk_0800_0600_C.class",
                                      "vgi-icon.svg", "vgi.css", "vgi.js"}));
}

}  // namespace
}  // namespace vg

namespace vg {
namespace {

// The decoded size of every protected file under `folder` (tiles included), by its path.
std::map<std::string, std::pair<int, int>> DecodedSizes(const std::filesystem::path& folder,
                                                        const std::filesystem::path& scratch) {
  std::map<std::string, std::pair<int, int>> sizes;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.path().extension() != ".class") continue;
    const auto decoded = scratch / "decoded";
    EXPECT_EQ(ReadProtectedImageFile(e.path(), decoded, "").error, EUnprotectError::kNone)
        << e.path();
    int width = 0, height = 0;
    if (std::FILE* p =
            popen(("identify -format '%w %h\n' '" + decoded.string() + "[0]'").c_str(), "r")) {
      EXPECT_EQ(std::fscanf(p, "%d %d", &width, &height), 2) << e.path();
      pclose(p);
    }
    sizes[e.path().lexically_relative(folder).generic_string()] = {width, height};
  }
  return sizes;
}

// --largest over the bench's photos (4000 x 3000) and the samples (all smaller): no file
// decodes to more than the largest size on either side, the photos' pages name their copy
// of exactly that size, and every file of the samples is what a run without it writes.
TEST(cli_convert_test, largest_publishes_no_file_larger_than_it) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  TempDir dir;
  auto in = CopySamples(dir);
  ASSERT_EQ(std::system(("bash '" + std::string(VG_SOURCE_DIR) + "/bench/copies/make_photos.sh' '" +
                         in.string() + "' 2")
                            .c_str()),
            0);
  const auto largest = dir / "largest", plain = dir / "plain";
  auto r = RunCli({"convert", "-y", "--largest", "2048", "-o", largest.string(), in.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  int most = 0;
  std::filesystem::create_directories(dir / "scratch");
  for (const auto& [file, size] : DecodedSizes(largest, dir / "scratch")) {
    EXPECT_LE(std::max(size.first, size.second), 2048) << file;
    EXPECT_GT(size.first, 0) << file;
    most = std::max({most, size.first, size.second});
  }
  EXPECT_EQ(most, 2048);
  for (const char* photo : {"photo1", "photo2"}) {
    const std::string name = std::string(photo) + "_4000_3000_C";
    EXPECT_FALSE(std::filesystem::exists(largest / (name + ".class"))) << photo;
    EXPECT_FALSE(std::filesystem::exists(largest / (name + "_zoom"))) << photo;
    const std::string page = ReadBytes(largest / (std::string(photo) + ".html"));
    EXPECT_NE(page.find(Param("Frame000", name + "_2048_1536.class") +
                        Param("Copies000", name + "_0640_0480.class 640x480," + name +
                                               "_1280_0960.class 1280x960," + name +
                                               "_1920_1440.class 1920x1440")),
              std::string::npos)
        << page;
  }

  // The samples, no larger than 2048, are converted as without --largest.
  for (const char* photo : {"photo1.jpg", "photo2.jpg"}) std::filesystem::remove(in / photo);
  r = RunCli({"convert", "-y", "-o", plain.string(), in.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto names = test::ListFolder(plain);
  for (const auto& name : names) {
    if (std::filesystem::is_regular_file(plain / name)) {
      EXPECT_EQ(ReadBytes(largest / name), ReadBytes(plain / name)) << name;
    }
  }

  r = RunCli({"convert", "-y", "--largest", "15", "-o", plain.string(), in.string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--largest: 15 is not a size from 16 to 16383"), std::string::npos) << r.err;
}

TEST(cli_convert_test, gallery_is_written_on_request_and_replaces_no_foreign_index) {
  TempDir dir;
  const auto out = dir / "My site";
  std::filesystem::create_directories(out);
  const std::string foreign = "<!DOCTYPE html><title>Shop</title>\n";
  WriteBytes(out / "index.html", foreign);
  const std::vector<std::string> base = {
      "convert", "-y", "--widths", "none", "-o", out.string(), (kSamples / "meadow.png").string()};
  auto args = base;
  args.push_back("--gallery");
  auto r = RunCli(args);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find((out / "index.html").string()), std::string::npos) << r.err;
  EXPECT_EQ(test::ListFolder(out), std::vector<std::string>{"index.html"});
  EXPECT_EQ(ReadBytes(out / "index.html"), foreign);

  args.push_back("--force");
  r = RunCli(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string gallery = ReadBytes(out / "index.html");
  EXPECT_NE(gallery.find("<title>My site</title>"), std::string::npos);
  EXPECT_NE(gallery.find(Param("Link", "meadow.html")), std::string::npos);

  args = base;
  args.insert(args.end(), {"--gallery", "--gallery-title", "Fields"});
  r = RunCli(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(ReadBytes(out / "index.html").find("<h1 class=\"vgi-gallery-title\">Fields</h1>"),
            std::string::npos);
}

// Two inputs whose files would share a name are refused (exit status 2) before anything
// is written. A picture whose copy has the size of another picture of the same safe name
// converts, each page naming its own picture's files.
TEST(cli_convert_test, inputs_whose_files_would_share_a_name_are_refused) {
  TempDir dir;
  const auto in = dir / "in", out = dir / "out";
  std::filesystem::create_directories(in);
  for (const char* made : {"-size 1920x1080 gradient:red-blue 'a b.jpg'",
                           "-size 1920x1080 gradient:green-yellow a-b.jpg",
                           "-size 640x360 gradient:white-black a-b.png"}) {
    const std::string cmd = "cd " + test::ShellQuote(in.string()) + " && convert " + made;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  auto r = RunCli(
      {"convert", "-y", "-o", out.string(), (in / "a b.jpg").string(), (in / "a-b.jpg").string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vellagard: " + (in / "a b.jpg").string() + " and " + (in / "a-b.jpg").string() +
                       " would both be written as a_b_1920_1080_C.class; rename one of them.\n");
  EXPECT_TRUE(test::ListFolder(out).empty());

  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  r = RunCli(
      {"convert", "-y", "-o", out.string(), (in / "a b.jpg").string(), (in / "a-b.png").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(test::ListFolder(out),
            (std::vector<std::string>{"a b.html", "a-b.html", "a_b_0640_0360_C.class",
                                      "a_b_1920_1080_C.class", "a_b_1920_1080_C_0640_0360.class",
                                      "a_b_1920_1080_C_1280_0720.class", "a_b_1920_1080_C_zoom",
                                      "vgi-decoders.js", "vgi-icon.svg", "vgi.css", "vgi.js"}));
  EXPECT_EQ(ReadProtectedImageFile(out / "a_b_0640_0360_C.class", dir / "back.png", "").error,
            EUnprotectError::kNone);
  EXPECT_EQ(ReadBytes(dir / "back.png"), ReadBytes(in / "a-b.png"));
  EXPECT_NE(ReadBytes(out / "a b.html")
                .find(Param("Frame000", "a_b_1920_1080_C.class") +
                      Param("Copies000",
                            "a_b_1920_1080_C_0640_0360.class 640x360,"
                            "a_b_1920_1080_C_1280_0720.class 1280x720")),
            std::string::npos);
  const std::string other = ReadBytes(out / "a-b.html");
  EXPECT_NE(other.find(Param("Frame000", "a_b_0640_0360_C.class")), std::string::npos) << other;
  EXPECT_EQ(other.find("Copies000"), std::string::npos) << other;
}

// --jobs 1 and --jobs 4 write the same files byte for byte and print the same lines in
// the same order, for a mixed set: pictures with copies, one whose copies fail (a
// warning), an image left out for a folder in the way of its file (exit status 1), the
// gallery; and a slideshow of the same.
// The <meta> lines of a page as an HTML parser reads them (Python's html.parser): each
// property or name with its content, one "KEY=CONTENT" a line, and "title=TEXT".
std::map<std::string, std::string> ReadMetaLines(const std::filesystem::path& page) {
  TempDir io;
  const auto script = io / "meta.py";
  WriteBytes(script,
             "import sys\n"
             "from html.parser import HTMLParser\n"
             "class P(HTMLParser):\n"
             "    def __init__(self):\n"
             "        super().__init__()\n"
             "        self.found = {}\n"
             "        self.title = None\n"
             "    def handle_starttag(self, tag, attrs):\n"
             "        a = dict(attrs)\n"
             "        key = a.get('property') or a.get('name')\n"
             "        if tag == 'meta' and key and 'content' in a:\n"
             "            self.found[key] = a['content']\n"
             "        if tag == 'title':\n"
             "            self.title = ''\n"
             "    def handle_data(self, data):\n"
             "        if self.title == '':\n"
             "            self.title = data\n"
             "p = P()\n"
             "p.feed(open(sys.argv[1], encoding='latin-1').read())\n"
             "for k, v in p.found.items():\n"
             "    print(k + '=' + v)\n"
             "print('title=' + (p.title or ''))\n");
  const std::string command = "python3 " + test::ShellQuote(script.string()) + " " +
                              test::ShellQuote(page.string()) + " > " +
                              test::ShellQuote((io / "out").string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, std::string> found;
  std::string line;
  std::istringstream lines(ReadBytes(io / "out"));
  while (std::getline(lines, line)) {
    const std::size_t at = line.find('=');
    if (at != std::string::npos) found[line.substr(0, at)] = line.substr(at + 1);
  }
  return found;
}

// A JPEG's size as ImageMagick decodes it: "WxH", or "" when it does not decode.
std::string DecodedJpegSize(const std::filesystem::path& file) {
  TempDir io;
  const std::string command = "identify -format '%m %wx%h' " + test::ShellQuote(file.string()) +
                              " > " + test::ShellQuote((io / "out").string()) + " 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  const std::string out = ReadBytes(io / "out");
  return out.rfind("JPEG ", 0) == 0 ? out.substr(5) : "";
}

// --share-preview: each page names its link card in og: and twitter: lines, read back by
// an HTML parser; each card decodes to at most 1200 pixels wide in its picture's
// proportions; the gallery takes the first picture's card, as does a slideshow, whose
// other pictures get none; --share-url makes the addresses absolute. A second run
// rewrites no card. Without the option, every page is the one written with it less the
// card's lines, and no card is written.
TEST(cli_convert_test, link_cards_name_a_jpeg_of_the_picture_when_asked) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "this build has no image libraries";
  TempDir dir;
  auto in = CopySamples(dir);
  const auto wide = in / "wide.jpg";
  ASSERT_EQ(std::system(("convert -size 200x100 plasma:fractal -seed 4 -resize 2000x1000! " +
                         test::ShellQuote(wide.string()))
                            .c_str()),
            0);
  const std::vector<std::string> inputs = {wide.string(), (in / "meadow.png").string(),
                                           (in / "harbour-dusk.jpg").string()};
  const struct {
    const char* page;
    const char* card;
    int width, height;  // the picture's
  } pictures[] = {{"wide.html", "wide_2000_1000_C_card.jpg", 2000, 1000},
                  {"meadow.html", "meadow_0480_0360_C_card.jpg", 480, 360},
                  {"harbour-dusk.html", "harbour_dusk_0800_0600_C_card.jpg", 800, 600}};
  auto convert = [&](const std::string& folder, std::vector<std::string> options) {
    std::vector<std::string> args = {"convert",
                                     "-y",
                                     "-q",
                                     "-o",
                                     (dir / folder).string(),
                                     "--watermark",
                                     "\xC2\xA9 Jane",
                                     "--gallery",
                                     "--gallery-title",
                                     "Album"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    const auto r = RunCli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  convert("cards", {"--share-preview"});
  convert("plain", {});
  const auto cards = dir / "cards";
  std::map<std::string, ino_t> inodes;
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.page);
    const auto meta = ReadMetaLines(cards / p.page);
    EXPECT_EQ(meta.at("og:type"), "website");
    EXPECT_EQ(meta.at("og:title"), meta.at("title"));
    EXPECT_EQ(meta.at("og:image"), p.card);
    EXPECT_EQ(meta.at("twitter:card"), "summary_large_image");
    const int w = std::stoi(meta.at("og:image:width")), h = std::stoi(meta.at("og:image:height"));
    EXPECT_EQ(DecodedJpegSize(cards / p.card), std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(w, std::min(p.width, 1200));
    EXPECT_LE(std::abs(w * p.height - h * p.width), p.width) << "the picture's proportions";
    struct stat st {};
    ASSERT_EQ(::stat((cards / p.card).c_str(), &st), 0);
    inodes[p.card] = st.st_ino;
  }
  const auto gallery = ReadMetaLines(cards / "index.html");
  EXPECT_EQ(gallery.at("og:image"), pictures[0].card);
  EXPECT_EQ(gallery.at("og:title"), "Album");
  EXPECT_EQ(gallery.at("og:image:width"), "1200");

  // Without the option: the same pages less the card's lines, and no card.
  for (const std::string name : {"wide.html", "meadow.html", "harbour-dusk.html", "index.html"}) {
    std::string page = ReadBytes(cards / name);
    for (std::size_t at; (at = page.find("<meta property=\"og:")) != std::string::npos ||
                         (at = page.find("<meta name=\"twitter:")) != std::string::npos;) {
      page.erase(at, page.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(page, ReadBytes(dir / "plain" / name)) << name;
  }
  for (const std::string& name : test::ListFolder(dir / "plain")) {
    EXPECT_EQ(name.find("_card"), std::string::npos) << name;
  }

  // Again: every card left as it was.
  convert("cards", {"--share-preview"});
  for (const auto& [name, inode] : inodes) {
    struct stat st {};
    ASSERT_EQ(::stat((cards / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << name;
  }

  // With a largest size, no card is larger than that on its long side either.
  convert("capped", {"--share-preview", "--largest", "800"});
  const auto capped = ReadMetaLines(dir / "capped" / "wide.html");
  EXPECT_EQ(capped.at("og:image:width") + "x" + capped.at("og:image:height"), "800x400");
  EXPECT_EQ(DecodedJpegSize(dir / "capped" / pictures[0].card), "800x400");

  // A slideshow: the first picture's card, absolute where the folder's address is given.
  convert("show",
          {"--share-preview", "--style", "slideshow", "--share-url", "https://Example.com/photos"});
  const auto show = ReadMetaLines(dir / "show" / "slideshow.html");
  EXPECT_EQ(show.at("og:image"), std::string("https://Example.com/photos/") + pictures[0].card);
  std::vector<std::string> written;
  for (const std::string& name : test::ListFolder(dir / "show")) {
    if (name.find("_card.jpg") != std::string::npos) written.push_back(name);
  }
  EXPECT_EQ(written, std::vector<std::string>{pictures[0].card});
  const auto refused = RunCli({"convert", "-y", "-o", (dir / "x").string(), "--share-preview",
                               "--share-url", "ftp://example.com/", inputs[1]});
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  EXPECT_NE(refused.err.find("--share-url"), std::string::npos) << refused.err;
}

TEST(cli_convert_test, any_number_of_jobs_writes_the_same_folder_and_prints_the_same) {
  TempDir dir;
  auto in = CopySamples(dir);
  std::string broken = ReadBytes(in / "harbour-dusk.jpg");
  for (std::size_t i = broken.find("\xFF\xDA") + 20; i + 2 < broken.size(); i += 7) {
    broken[i] = '\x5A';
  }
  WriteBytes(in / "broken.jpg", broken);
  for (const char* style : {"link", "slideshow"}) {
    std::map<std::string, std::string> first;
    test::CliResult firstRun;
    for (const char* jobs : {"1", "4"}) {
      const auto top = dir / (std::string(style) + jobs);
      const auto out = top / "site";
      std::filesystem::create_directories(out / "lantern_0320_0240_C.class");
      auto r = RunCli({"convert", "-y", "-v", "--jobs", jobs, "--style", style, "--gallery",
                       "--widths", "200,400", "-o", out.string(), in.string()});
      for (auto* text : {&r.out, &r.err}) {
        for (std::size_t at; (at = text->find(top.string())) != std::string::npos;) {
          text->replace(at, top.string().size(), "TOP");
        }
      }
      std::map<std::string, std::string> files;
      for (const auto& e : std::filesystem::directory_iterator(out)) {
        files[e.path().filename().string()] =
            e.is_regular_file() ? ReadBytes(e.path()) : std::string("(folder)");
      }
      if (std::string(jobs) == "1") {
        EXPECT_NE(r.err.find("warning: " + (in / "broken.jpg").string()), std::string::npos)
            << r.err;
        first = files;
        firstRun = r;
        continue;
      }
      EXPECT_EQ(r.exit_code, firstRun.exit_code) << style;
      EXPECT_EQ(r.out, firstRun.out) << style;
      EXPECT_EQ(r.err, firstRun.err) << style;
      EXPECT_TRUE(files == first) << style << ": --jobs 4 wrote other files";
    }
    EXPECT_EQ(firstRun.exit_code, 1) << style;
  }
}

}  // namespace
}  // namespace vg
