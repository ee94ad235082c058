/*
 * Adapts a wxWidgets configuration object to the settings store's integer and text reads and
 * writes, using keys of the form "/section/entry". On Windows the user store is the registry, and
 * Flush hands over to it. Elsewhere the store is a UTF-8 file, read wholly into memory when opened
 * and, if anything was written, saved back through an atomic file replace. The m_dirty flag links
 * the writes to Flush, so an untouched file is never rewritten.
 */
#include "ui/config_store.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>
#ifdef __WXMSW__
#include <wx/msw/regconf.h>
#endif

#include "core/atomic_file.h"
#include "core/utf8_path.h"
#include "ui/ui_services.h"
#include "version.h"

namespace vg::ui {
namespace {

// Builds an absolute key: section "General" and entry "Zoom" give "/General/Zoom". Because the key
// is absolute, the lookup does not depend on the config's current path.
wxString Key(std::string_view section, std::string_view entry) {
  return "/" + ToWx(std::string(section)) + "/" + ToWx(std::string(entry));
}

// Values are taken literally: a "$HOME" or "%TEMP%" in a text is not expanded.
void Prepare(wxConfigBase& config) {
  config.SetExpandEnvVars(false);
  // With defaults recording off, a read that falls back to its default does not write that default
  // into the config.
  config.SetRecordDefaults(false);
}

}  // namespace

CConfigSettingsStore::CConfigSettingsStore(std::unique_ptr<wxConfigBase> config,
                                           std::filesystem::path file)
    : m_config(std::move(config)), m_file(std::move(file)) {
  Prepare(*m_config);
}

CConfigSettingsStore::~CConfigSettingsStore() = default;

std::filesystem::path CConfigSettingsStore::UserStoreFile() {
  std::filesystem::path folder;
  // XDG_CONFIG_HOME is used only when it is an absolute path. An empty or relative value falls
  // through to HOME/.config, and failing that, to the wx user config folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    folder = PathFromUtf8(xdg);
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = PathFromUtf8(home) / ".config";
  } else {
    folder = PathFromUtf8(FromWx(wxStandardPaths::Get().GetUserConfigDir()));
  }
  return folder / kCompany / (std::string(kProgramTitle) + ".conf");
}

std::unique_ptr<CConfigSettingsStore> CConfigSettingsStore::OpenUserStore() {
#ifdef __WXMSW__
  auto config = std::make_unique<wxRegConfig>(kProgramTitle, kCompany);
  return std::unique_ptr<CConfigSettingsStore>(new CConfigSettingsStore(std::move(config), {}));
#else
  return OpenFile(UserStoreFile());
#endif
}

std::unique_ptr<CConfigSettingsStore> CConfigSettingsStore::OpenFile(
    const std::filesystem::path& file) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file leaves bytes empty. That gives an empty config, so every read
    // returns its default.
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A damaged file gives what can be read of it, and defaults for the rest, without
  // complaining: the next Flush writes a clean file.
  wxLogNull quiet;
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  auto config = std::make_unique<wxFileConfig>(stream, wxConvUTF8);
  return std::unique_ptr<CConfigSettingsStore>(new CConfigSettingsStore(std::move(config), file));
}

std::int32_t CConfigSettingsStore::ReadInt(std::string_view section, std::string_view entry,
                                           std::int32_t default_value) {
  long value = 0;
  // Whenever Read reports failure, the caller's default is returned.
  if (!m_config->Read(Key(section, entry), &value)) return default_value;
  // A number beyond 32 bits can only come from editing the file by hand.
  const long long wide = value;
  // long can be wider than 32 bits, so a stored number may not fit. An out-of-range number gives
  // the default instead of a wrapped value, and comparing as long long works whatever the width of
  // long.
  if (wide < INT32_MIN || wide > INT32_MAX) return default_value;
  return static_cast<std::int32_t>(value);
}

std::string CConfigSettingsStore::ReadText(std::string_view section, std::string_view entry,
                                           std::string_view default_value) {
  wxString value;
  if (!m_config->Read(Key(section, entry), &value)) return std::string(default_value);
  return FromWx(value);
}

void CConfigSettingsStore::WriteInt(std::string_view section, std::string_view entry,
                                    std::int32_t value) {
  m_config->Write(Key(section, entry), static_cast<long>(value));
  m_dirty = true;
}

void CConfigSettingsStore::WriteText(std::string_view section, std::string_view entry,
                                     std::string_view value) {
  m_config->Write(Key(section, entry), ToWx(std::string(value)));
  m_dirty = true;
}

bool CConfigSettingsStore::Flush() {
  // Only the registry store has no file path, and its Flush is delegated on every call.
  if (m_file.empty()) return m_config->Flush();
  if (!m_dirty) return true;
  // m_file is set only by OpenFile, which always creates a wxFileConfig, so this cast matches the
  // real type.
  auto* file_config = static_cast<wxFileConfig*>(m_config.get());
  wxMemoryOutputStream bytes;
  if (!file_config->Save(bytes, wxConvUTF8)) return false;
  std::string content(bytes.GetSize(), '\0');
  bytes.CopyTo(content.data(), content.size());

  std::error_code ec;
  // A failure to create the folders is not checked here. Opening or committing the atomic file
  // then fails, and Flush returns false.
  std::filesystem::create_directories(m_file.parent_path(), ec);
  CAtomicFile out(m_file);
  if (!out.Open() || !out.Write(content) || !out.Commit()) return false;
  // m_dirty is cleared only after Commit succeeds, so a failed save is tried again on the next
  // Flush.
  m_dirty = false;
  return true;
}

}  // namespace vg::ui
