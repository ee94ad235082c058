/*
 * The converter's main window: a dialog whose controls are placed from dialog-unit rectangles,
 * filled from the settings record at start-up, and saved back to the store when the window is
 * destroyed. m_settings holds the record. The style, colour, lock, domain and target handlers
 * update it at once, while the remaining text boxes and check boxes are read only when Start is
 * pressed and checked by CheckForm. During a run, CRunProgress lets the conversion drive the
 * window: it disables the inputs through UpdateControls, pumps events so that Stop can set
 * m_flags.stopRequested, and collects warnings to show at the end. Closing is refused while a run
 * is going on.
 */
#include "ui/main_win.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include "copies/image_copies.h"
#include "core/platform.h"
#include "core/product_files.h"
#include "core/utf8_path.h"
#include "pages/page_builder.h"
#include "settings/form_rules.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/color_button.h"
#include "ui/dialog_units.h"
#include "ui/domains_dlg.h"
#include "ui/file_drop_target.h"
#include "ui/image_list_view.h"
#include "ui/main_win_layout.h"
#include "ui/style_pages.h"
#include "ui/ui_ids.h"
#include "ui/ui_services.h"
#include "ui/up_down.h"
#include "version.h"

namespace vg::ui {
namespace {

// Size of the window's client area in dialog units.
constexpr int kClientWidth = kMainClientWidth;
constexpr int kClientHeight = kMainClientHeight;

constexpr int kBorderWidthMin = 0;
// The range given to the border width's up-down control, in pixels.
constexpr int kBorderWidthMax = 1000;

// The x positions of the style radio buttons, in dialog units. Index i is the button and page for
// stored style i.
const int kStyleX[kStyleCount] = {12, 99, 186, 273, 360};
// The style buttons' width: 60 in the Windows layout, where the indicator is smaller;
// here each may use the room up to the next one so its label is never cut.
const int kStyleWidth[kStyleCount] = {84, 84, 84, 84, 60};

}  // namespace

// The window as the run sees it: questions and messages through the desktop services,
// the progress bar, the enabling of the inputs, and the event loop, where Stop arrives.
class CMainWin::CRunProgress : public IRunProgress {
 public:
  // Holds a reference to the window and uses its private members. The window owns this object
  // through m_runProgress, so it never outlives the window.
  explicit CRunProgress(CMainWin& window) : m_win(window) {}

  bool AskYesNo(const std::string& text) override {
    return m_win.m_services.AskYesNo(&m_win, text, true);
  }
  void SetRunning(bool running) override {
    // Starting a run clears any earlier Stop request, so a click left over from a previous run
    // cannot end the new one at once.
    m_win.m_flags.running = running;
    if (running) m_win.m_flags.stopRequested = false;
    m_win.UpdateControls();
    if (running) {
      // Warnings are cleared when a run starts, so each list belongs to a single run.
      m_warnings.clear();
    } else if (!m_warnings.empty()) {
      ShowWarnings();
    }
  }
  // Collected during the run and shown once, before its closing message.
  void OnWarning(const std::string& text) override { m_warnings.push_back(text); }
  // The range is kept at 1 or more, so a run with nothing to count still gives the gauge a valid
  // range.
  void SetProgressRange(int maximum) override { m_win.m_progress->SetRange(std::max(1, maximum)); }
  void SetProgressPosition(int position) override {
    // The position is clamped to the current range: with a range of 10, position 12 shows 10 and
    // -1 shows 0.
    m_win.m_progress->SetValue(std::clamp(position, 0, m_win.m_progress->GetRange()));
  }
  bool PumpMessages() override {
    // Everything waiting is handled: a click on Stop, painting, the (ignored) close
    // command; every other input is disabled while the run goes on.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    // Idle processing is run by hand, because a busy run would otherwise never let the loop reach
    // idle time.
    wxTheApp->ProcessIdle();
    // Tells the run whether Stop was pressed since the run began.
    return m_win.m_flags.stopRequested;
  }
  void ShowMessage(const std::string& text, EMessageIcon icon) override {
    m_win.ShowMessage(text, icon);
  }
  void OpenFolder(const std::string& folder) override { m_win.m_services.OpenFolder(folder); }

 private:
  void ShowWarnings() {
    // At most 10 names are listed: 13 warnings show 10 names followed by "(and 3 more)".
    constexpr std::size_t kShown = 10;
    std::string text =
        "These pictures could not be read for the smaller copies and were "
        "converted without them:\n";
    for (std::size_t i = 0; i < m_warnings.size() && i < kShown; ++i) {
      text += "\n" + m_warnings[i];
    }
    if (m_warnings.size() > kShown) {
      text += "\n(and " + std::to_string(m_warnings.size() - kShown) + " more)";
    }
    m_warnings.clear();
    m_win.ShowMessage(text, EMessageIcon::kWarning);
  }

  CMainWin& m_win;
  std::vector<std::string> m_warnings;
};

CMainWin::CMainWin(wxWindow* parent, ISettingsStore& store, IUiServices& services,
                   const std::filesystem::path& program_folder)
    : wxDialog(parent, wxID_ANY, kProgramTitle, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxDIALOG_NO_PARENT),
      m_store(store), m_services(services), m_programFolder(program_folder),
      m_runProgress(std::make_unique<CRunProgress>(*this)) {
  // The order matters. All rectangles are in dialog units of the window's font, so the font is
  // fitted before the client size is set and the controls are placed. LoadState comes last because
  // it fills the controls that CreateControls made.
  SetIcons(GetAppIconBundle());
  FitFontToScreen();
  SetClientSize(DialogSize(this, kClientWidth, kClientHeight));
  CreateControls();
  BindEvents();
  LoadState();
}

// Every handler is bound to the window, as the clicks travel up from the controls;
// each is told apart by its control's id.
void CMainWin::BindEvents() {
  // Each entry ties a button id to its handler. The loop binds each handler on the window for that
  // one id.
  const std::pair<int, void (CMainWin::*)(wxCommandEvent&)> buttons[] = {
      {IDC_ADD_FILES, &CMainWin::OnAddFiles},
      {IDC_ADD_FOLDER, &CMainWin::OnAddFolder},
      {IDC_REMOVE_SELECTED, &CMainWin::OnRemoveSelected},
      {IDC_CLEAR_LIST, &CMainWin::OnClearList},
      {IDC_MOVE_UP, &CMainWin::OnMoveUp},
      {IDC_MOVE_DOWN, &CMainWin::OnMoveDown},
      {IDC_BACK_COLOR, &CMainWin::OnBackColor},
      {IDC_TEXT_COLOR, &CMainWin::OnTextColor},
      {IDC_EDIT_DOMAINS, &CMainWin::OnEditDomains},
      {IDC_BROWSE_TARGET, &CMainWin::OnBrowseTarget},
      {IDC_START, &CMainWin::OnStart},
      {IDC_STOP, &CMainWin::OnStop},
      {IDC_ABOUT, &CMainWin::OnAbout},
      {IDC_CLOSE, &CMainWin::OnCloseButton},
  };
  for (const auto& [id, handler] : buttons) Bind(wxEVT_BUTTON, handler, this, id);
  Bind(wxEVT_LIST_ITEM_ACTIVATED, &CMainWin::OnListActivated, this, IDC_IMAGE_LIST);
  // One handler serves the whole id range; OnStyleButton turns the id back into a style number.
  Bind(wxEVT_RADIOBUTTON, &CMainWin::OnStyleButton, this, IDC_STYLE_FIRST,
       IDC_STYLE_FIRST + kStyleCount - 1);
  Bind(wxEVT_CHECKBOX, &CMainWin::OnDomainLock, this, IDC_DOMAIN_LOCK);
  Bind(wxEVT_CLOSE_WINDOW, &CMainWin::OnCloseWindow, this);
  // The char hook sees keys before the focused control does, which is what lets Enter and Escape
  // be swallowed.
  Bind(wxEVT_CHAR_HOOK, &CMainWin::OnCharHook, this);
}

CMainWin::~CMainWin() {
  // The position to which the window would be restored, then every option.
  const wxPoint corner = GetPosition();
  m_position.Left = corner.x;
  m_position.Top = corner.y;
  SaveSettings(m_store, m_settings, m_position);
  SaveDomainNames(m_store, m_domainNames);
}

// The layout is in dialog units of the window's font. Where the desktop's font would
// make the window taller than the screen's work area, a smaller size of that font is
// used, down to 7 points, so that Start and Close stay within reach.
void CMainWin::FitFontToScreen() {
  // GetFromWindow gives wxNOT_FOUND when the window is on no display, and display 0 is used then.
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area =
      wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  // An allowance for the title bar, scaled to the screen's DPI.
  const int title_bar = FromDIP(40);
  wxFont font = GetFont();
  // Each pass lowers the font by half a point and measures again. A 9-point font that is too tall
  // tries 8.5, then 8, and so on, stopping at 7 even if the window is still too tall.
  while (font.GetFractionalPointSize() > 7.0 &&
         DialogSize(this, kClientWidth, kClientHeight).y + title_bar > area.height) {
    font.SetFractionalPointSize(font.GetFractionalPointSize() - 0.5);
    SetFont(font);
  }
}

// The controls in tab order, each on its rectangle in dialog units.
void CMainWin::CreateControls() {
  auto place = [this](int x, int y, int w, int h) { return DialogRect(this, x, y, w, h); };
  auto label = [this, &place](const char* text, int x, int y, int w, int h) {
    const wxRect r = place(x, y, w, h);
    return new wxStaticText(this, wxID_STATIC, text, r.GetPosition(), r.GetSize(),
                            wxST_NO_AUTORESIZE);
  };
  auto button = [this, &place](int id, const char* text, int x, int y, int w, int h) {
    const wxRect r = place(x, y, w, h);
    return new wxButton(this, id, text, r.GetPosition(), r.GetSize());
  };
  auto edit = [this, &place](int id, int x, int y, int w, int h, long style = 0,
                             const wxValidator& validator = wxDefaultValidator) {
    const wxRect r = place(x, y, w, h);
    return new wxTextCtrl(this, id, wxEmptyString, r.GetPosition(), r.GetSize(), style, validator);
  };

  label("Image files to convert:", 8, 0, 76, 14);
  wxRect r = place(8, 16, 356, 102);
  // The list view shows m_images. The list commands change m_images first and then call
  // RefreshImageList.
  m_listImages = new CImageListView(this, IDC_IMAGE_LIST, r.GetPosition(), r.GetSize(), m_images);
  m_buttonAddFiles = button(IDC_ADD_FILES, "Add file(s)", 372, 16, 66, 14);
  m_buttonAddFolder = button(IDC_ADD_FOLDER, "Add folder", 372, 32, 66, 14);
  m_buttonRemoveSelected = button(IDC_REMOVE_SELECTED, "Remove selected", 372, 52, 66, 14);
  m_buttonClearList = button(IDC_CLEAR_LIST, "Clear list", 372, 68, 66, 14);
  m_buttonMoveUp = button(IDC_MOVE_UP, "Move up", 372, 88, 66, 14);
  m_buttonMoveDown = button(IDC_MOVE_DOWN, "Move down", 372, 104, 66, 14);

  label("Presentation style:", 12, 122, 72, 10);
  for (int i = 0; i < kStyleCount; ++i) {
    r = place(kStyleX[i], 137, kStyleWidth[i], 10);
    m_radioStyles[i] = new wxRadioButton(this, IDC_STYLE_FIRST + i, StyleLabel(StyleOf(i)),
                                         r.GetPosition(), r.GetSize(), i == 0 ? wxRB_GROUP : 0);
    KeepNaturalHeight(m_radioStyles[i]);
  }
  r = place(14, 150, 414, 92);
  // The frame shows no text; it only marks the rectangle the style pages share.
  m_styleFrame = new wxStaticText(this, IDC_STYLE_FRAME, wxEmptyString, r.GetPosition(),
                                  r.GetSize(), wxST_NO_AUTORESIZE);
  // The style pages lie on the frame's rectangle and follow it in the tab order.
  m_pages[StoredValue(Style::TargetedLink)] = new CDlgStyleLink(this, r);
  // m_pages is indexed by stored style number, the same index as m_radioStyles, so page i belongs
  // to button i.
  m_pages[StoredValue(Style::Text2Image)] = new CDlgStyleText2Image(this, r);
  m_pages[StoredValue(Style::Image2Text)] = new CDlgStyleImage2Text(this, r);
  m_pages[StoredValue(Style::Image2Image)] = new CDlgStyleImage2Image(this, r);
  m_pages[StoredValue(Style::Slideshow)] = new CDlgStyleSlideshow(this, r);

  label("Loading message:", 12, 248, 60, 14);
  m_editMessageLoading = edit(IDC_MESSAGE_LOADING, 72, 248, 362, 14);
  label("Status message:", 12, 266, 60, 14);
  m_editMessageStatus = edit(IDC_MESSAGE_STATUS, 72, 266, 362, 14);
  label("Background color:", 12, 284, 60, 14);
  r = place(72, 284, 36, 14);
  m_buttonBackColor = new CColorButton(this, IDC_BACK_COLOR, r.GetPosition(), r.GetSize());
  label("Text color:", 12, 301, 36, 14);
  r = place(72, 301, 36, 14);
  m_buttonTextColor = new CColorButton(this, IDC_TEXT_COLOR, r.GetPosition(), r.GetSize());
  r = place(114, 285, 66, 30);
  m_preview = new CColorPreview(this, IDC_PREVIEW, r.GetPosition(), r.GetSize());
  label("Border width (pixels):", 192, 284, 72, 14);
  m_editBorderWidth =
      edit(IDC_BORDER_WIDTH, 264, 284, 54, 14, wxTE_RIGHT, wxTextValidator(wxFILTER_DIGITS));
  r = place(318, 284, 11, 14);
  m_spinBorderWidth = new CUpDown(this, IDC_BORDER_SPIN, r.GetPosition(), r.GetSize(),
                                  m_editBorderWidth, kBorderWidthMin, kBorderWidthMax);
  label("Watermark:", 192, 301, 72, 14);
  m_editWatermark = edit(IDC_WATERMARK, 264, 301, 114, 14);
  r = place(382, 302, 52, 12);
  m_checkWatermarkInFiles =
      new wxCheckBox(this, IDC_WATERMARK_IN_FILES, "In files", r.GetPosition(), r.GetSize());
  m_checkWatermarkInFiles->SetToolTip(
      "Also draw the watermark into the pixels of the smaller copies, so that a copy taken "
      "out of the page carries it (the originals hold no mark)");
  KeepNaturalHeight(m_checkWatermarkInFiles);

  r = place(12, 325, 66, 12);
  m_checkDomainLock =
      new wxCheckBox(this, IDC_DOMAIN_LOCK, "Lock to domain:", r.GetPosition(), r.GetSize());
  KeepNaturalHeight(m_checkDomainLock);
  r = place(88, 325, 170, 14);
  m_comboDomain = new wxChoice(this, IDC_DOMAIN, r.GetPosition(), r.GetSize());
  m_buttonEditDomains = button(IDC_EDIT_DOMAINS, "Edit...", 262, 325, 44, 14);

  label("Target folder:", 12, 345, 48, 14);
  m_editTarget = edit(IDC_TARGET_FOLDER, 60, 345, 314, 14);
  m_buttonBrowse = button(IDC_BROWSE_TARGET, "Browse", 384, 345, 50, 14);
  r = place(60, 364, 122, 10);
  m_checkOpenTarget = new wxCheckBox(this, IDC_OPEN_TARGET, "Open target folder on completion",
                                     r.GetPosition(), r.GetSize());
  KeepNaturalHeight(m_checkOpenTarget);
  r = place(192, 364, 130, 10);
  m_checkMakeCopies = new wxCheckBox(this, IDC_MAKE_COPIES, "Copies for smaller screens",
                                     r.GetPosition(), r.GetSize());
  m_checkMakeCopies->SetToolTip(
      "Also write smaller WebP copies of each picture, which phones and small windows load "
      "instead of the original");
  KeepNaturalHeight(m_checkMakeCopies);
  // Ticking or clearing copies changes whether Zoom can be used, so the enabling is recomputed at
  // once; the Gallery box below does the same for its title.
  m_checkMakeCopies->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateControls(); });
  r = place(330, 364, 44, 10);
  m_checkZoom = new wxCheckBox(this, IDC_ZOOM, "Zoom", r.GetPosition(), r.GetSize());
  m_checkZoom->SetToolTip(
      "Also write a pyramid of small tiles for each picture larger than its largest copy, "
      "for looking closer at every pixel");
  KeepNaturalHeight(m_checkZoom);
  r = place(60, 382, 60, 10);
  m_checkGallery = new wxCheckBox(this, IDC_GALLERY, "Gallery page", r.GetPosition(), r.GetSize());
  m_checkGallery->SetToolTip(
      "Also write index.html: a grid of every picture, each opening its own page");
  KeepNaturalHeight(m_checkGallery);
  m_checkGallery->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateControls(); });
  label("Title:", 126, 380, 24, 14);
  m_editGalleryTitle = edit(IDC_GALLERY_TITLE, 152, 380, 130, 14);
  m_editGalleryTitle->SetHint("the target folder's name");
  label("Largest size:", 288, 380, 44, 14);
  // Only digits can be typed here. An empty box means no largest size, which is what the "none"
  // hint shows.
  m_editLargest = edit(IDC_LARGEST, 334, 380, 40, 14, wxTE_RIGHT, wxTextValidator(wxFILTER_DIGITS));
  m_editLargest->SetHint("none");
  m_editLargest->SetToolTip(
      "No file published larger than this many pixels on its long side: a larger picture is "
      "published as its WebP copies alone, the largest of this size, without its original "
      "(empty or 0: no largest size)");
  r = place(382, 382, 52, 10);
  m_checkSharePreview =
      new wxCheckBox(this, IDC_SHARE_PREVIEW, "Link cards", r.GetPosition(), r.GetSize());
  m_checkSharePreview->SetToolTip(
      "Also write a plain JPEG of each page's picture (at most 1200 pixels wide, with the "
      "watermark) and name it in the page, so that a shared link shows the picture. The "
      "JPEG is not protected: anyone can take it");
  KeepNaturalHeight(m_checkSharePreview);
  r = place(12, 400, 312, 14);
  m_progress = new wxGauge(this, IDC_PROGRESS, 100, r.GetPosition(), r.GetSize(),
                           wxGA_HORIZONTAL | wxGA_SMOOTH);
  m_buttonStart = button(IDC_START, "Start", kStartButtonX, kStartButtonY, kStartButtonWidth,
                         kStartButtonHeight);
  m_buttonStop = button(IDC_STOP, "Stop", 386, 400, 50, 14);
  m_buttonAbout = button(IDC_ABOUT, "About", 12, 424, 50, 14);
  m_buttonClose = button(IDC_CLOSE, "Close", 386, 424, 50, 14);

  // Files dragged from the file manager: onto the list, or anywhere on the window.
  auto drop_target = [this] {
    return new CFileDropTarget(
        [this](const std::vector<std::string>& paths) { return AddDroppedPaths(paths); },
        [this] { return m_flags.running; });
  };
  // The list control gets its own drop target, so drops onto it reach the same code as drops
  // anywhere else on the window.
  m_listImages->SetDropTarget(drop_target());
  SetDropTarget(drop_target());
}

// Start-up, in order: page template, settings into the controls, window position,
// the style pages' fields and the domain list, the chosen style, the enabling.
void CMainWin::LoadState() {
  // When no data folder is found, the reason is kept and reported only when Start is pressed; the
  // window still opens.
  const DataFolderLookup data = FindDataFolder(m_programFolder);
  if (data.folder.empty()) {
    m_dataFilesMissing = DescribeMissingDataFiles(data);
  } else {
    // The folder where the data files were found replaces the given program folder, and the run
    // later uses it.
    m_programFolder = data.folder;
    Result<std::string> loaded = LoadPageTemplate(m_programFolder / kPageTemplateFileName);
    if (loaded) m_pageTemplate = std::move(*loaded);
    else m_templateFailure = loaded.failure();
  }

  LoadSettings(m_store, m_settings, m_position);
  m_domainNames = LoadDomainNames(m_store);

  // ChangeValue sets the text without sending text-change events, so filling the boxes triggers no
  // handlers.
  m_editMessageLoading->ChangeValue(ToWx(m_settings.MessageLoading));
  m_editMessageStatus->ChangeValue(ToWx(m_settings.MessageStatus));
  m_buttonBackColor->SetColor(m_settings.BackColor);
  m_buttonTextColor->SetColor(m_settings.TextColor);
  UpdatePreview();
  m_editBorderWidth->ChangeValue(wxString::Format("%d", m_settings.BorderWidth));
  m_editWatermark->ChangeValue(ToWx(m_settings.Watermark));
  m_checkWatermarkInFiles->SetValue(m_settings.WatermarkInFiles);
  m_checkDomainLock->SetValue(m_settings.DomainLock);
  m_editTarget->ChangeValue(ToWx(m_settings.Target));
  m_checkOpenTarget->SetValue(m_settings.OpenTargetFolderOnCompletion);
  m_checkMakeCopies->SetValue(m_settings.MakeCopies);
  m_checkZoom->SetValue(m_settings.Zoom);
  m_checkGallery->SetValue(m_settings.Gallery);
  m_editGalleryTitle->ChangeValue(ToWx(m_settings.GalleryTitle));
  // A Largest of 0 or below leaves the box empty, so the "none" hint shows.
  m_editLargest->ChangeValue(m_settings.Largest > 0 ? wxString::Format("%d", m_settings.Largest)
                                                    : wxString());
  m_checkSharePreview->SetValue(m_settings.SharePreview);

  // A stored corner is used only when it lies on one of the screens: a position saved
  // with a second monitor that is gone would open the window out of reach.
  if (HasStoredPosition(m_position) &&
      wxDisplay::GetFromPoint(wxPoint(m_position.Left, m_position.Top)) != wxNOT_FOUND) {
    // Move is used only when both corners were stored and the top-left point lies on an attached
    // display.
    Move(m_position.Left, m_position.Top);
  } else {
    CentreOnScreen();
  }

  SetTitle(kProgramTitle);
  // The style pages are updated only after LoadSettings has filled m_settings.
  for (CStylePage* page : m_pages) page->UpdateFromOwner();
  // FillDomainList also corrects a stored Domain that lies past the end of the list.
  FillDomainList();

  const int style = m_settings.PresentationStyle;
  // A radio button can only be checked; checking one unchecks the others of its group.
  if (IsValidStyle(style)) m_radioStyles[static_cast<std::size_t>(style)]->SetValue(true);
  // For an invalid style no index matches, so every page is hidden.
  for (int i = 0; i < kStyleCount; ++i) m_pages[i]->Show(i == style);
  UpdateControls();
}

CStylePage* CMainWin::StylePage(int style) const {
  // Returns null for a style outside the valid range; callers check for it.
  return IsValidStyle(style) ? m_pages[static_cast<std::size_t>(style)] : nullptr;
}

void CMainWin::FillDomainList() {
  m_domainList = BuildDomainList(m_domainNames);
  wxArrayString entries;
  for (const std::string& name : m_domainList) entries.Add(ToWx(name));
  m_comboDomain->Set(entries);
  CorrectDomainIndex(m_settings, m_domainList.size());
  // A negative Domain leaves the choice with nothing selected.
  m_comboDomain->SetSelection(m_settings.Domain >= 0 ? m_settings.Domain : wxNOT_FOUND);
}

void CMainWin::SetDomainNames(const std::vector<std::string>& names) {
  // The chosen name is captured before the list is replaced, because adding or removing names
  // shifts the indexes.
  const int selected = m_comboDomain->GetSelection();
  const std::string chosen =
      selected >= 0 && static_cast<std::size_t>(selected) < m_domainList.size()
          ? m_domainList[selected]
          : "";
  m_domainNames = names;
  m_domainList = BuildDomainList(m_domainNames);
  wxArrayString entries;
  for (const std::string& name : m_domainList) entries.Add(ToWx(name));
  m_comboDomain->Set(entries);
  // The same name stays chosen; when it was removed, "localhost" (always the last entry).
  int index = selected >= 0 ? static_cast<int>(m_domainList.size()) - 1 : wxNOT_FOUND;
  const auto found = std::find(m_domainList.begin(), m_domainList.end(), chosen);
  if (!chosen.empty() && found != m_domainList.end())
    index = static_cast<int>(found - m_domainList.begin());
  m_comboDomain->SetSelection(index);
  // The record follows, so that what is saved (and what a run locks to) is the name shown.
  m_settings.Domain = index;
}

void CMainWin::UpdatePreview() { m_preview->SetColors(m_settings.BackColor, m_settings.TextColor); }

// ---------------------------------------------------------------------------------
// List commands

std::vector<int> CMainWin::SelectedRows() const { return m_listImages->SelectedRows(); }

int CMainWin::FirstSelectedRow() const {
  // Searching from -1 gives the first selected row, or -1 when no row is selected.
  return static_cast<int>(m_listImages->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void CMainWin::RefreshImageList(int select) { m_listImages->ShowRows(select); }

void CMainWin::OnAddFiles(wxCommandEvent&) {
  std::vector<std::string> paths;
  if (!m_services.ChooseImageFiles(this, paths)) return;
  wxBusyCursor wait;
  for (const std::string& path : paths) m_images.AddImageFile(path);
  // Selects the last row; with an empty list this is -1, which selects nothing.
  RefreshImageList(static_cast<int>(m_images.size()) - 1);
}

void CMainWin::AddStartupPaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // AddPaths returns a problem for each path it could not add, and all of them are reported
  // together in one warning.
  const std::vector<Failure> problems = m_images.AddPaths(paths);
  RefreshImageList(static_cast<int>(m_images.size()) - 1);
  if (problems.empty()) return;
  std::string text = "These could not be added to the list:\n";
  for (const Failure& p : problems) text += "\n" + DescribeFailure(p);
  ShowMessage(text, EMessageIcon::kWarning);
}

bool CMainWin::AddDroppedPaths(const std::vector<std::string>& paths) {
  if (m_flags.running) return false;
  std::vector<std::string> accepted;
  for (const std::string& path : paths) {
    std::error_code ec;
    // Only folders and accepted image files pass. The filter runs before the list is touched, so a
    // drop with nothing usable returns false and changes nothing.
    if (std::filesystem::is_directory(PathFromUtf8(path), ec) || IsAcceptedImageFile(path)) {
      accepted.push_back(path);
    }
  }
  const std::size_t before = m_images.size();
  if (accepted.empty()) return false;
  wxBusyCursor wait;
  m_images.AddPaths(accepted);  // a name that vanished since the drag began is passed over
  RefreshImageList(static_cast<int>(m_images.size()) - 1);
  // The return value tells whether any row was added.
  return m_images.size() > before;
}

void CMainWin::OnAddFolder(wxCommandEvent&) {
  std::string folder;
  if (!BrowseForFolder(folder)) return;
  wxBusyCursor wait;
  m_images.AddFolder(PathFromUtf8(folder));
  RefreshImageList(static_cast<int>(m_images.size()) - 1);
}

void CMainWin::OnRemoveSelected(wxCommandEvent&) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  m_images.RemoveSelected(rows);
  RefreshImageList(-1);
}

void CMainWin::OnClearList(wxCommandEvent&) {
  if (m_images.empty()) return;
  if (!m_services.AskYesNo(this, "Remove all files from list?", false)) return;
  m_images.Clear();
  RefreshImageList(-1);
}

void CMainWin::OnMoveUp(wxCommandEvent&) {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  // MoveUp returns the row's new index, or a negative value when no move happened; the list is
  // refreshed only after a move.
  const int moved = m_images.MoveUp(row);
  if (moved >= 0) RefreshImageList(moved);
}

void CMainWin::OnMoveDown(wxCommandEvent&) {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  const int moved = m_images.MoveDown(row);
  if (moved >= 0) RefreshImageList(moved);
}

void CMainWin::OnListActivated(wxListEvent&) {
  const int row = FirstSelectedRow();
  if (row < 0 || static_cast<std::size_t>(row) >= m_images.size()) return;
  // Activating a row opens that file in the desktop's default program.
  m_services.OpenWithDefaultProgram(m_images[static_cast<std::size_t>(row)].GetFullPath());
}

// ---------------------------------------------------------------------------------
// Style, colours, domain, target

void CMainWin::SelectStyle(int style) {
  // An invalid number, or the style already chosen, changes nothing, so the pages are not shown
  // again.
  if (!IsValidStyle(style) || style == m_settings.PresentationStyle) return;
  m_settings.PresentationStyle = style;
  m_radioStyles[static_cast<std::size_t>(style)]->SetValue(true);
  for (int i = 0; i < kStyleCount; ++i) m_pages[i]->Show(i == style);
}

void CMainWin::OnStyleButton(wxCommandEvent& event) {
  // The event's id minus the first style id gives the style number: IDC_STYLE_FIRST + 2 gives
  // style 2.
  SelectStyle(event.GetId() - IDC_STYLE_FIRST);
}

void CMainWin::OnBackColor(wxCommandEvent&) {
  std::uint32_t colour = m_buttonBackColor->GetColor();
  if (m_services.ChooseColour(this, colour)) m_buttonBackColor->SetColor(colour);
  // The record is read back from the button whatever the dialog's outcome, so a cancelled choice
  // leaves the colour as it was. The text colour handler below works the same way.
  m_settings.BackColor = m_buttonBackColor->GetColor();
  UpdatePreview();
}

void CMainWin::OnTextColor(wxCommandEvent&) {
  std::uint32_t colour = m_buttonTextColor->GetColor();
  if (m_services.ChooseColour(this, colour)) m_buttonTextColor->SetColor(colour);
  m_settings.TextColor = m_buttonTextColor->GetColor();
  UpdatePreview();
}

void CMainWin::OnDomainLock(wxCommandEvent&) {
  // The lock goes into the record at once, and UpdateControls then uses it to enable the domain
  // choice.
  m_settings.DomainLock = m_checkDomainLock->IsChecked();
  UpdateControls();
}

void CMainWin::OnEditDomains(wxCommandEvent&) {
  CDlgDomains dialog(this, m_services, m_domainNames);
  // Names are taken only when the dialog ends with OK; Cancel leaves the list and the choice
  // unchanged.
  if (m_services.ShowModal(dialog) == wxID_OK) SetDomainNames(dialog.GetNames());
}

bool CMainWin::BrowseForFolder(std::string& path) { return m_services.BrowseForFolder(this, path); }

void CMainWin::OnBrowseTarget(wxCommandEvent&) {
  // The typed text is trimmed and stored first. The folder dialog then starts from it, and a
  // cancelled browse still keeps the typed target.
  m_settings.Target = TrimText(FromWx(m_editTarget->GetValue()));
  std::string path = m_settings.Target;
  if (!BrowseForFolder(path)) return;
  m_settings.Target = path;
  m_editTarget->ChangeValue(ToWx(path));
}

// ---------------------------------------------------------------------------------
// The run

void CMainWin::OnStart(wxCommandEvent&) { StartConversion(); }

void CMainWin::StartConversion() {
  // Pressing Start during a run does nothing. When data files are missing, CheckDataFiles has
  // already shown why.
  if (m_flags.running || !CheckDataFiles()) return;
  FormFields fields;
  // Only the shown style's page is read; the fields of the other pages are not checked.
  if (CStylePage* page = StylePage(m_settings.PresentationStyle)) page->ReadFields(fields);
  fields.options = ReadOptionFields();
  // CheckForm checks the whole form. When the form passes, it also supplies the domain key the run
  // locks to.
  const FormCheck check = CheckForm(m_settings, m_images.size(), fields, m_domainList);
  if (!check.ok) {
    ReportRefusal(check);
    return;
  }
  // A contrast warning does not refuse the run: Yes goes on and No returns to the form.
  if (check.contrast && !AcceptContrast(*check.contrast)) return;
  const ConversionInput input{m_settings, m_images, m_pageTemplate, m_programFolder,
                              check.domainKey};
  try {
    // The run drives this window through m_runProgress: progress, questions, messages and the Stop
    // check all go through it.
    vg::StartConversion(input, *m_runProgress);
  } catch (const std::exception& e) {
    // The run ends its own failures in order; this only keeps an unexpected one from
    // leaving the window disabled.
    m_flags.running = false;
    UpdateControls();
    ShowMessage(
        std::string("The conversion stopped because of an unexpected error:\n\n") + e.what(),
        EMessageIcon::kError);
  }
}

// Without the page template every page would be written empty and the run would still
// report success.
bool CMainWin::CheckDataFiles() {
  // Missing data files are reported in preference to a template that failed to read.
  if (m_dataFilesMissing.empty() && !m_templateFailure) return true;
  if (!m_dataFilesMissing.empty()) {
    ShowMessage("The converter " + m_dataFilesMissing +
                    ".\n\nPages cannot be written without them. Please reinstall the converter.",
                EMessageIcon::kError);
  } else {
    ShowMessage("The page template could not be read:\n\n" + m_templateFailure->file +
                    "\n\nPages cannot be written without it. Please reinstall the converter.",
                EMessageIcon::kError);
  }
  return false;
}

// Only sets the flag; the run sees it the next time it calls PumpMessages.
void CMainWin::OnStop(wxCommandEvent&) { m_flags.stopRequested = true; }

// The refusal's message, then the focus in the style page's box it names.
void CMainWin::ReportRefusal(const FormCheck& check) {
  ShowMessage(check.message, EMessageIcon::kError);
  // Largest is the one checked box that sits on the main window rather than on a style page.
  if (check.focus == StyleCheck::Focus::Largest) {
    m_editLargest->SetFocus();
    return;
  }
  CStylePage* page = StylePage(m_settings.PresentationStyle);
  // When the page has no box for the named focus, it returns null and the focus stays where it is.
  if (wxWindow* box = page != nullptr ? page->FocusBox(check.focus) : nullptr) box->SetFocus();
}

// Colours that read poorly: Yes goes on, No goes back to the form at the text colour.
bool CMainWin::AcceptContrast(const ContrastWarning& warning) {
  const std::string text = "Note that " + DescribeContrastWarning(warning) +
                           ".\n\nDo you want to go on with these colours?";
  if (m_services.AskYesNo(this, text, true)) return true;
  m_buttonTextColor->SetFocus();
  return false;
}

OptionFields CMainWin::ReadOptionFields() const {
  OptionFields fields;
  fields.loadingMessage = FromWx(m_editMessageLoading->GetValue());
  fields.statusMessage = FromWx(m_editMessageStatus->GetValue());
  fields.borderWidth = FromWx(m_editBorderWidth->GetValue());
  fields.openTargetFolder = m_checkOpenTarget->IsChecked();
  // A choice with nothing selected gives wxNOT_FOUND here.
  fields.domainIndex = m_comboDomain->GetSelection();
  fields.targetFolder = FromWx(m_editTarget->GetValue());
  fields.watermark = FromWx(m_editWatermark->GetValue());
  fields.watermarkInFiles = m_checkWatermarkInFiles->IsChecked();
  fields.makeCopies = m_checkMakeCopies->IsChecked();
  fields.zoom = m_checkZoom->IsChecked();
  fields.gallery = m_checkGallery->IsChecked();
  fields.galleryTitle = FromWx(m_editGalleryTitle->GetValue());
  fields.largest = FromWx(m_editLargest->GetValue());
  fields.sharePreview = m_checkSharePreview->IsChecked();
  return fields;
}

void CMainWin::CollectOptions() { CollectOptionFields(m_settings, ReadOptionFields()); }

std::string CMainWin::GetDomainKey() const { return vg::GetDomainKey(m_settings, m_domainList); }

void CMainWin::UpdateControls() {
  const bool idle = !m_flags.running;
  wxWindow* const inputs[] = {
      m_listImages,        m_buttonAddFiles,        m_buttonAddFolder, m_buttonRemoveSelected,
      m_buttonClearList,   m_buttonMoveUp,          m_buttonMoveDown,  m_editMessageLoading,
      m_editMessageStatus, m_buttonBackColor,       m_buttonTextColor, m_editBorderWidth,
      m_editWatermark,     m_checkWatermarkInFiles, m_checkDomainLock, m_buttonEditDomains,
      m_editTarget,        m_buttonBrowse,          m_checkOpenTarget, m_checkMakeCopies,
      m_checkGallery,      m_buttonStart,           m_buttonAbout,     m_buttonClose};
  // Every input follows the running flag first; the lines below narrow some of them further.
  for (wxWindow* w : inputs) w->Enable(idle);
  for (wxRadioButton* r : m_radioStyles) r->Enable(idle);
  for (CStylePage* page : m_pages) page->Enable(idle);
  // The domain choice can be used only while locking is on.
  m_comboDomain->Enable(idle && m_settings.DomainLock);
  // Where ImageCopiesAvailable is false, copies cannot be chosen even when idle.
  m_checkMakeCopies->Enable(idle && ImageCopiesAvailable());
  // The pyramid is made beside the copies.
  m_checkZoom->Enable(idle && ImageCopiesAvailable() && m_checkMakeCopies->IsChecked());
  // The title box can be used only while the gallery page is ticked.
  m_editGalleryTitle->Enable(idle && m_checkGallery->IsChecked());
  // A picture larger than the largest size is published as its copy of that size.
  m_editLargest->Enable(idle && ImageCopiesAvailable());
  // The card is made with the picture's copies, by the same libraries.
  m_checkSharePreview->Enable(idle && ImageCopiesAvailable());
  // Stop works the other way round: it is enabled only during a run.
  m_buttonStop->Enable(m_flags.running);
  m_spinBorderWidth->Refresh();  // drawn greyed while its box is disabled
}

void CMainWin::ShowMessage(const std::string& text, EMessageIcon icon) {
  m_services.ShowMessage(this, text, icon);
}

// ---------------------------------------------------------------------------------
// About, Close, keys

void CMainWin::OnAbout(wxCommandEvent&) {
  CAboutDlg about(this);
  m_services.ShowModal(about);
}

void CMainWin::CloseWindow() {
  // Run modally from OnRun, closing ends the modal loop so that ShowModal returns; otherwise the
  // window is only hidden. The save happens in the destructor, not here.
  if (IsModal()) {
    EndModal(0);
  } else {
    Hide();
  }
}

void CMainWin::OnCloseButton(wxCommandEvent&) {
  // The Close button does nothing during a run, even though the run has already disabled it.
  if (!m_flags.running) CloseWindow();
}

void CMainWin::OnCloseWindow(wxCloseEvent& event) {
  // A close that can be vetoed is refused during a run. One that cannot be vetoed goes ahead.
  if (m_flags.running && event.CanVeto()) {
    event.Veto();
    return;
  }
  CloseWindow();
}

void CMainWin::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE: return;  // swallowed: neither closes the window nor presses a button
    default: event.Skip();
  }
}

}  // namespace vg::ui
