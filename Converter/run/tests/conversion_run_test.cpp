#include "run/conversion_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "copies/image_copies.h"
#include "copies/zoom_pyramid.h"
#include "core/atomic_file.h"
#include "core/protected_file.h"
#include "core/tests/caption_fixtures.h"
#include "core/tests/hang_guard.h"
#include "core/tests/test_util.h"
#include "core/utf8_path.h"
#include "pages/gallery_page.h"
#include "pages/page_builder.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const std::filesystem::path kSamples = std::filesystem::path(VG_SOURCE_DIR) / "samples";

// Progress that answers as a test tells it and records what the run asked of it.
class ScriptedProgress : public IRunProgress {
 public:
  bool answer = true;
  int stop_after_image = -1;   // Stop is "clicked" once this many steps (1-based) are done
  int throw_after_image = -1;  // an unexpected error after this image (1-based)

  RunFlags flags;
  std::vector<std::string> log;
  std::vector<std::pair<std::string, EMessageIcon>> messages;
  int progress_max = -1;
  int progress = -1;
  std::vector<bool> running_at_update;
  std::string opened;

  bool AskYesNo(const std::string& text) override {
    log.push_back("ask");
    question = text;
    return answer;
  }
  void SetRunning(bool running) override {
    flags.running = running;
    if (running) flags.stopRequested = false;
    running_at_update.push_back(flags.running);
  }
  void SetProgressRange(int maximum) override { progress_max = maximum; }
  void SetProgressPosition(int position) override { progress = position; }
  bool PumpMessages() override {
    if (stop_after_image >= 0 && progress >= stop_after_image) flags.stopRequested = true;
    if (progress == throw_after_image) throw std::runtime_error("the window went away");
    return flags.stopRequested;
  }
  void ShowMessage(const std::string& text, EMessageIcon icon) override {
    log.push_back("message");
    messages.emplace_back(text, icon);
  }
  void OpenFolder(const std::string& folder) override { opened = folder; }
  void OnImageFinished(std::size_t, const CImageItem&, bool was_written) override {
    written.push_back(was_written);
  }
  std::vector<bool> written;  // per image handled: were any of its files written
  void OnCopiesFinished(std::size_t, std::size_t encoded, std::size_t count) override {
    copies.emplace_back(encoded, count);
  }
  void OnWarning(const std::string& text) override { warnings.push_back(text); }
  std::vector<std::pair<std::size_t, std::size_t>> copies;  // per image: encoded, count
  std::vector<std::string> warnings;

  std::string question;
};

// A target folder, a program folder with the viewer's files, images copied from the samples.
class RunFixture : public ::testing::Test {
 public:
  void SetUp() override {
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "program");
    WriteBytes(dir / "program" / "vgi.js", "// viewer\n");
    WriteBytes(dir / "program" / "vgi.css", "/* viewer */\n");
    WriteBytes(dir / "program" / "vgi-light.js", "// light viewer\n");
    WriteBytes(dir / "program" / "vgi-decoders.js", "// decoders\n");
    std::filesystem::create_directories(dir / "in");
    settings.Target = PathToUtf8(dir / "out");
    settings.MakeCopies = false;  // the copies have tests of their own
    settings.Zoom = false;        // and so have the zoom pyramids
    page_template = "<p>%WIDTH%x%HEIGHT%</p>\r\n%PARAMS%";
  }

  // Copies a sample under a new name and adds it to the list.
  std::filesystem::path AddImage(const std::string& sample, const std::string& name) {
    auto p = dir / "in" / name;
    std::filesystem::copy_file(kSamples / sample, p,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(images.AddImageFile(PathToUtf8(p)));
    return p;
  }

  void AddFive() {
    AddImage("lantern.gif", "a.gif");
    AddImage("harbour-dusk.jpg", "b.jpg");
    AddImage("meadow.png", "c.png");
    AddImage("lantern.gif", "d.gif");
    AddImage("quarry.tif", "e.tif");
  }

  ERunOutcome Run(EExistingFile existing = EExistingFile::kKeepIfSame) {
    ConversionInput input{settings, images, page_template, program, domain_key};
    input.existing = existing;
    input.workers = workers;
    progress.written.clear();
    progress.copies.clear();
    return StartConversion(input, progress);
  }

  std::vector<std::string> Written() { return test::ListFolder(dir / "out"); }

  TempDir dir;
  std::filesystem::path program = dir / "program";
  ConverterSettings settings;
  CImageList images;
  std::string page_template;
  std::string domain_key;
  int workers = 1;  // the host's turns come between images, as the tests below count them
  ScriptedProgress progress;
};

TEST_F(RunFixture, converts_every_image_then_copies_the_viewer) {
  AddImage("lantern.gif", "My photo.gif");
  AddImage("harbour-dusk.jpg", "harbour.jpg");
  settings.OpenTargetFolderOnCompletion = true;
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(Written(), (std::vector<std::string>{"My photo.html", "My_photo_0320_0240_C.class",
                                                 "harbour.html", "harbour_0800_0600_C.class",
                                                 "vgi-icon.svg", "vgi.css", "vgi.js"}));
  EXPECT_EQ(
      progress.question,
      "You are about to convert 2 image file(s).\nNote that files in the target folder will be "
      "overwritten!\n\nAre you sure you want to continue?");
  EXPECT_EQ(progress.log, (std::vector<std::string>{"ask", "message"}));
  EXPECT_EQ(progress.messages.back(),
            std::make_pair(std::string("Done."), EMessageIcon::kInformation));
  EXPECT_EQ(progress.running_at_update, (std::vector<bool>{true, false}));
  EXPECT_EQ(progress.progress_max, 2);
  EXPECT_EQ(progress.progress, 2);
  EXPECT_EQ(progress.opened, settings.Target);
  EXPECT_FALSE(progress.flags.running);
  // The files are the writer's and the page builder's output.
  WriteProtectedImageFile(dir / "in" / "harbour.jpg", dir / "expected.class", "");
  EXPECT_EQ(ReadBytes(dir / "out" / "harbour_0800_0600_C.class"),
            ReadBytes(dir / "expected.class"));
  const CImageItem* frames[] = {&images[1]};
  EXPECT_EQ(ReadBytes(dir / "out" / "harbour.html"),
            BuildPage(page_template, settings, {frames[0]}));
}

// The form's refusals are CheckForm's (settings/form_rules.h); the run's own is the No.
TEST_F(RunFixture, declined_writes_nothing) {
  AddImage("lantern.gif", "a.gif");
  progress.answer = false;
  EXPECT_EQ(Run(), ERunOutcome::kDeclined);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(progress.progress_max, -1);  // the progress bar is left alone
  EXPECT_TRUE(progress.running_at_update.empty());
  EXPECT_TRUE(progress.messages.empty());
}

// An image that cannot be read fails alone: the others are converted, and the run ends
// failed, naming it, without the viewer.
TEST_F(RunFixture, an_unreadable_image_fails_and_the_others_are_converted) {
  AddFive();
  std::filesystem::remove(dir / "in" / "c.png");
  settings.OpenTargetFolderOnCompletion = true;
  EXPECT_EQ(Run(), ERunOutcome::kFailed);
  EXPECT_EQ(Written(), (std::vector<std::string>{
                           "a.html", "a_0320_0240_C.class", "b.html", "b_0800_0600_C.class",
                           "d.html", "d_0320_0240_C.class", "e.html", "e_0400_0300_C.class"}));
  EXPECT_EQ(progress.progress, 5);
  EXPECT_EQ(progress.written, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(progress.messages.back().first,
            "Error converting input file!\n\n" + images[2].GetFullPath());
  EXPECT_EQ(progress.messages.back().second, EMessageIcon::kError);
  EXPECT_TRUE(progress.opened.empty());
  EXPECT_EQ(progress.running_at_update, (std::vector<bool>{true, false}));
}

// A folder where a page goes is not replaced: that image is left out, the others are
// converted, and the run ends failed, naming the folder.
TEST_F(RunFixture, a_folder_in_the_way_of_a_page_leaves_out_only_its_image) {
  AddImage("lantern.gif", "a.gif");
  AddImage("lantern.gif", "b.gif");
  std::filesystem::create_directory(dir / "out" / "a.html");
  settings.OpenTargetFolderOnCompletion = true;
  EXPECT_EQ(Run(), ERunOutcome::kFailed);
  EXPECT_EQ(Written(), (std::vector<std::string>{"a.html", "b.html", "b_0320_0240_C.class",
                                                 "vgi-icon.svg", "vgi.css", "vgi.js"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "a.html"));
  EXPECT_EQ(progress.messages.back(),
            std::make_pair("These files in the target folder are not regular files and were "
                           "left as they are:\n\n" +
                               PathToUtf8(dir / "out" / "a.html") + ": not a regular file; " +
                               images[0].GetFullPath() + " was not converted",
                           EMessageIcon::kError));
  EXPECT_EQ(progress.written, std::vector<bool>{true});  // b only
  EXPECT_EQ(progress.progress, 2);
  EXPECT_TRUE(progress.opened.empty());
}

TEST_F(RunFixture, stop_during_last_image_keeps_files_but_aborts) {
  AddFive();
  settings.PresentationStyle = 4;
  settings.OpenTargetFolderOnCompletion = true;
  progress.stop_after_image = 5;
  EXPECT_EQ(Run(), ERunOutcome::kAborted);
  EXPECT_EQ(Written().size(), 5u);  // every protected file, no page in this style
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "slideshow.html"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "vgi.js"));
  EXPECT_EQ(progress.messages.back(),
            std::make_pair(std::string("Aborted!"), EMessageIcon::kWarning));
  EXPECT_TRUE(progress.opened.empty());
}

TEST_F(RunFixture, stop_between_images_leaves_the_rest_untouched) {
  AddFive();
  progress.stop_after_image = 2;
  EXPECT_EQ(Run(), ERunOutcome::kAborted);
  EXPECT_EQ(Written(), (std::vector<std::string>{"a.html", "a_0320_0240_C.class", "b.html",
                                                 "b_0800_0600_C.class"}));
  EXPECT_EQ(progress.progress, 2);
}

// An unexpected error still ends the run in order and keeps what was written.
TEST_F(RunFixture, unexpected_error_ends_the_run_in_order) {
  AddFive();
  progress.throw_after_image = 2;
  EXPECT_EQ(Run(), ERunOutcome::kFailed);
  EXPECT_EQ(Written(), (std::vector<std::string>{"a.html", "a_0320_0240_C.class", "b.html",
                                                 "b_0800_0600_C.class"}));
  EXPECT_FALSE(progress.flags.running);
  EXPECT_EQ(progress.running_at_update, (std::vector<bool>{true, false}));
  EXPECT_EQ(
      progress.messages.back().first,
      "Error converting input file!\n\n" + images[1].GetFullPath() + "\n\nthe window went away");
  EXPECT_EQ(progress.messages.back().second, EMessageIcon::kError);
}

TEST_F(RunFixture, slideshow_with_one_image) {
  AddImage("meadow.png", "m.png");
  settings.PresentationStyle = 4;
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(Written(), (std::vector<std::string>{"m_0480_0360_C.class", "slideshow.html",
                                                 "vgi-icon.svg", "vgi.css", "vgi.js"}));
  EXPECT_NE(ReadBytes(dir / "out" / "slideshow.html").find("m_0480_0360_C.class"),
            std::string::npos);
}

TEST_F(RunFixture, image_to_image_writes_second_file_before_the_question) {
  AddImage("lantern.gif", "a.gif");
  AddImage("harbour-dusk.jpg", "b.jpg");
  std::filesystem::copy_file(kSamples / "meadow.png", dir / "in" / "over.png");
  settings.PresentationStyle = 3;
  settings.Image2ImageFile = PathToUtf8(dir / "in" / "over.png");
  progress.answer = false;
  EXPECT_EQ(Run(), ERunOutcome::kDeclined);
  EXPECT_EQ(Written(), std::vector<std::string>{"over_0480_0360_C.class"});
  EXPECT_NE(progress.question.find("convert 2 image file(s)"), std::string::npos);

  progress.answer = true;
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  const std::string page = ReadBytes(dir / "out" / "a.html");
  EXPECT_NE(page.find("\"FrameCount\" value=\"2\""), std::string::npos) << page;
  EXPECT_NE(page.find("\"Frame001\" value=\"over_0480_0360_C.class\""), std::string::npos) << page;
}

TEST_F(RunFixture, image_to_image_with_unreadable_second_image) {
  AddImage("lantern.gif", "a.gif");
  WriteBytes(dir / "in" / "text.png", "not an image");
  settings.PresentationStyle = 3;
  settings.Image2ImageFile = PathToUtf8(dir / "in" / "text.png");
  EXPECT_EQ(Run(), ERunOutcome::kFailed);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(progress.messages.back().first,
            "Error converting image file!\n\n" + settings.Image2ImageFile);
  EXPECT_EQ(std::count(progress.log.begin(), progress.log.end(), "ask"), 0);
}

// An original carrying a GPS position is published with it: the closing message names
// each such file once, the picture shown on hover first, after what it says otherwise,
// whatever the run came to; a run without one, or that publishes no original of them
// (a largest size), says nothing of it.
TEST_F(RunFixture, originals_carrying_a_position_are_named_in_the_closing_message) {
  auto located = [&](const std::string& name) {
    std::string bytes = ReadBytes(kSamples / "harbour-dusk.jpg");
    bytes.insert(2, test::JpegExif(test::ExifWithGps({1, 2, 3, 4})));
    WriteBytes(dir / "in" / name, bytes);
    return PathToUtf8(dir / "in" / name);
  };
  // The message's lines that name an input.
  auto named = [&](const std::string& message) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < message.size()) {
      std::size_t end = std::min(message.find('\n', start), message.size());
      const std::string line = message.substr(start, end - start);
      if (line.rfind(PathToUtf8(dir / "in"), 0) == 0) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  };
  const std::string note = "These originals carry a GPS position";
  AddImage("meadow.png", "plain.png");
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.messages.back().first, "Done.");

  const std::string a = located("a.jpg"), c = located("c.jpg");
  ASSERT_TRUE(images.AddImageFile(a));
  ASSERT_TRUE(images.AddImageFile(c));
  settings.PresentationStyle = 3;
  settings.Image2ImageFile = located("over.jpg");
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  const std::string done = progress.messages.back().first;
  EXPECT_EQ(done.rfind("Done.\n\n" + note, 0), 0u) << done;
  EXPECT_EQ(named(done), (std::vector<std::string>{settings.Image2ImageFile, a, c})) << done;
  EXPECT_NE(done.find("--largest"), std::string::npos) << done;
  EXPECT_EQ(progress.messages.back().second, EMessageIcon::kInformation);
  EXPECT_TRUE(progress.warnings.empty());

  // A picture that fails is named as it was; the originals published are named after it.
  std::filesystem::remove(dir / "in" / "plain.png");
  EXPECT_EQ(Run(), ERunOutcome::kFailed);
  const std::string failed = progress.messages.back().first;
  EXPECT_EQ(
      failed.rfind("Error converting input file!\n\n" + images[0].GetFullPath() + "\n\n" + note, 0),
      0u)
      << failed;
  EXPECT_EQ(named(failed),
            (std::vector<std::string>{images[0].GetFullPath(), settings.Image2ImageFile, a, c}));

  // Published at a largest size below their own, they have no original online: nothing
  // carries the position, and nothing is said of it.
  if (!ImageCopiesAvailable()) return;
  std::filesystem::copy_file(kSamples / "meadow.png", dir / "in" / "plain.png");  // 480 x 360
  settings.Largest = 500;                                                         // 800 x 600
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.messages.back().first, "Done.");
}

TEST_F(RunFixture, domain_key_locks_every_file) {
  AddImage("lantern.gif", "a.gif");
  AddImage("meadow.png", "b.png");
  domain_key = "localhost";
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  for (const char* name : {"a_0320_0240_C.class", "b_0480_0360_C.class"}) {
    const std::string bytes = ReadBytes(dir / "out" / name);
    EXPECT_EQ(bytes[3], '\x01') << name;
    EXPECT_EQ(bytes.substr(8, 9), MakeHeaderKeyText("localhost")) << name;
  }
}

// Two inputs whose files would share a name (ignoring case) are refused before the
// question, with one message naming both inputs and the name; nothing is written.
TEST_F(RunFixture, inputs_whose_files_would_share_a_name_are_refused) {
  std::filesystem::create_directories(dir / "in" / "other");
  std::filesystem::copy_file(kSamples / "lantern.gif", dir / "in" / "over.gif");
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> inputs;  // sample, name under in/
    int style;
    bool gallery;
    const char* secondImage;  // Image to image: under in/
    std::string message;      // "" when the run converts
  };
  const std::string in = PathToUtf8(dir / "in") + "/";
  const Case cases[] = {
      {"one safe name",
       {{"harbour-dusk.jpg", "a b.jpg"}, {"harbour-dusk.jpg", "a-b.jpg"}},
       0,
       false,
       "",
       in + "a b.jpg and " + in +
           "a-b.jpg would both be written as a_b_0800_0600_C.class; "
           "rename one of them."},
      {"names that differ in case only",
       {{"lantern.gif", "Photo.gif"}, {"lantern.gif", "other/photo.gif"}},
       StoredValue(Style::Slideshow),
       false,
       "",
       in + "Photo.gif and " + in +
           "other/photo.gif would be written as Photo_0320_0240_C.class "
           "and photo_0320_0240_C.class, one name where case is not "
           "told apart; rename one of them."},
      {"one page",
       {{"lantern.gif", "a.gif"}, {"meadow.png", "other/a.png"}},
       0,
       false,
       "",
       in + "a.gif and " + in + "other/a.png would both be written as a.html; rename one of them."},
      {"one page, in a slideshow, which has none per picture",
       {{"lantern.gif", "a.gif"}, {"meadow.png", "other/a.png"}},
       StoredValue(Style::Slideshow),
       true,
       "",
       ""},
      {"the gallery page's name",
       {{"lantern.gif", "a.gif"}, {"meadow.png", "Index.png"}},
       0,
       true,
       "",
       in + "Index.png would be written as Index.html, which is the gallery page's name; "
            "rename it, or convert without the gallery page."},
      {"index without the gallery", {{"meadow.png", "index.png"}}, 0, false, "", ""},
      {"the picture shown on hover",
       {{"meadow.png", "a.png"}, {"lantern.gif", "other/over.gif"}},
       StoredValue(Style::Image2Image),
       false,
       "over.gif",
       in + "other/over.gif and " + in +
           "over.gif would both be written as "
           "over_0320_0240_C.class; rename one of them."},
      {"the picture shown on hover, also listed",
       {{"meadow.png", "a.png"}, {"lantern.gif", "over.gif"}},
       StoredValue(Style::Image2Image),
       false,
       "over.gif",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directory(dir / "out");
    images.Clear();
    for (const auto& [sample, name] : c.inputs) AddImage(sample, name);
    settings.PresentationStyle = c.style;
    settings.Gallery = c.gallery;
    settings.Image2ImageFile = *c.secondImage ? PathToUtf8(dir / "in" / c.secondImage) : "";
    progress.log.clear();
    progress.messages.clear();
    if (c.message.empty()) {
      EXPECT_EQ(Run(), ERunOutcome::kDone) << progress.messages.front().first;
      continue;
    }
    EXPECT_EQ(Run(), ERunOutcome::kNameClash);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(progress.log, std::vector<std::string>{"message"}) << "refused before the question";
    EXPECT_EQ(progress.messages.back(), std::make_pair(c.message, EMessageIcon::kError));
  }
}

// The copy of one picture at the size of another of the same safe name, which shared its
// name: both convert, and each page names its own picture's files.
TEST_F(RunFixture, a_copy_never_takes_another_pictures_name) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  settings.MakeCopies = true;
  settings.CopyWidths = "320";
  AddImage("harbour-dusk.jpg", "a b.jpg");  // 800 x 600: a copy of 320 x 240
  AddImage("lantern.gif", "a-b.gif");       // 320 x 240
  ASSERT_EQ(Run(), ERunOutcome::kDone) << progress.messages.back().first;
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"a b.html", "a-b.html", "a_b_0320_0240_C.class",
                                      "a_b_0800_0600_C.class", "a_b_0800_0600_C_0320_0240.class",
                                      "vgi-decoders.js", "vgi-icon.svg", "vgi.css", "vgi.js"}));
  WriteProtectedImageFile(dir / "in" / "a-b.gif", dir / "expected.class", "");
  EXPECT_EQ(ReadBytes(dir / "out" / "a_b_0320_0240_C.class"), ReadBytes(dir / "expected.class"));
  EXPECT_EQ(
      ReadProtectedImageFile(dir / "out" / "a_b_0800_0600_C_0320_0240.class", dir / "copy.webp", "")
          .error,
      EUnprotectError::kNone);
  EXPECT_EQ(ReadBytes(dir / "copy.webp").substr(8, 4), "WEBP");
  const std::string first = ReadBytes(dir / "out" / "a b.html");
  EXPECT_NE(first.find("\t<param name=\"Frame000\" value=\"a_b_0800_0600_C.class\" />\r\n"
                       "\t<param name=\"Copies000\" value=\"a_b_0800_0600_C_0320_0240.class "
                       "320x240\" />\r\n"),
            std::string::npos)
      << first;
  const std::string second = ReadBytes(dir / "out" / "a-b.html");
  EXPECT_NE(second.find("\t<param name=\"Frame000\" value=\"a_b_0320_0240_C.class\" />\r\n"),
            std::string::npos)
      << second;
  EXPECT_EQ(second.find("Copies"), std::string::npos) << second;
}

// The message names the file to repair: the installed viewer, as such, when it is missing
// (the light viewer and its decoders only for a run that makes copies), the copy in the
// target folder when that cannot be written.
TEST_F(RunFixture, missing_viewer_file_is_reported) {
  const bool copies = ImageCopiesAvailable();
  settings.CopyWidths = "320";
  AddImage("harbour-dusk.jpg", "b.jpg");  // 800 x 600: a copy when copies are made
  struct Case {
    const char* installed;
    const char* written;
    bool makeCopies;
  };
  for (const Case& c :
       {Case{"vgi.js", "vgi.js", false}, Case{"vgi.css", "vgi.css", false},
        Case{"vgi-light.js", "vgi.js", true}, Case{"vgi-decoders.js", "vgi-decoders.js", true}}) {
    SCOPED_TRACE(c.installed);
    if (c.makeCopies && !copies) continue;
    settings.MakeCopies = c.makeCopies;
    const std::string kept = ReadBytes(program / c.installed);
    std::filesystem::remove(program / c.installed);
    settings.OpenTargetFolderOnCompletion = true;
    EXPECT_EQ(Run(), ERunOutcome::kFailed);
    EXPECT_EQ(progress.messages.back().first, "Error reading the installed viewer!\n\n" +
                                                  PathToUtf8(program / c.installed) +
                                                  "\n\nnot found; please reinstall the converter");
    EXPECT_TRUE(progress.opened.empty());

    WriteBytes(program / c.installed, kept);
    std::filesystem::remove_all(dir / "out" / c.written);
    std::filesystem::create_directory(dir / "out" / c.written);  // in the way of the copy
    EXPECT_EQ(Run(), ERunOutcome::kFailed);
    EXPECT_EQ(progress.messages.back().first,
              "These files in the target folder are not regular files and were left as they "
              "are:\n\n" +
                  PathToUtf8(dir / "out" / c.written) + ": not a regular file; it was not written");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / c.written));
    std::filesystem::remove(dir / "out" / c.written);
  }
}

TEST_F(RunFixture, missing_target_folder_fails_on_first_file) {
  AddImage("lantern.gif", "a.gif");
  settings.Target = PathToUtf8(dir / "nowhere");
  EXPECT_EQ(Run(), ERunOutcome::kFailed);
  EXPECT_EQ(progress.messages.back().first,
            "Error converting input file!\n\n" + images[0].GetFullPath());
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

// Inode and modification time of every file of the target folder.
std::map<std::string, std::pair<ino_t, std::int64_t>> Stamps(const std::filesystem::path& folder) {
  std::map<std::string, std::pair<ino_t, std::int64_t>> stamps;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st;
    EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
    stamps[e.path().filename().string()] = {st.st_ino,
                                            st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return stamps;
}

// Sets every file of the folder to a modification time long past, so that any rewrite
// shows, however coarse the file system's clock.
void AgeFiles(const std::filesystem::path& folder) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::filesystem::last_write_time(
        e.path(), std::filesystem::file_time_type() + std::chrono::hours(24 * 365 * 40));
  }
}

TEST_F(RunFixture, rerun_leaves_files_that_hold_the_same_bytes_alone) {
  AddFive();
  settings.PresentationStyle = 1;  // text to image: every page names its image
  settings.Text2ImageMessage = "hover";
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.written, std::vector<bool>(5, true));
  AgeFiles(dir / "out");
  const auto before = Stamps(dir / "out");
  ASSERT_EQ(before.size(), 13u);

  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.written, std::vector<bool>(5, false));
  EXPECT_EQ(Stamps(dir / "out"), before);

  // A changed image: only its protected file is written (its page says the same).
  WriteBytes(dir / "in" / "c.png", ReadBytes(dir / "in" / "c.png") + "trailer");
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.written, (std::vector<bool>{false, false, true, false, false}));
  auto after = Stamps(dir / "out");
  for (const auto& [name, stamp] : before) {
    EXPECT_EQ(after[name] == stamp, name != "c_0480_0360_C.class") << name;
  }
  WriteProtectedImageFile(dir / "in" / "c.png", dir / "expected", "");
  EXPECT_EQ(ReadBytes(dir / "out" / "c_0480_0360_C.class"), ReadBytes(dir / "expected"));

  // Another option changes every page but no protected file; the viewer stays.
  settings.Text2ImageMessage = "hover me";
  AgeFiles(dir / "out");
  const auto aged = Stamps(dir / "out");
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.written, std::vector<bool>(5, true));
  after = Stamps(dir / "out");
  for (const auto& [name, stamp] : aged) {
    EXPECT_EQ(after[name] == stamp, name.size() > 5 && name.substr(name.size() - 5) != ".html")
        << name;
  }

  // Replace rewrites every file.
  ASSERT_EQ(Run(EExistingFile::kReplace), ERunOutcome::kDone);
  EXPECT_EQ(progress.written, std::vector<bool>(5, true));
  after = Stamps(dir / "out");
  for (const auto& [name, stamp] : aged) EXPECT_NE(after[name].first, stamp.first) << name;
}

// The temporary file beside a target must not make a long name too long: 225 letters
// give a protected file name of 243 bytes and a page name of 230, both under the 255
// that Linux file systems take.
TEST_F(RunFixture, image_with_a_long_name_converts) {
  const std::string base(225, 'a');
  AddImage("lantern.gif", base + ".gif");
  for (bool named : {false, true}) {
    UseNamedTemporaryFilesOnly(named);
    EXPECT_EQ(Run(EExistingFile::kReplace), ERunOutcome::kDone) << named;
    UseNamedTemporaryFilesOnly(false);
    EXPECT_EQ(Written(), (std::vector<std::string>{base + ".html", base + "_0320_0240_C.class",
                                                   "vgi-icon.svg", "vgi.css", "vgi.js"}))
        << named;
  }
}

// A run killed while writing a large image, with named temporary files (as on Windows
// or a file system without unnamed files), leaves one behind; the next run over the
// folder removes it and nothing else.
TEST_F(RunFixture, next_run_removes_what_a_killed_run_left) {
  const auto big = dir / "in" / "big.gif";
  WriteBytes(big, ReadBytes(kSamples / "lantern.gif"));
  std::filesystem::resize_file(big, std::uintmax_t{1} << 30);  // sparse: quick to read
  const auto out = dir / "out";
  pid_t pid = fork();
  if (pid == 0) {
    UseNamedTemporaryFilesOnly(true);
    _exit(WriteProtectedImageFile(big, out / "big_0320_0240_C.class", "") ? 0 : 1);
  }
  std::string left;
  for (int i = 0; i < 4000 && left.empty(); ++i) {
    for (const auto& name : test::ListFolder(out)) {
      if (IsTemporaryFileName(name) && std::filesystem::file_size(out / name) > 0) left = name;
    }
    if (left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed";
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(Written(), std::vector<std::string>{left});
  EXPECT_LE(left.size(), 23u);

  // Files that only look alike, and one that a live writer holds, stay.
  WriteBytes(out / ".vgtmp-notours", "x");
  WriteBytes(out / ".vgtmp-0123456789ABCDEF", "x");
  WriteBytes(out / "vgtmp-0123456789abcdef", "x");
  WriteBytes(dir / "outside", "keep");
  std::filesystem::create_symlink(dir / "outside", out / ".vgtmp-fedcba9876543210");
  std::filesystem::create_directory(out / ".vgtmp-0000000000000000");
  WriteBytes(out / ".old.gif.vgtmp-12-3-0", "from an earlier version");
  UseNamedTemporaryFilesOnly(true);
  CAtomicFile live(out / "live.html");
  ASSERT_TRUE(live.Open());
  ASSERT_TRUE(live.Write("being written"));
  UseNamedTemporaryFilesOnly(false);
  const auto during = Written();

  AddImage("lantern.gif", "a.gif");
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  std::vector<std::string> expected;
  for (const auto& name : during) {
    if (name != left && name != ".old.gif.vgtmp-12-3-0") expected.push_back(name);
  }
  for (const char* name : {"a.html", "a_0320_0240_C.class", "vgi-icon.svg", "vgi.css", "vgi.js"}) {
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Written(), expected);
  EXPECT_EQ(ReadBytes(dir / "outside"), "keep");
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(ReadBytes(out / "live.html"), "being written");
}

// Copies at 320 pixels: the progress counts them, the page names them, a second run
// encodes nothing, and a picture the libraries cannot read keeps its original with a
// warning.
TEST_F(RunFixture, copies_are_counted_named_in_the_page_and_made_once) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  settings.MakeCopies = true;
  settings.CopyWidths = "320";
  AddImage("harbour-dusk.jpg", "b.jpg");  // 800 x 600: one copy
  AddImage("lantern.gif", "a.gif");       // 320 x 240: none
  AddImage("quarry.tif", "e.tif");        // 400 x 300: one, and one at its own width
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.progress_max, 6);
  EXPECT_EQ(progress.progress, 6);
  EXPECT_EQ(progress.copies, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {2, 2}}));
  EXPECT_TRUE(progress.warnings.empty());
  const std::string page = ReadBytes(dir / "out" / "e.html");
  EXPECT_NE(page.find("\t<param name=\"Frame000\" value=\"e_0400_0300_C.class\" />\r\n"
                      "\t<param name=\"Copies000\" value=\"e_0400_0300_C_0320_0240.class 320x240,"
                      "e_0400_0300_C_0400_0300.class 400x300\" />\r\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(ReadBytes(dir / "out" / "a.html").find("Copies"), std::string::npos);
  // Pages with copies get the light viewer, its decoders beside it.
  EXPECT_EQ(ReadBytes(dir / "out" / "vgi.js"), "// light viewer\n");
  EXPECT_EQ(ReadBytes(dir / "out" / "vgi-decoders.js"), "// decoders\n");

  std::map<std::string, std::filesystem::file_time_type> times;
  for (const auto& name : Written()) {
    times[name] = std::filesystem::last_write_time(dir / "out" / name);
  }
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.copies, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 2}}));
  EXPECT_EQ(progress.written, (std::vector<bool>{false, false, false}));
  for (const auto& [name, time] : times) {
    EXPECT_EQ(std::filesystem::last_write_time(dir / "out" / name), time) << name;
  }

  // The same JPEG with its entropy-coded data overwritten: the original and the page as
  // without copies, one warning naming the file.
  std::string bytes = ReadBytes(dir / "in" / "b.jpg");
  const std::size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  for (std::size_t i = sos + 40; i + 2 < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 % 251);
  WriteBytes(dir / "in" / "b.jpg", bytes);
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  ASSERT_EQ(progress.warnings.size(), 1u);
  EXPECT_EQ(progress.warnings[0].rfind(PathToUtf8(dir / "in" / "b.jpg") + ": ", 0), 0u)
      << progress.warnings[0];
  EXPECT_EQ(ReadBytes(dir / "out" / "b.html").find("Copies"), std::string::npos);
  WriteProtectedImageFile(dir / "in" / "b.jpg", dir / "expected.class", "");
  EXPECT_EQ(ReadBytes(dir / "out" / "b_0800_0600_C.class"), ReadBytes(dir / "expected.class"));

  // A run that makes no copies writes the whole viewer again, for every page.
  settings.MakeCopies = false;
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(ReadBytes(dir / "out" / "vgi.js"), "// viewer\n");
}

// Every file under `folder` by its path inside it, with its bytes.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) {
      files[e.path().lexically_relative(folder).generic_string()] = ReadBytes(e.path());
    }
  }
  return files;
}

// A picture larger than its largest copy gets a pyramid: its tiles counted in the
// progress and its page naming it on one line more; without zoom, and for a picture that
// gets no copies, the folder is as it would be without pyramids. Made once, then left
// alone; kReplace writes it again.
TEST_F(RunFixture, zoom_pyramids_are_counted_named_in_the_page_and_made_once) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  settings.MakeCopies = true;
  settings.CopyWidths = "320";
  AddImage("harbour-dusk.jpg", "b.jpg");  // 800 x 600: a copy, and 12 + 4 + 1 tiles
  AddImage("lantern.gif", "a.gif");       // 320 x 240: neither
  const auto off = dir / "off";
  const auto on = dir / "out";
  std::filesystem::create_directories(off);
  settings.Target = PathToUtf8(off);
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.progress_max, 3);
  const auto without = FolderFiles(off);

  settings.Target = PathToUtf8(on);
  settings.Zoom = true;
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.progress_max, 3 + 17);
  EXPECT_EQ(progress.progress, 3 + 17);
  auto with = FolderFiles(on);
  std::size_t tiles = 0;
  for (auto it = with.begin(); it != with.end();) {
    if (it->first.rfind("b_0800_0600_C_zoom/", 0) != 0) {
      ++it;
      continue;
    }
    ++tiles;
    it = with.erase(it);
  }
  EXPECT_EQ(tiles, 17u);
  EXPECT_TRUE(std::filesystem::is_regular_file(on / "b_0800_0600_C_zoom" / "2" / "3_2.class"));
  const std::string copies =
      "\t<param name=\"Copies000\" value=\"b_0800_0600_C_0320_0240.class "
      "320x240\" />\r\n";
  std::string page = without.at("b.html");
  const std::size_t at = page.find(copies);
  ASSERT_NE(at, std::string::npos) << page;
  page.insert(at + copies.size(),
              "\t<param name=\"Zoom000\" value=\"b_0800_0600_C_zoom 800x600 254 1 3\" />\r\n");
  EXPECT_EQ(with.at("b.html"), page);
  with["b.html"] = without.at("b.html");
  EXPECT_TRUE(with == without) << "only the pyramid and its line differ";

  // Again: nothing written; with kReplace every tile anew.
  const auto stamped = on / "b_0800_0600_C_zoom" / "0" / "0_0.class";
  struct stat before {};
  ASSERT_EQ(::stat(stamped.c_str(), &before), 0);
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.written, (std::vector<bool>{false, false}));
  struct stat after {};
  ASSERT_EQ(::stat(stamped.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(Run(EExistingFile::kReplace), ERunOutcome::kDone);
  ASSERT_EQ(::stat(stamped.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
}

// Stop during a run that makes pyramids: the picture under way ends with its whole
// pyramid, the next one is not begun.
TEST_F(RunFixture, stop_ends_after_the_pyramid_under_way) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  settings.MakeCopies = true;
  settings.CopyWidths = "320";
  settings.Zoom = true;
  AddImage("harbour-dusk.jpg", "p.jpg");
  AddImage("harbour-dusk.jpg", "q.jpg");
  progress.stop_after_image = 1;  // at the host's first turn, after the first picture
  EXPECT_EQ(Run(), ERunOutcome::kAborted);
  std::size_t tiles = 0;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(dir / "out" / "p_0800_0600_C_zoom")) {
    tiles += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(tiles, ZoomTileCount(800, 600));
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir / "out" / "p_0800_0600_C_zoom" / "0" / "0_0.class"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "q_0800_0600_C_zoom"));
}

// A folder converted when copies were named by their own size alone: converted again
// without kReplace, its page names the copies by the present rule, which are made beside
// the old ones (left in place, as unused copies always are).
TEST_F(RunFixture, a_folder_with_copies_of_the_old_names_gets_pages_naming_the_new_ones) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  settings.MakeCopies = true;
  settings.CopyWidths = "320";
  AddImage("quarry.tif", "e.tif");  // 400 x 300: a copy at 320 and one at its own width
  const auto out = dir / "out";
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  const std::string page = ReadBytes(out / "e.html");
  const std::pair<std::string, std::string> renamed[] = {
      {"e_0400_0300_C_0320_0240.class", "e_0320_0240_C.class"},
      {"e_0400_0300_C_0400_0300.class", "e_0400_0300_W.class"}};
  std::string old = page;
  for (const auto& [now, before] : renamed) {
    std::filesystem::rename(out / now, out / before);
    for (std::size_t at; (at = old.find(now)) != std::string::npos;) {
      old.replace(at, now.size(), before);
    }
  }
  ASSERT_NE(old, page);
  WriteBytes(out / "e.html", old);

  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(ReadBytes(out / "e.html"), page);
  EXPECT_EQ(progress.copies, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 2}}));
  for (const auto& [now, before] : renamed) {
    EXPECT_TRUE(std::filesystem::is_regular_file(out / now)) << now;
    EXPECT_TRUE(std::filesystem::is_regular_file(out / before)) << before;
  }
}

// Image to image: the picture shown on hover gets its copies too, named after its frame.
// With a largest size (copies and zoom asked for or not): a picture larger than it is
// published as its copy of that size alone, which its page names and sizes; the original
// and the pyramid an earlier run left are taken away; a picture no larger keeps its original; a
// larger one of which no copy is made (an animated GIF) gets no file, is named in the closing
// message and fails the run, the others written all the same.
TEST_F(RunFixture, a_picture_larger_than_the_largest_size_is_published_as_its_copy) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  settings.Largest = 500;
  settings.Zoom = true;
  settings.PresentationStyle = 3;
  AddImage("harbour-dusk.jpg", "b.jpg");  // 800 x 600
  AddImage("lantern.gif", "a.gif");       // 320 x 240
  const auto anim = dir / "in" / "anim.gif";
  ASSERT_EQ(
      std::system(("convert -size 600x400 xc:red xc:blue -loop 0 '" + anim.string() + "'").c_str()),
      0);
  ASSERT_TRUE(images.AddImageFile(PathToUtf8(anim)));
  std::filesystem::copy_file(kSamples / "cloud study.jpg", dir / "in" / "over.jpg");  // 1024 x 768
  settings.Image2ImageFile = PathToUtf8(dir / "in" / "over.jpg");
  WriteBytes(dir / "out" / "b_0800_0600_C.class", "from an earlier run");
  std::filesystem::create_directories(dir / "out" / "b_0800_0600_C_zoom" / "3");
  WriteBytes(dir / "out" / "b_0800_0600_C_zoom" / "3" / "0_0.class", "full-size tile");
  EXPECT_EQ(Run(), ERunOutcome::kFailed);
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "b_0800_0600_C_zoom"));
  EXPECT_EQ(Written(),
            (std::vector<std::string>{
                "a.html", "a_0320_0240_C.class", "b.html", "b_0800_0600_C_0500_0375.class",
                "over_1024_0768_C_0500_0375.class", "vgi-icon.svg", "vgi.css", "vgi.js"}));
  ASSERT_FALSE(progress.messages.empty());
  EXPECT_EQ(progress.messages.back().first,
            "These pictures are larger than the largest size (500 pixels) and no copy of that "
            "size could be made of them, so nothing of them was published:\n\n" +
                PathToUtf8(anim) + ": an animated picture, of which no copy is made");
  const std::string page = ReadBytes(dir / "out" / "b.html");
  EXPECT_EQ(page.rfind("<p>500x375</p>\r\n", 0), 0u) << page;
  EXPECT_NE(page.find("\t<param name=\"Frame000\" value=\"b_0800_0600_C_0500_0375.class\" />\r\n"
                      "\t<param name=\"Frame001\" value=\"over_1024_0768_C_0500_0375.class\" "
                      "/>\r\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("Copies"), std::string::npos) << page;
  EXPECT_EQ(page.find("Zoom"), std::string::npos) << page;
  EXPECT_NE(ReadBytes(dir / "out" / "a.html").find("value=\"a_0320_0240_C.class\""),
            std::string::npos);

  // Without it, the picture's original is published again.
  settings.Largest = 0;
  images.RemoveSelected({2});
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_NE(ReadBytes(dir / "out" / "b.html").find("value=\"b_0800_0600_C.class\""),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "b_0800_0600_C.class"));
}

// The mark drawn into the files leaves the originals unmarked, which the author is told
// while some picture is published with its original, and only then.
TEST_F(RunFixture, the_unmarked_original_is_warned_of_only_where_one_is_published) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                             program / "vgi-mark.ttf");
  settings.MakeCopies = true;
  settings.Watermark = "\xC2\xA9 me";
  settings.WatermarkInFiles = true;
  progress.answer = false;                // the warning comes before the question
  AddImage("harbour-dusk.jpg", "b.jpg");  // 800 x 600
  struct Case {
    std::int32_t largest;
    bool small;  // a picture no larger than the largest size too
    const char* warning;
  };
  const Case cases[] = {
      {0, false, "each picture's protected original holds no mark"},
      {500, false, nullptr},
      {500, true,
       "the protected original of each picture no larger than the largest size (500 "
       "pixels) holds no mark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    settings.Largest = c.largest;
    if (c.small) AddImage("lantern.gif", "a.gif");  // 320 x 240
    progress.warnings.clear();
    EXPECT_EQ(Run(), ERunOutcome::kDeclined);
    if (!c.warning) {
      EXPECT_TRUE(progress.warnings.empty());
    } else {
      ASSERT_EQ(progress.warnings.size(), 1u);
      EXPECT_NE(progress.warnings[0].find(c.warning), std::string::npos) << progress.warnings[0];
    }
  }
}

TEST_F(RunFixture, the_second_picture_gets_copies_too) {
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  settings.MakeCopies = true;
  settings.CopyWidths = "320";
  settings.PresentationStyle = 3;
  AddImage("lantern.gif", "a.gif");
  std::filesystem::copy_file(kSamples / "harbour-dusk.jpg", dir / "in" / "over.jpg");
  settings.Image2ImageFile = PathToUtf8(dir / "in" / "over.jpg");
  EXPECT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(progress.progress_max, 2);
  const std::string page = ReadBytes(dir / "out" / "a.html");
  EXPECT_NE(
      page.find(
          "\t<param name=\"Frame000\" value=\"a_0320_0240_C.class\" />\r\n"
          "\t<param name=\"Frame001\" value=\"over_0800_0600_C.class\" />\r\n"
          "\t<param name=\"Copies001\" value=\"over_0800_0600_C_0320_0240.class 320x240\" />\r\n"),
      std::string::npos)
      << page;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "over_0800_0600_C_0320_0240.class"));
  EXPECT_EQ(ReadBytes(dir / "out" / "vgi.js"), "// light viewer\n");
}

}  // namespace
}  // namespace vg

namespace vg {
namespace {

TEST_F(RunFixture, gallery_links_every_picture_in_order_and_changes_no_other_file) {
  AddImage("meadow.png", "z.png");
  AddImage("lantern.gif", "My photo.gif");
  settings.Gallery = true;
  settings.GalleryTitle = "Trip";
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  const std::string gallery = ReadBytes(dir / "out" / "index.html");
  EXPECT_TRUE(IsOwnGalleryPage(gallery));
  EXPECT_NE(gallery.find("<title>Trip</title>"), std::string::npos);
  const std::size_t first = gallery.find("value=\"z.html\"");
  const std::size_t second = gallery.find("value=\"My%20photo.html\"");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);

  // Without the gallery, the same run writes the same files but index.html.
  const auto withGallery = test::ListFolder(dir / "out");
  std::filesystem::create_directories(dir / "plain");
  settings.Gallery = false;
  settings.Target = PathToUtf8(dir / "plain");
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  std::vector<std::string> expected = withGallery;
  expected.erase(std::find(expected.begin(), expected.end(), "index.html"));
  ASSERT_EQ(test::ListFolder(dir / "plain"), expected);
  for (const std::string& name : expected) {
    EXPECT_EQ(ReadBytes(dir / "plain" / name), ReadBytes(dir / "out" / name)) << name;
  }

  // Run again with the gallery: nothing is touched.
  settings.Gallery = true;
  settings.Target = PathToUtf8(dir / "out");
  AgeFiles(dir / "out");
  const auto before = Stamps(dir / "out");
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(Stamps(dir / "out"), before);
}

TEST_F(RunFixture, slideshow_gallery_opens_the_slideshow_at_each_picture) {
  AddImage("meadow.png", "a.png");
  AddImage("lantern.gif", "b.gif");
  settings.PresentationStyle = StoredValue(Style::Slideshow);
  settings.Gallery = true;
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  const std::string gallery = ReadBytes(dir / "out" / "index.html");
  EXPECT_LT(gallery.find("value=\"slideshow.html#1\""), gallery.find("value=\"slideshow.html#2\""));
  EXPECT_NE(gallery.find("value=\"slideshow.html#2\""), std::string::npos);
  EXPECT_NE(gallery.find("<title>out</title>"), std::string::npos);
}

TEST_F(RunFixture, an_index_of_another_program_is_replaced_only_when_every_file_is_rewritten) {
  AddImage("meadow.png", "a.png");
  settings.Gallery = true;
  const std::string foreign = "<!DOCTYPE html><title>Our shop</title>";
  WriteBytes(dir / "out" / "index.html", foreign);
  EXPECT_EQ(Run(), ERunOutcome::kRefused);
  EXPECT_EQ(Written(), std::vector<std::string>{"index.html"});
  EXPECT_EQ(ReadBytes(dir / "out" / "index.html"), foreign);
  ASSERT_EQ(progress.messages.size(), 1u);
  EXPECT_NE(progress.messages[0].first.find(PathToUtf8(dir / "out" / "index.html")),
            std::string::npos);
  EXPECT_EQ(progress.messages[0].second, EMessageIcon::kError);
  EXPECT_EQ(progress.log, std::vector<std::string>{"message"}) << "refused before the question";

  // Without the gallery, the file is none of the run's business.
  settings.Gallery = false;
  ASSERT_EQ(Run(), ERunOutcome::kDone);
  EXPECT_EQ(ReadBytes(dir / "out" / "index.html"), foreign);

  settings.Gallery = true;
  ASSERT_EQ(Run(EExistingFile::kReplace), ERunOutcome::kDone);
  EXPECT_TRUE(IsOwnGalleryPage(ReadBytes(dir / "out" / "index.html")));
}

// Runs the conversion in a child that is killed should it wait forever: the outcome, then
// each closing message on a line of its own.
std::string RunGuarded(RunFixture& fixture) {
  const test::ChildReport report = test::RunGuarded([&fixture] {
    const ERunOutcome outcome = fixture.Run();
    std::string text = outcome == ERunOutcome::kFailed ? "failed" : "did not fail";
    for (const auto& message : fixture.progress.messages) text += "\n" + message.first;
    return text;
  });
  return report.finished ? report.text : "waited on a FIFO";
}

// FIFOs named like a picture's protected file, like a copy, like a page and like
// index.html are neither read nor replaced: the run does not wait on them, leaves out
// the pictures whose files they stand for, converts the others, names every FIFO and
// ends failed.
TEST_F(RunFixture, fifos_in_the_target_folder_are_named_and_left_alone) {
  const bool copies = ImageCopiesAvailable();
  settings.MakeCopies = copies;
  settings.CopyWidths = "320";
  settings.Gallery = true;
  AddImage("lantern.gif", "a.gif");
  AddImage("harbour-dusk.jpg", "b.jpg");
  AddImage("meadow.png", "c.png");
  AddImage("lantern.gif", "d.gif");  // 320 wide: no copy
  const auto out = dir / "out";
  const std::vector<std::string> fifos = {
      "a_0320_0240_C.class", copies ? "b_0800_0600_C_0320_0240.class" : "b_0800_0600_C.class",
      "c.html", "index.html"};
  for (const std::string& name : fifos) ASSERT_EQ(::mkfifo((out / name).c_str(), 0600), 0);

  const std::string in = PathToUtf8(dir / "in") + "/";
  std::string expected =
      "failed\nThese files in the target folder are not regular files and were left as they "
      "are:\n";
  for (std::size_t i = 0; i < 3; ++i) {
    expected += "\n" + PathToUtf8(out / fifos[i]) + ": not a regular file; " +
                images[i].GetFullPath() + " was not converted";
  }
  expected += "\n" + PathToUtf8(out / "index.html") + ": not a regular file; the gallery page " +
              "was not written";
  EXPECT_EQ(RunGuarded(*this), expected);
  std::vector<std::string> files = fifos;
  files.insert(files.end(), {"d.html", "d_0320_0240_C.class", "vgi-icon.svg", "vgi.css", "vgi.js"});
  std::sort(files.begin(), files.end());
  EXPECT_EQ(Written(), files);
  for (const std::string& name : fifos) EXPECT_TRUE(std::filesystem::is_fifo(out / name)) << name;
}

// Image to image: a FIFO where the picture shown on hover goes (every page shows it) is
// reported before the question, and nothing is written.
TEST_F(RunFixture, a_fifo_where_the_picture_shown_on_hover_goes_is_refused_first) {
  AddImage("lantern.gif", "a.gif");
  std::filesystem::copy_file(kSamples / "meadow.png", dir / "in" / "over.png");
  settings.PresentationStyle = StoredValue(Style::Image2Image);
  settings.Image2ImageFile = PathToUtf8(dir / "in" / "over.png");
  const auto fifo = dir / "out" / "over_0480_0360_C.class";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(RunGuarded(*this), "failed\nError converting image file!\n\n" +
                                   settings.Image2ImageFile + "\n\n" + PathToUtf8(fifo) +
                                   ": not a regular file");
  EXPECT_EQ(Written(), std::vector<std::string>{"over_0480_0360_C.class"});
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Every file of a folder with its bytes, by name.
std::map<std::string, std::string> FolderBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& name : test::ListFolder(folder)) files[name] = ReadBytes(folder / name);
  return files;
}

// What a run told its host, in the order it told it.
struct Told {
  std::vector<std::string> warnings;
  std::vector<bool> written;
  std::vector<std::pair<std::size_t, std::size_t>> copies;
  std::vector<std::pair<std::string, EMessageIcon>> messages;
  int progress = -1;
  bool operator==(const Told& o) const {
    return warnings == o.warnings && written == o.written && copies == o.copies &&
           messages == o.messages && progress == o.progress;
  }
};

// Several workers write the same files, byte for byte, and tell the same things in the
// same order as one: with copies, a picture the libraries cannot read (a warning), the
// gallery page; and in a slideshow with an image that fails.
TEST_F(RunFixture, any_number_of_workers_writes_the_same_files_and_tells_the_same) {
  AddImage("harbour-dusk.jpg", "a.jpg");
  AddImage("lantern.gif", "b.gif");
  const auto broken = AddImage("harbour-dusk.jpg", "c.jpg");
  AddImage("meadow.png", "d.png");
  AddImage("quarry.tif", "e.tif");
  AddImage("cloud study.jpg", "f.jpg");
  AddImage("lantern.gif", "g.gif");
  // c.jpg's data is noise after its headers: its copies fail, its original stays.
  std::string bytes = ReadBytes(broken);
  const std::size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  for (std::size_t i = sos + 20; i + 2 < bytes.size(); i += 7) bytes[i] = '\x5A';
  WriteBytes(broken, bytes);
  settings.MakeCopies = true;
  settings.CopyWidths = "160,300";
  settings.Gallery = true;

  auto runWith = [&](int count, const std::string& style_dir) {
    workers = count;
    progress = ScriptedProgress{};
    settings.Target = PathToUtf8(dir / style_dir / std::to_string(count) / "site");
    std::filesystem::create_directories(settings.Target);
    const ERunOutcome outcome = Run();
    Told told{progress.warnings, progress.written, progress.copies, progress.messages,
              progress.progress};
    for (auto& m : told.messages) {  // the folder is named in a failure's message
      const std::string folder = PathToUtf8(dir / style_dir / std::to_string(count));
      for (std::size_t at; (at = m.first.find(folder)) != std::string::npos;) {
        m.first.replace(at, folder.size(), "FOLDER");
      }
    }
    return std::make_tuple(outcome, FolderBytes(PathFromUtf8(settings.Target)), told);
  };

  const auto [outcome1, files1, told1] = runWith(1, "link");
  EXPECT_EQ(outcome1, ERunOutcome::kDone);
  EXPECT_EQ(told1.warnings.size(), 1u);
  EXPECT_NE(told1.warnings[0].find("c.jpg"), std::string::npos);
  EXPECT_EQ(files1.count("index.html"), 1u);
  for (int count : {2, 4}) {
    const auto [outcome, files, told] = runWith(count, "link");
    EXPECT_EQ(outcome, outcome1) << count;
    EXPECT_TRUE(files == files1) << count << " workers wrote other files";
    EXPECT_TRUE(told == told1) << count << " workers told other things";
  }

  settings.PresentationStyle = 4;  // Slideshow
  std::filesystem::remove(dir / "in" / "d.png");
  const auto [failed1, slides1, toldSlides1] = runWith(1, "slideshow");
  EXPECT_EQ(failed1, ERunOutcome::kFailed);
  EXPECT_EQ(slides1.count("slideshow.html"), 0u);
  EXPECT_EQ(toldSlides1.messages.back().first,
            "Error converting input file!\n\n" + images[3].GetFullPath());
  for (int count : {2, 4}) {
    const auto [outcome, files, told] = runWith(count, "slideshow");
    EXPECT_EQ(outcome, failed1) << count;
    EXPECT_TRUE(files == slides1) << count << " workers wrote other files";
    EXPECT_TRUE(told == toldSlides1) << count << " workers told other things";
  }
}

// Stop with several workers: the images under way end, no other begins, and every file
// in the folder is whole (each protected file unscrambles to its image, and no temporary
// file is left).
TEST_F(RunFixture, stop_with_several_workers_leaves_only_whole_files) {
  for (int i = 0; i < 12; ++i) AddImage("harbour-dusk.jpg", "p" + std::to_string(i) + ".jpg");
  settings.MakeCopies = true;
  settings.CopyWidths = "200,400";
  workers = 3;
  progress.stop_after_image = 1;  // at the first turn that sees a step done
  EXPECT_EQ(Run(), ERunOutcome::kAborted);
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "vgi.js"));
  for (const auto& name : Written()) {
    EXPECT_EQ(name.rfind(".vgtmp-", 0), std::string::npos) << name;
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".class") == 0 &&
        name.find("_C_") == std::string::npos) {
      const auto plain = dir / (name + ".plain");
      ASSERT_EQ(ReadProtectedImageFile(dir / "out" / name, plain, "").error,
                EUnprotectError::kNone);
      EXPECT_EQ(ReadBytes(plain), ReadBytes(kSamples / "harbour-dusk.jpg")) << name;
    }
  }
}

}  // namespace
}  // namespace vg
