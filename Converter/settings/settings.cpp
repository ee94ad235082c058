/*
 * Moves the converter's settings record and window position to and from a settings store, keeps
 * the semicolon-separated domain list, and picks the domain key. LoadSettings reads each entry
 * with the default-constructed record's value as fallback and replaces a stored frame, style or
 * largest size that fails its check. SaveSettings writes every entry back, with colours and flags
 * converted to integers. MemorySettingsStore keeps typed values in a map and logs each read and
 * write in order, so the entries touched can be listed afterwards.
 */
#include "settings/settings.h"

#include <algorithm>

#include "core/text.h"

namespace vg {
namespace {

// Colours are unsigned 0x00BBGGRR in the record and 32-bit integers in the store; the
// bits are carried over unchanged both ways.
std::int32_t ColourToInt(std::uint32_t colour) {
  // For colours above 0x7FFFFFFF, ~colour fits in an int32, so the negative value is built without
  // an out-of-range conversion. For example 0xFFFFFFFF gives ~0 = 0, and so −1.
  return colour <= 0x7FFFFFFFu ? static_cast<std::int32_t>(colour)
                               : -static_cast<std::int32_t>(~colour) - 1;
}
// Unsigned conversion wraps modulo 2^32, so −1 becomes 0xFFFFFFFF again and the bits round-trip.
std::uint32_t IntToColour(std::int32_t value) { return static_cast<std::uint32_t>(value); }

std::string Name(const std::string& section, const std::string& entry) {
  return section + "/" + entry;
}

}  // namespace

// --- MemorySettingsStore ------------------------------------------------------------

std::int32_t MemorySettingsStore::ReadInt(std::string_view section, std::string_view entry,
                                          std::int32_t defaultValue) {
  // Every read is logged before the lookup, so ReadNames also lists entries that were missing.
  m_log.push_back({Op::ReadInt, std::string(section), std::string(entry), 0, {}});
  std::int32_t value = defaultValue;
  // GetInt leaves the default in place when the entry is missing or holds text.
  GetInt(section, entry, value);
  return value;
}

std::string MemorySettingsStore::ReadText(std::string_view section, std::string_view entry,
                                          std::string_view defaultValue) {
  m_log.push_back({Op::ReadText, std::string(section), std::string(entry), 0, {}});
  std::string value(defaultValue);
  GetText(section, entry, value);
  return value;
}

void MemorySettingsStore::WriteInt(std::string_view section, std::string_view entry,
                                   std::int32_t value) {
  m_log.push_back({Op::WriteInt, std::string(section), std::string(entry), value, {}});
  SetInt(section, entry, value);
}

void MemorySettingsStore::WriteText(std::string_view section, std::string_view entry,
                                    std::string_view value) {
  m_log.push_back({Op::WriteText, std::string(section), std::string(entry), 0, std::string(value)});
  SetText(section, entry, value);
}

void MemorySettingsStore::SetInt(std::string_view section, std::string_view entry,
                                 std::int32_t value) {
  // operator[] creates the entry when it is missing. Switching an entry's kind clears the other
  // kind's value, so it cannot be read back as the old kind.
  Value& v = m_values[Key(section, entry)];
  v.is_text = false;
  v.number = value;
  v.text.clear();
}

void MemorySettingsStore::SetText(std::string_view section, std::string_view entry,
                                  std::string_view value) {
  Value& v = m_values[Key(section, entry)];
  v.is_text = true;
  v.number = 0;
  v.text = std::string(value);
}

// Erase is not logged, and it does not appear in WrittenNames or ReadNames.
void MemorySettingsStore::Erase(std::string_view section, std::string_view entry) {
  m_values.erase(Key(section, entry));
}

bool MemorySettingsStore::GetInt(std::string_view section, std::string_view entry,
                                 std::int32_t& value) const {
  auto it = m_values.find(Key(section, entry));
  // An entry stored as text reads as absent when asked for as an integer, and the reverse holds
  // for GetText.
  if (it == m_values.end() || it->second.is_text) return false;
  value = it->second.number;
  return true;
}

bool MemorySettingsStore::GetText(std::string_view section, std::string_view entry,
                                  std::string& value) const {
  auto it = m_values.find(Key(section, entry));
  if (it == m_values.end() || !it->second.is_text) return false;
  value = it->second.text;
  return true;
}

// Names come in write order, and an entry written twice appears twice.
std::vector<std::string> MemorySettingsStore::WrittenNames() const {
  std::vector<std::string> names;
  for (const Access& a : m_log) {
    if (a.op == Op::WriteInt || a.op == Op::WriteText) names.push_back(Name(a.section, a.entry));
  }
  return names;
}

std::vector<std::string> MemorySettingsStore::ReadNames() const {
  std::vector<std::string> names;
  for (const Access& a : m_log) {
    if (a.op == Op::ReadInt || a.op == Op::ReadText) names.push_back(Name(a.section, a.entry));
  }
  return names;
}

// --- Loading and saving -------------------------------------------------------------

void LoadSettings(ISettingsStore& store, ConverterSettings& settings, WindowPosition& position) {
  // The default-constructed record supplies every fallback, so a store with no entries loads
  // exactly the defaults.
  const ConverterSettings d;  // the defaults
  ISettingsStore& s = store;
  const char* g = kSectionGeneral;
  ConverterSettings& r = settings;

  r.Link = s.ReadText(g, "Link", d.Link);
  r.Frame = s.ReadInt(g, "Frame", d.Frame);
  // Only Frame, PresentationStyle and Largest are replaced when invalid. Other integers, such as
  // SlideshowDelay or Domain, are loaded as stored.
  if (!IsValidFrame(r.Frame)) r.Frame = d.Frame;
  r.OtherFrame = s.ReadText(g, "OtherFrame", d.OtherFrame);
  r.Text2ImageMessage = s.ReadText(g, "Text2ImageMessage", d.Text2ImageMessage);
  r.Image2TextMessage = s.ReadText(g, "Image2TextMessage", d.Image2TextMessage);
  r.Image2ImageFile = s.ReadText(g, "Image2ImageFile", d.Image2ImageFile);
  r.SlideshowDelay = s.ReadInt(g, "SlideshowDelay", d.SlideshowDelay);
  r.MessageLoading = s.ReadText(g, "MessageLoading", d.MessageLoading);
  r.MessageStatus = s.ReadText(g, "MessageStatus", d.MessageStatus);
  r.BackColor = IntToColour(s.ReadInt(g, "BackColor", ColourToInt(d.BackColor)));
  r.TextColor = IntToColour(s.ReadInt(g, "TextColor", ColourToInt(d.TextColor)));
  r.BorderWidth = s.ReadInt(g, "BorderWidth", d.BorderWidth);
  // Flags are stored as integers, and any non-zero value reads as true.
  r.DomainLock = s.ReadInt(g, "DomainLock", d.DomainLock ? 1 : 0) != 0;
  r.Domain = s.ReadInt(g, "Domain", d.Domain);
  r.Target = s.ReadText(g, "Target", d.Target);
  r.OpenTargetFolderOnCompletion =
      s.ReadInt(g, "OpenTargetFolderOnCompletion", d.OpenTargetFolderOnCompletion ? 1 : 0) != 0;

  const WindowPosition dp;
  position.Left = s.ReadInt(kSectionLayout, "Left", dp.Left);
  position.Top = s.ReadInt(kSectionLayout, "Top", dp.Top);

  r.PresentationStyle = s.ReadInt(g, "PresentationStyle", d.PresentationStyle);
  if (!IsValidStyle(r.PresentationStyle)) r.PresentationStyle = d.PresentationStyle;

  r.Watermark = s.ReadText(g, "Watermark", d.Watermark);
  r.MakeCopies = s.ReadInt(g, "MakeCopies", d.MakeCopies ? 1 : 0) != 0;
  r.CopyWidths = s.ReadText(g, "CopyWidths", d.CopyWidths);
  r.Gallery = s.ReadInt(g, "Gallery", d.Gallery ? 1 : 0) != 0;
  r.GalleryTitle = s.ReadText(g, "GalleryTitle", d.GalleryTitle);
  r.WatermarkInFiles = s.ReadInt(g, "WatermarkInFiles", d.WatermarkInFiles ? 1 : 0) != 0;
  r.Zoom = s.ReadInt(g, "Zoom", d.Zoom ? 1 : 0) != 0;
  r.Largest = s.ReadInt(g, "Largest", d.Largest);
  if (!IsValidLargest(r.Largest)) r.Largest = d.Largest;
  r.SharePreview = s.ReadInt(g, "SharePreview", d.SharePreview ? 1 : 0) != 0;
}

void SaveSettings(ISettingsStore& store, const ConverterSettings& settings,
                  const WindowPosition& position) {
  ISettingsStore& s = store;
  const char* g = kSectionGeneral;
  const ConverterSettings& r = settings;

  // The write order differs from the read order in LoadSettings, which matters only to checks on
  // the logged order.
  s.WriteInt(kSectionLayout, "Left", position.Left);
  s.WriteInt(kSectionLayout, "Top", position.Top);

  s.WriteInt(g, "PresentationStyle", r.PresentationStyle);
  s.WriteText(g, "Link", r.Link);
  s.WriteInt(g, "Frame", r.Frame);
  s.WriteText(g, "OtherFrame", r.OtherFrame);
  s.WriteText(g, "Text2ImageMessage", r.Text2ImageMessage);
  s.WriteText(g, "Image2TextMessage", r.Image2TextMessage);
  s.WriteText(g, "Image2ImageFile", r.Image2ImageFile);
  s.WriteInt(g, "SlideshowDelay", r.SlideshowDelay);
  s.WriteText(g, "MessageLoading", r.MessageLoading);
  s.WriteText(g, "MessageStatus", r.MessageStatus);
  s.WriteInt(g, "BackColor", ColourToInt(r.BackColor));
  s.WriteInt(g, "TextColor", ColourToInt(r.TextColor));
  s.WriteInt(g, "BorderWidth", r.BorderWidth);
  s.WriteText(g, "Target", r.Target);
  s.WriteInt(g, "OpenTargetFolderOnCompletion", r.OpenTargetFolderOnCompletion ? 1 : 0);
  s.WriteInt(g, "DomainLock", r.DomainLock ? 1 : 0);
  s.WriteInt(g, "Domain", r.Domain);
  s.WriteText(g, "Watermark", r.Watermark);
  s.WriteInt(g, "MakeCopies", r.MakeCopies ? 1 : 0);
  s.WriteText(g, "CopyWidths", r.CopyWidths);
  s.WriteInt(g, "Gallery", r.Gallery ? 1 : 0);
  s.WriteText(g, "GalleryTitle", r.GalleryTitle);
  s.WriteInt(g, "WatermarkInFiles", r.WatermarkInFiles ? 1 : 0);
  s.WriteInt(g, "Zoom", r.Zoom ? 1 : 0);
  s.WriteInt(g, "Largest", r.Largest);
  s.WriteInt(g, "SharePreview", r.SharePreview ? 1 : 0);
}

// --- Domain list --------------------------------------------------------------------

std::vector<std::string> LoadDomainNames(ISettingsStore& store) {
  // Splits at ';', trims each piece and drops empty pieces. For example "a; ;b;" gives "a" and
  // "b".
  const std::string text = store.ReadText(kSectionDomains, kEntryDomainNames, "");
  std::vector<std::string> names;
  std::string_view rest = text;
  while (true) {
    const std::size_t semicolon = rest.find(';');
    // substr with npos takes the rest of the text for the final piece.
    const std::string_view name = TrimView(rest.substr(0, semicolon));
    if (!name.empty()) names.emplace_back(name);
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return names;
}

// Blank names are skipped and the others trimmed, so LoadDomainNames reads back the same list.
void SaveDomainNames(ISettingsStore& store, const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) {
    const std::string_view name = TrimView(n);
    if (name.empty()) continue;
    if (!text.empty()) text += ';';
    text += name;
  }
  store.WriteText(kSectionDomains, kEntryDomainNames, text);
}

// The list is sorted and free of duplicates, with kLocalhostDomain always last. For example "b",
// "a", "b" and localhost give "a", "b", localhost. Names are not trimmed here.
std::vector<std::string> BuildDomainList(const std::vector<std::string>& names) {
  std::vector<std::string> list;
  list.reserve(names.size() + 1);
  for (const std::string& n : names) {
    if (!n.empty() && n != kLocalhostDomain) list.push_back(n);
  }
  // std::string compares as unsigned bytes (char_traits<char>::lt), which for UTF-8 is
  // code point order.
  std::sort(list.begin(), list.end());
  // std::unique removes only adjacent duplicates, which is why the sort has to come first.
  list.erase(std::unique(list.begin(), list.end()), list.end());
  list.emplace_back(kLocalhostDomain);
  return list;
}

void CorrectDomainIndex(ConverterSettings& settings, std::size_t listSize) {
  // Only an index at or past the end is reset to 0. A negative index, meaning no selection, is
  // kept. With listSize 0, every non-negative index becomes 0.
  if (settings.Domain >= 0 && static_cast<std::size_t>(settings.Domain) >= listSize) {
    settings.Domain = 0;
  }
}

std::string GetDomainKey(const ConverterSettings& settings,
                         const std::vector<std::string>& domainList) {
  // An empty key stands for no lock: locking is off, nothing is selected, or the index is outside
  // the list.
  if (!settings.DomainLock || settings.Domain < 0 ||
      static_cast<std::size_t>(settings.Domain) >= domainList.size()) {
    return std::string();
  }
  return domainList[static_cast<std::size_t>(settings.Domain)];
}

}  // namespace vg
