// vellagard-converter: the desktop converter.
#include "ui/main_app.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/image.h>

#include "core/platform.h"
#include "ui/config_store.h"
#include "ui/main_win.h"
#include "ui/ui_services.h"
#include "version.h"

namespace vg::ui {

// The vendor and application names are set before anything else, because wxWidgets uses them to
// place its standard paths and default config.
bool CMainApp::OnInit() {
  SetVendorName(kCompany);
  SetAppName(kProgramTitle);
  SetAppDisplayName(kProgramTitle);
#if wxUSE_LIBPNG
  // Registers a handler so that wxImage can load PNG data.
  wxImage::AddHandler(new wxPNGHandler);
#endif
  return true;
}

// The main window runs as a modal dialog inside OnRun, in place of the usual top-level event loop.
// Returning ends the program after the store has been flushed.
int CMainApp::OnRun() {
  std::unique_ptr<CConfigSettingsStore> store = CConfigSettingsStore::OpenUserStore();
  CDesktopServices services;
  {
    // The window reads the store while it is being constructed and writes to it from its
    // destructor. The store is therefore created before this block and must outlive it.
    CMainWin window(nullptr, *store, services, GetProgramFolder());
    std::vector<std::string> paths;
    // Every argument after the program name is taken as a path, converted from the wx string to
    // UTF-8.
    for (int i = 1; i < argc; ++i) paths.push_back(argv[i].ToStdString(wxConvUTF8));
    window.AddStartupPaths(paths);
    SetTopWindow(&window);
    window.ShowModal();
    SetTopWindow(nullptr);
  }  // destroying the window writes the settings into the store
  // The result of Flush is not checked, so a failed save goes unreported.
  store->Flush();
  return 0;
}

}  // namespace vg::ui

#ifdef __WXMSW__
wxIMPLEMENT_APP_NO_MAIN(vg::ui::CMainApp);

// wx's own WinMain, with the library search narrowed before anything else runs.
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, wxCmdLineArgType commandLine,
                              int show) {
  vg::RestrictLibrarySearch();
  wxDISABLE_DEBUG_SUPPORT();
  return wxEntry(instance, previous, commandLine, show);
}
#else
wxIMPLEMENT_APP_NO_MAIN(vg::ui::CMainApp);

namespace {

const char* const kUsage =
    "Usage: vellagard-converter [--help] [--version] [IMAGE-OR-FOLDER...]\n"
    "\n"
    "Opens the Vellagard Web Converter window, with the images and folders named here\n"
    "already in its list: add image files, choose a presentation\n"
    "style and a target folder, and press Start to write the protected images and\n"
    "their pages. The options are kept between starts.\n"
    "\n"
    "For scripts, the command-line tool `vellagard` does the same without a window.\n";

}  // namespace

// --help, -h and --version are handled before wx starts, so they need no window. The first of them
// found among the arguments decides what is printed.
int main(int argc, char** argv) {
  vg::RestrictLibrarySearch();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vellagard-converter %s\n", vg::kVersion);
      return 0;
    }
  }
  // Any other arguments reach OnRun through argc and argv and are taken as paths.
  return wxEntry(argc, argv);
}
#endif
