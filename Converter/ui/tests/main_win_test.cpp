// The main window driven through its controls: layout, styles and pages, domain
// lock, list commands, colours, target folder, keys and the settings it keeps.
#include <atomic>
#include <cstdlib>
#include <thread>

#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "settings/form_rules.h"
#include "ui/config_store.h"
#include "ui/domains_dlg.h"
#include "ui/tests/main_win_fixture.h"

namespace vg::test {
namespace {

using ui::CMainWin;
using ui::DialogRect;
using ui::FindChildById;
using ui::FromWx;

// ---------------------------------------------------------------------------------
// Layout

struct Placed {
  // One row of the expected layout: a control found by its id, placed at x, y with size w by h in
  // dialog units.
  int id;
  const char* text;  // nullptr: not checked
  int x, y, w, h;
};

// Every control of the main window apart from the labels, with its place in dialog units;
// DialogRect turns each into pixels for the window's font.
const Placed kLayout[] = {
    {ui::IDC_IMAGE_LIST, nullptr, 8, 16, 356, 102},
    {ui::IDC_ADD_FILES, "Add file(s)", 372, 16, 66, 14},
    {ui::IDC_ADD_FOLDER, "Add folder", 372, 32, 66, 14},
    {ui::IDC_REMOVE_SELECTED, "Remove selected", 372, 52, 66, 14},
    {ui::IDC_CLEAR_LIST, "Clear list", 372, 68, 66, 14},
    {ui::IDC_MOVE_UP, "Move up", 372, 88, 66, 14},
    {ui::IDC_MOVE_DOWN, "Move down", 372, 104, 66, 14},
    {ui::IDC_STYLE_LINK, "Targeted link", 12, 137, 84, 10},
    {ui::IDC_STYLE_TEXT2IMAGE, "Text to image", 99, 137, 84, 10},
    {ui::IDC_STYLE_IMAGE2TEXT, "Image to text", 186, 137, 84, 10},
    {ui::IDC_STYLE_IMAGE2IMAGE, "Image to image", 273, 137, 84, 10},
    {ui::IDC_STYLE_SLIDESHOW, "Slideshow", 360, 137, 60, 10},
    {ui::IDC_STYLE_FRAME, nullptr, 14, 150, 414, 92},
    {ui::IDC_MESSAGE_LOADING, nullptr, 72, 248, 362, 14},
    {ui::IDC_MESSAGE_STATUS, nullptr, 72, 266, 362, 14},
    {ui::IDC_BACK_COLOR, nullptr, 72, 284, 36, 14},
    {ui::IDC_TEXT_COLOR, nullptr, 72, 301, 36, 14},
    {ui::IDC_PREVIEW, nullptr, 114, 285, 66, 30},
    {ui::IDC_BORDER_WIDTH, nullptr, 264, 284, 54, 14},
    {ui::IDC_BORDER_SPIN, nullptr, 318, 284, 11, 14},
    {ui::IDC_WATERMARK, nullptr, 264, 301, 114, 14},
    {ui::IDC_WATERMARK_IN_FILES, "In files", 382, 302, 52, 12},
    {ui::IDC_DOMAIN_LOCK, "Lock to domain:", 12, 325, 66, 12},
    {ui::IDC_TARGET_FOLDER, nullptr, 60, 345, 314, 14},
    {ui::IDC_BROWSE_TARGET, "Browse", 384, 345, 50, 14},
    {ui::IDC_OPEN_TARGET, "Open target folder on completion", 60, 364, 122, 10},
    {ui::IDC_MAKE_COPIES, "Copies for smaller screens", 192, 364, 130, 10},
    {ui::IDC_ZOOM, "Zoom", 330, 364, 44, 10},
    {ui::IDC_GALLERY, "Gallery page", 60, 382, 60, 10},
    {ui::IDC_GALLERY_TITLE, nullptr, 152, 380, 130, 14},
    {ui::IDC_LARGEST, nullptr, 334, 380, 40, 14},
    {ui::IDC_SHARE_PREVIEW, "Link cards", 382, 382, 52, 10},
    {ui::IDC_PROGRESS, nullptr, 12, 400, 312, 14},
    {ui::IDC_START, "Start", 330, 400, 50, 14},
    {ui::IDC_STOP, "Stop", 386, 400, 50, 14},
    {ui::IDC_ABOUT, "About", 12, 424, 50, 14},
    {ui::IDC_CLOSE, "Close", 386, 424, 50, 14},
};

TEST_F(main_win_test, layout_in_dialog_units) {
  CMainWin& w = Open();
  EXPECT_EQ(FromWx(w.GetTitle()), "Vellagard Web Converter");
  // The client area is 447 by 443 dialog units, converted with the window's font like every
  // rectangle below.
  EXPECT_EQ(w.GetClientSize(), ui::DialogSize(&w, 447, 443));
  // A fixed size: no resize border and no maximise box, but it can be minimised.
  EXPECT_FALSE(w.HasFlag(wxRESIZE_BORDER));
  EXPECT_FALSE(w.HasFlag(wxMAXIMIZE_BOX));
  EXPECT_TRUE(w.HasFlag(wxMINIMIZE_BOX));
  EXPECT_TRUE(w.GetIcon().IsOk());
  for (const Placed& p : kLayout) {
    SCOPED_TRACE(p.id);
    wxWindow* c = FindChildById(&w, p.id);
    ASSERT_NE(c, nullptr);
    const wxRect expected = DialogRect(&w, p.x, p.y, p.w, p.h);
    const wxRect actual = c->GetRect();
    // Radio buttons and check boxes must match in x and width; their height may grow, but their
    // centre must stay within one pixel of the row's centre.
    if (dynamic_cast<wxRadioButton*>(c) || dynamic_cast<wxCheckBox*>(c)) {
      // May grow to the indicator's natural height, centred on its row.
      EXPECT_EQ(actual.x, expected.x);
      EXPECT_EQ(actual.width, expected.width);
      EXPECT_GE(actual.height, expected.height);
      EXPECT_NEAR(actual.y + actual.height / 2.0, expected.y + expected.height / 2.0, 1.0);
    } else {
      EXPECT_EQ(actual, expected);
    }
    // Only rows with a text check the label.
    if (p.text) {
      EXPECT_EQ(FromWx(c->GetLabel()), p.text);
    }
  }
  // Layouts scale with the font: a larger font gives a larger window.
  EXPECT_GT(ui::DialogSize(&w, 447, 443).x, 447);
}

TEST_F(main_win_test, tab_order_follows_the_layout_with_the_pages_after_the_frame) {
  CMainWin& w = Open();
  std::vector<int> ids;
  std::vector<std::string> labels;
  // Children come in creation order, which is the tab order; static labels go to their own list,
  // every page counts as 0 and every other control by its id.
  for (wxWindow* c : w.GetChildren()) {
    if (c->GetId() == wxID_STATIC) {
      labels.push_back(FromWx(c->GetLabel()));
    } else {
      ids.push_back(dynamic_cast<ui::CStylePage*>(c) ? 0 : c->GetId());
    }
  }
  // The five zeros sit right after the style frame's id: the pages follow the frame in the tab
  // order, before the message boxes.
  const std::vector<int> expected = {
      1033, 1002, 1004, 1006, 1008, 1010, 1012, 1080, 1081, 1082, 1083, 1084, 1070, 0,    0,
      0,    0,    0,    1038, 1039, 1040, 1041, 1042, 1043, 1044, 1047, 1061, 1055, 1045, 1046,
      1003, 1005, 1054, 1056, 1059, 1057, 1058, 1062, 1064, 1007, 1009, 1011, 1016, 1022};
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(labels,
            (std::vector<std::string>{
                "Image files to convert:", "Presentation style:", "Loading message:",
                "Status message:", "Background color:", "Text color:", "Border width (pixels):",
                "Watermark:", "Target folder:", "Title:", "Largest size:"}));
  // The pages, in style order, on the frame's rectangle.
  const wxRect frame = FindChildById(&w, ui::IDC_STYLE_FRAME)->GetRect();
  EXPECT_NE(dynamic_cast<ui::CDlgStyleLink*>(w.StylePage(0)), nullptr);
  EXPECT_NE(dynamic_cast<ui::CDlgStyleText2Image*>(w.StylePage(1)), nullptr);
  EXPECT_NE(dynamic_cast<ui::CDlgStyleImage2Text*>(w.StylePage(2)), nullptr);
  EXPECT_NE(dynamic_cast<ui::CDlgStyleImage2Image*>(w.StylePage(3)), nullptr);
  EXPECT_NE(dynamic_cast<ui::CDlgStyleSlideshow*>(w.StylePage(4)), nullptr);
  for (int s = 0; s < 5; ++s) {
    // Each page lies exactly over the frame's rectangle, so the one shown fills the frame.
    EXPECT_EQ(w.StylePage(s)->GetRect(), frame);
    EXPECT_FALSE(w.StylePage(s)->HasFlag(wxBORDER_SIMPLE));
  }
  // rfind(…, 0) == 0 is a prefix test: the slideshow page's description begins with that sentence.
  EXPECT_TRUE(FromWx(FindChildById(w.StylePage(4), ui::IDC_PAGE_DESCRIPTION)->GetLabel())
                  .rfind("Use <Move up> and <Move down> buttons", 0) == 0);
}

// ---------------------------------------------------------------------------------
// First start, styles and pages

TEST_F(main_win_test, first_start_shows_the_defaults) {
  CMainWin& w = Open();
  // Style 0, the targeted link, is selected, and only its page is shown.
  EXPECT_TRUE(w.m_radioStyles[0]->GetValue());
  EXPECT_TRUE(w.StylePage(0)->IsShown());
  for (int s = 1; s < 5; ++s) EXPECT_FALSE(w.StylePage(s)->IsShown()) << s;
  auto* link = dynamic_cast<ui::CDlgStyleLink*>(w.StylePage(0));
  EXPECT_EQ(FromWx(link->m_editLink->GetValue()), kDefaultLink);
  EXPECT_TRUE(link->m_frameButtons[0]->GetValue());
  // Frame button 0 is selected, so the frame name box is disabled.
  EXPECT_FALSE(link->m_editOtherFrame->IsEnabled());
  EXPECT_EQ(FromWx(dynamic_cast<ui::CDlgStyleTextPage*>(w.StylePage(1))->m_editText->GetValue()),
            "Press here");
  EXPECT_EQ(FromWx(dynamic_cast<ui::CDlgStyleTextPage*>(w.StylePage(2))->m_editText->GetValue()),
            "Press here");
  // IsThisEnabled reads the box's own state whatever its parents' state, so it shows the box
  // itself is disabled.
  EXPECT_FALSE(
      dynamic_cast<ui::CDlgStyleImage2Image*>(w.StylePage(3))->m_editFile->IsThisEnabled());
  EXPECT_EQ(FromWx(dynamic_cast<ui::CDlgStyleSlideshow*>(w.StylePage(4))->m_editDelay->GetValue()),
            "4000");
  EXPECT_EQ(FromWx(w.m_editMessageLoading->GetValue()), "Please wait while the image downloads...");
  // No link and no label unless the author asks: a plain picture.
  EXPECT_EQ(FromWx(link->m_editLink->GetValue()), "");
  EXPECT_EQ(FromWx(w.m_editMessageStatus->GetValue()), "");
  // The background defaults to black and the text to white.
  EXPECT_EQ(w.m_buttonBackColor->GetColor(), 0x000000u);
  EXPECT_EQ(w.m_buttonTextColor->GetColor(), 0xFFFFFFu);
  EXPECT_EQ(FromWx(w.m_editBorderWidth->GetValue()), "0");
  EXPECT_FALSE(w.m_checkDomainLock->GetValue());
  // The lock is off, so the drop-down is disabled though it holds a selection.
  EXPECT_FALSE(w.m_comboDomain->IsEnabled());
  // Only "localhost" is offered; it is entry 0 and selected.
  EXPECT_EQ(w.DomainList(), std::vector<std::string>{"localhost"});
  EXPECT_EQ(w.m_comboDomain->GetSelection(), 0);
  EXPECT_EQ(FromWx(w.m_comboDomain->GetStringSelection()), "localhost");
  // No target folder and no largest size; Stop stays disabled until a run.
  EXPECT_TRUE(w.m_editTarget->GetValue().empty());
  EXPECT_FALSE(w.m_checkOpenTarget->GetValue());
  EXPECT_TRUE(w.m_checkMakeCopies->GetValue());
  EXPECT_TRUE(w.m_checkZoom->GetValue());
  EXPECT_TRUE(w.m_editLargest->GetValue().empty());  // no largest size
  EXPECT_FALSE(w.m_checkSharePreview->GetValue());
  EXPECT_FALSE(w.m_buttonStop->IsEnabled());
  EXPECT_TRUE(w.m_buttonStart->IsEnabled());
  EXPECT_TRUE(m_services.messages.empty());
}

TEST_F(main_win_test, choosing_a_style_shows_its_page_and_the_same_style_twice_changes_nothing) {
  CMainWin& w = Open();
  ASSERT_TRUE(ClickRadio(w.m_radioStyles[4]));
  // The style choice reaches the settings at once, unlike the boxes of the pages.
  EXPECT_EQ(w.Settings().PresentationStyle, 4);
  for (int s = 0; s < 5; ++s) EXPECT_EQ(w.StylePage(s)->IsShown(), s == 4) << s;

  auto* slideshow = dynamic_cast<ui::CDlgStyleSlideshow*>(w.StylePage(4));
  Type(slideshow->m_editDelay, "250");
  // Choosing the same style again does not reload the page from the settings: the typed "250"
  // survives while the settings still hold the old delay.
  ASSERT_TRUE(ClickRadio(w.m_radioStyles[4]));  // again: nothing happens
  EXPECT_EQ(w.Settings().PresentationStyle, 4);
  EXPECT_TRUE(w.StylePage(4)->IsShown());
  EXPECT_EQ(FromWx(slideshow->m_editDelay->GetValue()), "250");

  // Away and back: the page keeps what was typed, and nothing reached the settings.
  ASSERT_TRUE(ClickRadio(w.m_radioStyles[1]));
  auto* text2image = dynamic_cast<ui::CDlgStyleTextPage*>(w.StylePage(1));
  Type(text2image->m_editText, "hover me");
  ASSERT_TRUE(ClickRadio(w.m_radioStyles[4]));
  ASSERT_TRUE(ClickRadio(w.m_radioStyles[1]));
  EXPECT_EQ(FromWx(text2image->m_editText->GetValue()), "hover me");
  ASSERT_TRUE(ClickRadio(w.m_radioStyles[4]));
  EXPECT_EQ(FromWx(slideshow->m_editDelay->GetValue()), "250");
  // The settings still hold the defaults: the boxes of the pages are read when Start collects the
  // options.
  EXPECT_EQ(w.Settings().SlideshowDelay, 4000);
  EXPECT_EQ(w.Settings().Text2ImageMessage, "Press here");
}

TEST_F(main_win_test, link_page_frame_buttons_and_frame_name_check) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 1));
  auto* link = dynamic_cast<ui::CDlgStyleLink*>(w.StylePage(0));
  ASSERT_TRUE(ClickRadio(link->m_frameButtons[3]));
  // The frame buttons write Settings().Frame at once; button 3 enables the name box.
  EXPECT_EQ(w.Settings().Frame, 3);
  EXPECT_TRUE(link->m_editOtherFrame->IsEnabled());

  // A frame name of spaces only: refused, stored empty, focus in the name box.
  Type(link->m_editOtherFrame, "   ");
  Type(link->m_editLink, "  https://example.com/  ");
  ASSERT_TRUE(Click(w.m_buttonStart));
  ASSERT_EQ(m_services.MessageTexts(), std::vector<std::string>{"Please enter frame name!"});
  EXPECT_EQ(m_services.messages[0].icon, EMessageIcon::kError);
  EXPECT_TRUE(m_services.questions.empty());
  // Start read the fields into the settings before the check refused: the name of spaces was
  // stored trimmed to empty and the link without its spaces.
  EXPECT_EQ(w.Settings().OtherFrame, "");
  EXPECT_EQ(w.Settings().Link, "https://example.com/");
  // Settle processes pending events before the focus is read.
  Settle();
  EXPECT_EQ(wxWindow::FindFocus(), link->m_editOtherFrame);

  // A name, then the top frame: the box is disabled but keeps its text.
  Type(link->m_editOtherFrame, "main");
  // Button 1, the top frame, disables the box without clearing its text.
  ASSERT_TRUE(ClickRadio(link->m_frameButtons[1]));
  EXPECT_EQ(w.Settings().Frame, 1);
  EXPECT_FALSE(link->m_editOtherFrame->IsEnabled());
  EXPECT_EQ(FromWx(link->m_editOtherFrame->GetValue()), "main");
}

// An empty link is no link, a plain picture: there is no frame to open it in, so an
// empty frame name is no reason to refuse.
TEST_F(main_win_test, link_page_takes_an_empty_link_as_no_link) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 1));
  auto* link = dynamic_cast<ui::CDlgStyleLink*>(w.StylePage(0));
  ASSERT_TRUE(ClickRadio(link->m_frameButtons[3]));
  // Button 3 with an empty name would be refused if there were a link; the link of spaces trims to
  // empty.
  Type(link->m_editOtherFrame, "");
  Type(link->m_editLink, "   ");
  ASSERT_TRUE(Click(w.m_buttonStart));
  // Other refusals may still come; only the frame name message is ruled out.
  for (const std::string& text : m_services.MessageTexts())
    EXPECT_NE(text, "Please enter frame name!");
  EXPECT_EQ(w.Settings().Link, "");
}

TEST_F(main_win_test, slideshow_delay_is_checked_at_start_and_kept_even_when_refused) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 1));
  ASSERT_TRUE(ClickRadio(w.m_radioStyles[4]));
  auto* page = dynamic_cast<ui::CDlgStyleSlideshow*>(w.StylePage(4));
  Type(page->m_editDelay, "0");
  ASSERT_TRUE(Click(w.m_buttonStart));
  EXPECT_EQ(m_services.MessageTexts(),
            std::vector<std::string>{"Please enter positive integer value!"});
  // The refused 0 is in the settings all the same.
  EXPECT_EQ(w.Settings().SlideshowDelay, 0);
  Settle();
  // The refusal sends the focus to the delay box.
  EXPECT_EQ(wxWindow::FindFocus(), page->m_editDelay);

  // The arrows step within 1..60000 from what the box holds.
  page->m_spinDelay->Step(1);
  EXPECT_EQ(FromWx(page->m_editDelay->GetValue()),
            "2");  // 0 is below the range: taken as 1, then up
  Type(page->m_editDelay, "90000");
  page->m_spinDelay->Step(-1);
  // 90000 is clamped to 60000, then one step down gives 59999.
  EXPECT_EQ(FromWx(page->m_editDelay->GetValue()), "59999");
}

TEST_F(main_win_test, image_to_image_browse_preview_and_missing_file) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 1));
  ASSERT_TRUE(ClickRadio(w.m_radioStyles[3]));
  auto* page = dynamic_cast<ui::CDlgStyleImage2Image*>(w.StylePage(3));

  ASSERT_TRUE(Click(w.m_buttonStart));
  // With no file chosen, Start refuses before any question.
  EXPECT_EQ(m_services.MessageTexts(), std::vector<std::string>{"Please choose an image file!"});
  ASSERT_TRUE(Click(page->m_buttonPreview));  // nothing chosen: nothing opens
  EXPECT_TRUE(m_services.opened.empty());

  // file_answer is the path the file dialog returns; only its text is checked, so it need not
  // exist.
  m_services.file_answer = "/pictures/hover.png";
  ASSERT_TRUE(Click(page->m_buttonBrowse));
  // Browse writes the file to the settings and into the disabled box at once.
  EXPECT_EQ(w.Settings().Image2ImageFile, "/pictures/hover.png");
  EXPECT_EQ(FromWx(page->m_editFile->GetValue()), "/pictures/hover.png");
  // The page's Browse and Preview carry the ids of the window's own Browse and
  // "Remove selected"; neither of those may react.
  EXPECT_TRUE(m_services.folders_offered.empty());
  EXPECT_EQ(w.Images().size(), 1u);

  // A reset answer is a cancelled dialog.
  m_services.file_answer.reset();  // cancelled: nothing changes, started from the current file
  ASSERT_TRUE(Click(page->m_buttonBrowse));
  // The cancelled dialog was started from the current file.
  EXPECT_EQ(m_services.files_offered.back(), "/pictures/hover.png");
  EXPECT_EQ(w.Settings().Image2ImageFile, "/pictures/hover.png");

  ASSERT_TRUE(Click(page->m_buttonPreview));
  // One entry only: the first Preview, with no file chosen, opened nothing.
  EXPECT_EQ(m_services.opened, std::vector<std::string>{"/pictures/hover.png"});
}

// ---------------------------------------------------------------------------------
// Domain lock

TEST_F(main_win_test, domain_lock_enables_the_list_and_decides_the_key) {
  // The stored list holds "example.org" twice and one name with a capital.
  m_store.SetText(kSectionDomains, kEntryDomainNames, "example.org;Example.com;example.org");
  CMainWin& w = Open();
  // The duplicate is dropped, the capital kept, and "localhost" comes after the stored names.
  EXPECT_EQ(w.DomainList(), (std::vector<std::string>{"Example.com", "example.org", "localhost"}));
  EXPECT_EQ(w.m_comboDomain->GetCount(), 3u);
  // Index 1 is "example.org".
  w.m_comboDomain->SetSelection(1);

  // Unchecked: the drop-down is disabled and the key is empty despite the selection.
  w.CollectOptions();
  EXPECT_EQ(w.GetDomainKey(), "");
  EXPECT_FALSE(w.m_comboDomain->IsEnabled());

  ASSERT_TRUE(ClickCheck(w.m_checkDomainLock));
  EXPECT_TRUE(w.Settings().DomainLock);
  EXPECT_TRUE(w.m_comboDomain->IsEnabled());
  w.CollectOptions();
  // With the lock on the key is the selected name.
  EXPECT_EQ(w.GetDomainKey(), "example.org");

  ASSERT_TRUE(ClickCheck(w.m_checkDomainLock));
  EXPECT_FALSE(w.Settings().DomainLock);
  EXPECT_FALSE(w.m_comboDomain->IsEnabled());
  // No CollectOptions here: unchecking already cleared the lock in the settings, and the key
  // follows it.
  EXPECT_EQ(w.GetDomainKey(), "");
}

// After "Edit..." the same name stays chosen, in the drop-down and in the record that
// is saved; a removed name gives way to "localhost".
TEST_F(main_win_test, edited_domain_names_keep_the_chosen_name) {
  m_store.SetText(kSectionDomains, kEntryDomainNames, "a.example;b.example;c.example");
  // The stored index 1 picks "b.example".
  m_store.SetInt(kSectionGeneral, "Domain", 1);
  CMainWin& w = Open();
  ASSERT_EQ(FromWx(w.m_comboDomain->GetStringSelection()), "b.example");

  // A new name before it moves "b.example" to index 2; the selection and Settings().Domain follow
  // the name, not the old index.
  w.SetDomainNames({"0.example", "a.example", "b.example", "c.example"});
  EXPECT_EQ(FromWx(w.m_comboDomain->GetStringSelection()), "b.example");
  EXPECT_EQ(w.Settings().Domain, 2);
  ASSERT_TRUE(ClickCheck(w.m_checkDomainLock));
  EXPECT_EQ(w.GetDomainKey(), "b.example");

  // Without "b.example" the choice falls to "localhost", the last entry: index 3 after three
  // names.
  w.SetDomainNames({"0.example", "a.example", "c.example"});
  EXPECT_EQ(FromWx(w.m_comboDomain->GetStringSelection()), "localhost");
  EXPECT_EQ(w.Settings().Domain, 3);
  // Two names put "localhost" at index 2.
  w.SetDomainNames({"0.example", "b.example"});  // "localhost" was chosen and stays so
  EXPECT_EQ(w.Settings().Domain, 2);
  CloseWindow();
  std::int32_t saved = -5;
  // CloseWindow saves the index and the names; "localhost" is not among the stored names.
  ASSERT_TRUE(m_store.GetInt(kSectionGeneral, "Domain", saved));
  EXPECT_EQ(saved, 2);
  std::string names;
  ASSERT_TRUE(m_store.GetText(kSectionDomains, kEntryDomainNames, names));
  EXPECT_EQ(names, "0.example;b.example");
}

TEST_F(main_win_test, stored_domain_beyond_the_list_selects_the_first_entry) {
  m_store.SetText(kSectionDomains, kEntryDomainNames, "a.example;b.example");
  // Index 7 lies beyond the three entries, two names and "localhost".
  m_store.SetInt(kSectionGeneral, "Domain", 7);
  Open();
  EXPECT_EQ(win().m_comboDomain->GetSelection(), 0);
  EXPECT_EQ(win().Settings().Domain, 0);
  CloseWindow();
  std::int32_t saved = -5;
  ASSERT_TRUE(m_store.GetInt(kSectionGeneral, "Domain", saved));
  // The corrected index 0 is what is saved back.
  EXPECT_EQ(saved, 0);
}

TEST_F(main_win_test, edit_domains_adds_normalised_names_and_keeps_the_selection) {
  m_store.SetText(kSectionDomains, kEntryDomainNames, "zeta.example");
  CMainWin& w = Open();
  w.m_comboDomain->SetSelection(0);  // zeta.example
  // The dialog is filled through its own controls and ended with OK, as a user would.
  m_services.on_modal = [](wxDialog& d) {
    auto& dialog = dynamic_cast<ui::CDlgDomains&>(d);
    dialog.m_editName->SetValue(wxString::FromUTF8("  Bücher.Example  "));
    EXPECT_TRUE(dialog.AddName());
    dialog.m_editName->SetValue("alpha.example");
    EXPECT_TRUE(dialog.AddName());
    return wxID_OK;
  };
  ASSERT_TRUE(Click(w.m_buttonEditDomains));
  // The accented name is trimmed, lower-cased and kept in its ASCII form; the names are sorted,
  // "localhost" last.
  EXPECT_EQ(w.DomainList(), (std::vector<std::string>{"alpha.example", "xn--bcher-kva.example",
                                                      "zeta.example", "localhost"}));
  // The selection stays on "zeta.example" by name, although its index moved from 0 to 2.
  EXPECT_EQ(FromWx(w.m_comboDomain->GetStringSelection()), "zeta.example");
  CloseWindow();
  std::string stored;
  ASSERT_TRUE(m_store.GetText(kSectionDomains, kEntryDomainNames, stored));
  EXPECT_EQ(stored, "alpha.example;xn--bcher-kva.example;zeta.example");

  // Cancel keeps the old names.
  CMainWin& again = Open();
  m_services.on_modal = [](wxDialog& d) {
    auto& dialog = dynamic_cast<ui::CDlgDomains&>(d);
    dialog.m_listNames->SetSelection(0);
    dialog.RemoveSelected();
    return wxID_CANCEL;
  };
  ASSERT_TRUE(Click(again.m_buttonEditDomains));
  // Cancel discards the removal made in the dialog: still three names and "localhost".
  EXPECT_EQ(again.DomainList().size(), 4u);
}

// ---------------------------------------------------------------------------------
// List commands

TEST_F(main_win_test, add_files_and_add_folder_fill_the_list_and_the_view_mirrors_it) {
  CMainWin& w = Open();
  const auto images = MakeImages(m_dir / "pics", 2);
  WriteBytes(m_dir / "notes.txt", "not an image");
  std::string upper = PathToUtf8(images[0]);
  // The last eight characters are the file name "img1.png"; "IMG1.PNG" names the same file in
  // other case.
  upper.replace(upper.size() - 8, 8, "IMG1.PNG");  // same file name, other case: a duplicate
  m_services.files_answer = std::vector<std::string>{PathToUtf8(images[0]), PathToUtf8(images[1]),
                                                     PathToUtf8(m_dir / "notes.txt"), upper};
  ASSERT_TRUE(Click(w.m_buttonAddFiles));
  // "Add file(s)" keeps notes.txt, which is not an image, but drops the cased duplicate.
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"img1.png", "img2.png", "notes.txt"}));
  // The list control mirrors the window's image list row for row.
  EXPECT_EQ(ShownRows(), ModelRows());
  // A file the size probe cannot read shows "ERROR!" as its dimensions.
  EXPECT_EQ(w.Images()[2].GetDimensionsText(), "ERROR!");
  // Column 3 holds the size, column 0 the one-based row number.
  EXPECT_EQ(ui::FromWx(w.m_listImages->GetItemText(0, 3)), "21 x 11");
  EXPECT_EQ(ui::FromWx(w.m_listImages->GetItemText(2, 0)), "3");
  // After adding, the last row added is selected.
  EXPECT_EQ(w.m_listImages->SelectedRows(), std::vector<int>{2});

  // Add folder: starts with no folder; takes images of sub-folders too.
  MakeImages(m_dir / "more" / "sub", 2);
  WriteBytes(m_dir / "more" / "a.bmp", "BM");
  WritePng(m_dir / "more" / "PHOTO.JPG", 5, 5);  // accepted by its name; the probe decides the size
  m_services.folder_answer = PathToUtf8(m_dir / "more");
  ASSERT_TRUE(Click(w.m_buttonAddFolder));
  // The folder dialog starts from an empty path.
  EXPECT_EQ(m_services.folders_offered, std::vector<std::string>{""});
  // Six rows: the three before, two from the sub-folder and PHOTO.JPG; a.bmp is not among them.
  EXPECT_EQ(w.Images().size(), 6u);
  EXPECT_EQ(ShownRows(), ModelRows());
  EXPECT_EQ(w.m_listImages->SelectedRows(), std::vector<int>{5});

  m_services.folder_answer.reset();  // cancelled: nothing changes
  ASSERT_TRUE(Click(w.m_buttonAddFolder));
  EXPECT_EQ(w.Images().size(), 6u);

  // Double-click opens the first selected image.
  Select({1, 3});
  wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, ui::IDC_IMAGE_LIST);
  activated.SetEventObject(w.m_listImages);
  w.m_listImages->ProcessWindowEvent(activated);
  EXPECT_EQ(m_services.opened, std::vector<std::string>{PathToUtf8(images[1])});
}

// Files and folders dragged from the file manager, through the drop targets of the
// list and of the window.
TEST_F(main_win_test, dropped_files_and_folders_join_the_list) {
  CMainWin& w = Open();
  auto* on_list = dynamic_cast<wxFileDropTarget*>(w.m_listImages->GetDropTarget());
  auto* on_window = dynamic_cast<wxFileDropTarget*>(w.GetDropTarget());
  ASSERT_NE(on_list, nullptr);
  ASSERT_NE(on_window, nullptr);
  EXPECT_EQ(on_list->OnDragOver(5, 5, wxDragMove), wxDragCopy);  // never moved away

  const auto images = MakeImages(m_dir / "pics", 2);
  WriteBytes(m_dir / "pics" / "notes.txt", "not an image");
  std::string upper = PathToUtf8(images[0]);
  upper.replace(upper.size() - 8, 8, "IMG1.PNG");  // the same file in other case: a duplicate
  // OnDropFiles returns whether anything joined the list.
  auto drop = [](wxFileDropTarget* target, const std::vector<std::string>& paths) {
    wxArrayString files;
    for (const std::string& p : paths) files.Add(ui::ToWx(p));
    return target->OnDropFiles(10, 10, files);
  };

  struct Case {
    const char* what;
    wxFileDropTarget* target;
    std::vector<std::string> paths;
    bool taken;
    std::vector<std::string> names;  // the list afterwards
  };
  MakeImages(m_dir / "more" / "sub", 1);
  WriteBytes(m_dir / "more" / "readme.txt", "skipped by the folder walk");
  WritePng(m_dir / "more" / "a.JPG", 4, 4);
  // A drop skips notes.txt, unlike Add files; known files plus a non-image add nothing and return
  // false; a folder adds a.JPG and the sub-folder's img1.png, readme.txt skipped; a missing path
  // is refused.
  const Case cases[] = {
      {"files, one not an image",
       on_list,
       {PathToUtf8(images[1]), PathToUtf8(m_dir / "pics" / "notes.txt"), PathToUtf8(images[0])},
       true,
       {"img2.png", "img1.png"}},
      {"nothing new",
       on_window,
       {upper, PathToUtf8(images[1]), PathToUtf8(m_dir / "pics" / "notes.txt")},
       false,
       {"img2.png", "img1.png"}},
      {"a folder, walked",
       on_window,
       {PathToUtf8(m_dir / "more")},
       true,
       {"img2.png", "img1.png", "a.JPG", "img1.png"}},
      {"a name of nothing",
       on_list,
       {PathToUtf8(m_dir / "gone.png")},
       false,
       {"img2.png", "img1.png", "a.JPG", "img1.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(drop(c.target, c.paths), c.taken);
    EXPECT_EQ(FileNames(), c.names);
    EXPECT_EQ(ShownRows(), ModelRows());
  }
  // The last row added, the sub-folder's img1.png, is selected.
  EXPECT_EQ(w.m_listImages->SelectedRows(), std::vector<int>{3});
  // The folder is kept with a trailing slash.
  EXPECT_EQ(w.Images()[3].m_strFolder, PathToUtf8(m_dir / "more" / "sub") + "/");

  // During a run nothing can be dropped; the run converts the list it started with. The
  // second img1.png (selected) leaves it first: the two would share their files' names,
  // which the run refuses.
  ASSERT_TRUE(Click(w.m_buttonRemoveSelected));
  ASSERT_EQ(FileNames(), (std::vector<std::string>{"img2.png", "img1.png", "a.JPG"}));
  const auto target = m_dir / "out";
  std::filesystem::create_directories(target);
  Type(w.m_editTarget, PathToUtf8(target));
  const auto late = MakeImages(m_dir / "late", 1);
  bool seen = false;
  bool taken = true;
  wxDragResult over = wxDragCopy;
  // Runs while Start's run pumps events, so the drag-over and the drops arrive mid-run.
  w.CallAfter([&] {
    seen = true;
    over = on_list->OnDragOver(5, 5, wxDragCopy);
    // The second drop is tried only if the first was refused; both must be refused.
    taken = drop(on_list, {PathToUtf8(late[0]), PathToUtf8(m_dir / "more")}) ||
            drop(on_window, {PathToUtf8(late[0])});
  });
  ASSERT_TRUE(Click(w.m_buttonStart));
  ASSERT_TRUE(seen);
  // During the run the list answers a drag with none, so the pointer shows no drop.
  EXPECT_EQ(over, wxDragNone);
  EXPECT_FALSE(taken);
  EXPECT_EQ(m_services.MessageTexts(), std::vector<std::string>{"Done."});
  // The run ended with the three images it started with.
  EXPECT_EQ(w.Images().size(), 3u);
  // Idle again: drops are taken.
  EXPECT_TRUE(drop(on_list, {PathToUtf8(late[0])}));
  EXPECT_EQ(w.Images().size(), 4u);
}

// One real drag and drop on the display: an image dragged from another window of this
// program onto the list, the pointer driven by xdotool as a hand on the mouse would.
TEST_F(main_win_test, an_image_dragged_onto_the_list_joins_it) {
  // The pointer tool must be on the path; command -v exits 0 only when it finds it.
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0)
      << "xdotool is needed (scripts/install-deps.sh)";
  CMainWin& w = Open();
  // A known place for the main window, away from the drag source frame set at a fixed screen
  // position.
  w.Move(10, 10);
  const auto images = MakeImages(m_dir / "pics", 1);
  auto* source =
      new wxFrame(nullptr, wxID_ANY, "drag source", wxPoint(1110, 880), wxSize(150, 120));
  auto* panel = new wxPanel(source);
  bool started = false;
  bool ended = false;
  wxDragResult result = wxDragError;
  // The first motion with the left button held starts one drag of the file; DoDragDrop blocks
  // until the drop is over, then ended is set.
  panel->Bind(wxEVT_MOTION, [&](wxMouseEvent& e) {
    if (!e.LeftIsDown() || started) return;
    started = true;
    wxFileDataObject data;
    data.AddFile(ui::ToWx(PathToUtf8(images[0])));
    wxDropSource drag(data, panel);
    result = drag.DoDragDrop(wxDrag_CopyOnly);
    ended = true;
  });
  source->Show();
  Settle(20);
  // The drag starts 30 pixels inside the source panel and ends at the centre of the list.
  const wxPoint from = panel->GetScreenRect().GetPosition() + wxPoint(30, 30);
  const wxRect list = w.m_listImages->GetScreenRect();
  const wxPoint to = list.GetPosition() + wxPoint(list.width / 2, list.height / 2);
  // Press at the source, nudge 20 pixels so the drag begins, move over the list, move 5 more so
  // the target sees motion, then release, with pauses between the steps.
  const std::string hand =
      wxString::Format(
          "xdotool mousemove %d %d sleep 0.2 mousedown 1 sleep 0.2 mousemove %d %d sleep 0.3 "
          "mousemove %d %d "
          "sleep 0.3 mousemove %d %d sleep 0.3 mouseup 1",
          from.x, from.y, from.x + 20, from.y + 20, to.x, to.y, to.x + 5, to.y + 5)
          .ToStdString();
  std::atomic<bool> hand_done{false};
  // std::system blocks, so the tool runs on its own thread while the main thread keeps pumping the
  // events that drive the drag.
  std::thread mover([&] {
    // Whether xdotool managed is seen from what the window did.
    [[maybe_unused]] const int status = std::system(hand.c_str());
    hand_done = true;
  });
  // At most 2000 settles: stop once the tool is done and no drag is left open, either because none
  // started or because it ended.
  for (int i = 0; i < 2000 && !(hand_done && (!started || ended)); ++i) Settle(1);
  mover.join();
  Settle();
  // The source frame goes first, and Settle lets its destruction happen before the checks.
  source->Destroy();
  Settle();
  ASSERT_TRUE(started) << "the drag never started: the pointer did not reach the source window";
  ASSERT_TRUE(ended);
  // The drop was a copy, and the file joined the list once.
  EXPECT_EQ(result, wxDragCopy);
  EXPECT_EQ(FileNames(), std::vector<std::string>{"img1.png"});
  EXPECT_EQ(ShownRows(), ModelRows());
}

// Paths given to the program at start: files as "Add file(s)", folders as "Add folder",
// names of nothing skipped and reported.
TEST_F(main_win_test, paths_given_at_start_fill_the_list) {
  CMainWin& w = Open();
  const auto images = MakeImages(m_dir / "pics", 1);
  MakeImages(m_dir / "more" / "sub", 2);
  WriteBytes(m_dir / "more" / "notes.txt", "skipped by the folder walk");
  // A file, a name of nothing and a folder; the folder is walked for images and notes.txt is
  // skipped.
  w.AddStartupPaths(
      {PathToUtf8(images[0]), PathToUtf8(m_dir / "missing.png"), PathToUtf8(m_dir / "more")});
  // The order follows the arguments: the file, then the sub-folder's images; the missing name adds
  // nothing.
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"img1.png", "img1.png", "img2.png"}));
  EXPECT_EQ(w.Images()[1].m_strFolder, PathToUtf8(m_dir / "more" / "sub") + "/");
  EXPECT_EQ(ShownRows(), ModelRows());
  EXPECT_EQ(w.m_listImages->SelectedRows(), std::vector<int>{2});
  // The name of nothing is reported, once, with the reason.
  ASSERT_EQ(m_services.messages.size(), 1u);
  // One message for every name that failed, each with its reason after ": ".
  EXPECT_EQ(m_services.messages[0].text, "These could not be added to the list:\n\n" +
                                             PathToUtf8(m_dir / "missing.png") +
                                             ": no such file or folder");
}

TEST_F(main_win_test, remove_move_and_clear) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 5));

  // Rows 1 and 3 hold img2.png and img4.png.
  Select({1, 3});
  ASSERT_EQ(w.m_listImages->SelectedRows(), (std::vector<int>{1, 3}));
  ASSERT_EQ(FileNames(),
            (std::vector<std::string>{"img1.png", "img2.png", "img3.png", "img4.png", "img5.png"}));
  ASSERT_TRUE(Click(w.m_buttonRemoveSelected));
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"img1.png", "img3.png", "img5.png"}));
  // Removal leaves no selection, and the rows are renumbered: the third now shows "3".
  EXPECT_TRUE(w.m_listImages->SelectedRows().empty());
  EXPECT_EQ(ShownRows(), ModelRows());
  EXPECT_EQ(ui::FromWx(w.m_listImages->GetItemText(2, 0)), "3");

  // Of rows 2 and 0, row 0, the lower index, moves although it was given second; it stays selected
  // at its new row.
  Select({2, 0});  // only the first selected row moves
  ASSERT_TRUE(Click(w.m_buttonMoveDown));
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"img3.png", "img1.png", "img5.png"}));
  EXPECT_EQ(w.m_listImages->SelectedRows(), std::vector<int>{1});
  ASSERT_TRUE(Click(w.m_buttonMoveUp));
  ASSERT_TRUE(Click(w.m_buttonMoveUp));  // already first: nothing changes
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"img1.png", "img3.png", "img5.png"}));
  EXPECT_EQ(w.m_listImages->SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(ShownRows(), ModelRows());

  // The answers are used in order: No for the first question, Yes for the second.
  m_services.answers = {false, true};
  ASSERT_TRUE(Click(w.m_buttonClearList));  // No: kept
  EXPECT_EQ(w.Images().size(), 3u);
  ASSERT_TRUE(Click(w.m_buttonClearList));  // Yes: cleared
  EXPECT_TRUE(w.Images().empty());
  EXPECT_EQ(w.m_listImages->GetItemCount(), 0);
  EXPECT_EQ(m_services.questions, (std::vector<std::string>{"Remove all files from list?",
                                                            "Remove all files from list?"}));
  // Both questions defaulted to No.
  EXPECT_EQ(m_services.question_defaults, (std::vector<bool>{false, false}));  // No is the default

  ASSERT_TRUE(Click(w.m_buttonClearList));  // empty: asks nothing
  EXPECT_EQ(m_services.questions.size(), 2u);
}

// ---------------------------------------------------------------------------------
// Colours

TEST_F(main_win_test, colour_choice_sets_button_setting_and_preview_and_cancel_keeps_them) {
  CMainWin& w = Open();
  // colour_answer is the colour the dialog returns.
  m_services.colour_answer = 0x00336699;
  ASSERT_TRUE(Click(w.m_buttonBackColor));
  // The dialog was opened on the current background, black.
  EXPECT_EQ(m_services.colours_offered, std::vector<std::uint32_t>{0x000000});
  EXPECT_EQ(w.m_buttonBackColor->GetColor(), 0x00336699u);
  EXPECT_EQ(w.Settings().BackColor, 0x00336699u);
  EXPECT_EQ(w.m_preview->GetBackColor(), 0x00336699u);

  // No answer is a cancelled dialog: the text colour, its setting and the preview stay white.
  m_services.colour_answer.reset();
  ASSERT_TRUE(Click(w.m_buttonTextColor));
  EXPECT_EQ(m_services.colours_offered.back(), 0xFFFFFFu);
  EXPECT_EQ(w.m_buttonTextColor->GetColor(), 0xFFFFFFu);
  EXPECT_EQ(w.Settings().TextColor, 0xFFFFFFu);
  EXPECT_EQ(w.m_preview->GetTextColor(), 0xFFFFFFu);

  // The preview paints the text colour on the background colour.
  const wxSize size = w.m_preview->GetClientSize();
  // Draw is called without an instance, painting the given colours into a 24-bit bitmap that can
  // be read back pixel by pixel.
  wxBitmap bitmap(size.x, size.y, 24);
  {
    wxMemoryDC dc(bitmap);
    ui::CColorPreview::Draw(dc, wxRect(size), w.m_preview->GetBackColor(),
                            w.m_preview->GetTextColor(), w.m_preview->GetFont());
  }
  const wxImage image = bitmap.ConvertToImage();
  // Pixel (1,1) is background: 0x00336699 reads as red 0x99, green 0x66, blue 0x33, so the lowest
  // byte holds red.
  EXPECT_EQ(wxColour(image.GetRed(1, 1), image.GetGreen(1, 1), image.GetBlue(1, 1)),
            wxColour(0x99, 0x66, 0x33));
  // White text pixels, centred: found in the middle band, none in the corners.
  int text_pixels = 0;
  for (int x = 0; x < image.GetWidth(); ++x) {
    for (int y = 0; y < image.GetHeight(); ++y) {
      if (image.GetRed(x, y) == 0xFF && image.GetGreen(x, y) == 0xFF &&
          image.GetBlue(x, y) == 0xFF) {
        ++text_pixels;
        // Each white pixel must lie inside the middle three quarters in both directions, which
        // holds only for centred text.
        EXPECT_TRUE(x > size.x / 8 && x < size.x * 7 / 8 && y > size.y / 8 && y < size.y * 7 / 8)
            << x << "," << y;
      }
    }
  }
  // More than 10 white pixels, so text was drawn at all.
  EXPECT_GT(text_pixels, 10);
}

// Colours that read poorly are asked about once the form is accepted: No goes back to the
// form at the text colour with nothing written, Yes goes on to the usual question.
TEST_F(main_win_test, low_contrast_is_asked_about_before_the_run) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 1));
  const auto target = m_dir / "out";
  std::filesystem::create_directories(target);
  Type(w.m_editTarget, PathToUtf8(target));
  // Grey text on the default black background.
  m_services.colour_answer = 0x00444444;
  ASSERT_TRUE(Click(w.m_buttonTextColor));

  const std::string warning =
      "Note that the text colour 444444 on the background colour 000000 contrasts 2.15:1; "
      "4.5:1 or more reads well.\n\nDo you want to go on with these colours?";
  // No to the contrast question.
  m_services.answers = {false};
  ASSERT_TRUE(Click(w.m_buttonStart));
  // Only the contrast question was asked: No stopped before the confirmation.
  ASSERT_EQ(m_services.questions, std::vector<std::string>{warning});
  EXPECT_TRUE(m_services.messages.empty());
  EXPECT_TRUE(ListFolder(target).empty());
  EXPECT_TRUE(w.m_buttonStart->IsEnabled());
  Settle();
  // The focus goes to the text colour button, the colour to change.
  EXPECT_EQ(wxWindow::FindFocus(), w.m_buttonTextColor);

  // Yes to the contrast question, then Yes to the confirmation.
  m_services.answers = {true, true};
  ASSERT_TRUE(Click(w.m_buttonStart));
  // Three questions over both clicks: the first warning, the warning again, then the confirmation.
  ASSERT_EQ(m_services.questions.size(), 3u);
  EXPECT_EQ(m_services.questions[1], warning);
  EXPECT_EQ(m_services.questions[2].rfind("You are about to convert 1 image file(s).", 0), 0u)
      << m_services.questions[2];
  EXPECT_EQ(m_services.MessageTexts(), std::vector<std::string>{"Done."});
  EXPECT_TRUE(std::filesystem::exists(target / "img1.html"));
}

// ---------------------------------------------------------------------------------
// Target folder

TEST_F(main_win_test, browse_takes_the_trimmed_field_even_when_cancelled) {
  CMainWin& w = Open();
  Type(w.m_editTarget, "  /srv/www/gallery  ");
  // No folder_answer is set, so the dialog is cancelled; the trimmed text was offered as its start
  // and stored all the same.
  ASSERT_TRUE(Click(w.m_buttonBrowse));  // cancelled
  EXPECT_EQ(m_services.folders_offered, std::vector<std::string>{"/srv/www/gallery"});
  EXPECT_EQ(w.Settings().Target, "/srv/www/gallery");

  m_services.folder_answer = "/srv/www/other";
  ASSERT_TRUE(Click(w.m_buttonBrowse));
  EXPECT_EQ(w.Settings().Target, "/srv/www/other");
  // A chosen folder replaces the box's text as well.
  EXPECT_EQ(FromWx(w.m_editTarget->GetValue()), "/srv/www/other");
}

TEST_F(main_win_test, start_collects_trimmed_options_before_asking) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 2));
  Type(w.m_editMessageLoading, "  Loading, please wait  ");
  Type(w.m_editMessageStatus, "\tMy gallery ");
  // "12px" is taken as 12: the leading digits count.
  Type(w.m_editBorderWidth, "12px");
  Type(w.m_editTarget, "  " + PathToUtf8(m_dir / "out") + " ");
  Type(w.m_editWatermark, " \xC2\xA9 Jane Doe  ");
  w.m_checkOpenTarget->SetValue(true);
  w.m_checkMakeCopies->SetValue(false);
  w.m_checkZoom->SetValue(false);
  w.m_checkGallery->SetValue(true);
  Type(w.m_editGalleryTitle, "  Our trip ");
  Type(w.m_editLargest, "2048");
  w.m_checkSharePreview->SetValue(true);
  // Declining writes nothing, but the options were collected into the settings before the
  // question, as the checks below show.
  m_services.answers = {false};  // decline: nothing is written
  ASSERT_TRUE(Click(w.m_buttonStart));
  ASSERT_EQ(m_services.questions.size(), 1u);
  EXPECT_EQ(
      m_services.questions[0],
      "You are about to convert 2 image file(s).\nNote that files in the target folder will be "
      "overwritten!\n\nAre you sure you want to continue?");
  // The confirmation defaults to Yes, unlike the question of Clear list.
  EXPECT_TRUE(m_services.question_defaults[0]);
  EXPECT_EQ(w.Settings().MessageLoading, "Loading, please wait");
  EXPECT_EQ(w.Settings().MessageStatus, "My gallery");
  EXPECT_EQ(w.Settings().BorderWidth, 12);
  EXPECT_EQ(w.Settings().Target, PathToUtf8(m_dir / "out"));
  EXPECT_EQ(w.Settings().Watermark, "\xC2\xA9 Jane Doe");
  EXPECT_TRUE(w.Settings().OpenTargetFolderOnCompletion);
  EXPECT_FALSE(w.Settings().MakeCopies);
  EXPECT_FALSE(w.Settings().Zoom);
  EXPECT_TRUE(w.Settings().Gallery);
  EXPECT_EQ(w.Settings().GalleryTitle, "Our trip");
  EXPECT_EQ(w.Settings().Largest, 2048);
  EXPECT_TRUE(w.Settings().SharePreview);
  // Domain stays 0, "localhost" being the only entry.
  EXPECT_EQ(w.Settings().Domain, 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "img1.html"));
  EXPECT_TRUE(m_services.messages.empty());
}

TEST_F(main_win_test, a_largest_size_no_copy_can_have_is_refused_at_its_field) {
  CMainWin& w = Open();
  AddFiles(MakeImages(m_dir / "in", 1));
  Type(w.m_editTarget, PathToUtf8(m_dir / "out"));
  // A largest size of 15 is refused before the confirmation, with the focus sent to its box.
  Type(w.m_editLargest, "15");
  ASSERT_TRUE(Click(w.m_buttonStart));
  EXPECT_EQ(m_services.MessageTexts(), std::vector<std::string>{kMessageLargest});
  EXPECT_TRUE(m_services.questions.empty());
  Settle();
  EXPECT_EQ(wxWindow::FindFocus(), w.m_editLargest);
}

TEST_F(main_win_test, start_with_an_empty_list_refuses) {
  CMainWin& w = Open();
  ASSERT_TRUE(Click(w.m_buttonStart));
  EXPECT_EQ(m_services.MessageTexts(),
            std::vector<std::string>{"Please add at least one image file!"});
  // The empty list is refused before the confirmation question.
  EXPECT_TRUE(m_services.questions.empty());
}

// ---------------------------------------------------------------------------------
// Keys and closing

// Presses a key on the real display, aimed at `focus`.
void PressKey(wxWindow* focus, int key) {
  // wxUIActionSimulator sends real input through the display rather than wx events.
  wxUIActionSimulator sim;
  focus->SetFocus();
  Settle();
  // The pointer is moved onto the control before the key is sent.
  sim.MouseMove(focus->GetScreenRect().GetPosition() + wxPoint(3, 3));
  Settle();
  sim.Char(key);
  // Ten settles give the key events time to be delivered and handled.
  for (int i = 0; i < 10; ++i) Settle();
}

TEST_F(main_win_test, enter_and_escape_do_nothing) {
  CMainWin& w = Open();
  // Raised so the simulated keys reach this window.
  w.Raise();
  // Enter on Start would refuse the empty list with a message; Escape would close.
  PressKey(w.m_buttonStart, WXK_RETURN);
  PressKey(w.m_buttonStart, WXK_ESCAPE);
  PressKey(w.m_editMessageLoading, WXK_RETURN);
  PressKey(w.m_editMessageLoading, WXK_ESCAPE);
  PressKey(dynamic_cast<ui::CDlgStyleLink*>(w.StylePage(0))->m_editLink, WXK_RETURN);
  EXPECT_TRUE(w.IsShown());
  // No message: Enter on Start did not start anything.
  EXPECT_TRUE(m_services.messages.empty());

  // The keys do reach the window: a typed letter lands in the box.
  PressKey(w.m_editMessageStatus, 'x');
  EXPECT_TRUE(FromWx(w.m_editMessageStatus->GetValue()).find('x') != std::string::npos)
      << "the key simulation does not reach the window; the test above proves nothing";
}

TEST_F(main_win_test, close_button_and_close_command_close_the_window) {
  CMainWin& w = Open();
  // Close hides the window; Show brings it back for the second way of closing.
  ASSERT_TRUE(Click(w.m_buttonClose));
  EXPECT_FALSE(w.IsShown());
  w.Show();
  Settle();
  // Close() returns true when nothing vetoes it.
  EXPECT_TRUE(w.Close());
  EXPECT_FALSE(w.IsShown());
}

// ---------------------------------------------------------------------------------
// Settings across starts

TEST_F(main_win_test, settings_are_saved_at_close_and_restored_at_the_next_start) {
  const auto file = m_dir / "config" / "Vellagard Web Converter.conf";
  {
    auto store = ui::CConfigSettingsStore::OpenFile(file);
    // A lock value of 5 is read as on and saved back as 1.
    store->WriteInt(kSectionGeneral, "DomainLock", 5);
    store->WriteInt(kSectionLayout, "Left", 100);  // Top missing: the window is not moved there
    store->WriteText(kSectionGeneral, "Watermark", "\xC2\xA9 Quillmere");
    ASSERT_TRUE(store->Flush());
  }
  {
    auto store = ui::CConfigSettingsStore::OpenFile(file);
    // The window reads the file store when it is built.
    auto* w = new CMainWin(nullptr, *store, m_services, BinDir());
    w->Show();
    Settle();
    EXPECT_TRUE(w->m_checkDomainLock->GetValue());
    EXPECT_TRUE(w->m_comboDomain->IsEnabled());
    EXPECT_NE(w->GetPosition().x, 100);
    EXPECT_EQ(FromWx(w->m_editWatermark->GetValue()), "\xC2\xA9 Quillmere");
    Type(w->m_editWatermark, "typed but never started");  // not taken: no run
    ASSERT_TRUE(ClickRadio(w->m_radioStyles[2]));
    m_services.colour_answer = 0x00102030;
    // Colours chosen with the dialog reach the settings at once and are saved.
    ASSERT_TRUE(Click(w->m_buttonBackColor));
    m_services.colour_answer = 0x00405060;
    ASSERT_TRUE(Click(w->m_buttonTextColor));
    Type(w->m_editMessageLoading, "typed but never started");  // not taken: no run
    // The position is saved when the window is destroyed.
    w->Move(140, 90);
    Settle();
    // Deleting the window saves its settings into the store; Flush writes them to the file.
    delete w;
    ASSERT_TRUE(store->Flush());
  }
  {
    auto store = ui::CConfigSettingsStore::OpenFile(file);
    EXPECT_EQ(store->ReadInt(kSectionGeneral, "DomainLock", -1), 1);
    // Style 2 was chosen with its radio button and saved.
    EXPECT_EQ(store->ReadInt(kSectionGeneral, "PresentationStyle", -1), 2);
    EXPECT_EQ(store->ReadInt(kSectionLayout, "Left", -1), 140);
    EXPECT_EQ(store->ReadInt(kSectionLayout, "Top", -1), 90);
    // The watermark keeps its stored text: typing without a run does not reach the settings.
    EXPECT_EQ(store->ReadText(kSectionGeneral, "Watermark", ""), "\xC2\xA9 Quillmere");
    auto* w = new CMainWin(nullptr, *store, m_services, BinDir());
    w->Show();
    Settle();
    // With both Left and Top present, the window goes to the saved place.
    EXPECT_EQ(w->GetPosition(), wxPoint(140, 90));
    EXPECT_TRUE(w->m_radioStyles[2]->GetValue());
    EXPECT_TRUE(w->StylePage(2)->IsShown());
    EXPECT_FALSE(w->StylePage(0)->IsShown());
    EXPECT_EQ(w->m_buttonBackColor->GetColor(), 0x00102030u);
    EXPECT_EQ(w->m_buttonTextColor->GetColor(), 0x00405060u);
    // The preview starts with the restored background.
    EXPECT_EQ(w->m_preview->GetBackColor(), 0x00102030u);
    // The loading message typed without a run was not kept.
    EXPECT_EQ(FromWx(w->m_editMessageLoading->GetValue()),
              "Please wait while the image downloads...");
    EXPECT_TRUE(w->m_checkDomainLock->GetValue());
    delete w;
  }
}

TEST_F(main_win_test, a_stored_position_off_every_screen_is_not_used) {
  // A place far off every display.
  m_store.SetInt(kSectionLayout, "Left", 50000);
  m_store.SetInt(kSectionLayout, "Top", 50000);
  // The window is placed on some display instead.
  EXPECT_TRUE(wxDisplay::GetFromPoint(Open().GetPosition()) != wxNOT_FOUND);
}

}  // namespace
}  // namespace vg::test
