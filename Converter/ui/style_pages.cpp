/*
 * The five presentation-style pages under the main window's style buttons. Each is a panel that
 * lays out its controls in dialog units, fills them from the owner's settings in UpdateFromOwner,
 * and copies their raw text into a FormFields record in ReadFields for the form check. FocusBox,
 * where a page defines it, maps a check's focus to the box that should receive it. The frame
 * buttons and the second image's Browse button write straight into the owner's settings. The
 * text-to-image and image-to-text pages share one base with a single text box and differ only in
 * which setting and field they use.
 */
#include "ui/style_pages.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "ui/dialog_units.h"
#include "ui/main_win.h"
#include "ui/ui_ids.h"
#include "ui/ui_services.h"
#include "ui/up_down.h"

namespace vg::ui {
namespace {

// Each page shows one of these texts at its top, wrapped to the page width.
const char* const kDescriptionLink =
    "When the user clicks on the protected image they will be taken to a web page of your "
    "choice. You can also choose whether to open the web page in a new browser window, or to "
    "replace the protected image page with the chosen web page. Without a link the image is "
    "shown without one.";
const char* const kDescriptionText2Image =
    "The following text will be displayed until the mouse is moved into the image area, at "
    "which point the image will be displayed.";
const char* const kDescriptionImage2Text =
    "The following text will be displayed instead of the image when the mouse is moved over the "
    "image. You could enter the artist name and copyright details here, for example.";
const char* const kDescriptionImage2Image =
    "Choose the image to be displayed (swapped in) when the mouse is moved over the original "
    "image. Note that the images should be the same size and proportion to avoid distortion.";
const char* const kDescriptionSlideshow =
    "Use <Move up> and <Move down> buttons to adjust the order. You can adjust the delay between "
    "images. Note that images should be the same size and proportion to avoid distortion.";

// Index i is both radio button IDC_FRAME_FIRST + i and the value kept in Settings().Frame; the
// last entry, "Other:", is the one that enables the frame name box.
const char* const kFrameLabels[kLinkFrameCount] = {
    "Same browser window, current frame (_self)",
    "Same browser window, top frame (_top)",
    "New browser window (_blank)",
    "Other:",
};

// Page layout in dialog units: the description over the full width, then a label
// column and the controls.
constexpr int kPageWidth = 410;
// Rows start at kRowY = 30, leaving 4 units between the 26-unit description and the first row.
constexpr int kDescriptionHeight = 26;
constexpr int kRowY = 30;
constexpr int kBoxHeight = 14;

}  // namespace

// ---------------------------------------------------------------------------------
// CStylePage

CStylePage::CStylePage(CMainWin* owner, const wxRect& rect, const char* description)
    : wxPanel(owner, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxTAB_TRAVERSAL | wxBORDER_NONE),
      m_pOwner(owner) {
  // The description spans the page's full width at its origin.
  const wxRect r = Place(0, 0, kPageWidth, kDescriptionHeight);
  m_description = new wxStaticText(this, IDC_PAGE_DESCRIPTION, description, r.GetPosition(),
                                   r.GetSize(), wxST_NO_AUTORESIZE);
  // Place has already converted dialog units to pixels, so r.width is the pixel width to break
  // lines at.
  m_description->Wrap(r.width);
}

// Every child is positioned through this, so page coordinates are dialog units relative to the
// page.
wxRect CStylePage::Place(int x, int y, int width, int height) const {
  return DialogRect(this, x, y, width, height);
}

wxStaticText* CStylePage::AddLabel(const char* text, int x, int y, int width, int height) {
  const wxRect r = Place(x, y, width, height);
  return new wxStaticText(this, wxID_STATIC, text, r.GetPosition(), r.GetSize(),
                          wxST_NO_AUTORESIZE);
}

// ---------------------------------------------------------------------------------
// Targeted link

CDlgStyleLink::CDlgStyleLink(CMainWin* owner, const wxRect& rect)
    : CStylePage(owner, rect, kDescriptionLink) {
  AddLabel("Link:", 0, kRowY, 36, kBoxHeight);
  wxRect r = Place(40, kRowY, 370, kBoxHeight);
  m_editLink = new wxTextCtrl(this, IDC_LINK, wxEmptyString, r.GetPosition(), r.GetSize());

  AddLabel("Frame:", 0, 48, 36, 10);
  // The buttons form two columns (x 40 and 230) on rows 48 and 62. "Other" is only 40 units wide,
  // so its name box at x 272 sits just to its right.
  const int positions[kLinkFrameCount][3] = {
      {40, 48, 180}, {40, 62, 180}, {230, 48, 170}, {230, 62, 40}};
  for (int i = 0; i < kLinkFrameCount; ++i) {
    r = Place(positions[i][0], positions[i][1], positions[i][2], 10);
    // wxRB_GROUP on the first button starts the group, making the four buttons mutually exclusive.
    m_frameButtons[i] = new wxRadioButton(this, IDC_FRAME_FIRST + i, kFrameLabels[i],
                                          r.GetPosition(), r.GetSize(), i == 0 ? wxRB_GROUP : 0);
    KeepNaturalHeight(m_frameButtons[i]);
    m_frameButtons[i]->Bind(wxEVT_RADIOBUTTON, &CDlgStyleLink::OnFrameButton, this);
  }
  r = Place(272, 60, 138, kBoxHeight);
  m_editOtherFrame =
      new wxTextCtrl(this, IDC_OTHER_FRAME, wxEmptyString, r.GetPosition(), r.GetSize());
  // The box is enabled from the stored frame already at construction, before any UpdateFromOwner
  // call.
  m_editOtherFrame->Enable(FrameOf(m_pOwner->Settings().Frame) == LinkFrame::Other);
}

void CDlgStyleLink::UpdateFromOwner() {
  const ConverterSettings& s = m_pOwner->Settings();
  // ChangeValue fills the boxes without sending text-change events.
  m_editLink->ChangeValue(ToWx(s.Link));
  // A stored frame outside the valid range selects no button and leaves the current choice as it
  // is.
  if (IsValidFrame(s.Frame)) m_frameButtons[s.Frame]->SetValue(true);
  m_editOtherFrame->ChangeValue(ToWx(s.OtherFrame));
  m_editOtherFrame->Enable(FrameOf(s.Frame) == LinkFrame::Other);
}

void CDlgStyleLink::ReadFields(FormFields& fields) const {
  fields.link = FromWx(m_editLink->GetValue());
  fields.frameName = FromWx(m_editOtherFrame->GetValue());
}

wxWindow* CDlgStyleLink::FocusBox(StyleCheck::Focus focus) const {
  // Only the frame-name focus belongs to this page; any other focus gives null.
  return focus == StyleCheck::Focus::FrameName ? m_editOtherFrame : nullptr;
}

void CDlgStyleLink::OnFrameButton(wxCommandEvent& event) {
  // The button's offset from IDC_FRAME_FIRST is the frame index. ChooseLinkTarget stores it in the
  // settings, and its result decides whether the name box is enabled.
  const bool other = ChooseLinkTarget(m_pOwner->Settings(), event.GetId() - IDC_FRAME_FIRST);
  m_editOtherFrame->Enable(other);
}

// ---------------------------------------------------------------------------------
// Text to image, Image to text

CDlgStyleTextPage::CDlgStyleTextPage(CMainWin* owner, const wxRect& rect, const char* description)
    : CStylePage(owner, rect, description) {
  AddLabel("Text:", 0, kRowY, 36, kBoxHeight);
  const wxRect r = Place(40, kRowY, 370, kBoxHeight);
  m_editText = new wxTextCtrl(this, IDC_MESSAGE_TEXT, wxEmptyString, r.GetPosition(), r.GetSize());
}

CDlgStyleText2Image::CDlgStyleText2Image(CMainWin* owner, const wxRect& rect)
    : CDlgStyleTextPage(owner, rect, kDescriptionText2Image) {}

void CDlgStyleText2Image::UpdateFromOwner() {
  // Each text page subclass reads and writes its own message setting through the shared
  // m_editText.
  m_editText->ChangeValue(ToWx(m_pOwner->Settings().Text2ImageMessage));
}

void CDlgStyleText2Image::ReadFields(FormFields& fields) const {
  fields.text2ImageMessage = FromWx(m_editText->GetValue());
}

CDlgStyleImage2Text::CDlgStyleImage2Text(CMainWin* owner, const wxRect& rect)
    : CDlgStyleTextPage(owner, rect, kDescriptionImage2Text) {}

void CDlgStyleImage2Text::UpdateFromOwner() {
  m_editText->ChangeValue(ToWx(m_pOwner->Settings().Image2TextMessage));
}

void CDlgStyleImage2Text::ReadFields(FormFields& fields) const {
  fields.image2TextMessage = FromWx(m_editText->GetValue());
}

// ---------------------------------------------------------------------------------
// Image to image

CDlgStyleImage2Image::CDlgStyleImage2Image(CMainWin* owner, const wxRect& rect)
    : CStylePage(owner, rect, kDescriptionImage2Image) {
  AddLabel("Image file:", 0, kRowY, 40, kBoxHeight);
  wxRect r = Place(44, kRowY, 250, kBoxHeight);
  m_editFile = new wxTextCtrl(this, IDC_IMAGE2_FILE, wxEmptyString, r.GetPosition(), r.GetSize());
  // The path box is read-only for the user; it changes only through Browse or UpdateFromOwner.
  m_editFile->Disable();
  r = Place(302, kRowY, 50, kBoxHeight);
  m_buttonBrowse = new wxButton(this, IDC_IMAGE2_BROWSE, "Browse", r.GetPosition(), r.GetSize());
  r = Place(358, kRowY, 50, kBoxHeight);
  m_buttonPreview = new wxButton(this, IDC_IMAGE2_PREVIEW, "Preview", r.GetPosition(), r.GetSize());
  // Handled here, so the clicks never travel on to the main window, whose own
  // buttons carry the same ids.
  m_buttonBrowse->Bind(wxEVT_BUTTON, &CDlgStyleImage2Image::OnBrowse, this);
  m_buttonPreview->Bind(wxEVT_BUTTON, &CDlgStyleImage2Image::OnPreview, this);
}

void CDlgStyleImage2Image::UpdateFromOwner() {
  m_editFile->ChangeValue(ToWx(m_pOwner->Settings().Image2ImageFile));
}

void CDlgStyleImage2Image::OnBrowse(wxCommandEvent&) {
  // The chooser starts from the current file. Settings and box change only when it returns true,
  // so a cancel leaves both untouched.
  std::string path = m_pOwner->Settings().Image2ImageFile;
  if (!m_pOwner->Services().ChooseImageFile(m_pOwner, path)) return;
  m_pOwner->Settings().Image2ImageFile = path;
  m_editFile->ChangeValue(ToWx(path));
}

void CDlgStyleImage2Image::OnPreview(wxCommandEvent&) {
  const std::string& path = m_pOwner->Settings().Image2ImageFile;
  // With no file chosen yet, Preview does nothing.
  if (!path.empty()) m_pOwner->Services().OpenWithDefaultProgram(path);
}

// ---------------------------------------------------------------------------------
// Slideshow

CDlgStyleSlideshow::CDlgStyleSlideshow(CMainWin* owner, const wxRect& rect)
    : CStylePage(owner, rect, kDescriptionSlideshow) {
  AddLabel("Delay (ms):", 0, kRowY, 40, kBoxHeight);
  wxRect r = Place(44, kRowY, 50, kBoxHeight);
  // The digits filter blocks non-digit keystrokes, but the box can still be empty, so its text
  // goes to the form check unparsed.
  m_editDelay = new wxTextCtrl(this, IDC_DELAY, wxEmptyString, r.GetPosition(), r.GetSize(),
                               wxTE_RIGHT, wxTextValidator(wxFILTER_DIGITS));
  r = Place(94, kRowY, 11, kBoxHeight);
  // The up-down drives m_editDelay within 1 to 60000 ms.
  m_spinDelay =
      new CUpDown(this, IDC_DELAY_SPIN, r.GetPosition(), r.GetSize(), m_editDelay, 1, 60000);
}

void CDlgStyleSlideshow::UpdateFromOwner() {
  // The delay is shown as plain decimal, for example 3000 for three seconds.
  m_editDelay->ChangeValue(wxString::Format("%d", m_pOwner->Settings().SlideshowDelay));
}

void CDlgStyleSlideshow::ReadFields(FormFields& fields) const {
  fields.delay = FromWx(m_editDelay->GetValue());
}

wxWindow* CDlgStyleSlideshow::FocusBox(StyleCheck::Focus focus) const {
  // Only the delay focus maps to a box on this page; any other focus gives null.
  return focus == StyleCheck::Focus::Delay ? m_editDelay : nullptr;
}

}  // namespace vg::ui
