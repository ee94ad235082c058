/*
 * Implements the real desktop services over the wxWidgets dialogs, together with the image file
 * filter and the colour conversion the settings need. Each dialog method builds its wx dialog,
 * runs it modally and, only on OK, writes the answer back through its reference argument; on any
 * other result it returns false and leaves the argument as it was. The one shared state is
 * m_colourData: the constructor fills it, and every ChooseColour call seeds the dialog from it and
 * stores the dialog's data back, so custom colours carry over between calls. Text crosses to and
 * from wxWidgets as UTF-8 through ToWx and FromWx.
 */
#include "ui/ui_services.h"

#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "version.h"

namespace vg::ui {
namespace {

// The extensions the image list accepts (IsAcceptedImageFile), in the filter's order.
const char* const kImageExtensions[] = {".gif", ".jpg",  ".jpeg", ".png",
                                        ".tif", ".tiff", ".webp", ".avif"};

// The switch has no default, so the return after it covers any value outside the three
// enumerators.
long IconStyle(EMessageIcon icon) {
  switch (icon) {
    case EMessageIcon::kError: return wxICON_ERROR;
    case EMessageIcon::kWarning: return wxICON_WARNING;
    case EMessageIcon::kInformation: return wxICON_INFORMATION;
  }
  return wxICON_INFORMATION;
}

}  // namespace

// A separator goes only between patterns, so ".gif" and ".jpg" give "*.gif;*.jpg" with no leading
// ";". The filter keeps the order of kImageExtensions, which the test checks exactly.
wxString ImageFileFilter() {
  wxString patterns;
  for (const char* ext : kImageExtensions) {
    if (!patterns.empty()) patterns += ";";
    patterns += wxString("*") + ext;
  }
  // wxFileSelectorDefaultWildcardStr is "*.*" on Windows and "*" elsewhere, where
  // "*.*" would hide files without a dot in their name.
  return "Image files|" + patterns + "|All files|" + wxFileSelectorDefaultWildcardStr;
}

// Red comes from the low byte, green from the next and blue from the third; the top byte is
// dropped. For example, 0xAB123456 gives red 0x56, green 0x34 and blue 0x12.
wxColour ToWxColour(std::uint32_t colour) {
  return wxColour(static_cast<unsigned char>(colour & 0xFF),
                  static_cast<unsigned char>((colour >> 8) & 0xFF),
                  static_cast<unsigned char>((colour >> 16) & 0xFF));
}

// This is the inverse of ToWxColour, and its top byte is always zero, so a round trip loses only
// the ignored byte.
std::uint32_t FromWxColour(const wxColour& colour) {
  return static_cast<std::uint32_t>(colour.Red()) |
         (static_cast<std::uint32_t>(colour.Green()) << 8) |
         (static_cast<std::uint32_t>(colour.Blue()) << 16);
}

CDesktopServices::CDesktopServices() {
  // Asks for the full chooser, with the custom colour area open, and sets every custom slot to
  // white.
  m_colourData.SetChooseFull(true);
  for (int i = 0; i < static_cast<int>(wxColourData::NUM_CUSTOM); ++i) {
    m_colourData.SetCustomColour(i, *wxWHITE);
  }
}

void CDesktopServices::ShowMessage(wxWindow* parent, const std::string& text, EMessageIcon icon) {
  wxMessageDialog dialog(parent, ToWx(text), kProgramTitle, wxOK | IconStyle(icon));
  dialog.ShowModal();
}

bool CDesktopServices::AskYesNo(wxWindow* parent, const std::string& text, bool yes_is_default) {
  wxMessageDialog dialog(
      parent, ToWx(text), kProgramTitle,
      wxYES_NO | wxICON_QUESTION | (yes_is_default ? wxYES_DEFAULT : wxNO_DEFAULT));
  return dialog.ShowModal() == wxID_YES;
}

bool CDesktopServices::ChooseColour(wxWindow* parent, std::uint32_t& colour) {
  // The dialog works on its own copy of the data, so the result is read back from the dialog
  // rather than from m_colourData.
  m_colourData.SetColour(ToWxColour(colour));
  wxColourDialog dialog(parent, &m_colourData);
  const bool ok = dialog.ShowModal() == wxID_OK;
  // The custom colours are kept whether the user confirmed or not.
  m_colourData = dialog.GetColourData();
  if (!ok) return false;
  colour = FromWxColour(m_colourData.GetColour());
  return true;
}

bool CDesktopServices::BrowseForFolder(wxWindow* parent, std::string& path) {
  // wxDD_DIR_MUST_EXIST limits the answer to folders that already exist.
  wxDirDialog dialog(parent, "Choose a folder", ToWx(path),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  path = FromWx(dialog.GetPath());
  return true;
}

bool CDesktopServices::ChooseImageFiles(wxWindow* parent, std::vector<std::string>& paths) {
  wxFileDialog dialog(parent, "Add image files", wxEmptyString, wxEmptyString, ImageFileFilter(),
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  wxArrayString chosen;
  // GetPaths returns full paths. `paths` is cleared first, so nothing the caller passed in
  // survives next to the chosen files.
  dialog.GetPaths(chosen);
  paths.clear();
  for (const wxString& p : chosen) paths.push_back(FromWx(p));
  return true;
}

bool CDesktopServices::ChooseImageFile(wxWindow* parent, std::string& path) {
  // Splits the current path into its folder and file name, so the dialog opens in that folder with
  // the name preselected. An empty path leaves both empty.
  wxFileName current(ToWx(path));
  wxFileDialog dialog(parent, "Choose an image file", current.GetPath(), current.GetFullName(),
                      ImageFileFilter(), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  path = FromWx(dialog.GetPath());
  return true;
}

// Passes straight through to the dialog. The indirection is what lets a scripted implementation
// answer instead of the user.
int CDesktopServices::ShowModal(wxDialog& dialog) { return dialog.ShowModal(); }

void CDesktopServices::OpenWithDefaultProgram(const std::string& path) {
  // The success flag of wxLaunchDefaultApplication is not passed on, as the interface reports
  // nothing.
  wxLaunchDefaultApplication(ToWx(path));
}

void CDesktopServices::OpenFolder(const std::string& folder) {
  wxLaunchDefaultApplication(ToWx(folder));
}

}  // namespace vg::ui
