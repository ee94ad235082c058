// Runs started from the window: the files match `vellagard convert`, Stop, the
// enabling while running, the ignored close command and the closing messages.
#include <wx/gauge.h>

#include "cli/tests/run_cli.h"
#include "copies/image_copies.h"
#include "core/platform.h"
#include "core/tests/caption_fixtures.h"
#include "ui/tests/main_win_fixture.h"

namespace vg::test {
namespace {

using ui::CMainWin;
using ui::FromWx;

// One scenario: the style chosen by its radio button index, the options handed to the command
// line, and the steps that set the same options in the window.
struct RunCase {
  const char* name;
  int style;
  std::vector<std::string> cli_options;
  std::function<void(CMainWin&, FakeServices&)> set_up_window;
};

TEST_F(main_win_test, a_run_writes_the_same_files_as_vellagard_convert) {
  const RunCase cases[] = {
      {"text to image, domain-locked, colours and border",
       1,
       {"--style", "text-to-image", "--message", "Hover to see", "--loading", "Loading now",
        "--status", "My gallery", "--background", "336699", "--text-color", "FFEECC", "--border",
        "3", "--domain", "example.com", "--watermark", "\xC2\xA9 Jane & Co"},
       [](CMainWin& w, FakeServices& s) {
         // StylePage(1) is the text to image page; its box holds what --message gives the command
         // line.
         Type(dynamic_cast<ui::CDlgStyleTextPage*>(w.StylePage(1))->m_editText, "Hover to see");
         Type(w.m_editMessageLoading, "Loading now");
         Type(w.m_editMessageStatus, "My gallery");
         // Typed with spaces around it, yet the command line gets the bare text: the window trims
         // the watermark before the run, so both write the same pages.
         Type(w.m_editWatermark, "  \xC2\xA9 Jane & Co ");
         // colour_answer is what the colour dialog returns; the value keeps red in its lowest
         // byte, so 0x00996633 pairs with --background 336699, as the preview's pixel check shows
         // for its own colour.
         s.colour_answer = 0x00996633;
         ASSERT_TRUE(Click(w.m_buttonBackColor));
         s.colour_answer = 0x00CCEEFF;
         ASSERT_TRUE(Click(w.m_buttonTextColor));
         Type(w.m_editBorderWidth, "3");
         // Checking the lock enables the drop-down, so the selection below reaches the domain key;
         // "example.com" is offered because the store was given it before Open.
         ASSERT_TRUE(ClickCheck(w.m_checkDomainLock));
         w.m_comboDomain->SetStringSelection("example.com");
       }},
      {"slideshow, keyless",
       4,
       {"--style", "slideshow", "--delay", "750"},
       [](CMainWin& w, FakeServices&) {
         Type(dynamic_cast<ui::CDlgStyleSlideshow*>(w.StylePage(4))->m_editDelay, "750");
       }},
      {"targeted link to a named frame",
       0,
       {"--style", "link", "--link", "https://example.com/shop", "--frame", "main"},
       [](CMainWin& w, FakeServices&) {
         auto* link = dynamic_cast<ui::CDlgStyleLink*>(w.StylePage(0));
         Type(link->m_editLink, "https://example.com/shop");
         // Frame button 3 is the one that enables the frame name box; only then does the typed
         // "main" match the --frame value.
         ASSERT_TRUE(ClickRadio(link->m_frameButtons[3]));
         Type(link->m_editOtherFrame, "main");
       }},
  };
  // The same three images feed every case, through the window and through the command line alike.
  const auto images = MakeImages(m_dir / "in", 3);
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each pass, so nothing saved when the last case closed its window carries
    // into the next.
    m_store = MemorySettingsStore();  // each case starts from the defaults
    m_store.SetText(kSectionDomains, kEntryDomainNames, "example.com");
    // Folders of one name: a slideshow's page is titled by its folder's.
    const auto from_window = m_dir / "window" / (std::string("site-") + std::to_string(c.style));
    const auto from_cli = m_dir / "cli" / (std::string("site-") + std::to_string(c.style));
    std::filesystem::create_directories(from_window);
    // Only the parent of the command line's folder is made here; the run, which must exit 0, is
    // left to write site-N under it.
    std::filesystem::create_directories(from_cli.parent_path());

    CMainWin& w = Open();
    AddFiles(images);
    if (c.style != 0) {
      ASSERT_TRUE(ClickRadio(w.m_radioStyles[c.style]));
    }
    // Set-up runs after the style is chosen, since the fields it types live on that style's page.
    c.set_up_window(w, m_services);
    Type(w.m_editTarget, PathToUtf8(from_window));
    m_services.messages.clear();
    ASSERT_TRUE(Click(w.m_buttonStart));
    // Exactly one message, "Done.": a refusal or a warning would add or replace a text.
    ASSERT_EQ(m_services.MessageTexts(), std::vector<std::string>{"Done."});

    std::vector<std::string> args = {"convert"};
    for (const auto& f : images) args.push_back(PathToUtf8(f));
    // The output folder and -y come first; the style options follow as the case lists them.
    args.insert(args.end(), {"-o", PathToUtf8(from_cli), "-y"});
    args.insert(args.end(), c.cli_options.begin(), c.cli_options.end());
    const CliResult cli = RunCli(args);
    ASSERT_EQ(cli.exit_code, 0) << cli.err;

    const auto names = ListFolder(from_window);
    // The same file names in both folders, then the same bytes in each pair, so window and command
    // line are compared file for file.
    ASSERT_EQ(names, ListFolder(from_cli));
    EXPECT_GE(names.size(), 4u);  // at least the protected files and vgi.js
    for (const auto& name : names) {
      EXPECT_EQ(ReadBytes(from_window / name), ReadBytes(from_cli / name)) << name;
    }
    // Closing lets the next pass open a new window on its fresh store.
    CloseWindow();
  }
}

TEST_F(main_win_test, a_done_run_reports_and_opens_the_typed_target_folder) {
  CMainWin& w = Open();
  // Three images, so the progress range and its final value below are both 3, one step per image.
  AddFiles(MakeImages(m_dir / "in", 3));
  const auto target = m_dir / "typed";
  std::filesystem::create_directories(target);
  Type(w.m_editTarget, PathToUtf8(target));
  w.m_checkOpenTarget->SetValue(true);
  ASSERT_TRUE(Click(w.m_buttonStart));
  ASSERT_EQ(m_services.MessageTexts(), std::vector<std::string>{"Done."});
  EXPECT_EQ(m_services.messages[0].icon, EMessageIcon::kInformation);
  // With the open-target box checked, the folder handed to the services is the typed path itself,
  // once.
  EXPECT_EQ(m_services.opened_folders, std::vector<std::string>{PathToUtf8(target)});
  EXPECT_TRUE(std::filesystem::exists(target / "img3.html"));
  EXPECT_TRUE(std::filesystem::exists(target / "vgi.js"));
  EXPECT_EQ(w.m_progress->GetRange(), 3);
  EXPECT_EQ(w.m_progress->GetValue(), 3);
  EXPECT_FALSE(w.Flags().running);
  EXPECT_TRUE(w.m_buttonStart->IsEnabled());
  EXPECT_FALSE(w.m_buttonStop->IsEnabled());
}

// What the window looked like while the run was going on, seen from a Stop click.
struct RunningState {
  // Each field starts at the value the expectations reject, so a Stop handler that never ran fails
  // every check below, not only state.seen.
  bool seen = false;
  bool stop_enabled = false;
  std::vector<int> enabled_inputs;  // ids of inputs that were enabled (should be none)
  bool domain_enabled = true;
  bool pages_enabled = true;
};

// The window runs with a worker for each processor and stays live: the Stop click waiting
// in the queue is handled at its first turn, the images under way end whole, and no other
// begins.
TEST_F(main_win_test, stop_during_a_run_aborts_after_the_images_under_way) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 5));
  ASSERT_TRUE(ClickCheck(w.m_checkDomainLock));  // the drop-down enabled before the run
  const auto target = m_dir / "out";
  std::filesystem::create_directories(target);
  Type(w.m_editTarget, PathToUtf8(target));
  w.m_checkOpenTarget->SetValue(true);

  RunningState state;
  // Bound on the button itself, this handler runs before the window's own and records what was
  // enabled at the moment Stop is handled, mid-run.
  w.m_buttonStop->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
    state.seen = true;
    state.stop_enabled = w.m_buttonStop->IsEnabled();
    for (wxWindow* c : w.GetChildren()) {
      const int id = c->GetId();
      // Labels, Stop, the progress bar, the preview, the style frame, the border spin and the
      // pages are left out; the pages are judged together below, and every other child counts as
      // an input that must be disabled.
      const bool left_alone = id == wxID_STATIC || id == ui::IDC_STOP || id == ui::IDC_PROGRESS ||
                              id == ui::IDC_PREVIEW || id == ui::IDC_STYLE_FRAME ||
                              id == ui::IDC_BORDER_SPIN ||
                              dynamic_cast<ui::CStylePage*>(c) != nullptr;
      if (!left_alone && c->IsEnabled()) state.enabled_inputs.push_back(id);
    }
    state.domain_enabled = w.m_comboDomain->IsEnabled();
    // Ends true if any of the five pages was enabled during the run.
    state.pages_enabled = false;
    for (int s = 0; s < 5; ++s)
      state.pages_enabled = state.pages_enabled || w.StylePage(s)->IsEnabled();
    e.Skip();  // on to the window's own Stop handler
  });
  // The click waits in the queue and is handled at the first pause of the run.
  wxCommandEvent stop(wxEVT_BUTTON, ui::IDC_STOP);
  stop.SetEventObject(w.m_buttonStop);
  w.m_buttonStop->GetEventHandler()->AddPendingEvent(stop);

  // Click returns only when the run has ended; the queued Stop was handled while Start's run was
  // still pumping events.
  ASSERT_TRUE(Click(w.m_buttonStart));
  ASSERT_TRUE(state.seen);
  EXPECT_TRUE(state.stop_enabled);
  // The streamed message is built only when the expectation fails, that is when the vector holds
  // at least one id.
  EXPECT_TRUE(state.enabled_inputs.empty()) << "first enabled input: " << state.enabled_inputs[0];
  EXPECT_FALSE(state.domain_enabled);
  EXPECT_FALSE(state.pages_enabled);

  ASSERT_EQ(m_services.MessageTexts(), std::vector<std::string>{"Aborted!"});
  EXPECT_EQ(m_services.messages[0].icon, EMessageIcon::kWarning);
  // The images begun before the run's first turn, one for each worker, finished with both
  // their files; no other was begun.
  const int workers = UsableProcessorCount();
  int whole = 0;
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "img" + std::to_string(i);
    const bool page = std::filesystem::exists(target / (name + ".html"));
    // MakeImages gives image i a size of 20+i by 10+i, which the protected file's name carries:
    // for i = 3 it is img3_0023_0013_C.class. Page and protected file must exist in pairs.
    const std::string size = "_00" + std::to_string(20 + i) + "_00" + std::to_string(10 + i);
    EXPECT_EQ(page, std::filesystem::exists(target / (name + size + "_C.class"))) << i;
    if (page) ++whole;
  }
  // With 4 workers img1 to img4 are whole and img5 is absent; with 8 workers all five are.
  EXPECT_EQ(whole, std::min(5, workers));
  // An aborted run writes no vgi.js, and no folder is opened although the check box asked for it.
  EXPECT_FALSE(std::filesystem::exists(target / "vgi.js"));
  EXPECT_TRUE(m_services.opened_folders.empty());
  // The progress bar counts only the whole images.
  EXPECT_EQ(w.m_progress->GetValue(), whole);
  // Idle again: inputs enabled, Stop disabled, the drop-down as the lock says.
  EXPECT_TRUE(w.m_buttonStart->IsEnabled());
  EXPECT_TRUE(w.m_listImages->IsEnabled());
  EXPECT_TRUE(w.StylePage(0)->IsEnabled());
  EXPECT_FALSE(w.m_buttonStop->IsEnabled());
  EXPECT_TRUE(w.m_comboDomain->IsEnabled());
}

TEST_F(main_win_test, the_close_command_is_ignored_during_a_run) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 3));
  const auto target = m_dir / "out";
  std::filesystem::create_directories(target);
  Type(w.m_editTarget, PathToUtf8(target));

  int close_results = 0;
  bool closed_during_run = true;
  // CallAfter queues the call; it runs while Start's run pumps events, as a close from the title
  // bar would arrive.
  w.CallAfter([&] {
    closed_during_run = w.Close();  // as Alt+F4 or the title bar's close button
    ++close_results;
  });
  ASSERT_TRUE(Click(w.m_buttonStart));
  // Exactly one call, made during the run; Close returned false, so the veto held and the run
  // still ended with "Done." and its vgi.js.
  ASSERT_EQ(close_results, 1);
  EXPECT_FALSE(closed_during_run);
  EXPECT_TRUE(w.IsShown());
  EXPECT_EQ(m_services.MessageTexts(), std::vector<std::string>{"Done."});
  EXPECT_TRUE(std::filesystem::exists(target / "vgi.js"));

  // Once idle, the same command closes and hides the window.
  EXPECT_TRUE(w.Close());
  EXPECT_FALSE(w.IsShown());
}

// Pictures the image libraries cannot read get no copies: the window says so once, in one
// warning naming each, before "Done."; their originals and pages are written.
TEST_F(main_win_test, pictures_without_copies_are_named_once_at_the_end) {
  // Without the image libraries no copies are made at all, so a broken picture could not be told
  // apart.
  if (!ImageCopiesAvailable()) GTEST_SKIP() << "a build without the image libraries";
  CMainWin& w = Open();
  std::vector<std::filesystem::path> files = MakeImages(m_dir / "in", 1);
  std::string bytes = ReadBytes(std::filesystem::path(VG_SOURCE_DIR) / "samples/harbour-dusk.jpg");
  // The JPEG start-of-scan marker; everything before it, the header with the picture's size
  // included, stays intact.
  const std::size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  // From 40 bytes past the marker up to the last two bytes the scan data is overwritten with a
  // pattern, so decoding fails while the size is still readable.
  for (std::size_t i = sos + 40; i + 2 < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 % 251);
  for (const char* name : {"broken1.jpg", "broken2.jpg"}) {
    files.push_back(m_dir / "in" / name);
    WriteBytes(files.back(), bytes);
  }
  AddFiles(files);
  const auto target = m_dir / "out";
  std::filesystem::create_directories(target);
  Type(w.m_editTarget, PathToUtf8(target));
  ASSERT_TRUE(w.m_checkMakeCopies->IsChecked());
  ASSERT_TRUE(Click(w.m_buttonStart));
  const auto texts = m_services.MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(m_services.messages[0].icon, EMessageIcon::kWarning);
  // files[0] is the good image; files[1] and files[2] are the broken ones, each on its own line
  // followed by ": " and a reason.
  EXPECT_NE(texts[0].find("\n" + PathToUtf8(files[1]) + ": "), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("\n" + PathToUtf8(files[2]) + ": "), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "Done.");
  // The protected file, named with the size from the intact header, and the page are still written
  // for a broken picture.
  EXPECT_TRUE(std::filesystem::exists(target / "broken2_0800_0600_C.class"));
  EXPECT_TRUE(std::filesystem::exists(target / "broken2.html"));
}

// An original carrying a GPS position is named in the closing message, after "Done.".
TEST_F(main_win_test, an_original_carrying_a_position_is_named_in_the_closing_message) {
  CMainWin& w = Open();
  std::string bytes = ReadBytes(std::filesystem::path(VG_SOURCE_DIR) / "samples/harbour-dusk.jpg");
  // The EXIF block goes in at offset 2, right after the two-byte start-of-image marker, where such
  // a segment belongs.
  bytes.insert(2, JpegExif(ExifWithGps({2, 4})));
  std::filesystem::create_directories(m_dir / "in");
  const auto located = m_dir / "in" / "located.jpg";
  WriteBytes(located, bytes);
  AddFiles({located});
  const auto target = m_dir / "out";
  std::filesystem::create_directories(target);
  Type(w.m_editTarget, PathToUtf8(target));
  ASSERT_TRUE(Click(w.m_buttonStart));
  const auto texts = m_services.MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  // rfind at position 0 tests for a prefix: the message opens with "Done." and then the note.
  EXPECT_EQ(texts[0].rfind("Done.\n\nThis original carries a GPS position", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("\n" + PathToUtf8(located) + "\n"), std::string::npos) << texts[0];
  // Information icon: the position note does not turn the closing message into a warning.
  EXPECT_EQ(m_services.messages[0].icon, EMessageIcon::kInformation);
}

TEST_F(main_win_test, a_failing_image_names_its_source) {
  CMainWin& w = Open();
  const auto images = MakeImages(m_dir / "in", 3);
  AddFiles(images);
  // Removed after it was listed, so the list still holds the path and the run meets a missing
  // source.
  std::filesystem::remove(images[1]);
  const auto target = m_dir / "out";
  std::filesystem::create_directories(target);
  Type(w.m_editTarget, PathToUtf8(target));
  ASSERT_TRUE(Click(w.m_buttonStart));
  ASSERT_EQ(m_services.messages.size(), 1u);
  EXPECT_EQ(m_services.messages[0].text,
            "Error converting input file!\n\n" + PathToUtf8(images[1]));
  EXPECT_EQ(m_services.messages[0].icon, EMessageIcon::kError);
  // The others were converted all the same.
  EXPECT_EQ(w.m_progress->GetValue(), 3);
  EXPECT_TRUE(std::filesystem::exists(target / "img3.html"));
  EXPECT_TRUE(w.m_buttonStart->IsEnabled());
}

}  // namespace
}  // namespace vg::test

namespace vg::test {
namespace {

// The window takes template.html, vgi.js and vgi.css from its program folder, else from
// ../share/vellagard as installed; with neither it refuses Start instead of writing
// empty pages, naming both places.
TEST_F(main_win_test, finds_its_files_in_share_vellagard_and_refuses_start_without_them) {
  // The first pass builds a complete installed tree, the second a program folder holding only
  // vgi.js beside an empty share folder.
  const auto images = MakeImages(m_dir / "in", 1);
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed tree" : "no template anywhere");
    const auto prefix = m_dir / (installed ? "installed" : "broken");
    const auto program = prefix / "bin";
    const auto share = prefix / "share" / "vellagard";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(share);
    // vgi.js in the program folder alone is not enough: template.html is missing there.
    std::filesystem::copy_file(BinDir() / "vgi.js", program / "vgi.js");
    if (installed) {
      std::filesystem::copy_file(BinDir() / "template.html", share / "template.html");
      // A vgi.js with bytes of its own, so the target shows which copy was used.
      WriteBytes(share / "vgi.js", "the installed viewer");
      std::filesystem::copy_file(BinDir() / "vgi.css", share / "vgi.css");
    }
    m_services.messages.clear();
    m_services.questions.clear();
    // The fourth argument is the program folder the window searches first.
    auto* w = new ui::CMainWin(nullptr, m_store, m_services, program);
    w->Show();
    Settle();
    m_services.files_answer = std::vector<std::string>{PathToUtf8(images[0])};
    ASSERT_TRUE(Click(w->m_buttonAddFiles));
    const auto target = prefix / "out";
    std::filesystem::create_directories(target);
    Type(w->m_editTarget, PathToUtf8(target));
    ASSERT_TRUE(Click(w->m_buttonStart));
    ASSERT_EQ(m_services.messages.size(), 1u);
    if (installed) {
      EXPECT_EQ(m_services.messages[0].text, "Done.");
      // The share copy wins over the program folder's vgi.js: the three files are taken from one
      // place, and the program folder lacks template.html.
      EXPECT_EQ(ReadBytes(target / "vgi.js"), "the installed viewer");
    } else {
      EXPECT_EQ(m_services.messages[0].icon, EMessageIcon::kError);
      const std::string& text = m_services.messages[0].text;
      EXPECT_NE(text.find("template.html"), std::string::npos) << text;
      EXPECT_NE(text.find(PathToUtf8(program)), std::string::npos) << text;
      EXPECT_NE(text.find(PathToUtf8(share)), std::string::npos) << text;
      // Refused before the confirmation question, and nothing reached the target folder.
      EXPECT_TRUE(m_services.questions.empty());
      EXPECT_TRUE(ListFolder(target).empty());
    }
    // This window was built here rather than by Open, so it is deleted here.
    delete w;
  }
}

}  // namespace
}  // namespace vg::test
