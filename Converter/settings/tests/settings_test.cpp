/*
 * Tests loading and saving the settings record against an in-memory store that logs every read and
 * write. Each test can therefore check both the values that result and the order and kind of the
 * store calls. Loading fills a ConverterSettings and a WindowPosition: stored values replace the
 * defaults, and out-of-range style, frame and largest-size values fall back to defaults. Saving
 * writes every entry. The domain tests cover the name list stored as one text, the list offered
 * for locking, the correction of a chosen index that lies past that list, and the key derived from
 * the lock and the index.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

namespace vg {
namespace {

using Op = MemorySettingsStore::Op;

// The exact sequence of names LoadSettings must read, compared element by element with the store's
// read log. The newer entries come after all older ones, so moving a read anywhere else fails the
// first test.
const std::vector<std::string> kReadOrder = {
    "General/Link",
    "General/Frame",
    "General/OtherFrame",
    "General/Text2ImageMessage",
    "General/Image2TextMessage",
    "General/Image2ImageFile",
    "General/SlideshowDelay",
    "General/MessageLoading",
    "General/MessageStatus",
    "General/BackColor",
    "General/TextColor",
    "General/BorderWidth",
    "General/DomainLock",
    "General/Domain",
    "General/Target",
    "General/OpenTargetFolderOnCompletion",
    "Layout/Left",
    "Layout/Top",
    "General/PresentationStyle",
    "General/Watermark",  // added later: after every older entry
    "General/MakeCopies",
    "General/CopyWidths",
    "General/Gallery",
    "General/GalleryTitle",
    "General/WatermarkInFiles",
    "General/Zoom",
    "General/Largest",
    "General/SharePreview",
};

// Saving uses a different order from loading. The Layout corners and the style come first, and
// Target and OpenTargetFolderOnCompletion are written before DomainLock and Domain. Any change to
// the write order in the code must be mirrored here exactly.
const std::vector<std::string> kWriteOrder = {
    "Layout/Left",
    "Layout/Top",
    "General/PresentationStyle",
    "General/Link",
    "General/Frame",
    "General/OtherFrame",
    "General/Text2ImageMessage",
    "General/Image2TextMessage",
    "General/Image2ImageFile",
    "General/SlideshowDelay",
    "General/MessageLoading",
    "General/MessageStatus",
    "General/BackColor",
    "General/TextColor",
    "General/BorderWidth",
    "General/Target",
    "General/OpenTargetFolderOnCompletion",
    "General/DomainLock",
    "General/Domain",
    "General/Watermark",
    "General/MakeCopies",
    "General/CopyWidths",
    "General/Gallery",
    "General/GalleryTitle",
    "General/WatermarkInFiles",
    "General/Zoom",
    "General/Largest",
    "General/SharePreview",
};

// Every field of the record, for whole-record comparisons with a readable failure.
std::string Describe(const ConverterSettings& s) {
  // Fields are joined with "|", so EXPECT_EQ on two descriptions prints both records and the
  // differing field can be spotted. WindowPosition is not part of the record and is compared
  // separately.
  return std::to_string(s.PresentationStyle) + "|" + s.Link + "|" + std::to_string(s.Frame) + "|" +
         s.OtherFrame + "|" + s.Text2ImageMessage + "|" + s.Image2TextMessage + "|" +
         s.Image2ImageFile + "|" + std::to_string(s.SlideshowDelay) + "|" + s.MessageLoading + "|" +
         s.MessageStatus + "|" + std::to_string(s.BackColor) + "|" + std::to_string(s.TextColor) +
         "|" + std::to_string(s.BorderWidth) + "|" + std::to_string(s.DomainLock) + "|" +
         std::to_string(s.Domain) + "|" + s.Target + "|" +
         std::to_string(s.OpenTargetFolderOnCompletion) + "|" + s.Watermark + "|" +
         std::to_string(s.MakeCopies) + "|" + s.CopyWidths + "|" + std::to_string(s.Gallery) + "|" +
         s.GalleryTitle + "|" + std::to_string(s.WatermarkInFiles) + "|" + std::to_string(s.Zoom) +
         "|" + std::to_string(s.Largest) + "|" + std::to_string(s.SharePreview);
}

// The record is given non-default values before loading. This proves that LoadSettings on an empty
// store overwrites every field with its default, not only the fields it finds stored.
TEST(settings_test, first_start_gives_the_defaults_and_reads_in_order) {
  MemorySettingsStore store;
  ConverterSettings s;
  s.PresentationStyle = 3;  // whatever the record held before is replaced
  s.Link = "old";
  s.DomainLock = true;
  WindowPosition pos{5, 6};
  LoadSettings(store, s, pos);

  EXPECT_EQ(s.PresentationStyle, 0);
  EXPECT_EQ(s.Link, "");  // a plain picture: no link unless asked for
  EXPECT_EQ(s.Frame, 0);
  EXPECT_EQ(s.OtherFrame, "");
  EXPECT_EQ(s.Text2ImageMessage, "Press here");
  EXPECT_EQ(s.Image2TextMessage, "Press here");
  EXPECT_EQ(s.Image2ImageFile, "");
  EXPECT_EQ(s.SlideshowDelay, 4000);
  EXPECT_EQ(s.MessageLoading, "Please wait while the image downloads...");
  EXPECT_EQ(s.MessageStatus, "");
  EXPECT_EQ(s.BackColor, 0x000000u);
  EXPECT_EQ(s.TextColor, 0xFFFFFFu);
  EXPECT_EQ(s.BorderWidth, 0);
  EXPECT_FALSE(s.DomainLock);
  EXPECT_EQ(s.Domain, 0);
  EXPECT_EQ(s.Target, "");
  EXPECT_FALSE(s.OpenTargetFolderOnCompletion);
  EXPECT_EQ(s.Watermark, "");
  EXPECT_TRUE(s.MakeCopies);
  EXPECT_EQ(s.CopyWidths, "640,1280,1920,2560");
  EXPECT_FALSE(s.Gallery);
  EXPECT_EQ(s.GalleryTitle, "");
  EXPECT_TRUE(s.Zoom);
  EXPECT_EQ(s.Largest, 0);
  EXPECT_FALSE(s.SharePreview);
  // A corner of -1 on both axes marks a position that was never stored. HasStoredPosition then
  // reports false, and the window is centred instead of moved.
  EXPECT_EQ(pos.Left, -1);
  EXPECT_EQ(pos.Top, -1);
  EXPECT_FALSE(HasStoredPosition(pos));

  // An empty store still sees exactly one read per entry, in kReadOrder, and no writes at all.
  EXPECT_EQ(store.ReadNames(), kReadOrder);
  EXPECT_TRUE(store.WrittenNames().empty());
  EXPECT_TRUE(store.empty()) << "loading must not create entries";
}

// Stored integers other than 0 and 1 (here 5 and -3) load as true, and saving writes them back as
// 1.
TEST(settings_test, save_writes_every_entry_in_order_with_booleans_as_0_or_1) {
  MemorySettingsStore store;
  store.SetInt("General", "DomainLock", 5);
  store.SetInt("General", "OpenTargetFolderOnCompletion", -3);
  ConverterSettings s;
  WindowPosition pos;
  LoadSettings(store, s, pos);
  EXPECT_TRUE(s.DomainLock);
  EXPECT_TRUE(s.OpenTargetFolderOnCompletion);

  // ClearLog drops the reads made by the load, so the logs afterwards show only what SaveSettings
  // did.
  store.ClearLog();
  SaveSettings(store, s, pos);
  EXPECT_EQ(store.WrittenNames(), kWriteOrder);
  EXPECT_TRUE(store.ReadNames().empty());

  std::int32_t v = 0;
  ASSERT_TRUE(store.GetInt("General", "DomainLock", v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(store.GetInt("General", "OpenTargetFolderOnCompletion", v));
  EXPECT_EQ(v, 1);
  // Texts are written as texts, numbers as numbers.
  for (const auto& a : store.log()) {
    // Text entries are picked out by name. The find("Message") test covers Text2ImageMessage,
    // Image2TextMessage, MessageLoading and MessageStatus at once. Everything else, the Layout
    // corners included, must be written as an integer.
    const bool text_entry = a.entry == "Link" || a.entry == "OtherFrame" ||
                            a.entry.find("Message") != std::string::npos ||
                            a.entry == "Image2ImageFile" || a.entry == "Target" ||
                            a.entry == "Watermark" || a.entry == "CopyWidths" ||
                            a.entry == "GalleryTitle";
    EXPECT_EQ(a.op, text_entry ? Op::WriteText : Op::WriteInt) << a.entry;
  }
}

// Every field gets a non-default or edge value: an empty Link, a zero delay, a negative border
// width and domain, and colours with high bits set. The test then checks that a save followed by a
// load reproduces the record and the position exactly.
TEST(settings_test, a_saved_record_loads_back_unchanged) {
  ConverterSettings s;
  s.PresentationStyle = 4;
  s.Link = "";  // an empty text is stored as empty, not as missing
  s.Frame = 3;
  s.OtherFrame = "main";
  s.Text2ImageMessage = "Caf\xC3\xA9 \"quoted\" & <b>";
  s.Image2TextMessage = "\xE2\x82\xAC 5";
  s.Image2ImageFile = "/pictures/swap.png";
  s.SlideshowDelay = 0;  // refused by the slideshow check, saved all the same
  s.MessageLoading = "";
  s.MessageStatus = "status";
  s.BackColor = 0xFF123456;  // the top byte survives the 32-bit integer store
  s.TextColor = 0x00ABCDEF;
  s.BorderWidth = -7;
  s.DomainLock = true;
  s.Domain = -1;
  s.Target = "/out put";
  s.OpenTargetFolderOnCompletion = true;
  s.Watermark = "\xC2\xA9 Jane \"J\" Doe \xE2\x80\x94 2026 ";  // kept as typed, spaces too
  s.MakeCopies = false;
  s.CopyWidths = "480,960";
  s.Gallery = true;
  s.GalleryTitle = "Summer <2026>";
  s.WatermarkInFiles = true;
  s.Zoom = false;
  s.Largest = 2048;
  s.SharePreview = true;
  // A negative corner other than -1 still counts as stored: after {100, -20} is loaded back,
  // HasStoredPosition is true.
  const WindowPosition pos{100, -20};

  MemorySettingsStore store;
  SaveSettings(store, s, pos);
  ConverterSettings loaded;
  WindowPosition loaded_pos;
  LoadSettings(store, loaded, loaded_pos);
  EXPECT_EQ(Describe(loaded), Describe(s));
  EXPECT_EQ(loaded_pos.Left, 100);
  EXPECT_EQ(loaded_pos.Top, -20);
  EXPECT_TRUE(HasStoredPosition(loaded_pos));
}

// The same stored number is written to both entries. Style accepts 0 to 4, but Frame accepts only
// 0 to 3, as the {4, 4, 0} row shows. Anything else, including both 32-bit extremes, loads as 0.
TEST(settings_test, out_of_range_style_and_frame_fall_back_to_defaults) {
  struct Case {
    std::int32_t stored;
    std::int32_t style;  // PresentationStyle after loading
    std::int32_t frame;  // Frame after loading
  };
  const Case cases[] = {
      {0, 0, 0}, {3, 3, 3},  {4, 4, 0},         {-1, 0, 0},
      {5, 0, 0}, {99, 0, 0}, {INT32_MIN, 0, 0}, {INT32_MAX, 0, 0},
  };
  for (const Case& c : cases) {
    MemorySettingsStore store;
    store.SetInt("General", "PresentationStyle", c.stored);
    store.SetInt("General", "Frame", c.stored);
    ConverterSettings s;
    WindowPosition pos;
    LoadSettings(store, s, pos);
    EXPECT_EQ(s.PresentationStyle, c.style) << c.stored;
    EXPECT_EQ(s.Frame, c.frame) << c.stored;
  }
}

// Largest keeps 0 (no largest size) and the values 16 to 16383. Values of 15 or 16384, negative
// values and the 32-bit extremes all load as 0, which also means none.
TEST(settings_test, a_largest_size_no_copy_can_have_is_none) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0},     {16, 16}, {2048, 2048},   {16383, 16383}, {15, 0},
      {16384, 0}, {-1, 0},  {INT32_MIN, 0}, {INT32_MAX, 0},
  };
  for (const auto& [stored, loaded] : cases) {
    MemorySettingsStore store;
    store.SetInt("General", "Largest", stored);
    ConverterSettings s;
    WindowPosition pos;
    LoadSettings(store, s, pos);
    EXPECT_EQ(s.Largest, loaded) << stored;
  }
}

// Delay, border width and domain are not range-checked when loaded, and texts keep their
// surrounding spaces. Only TextColor, stored with the wrong type, falls back to its default
// 0xFFFFFF.
TEST(settings_test, other_values_are_taken_as_stored) {
  MemorySettingsStore store;
  store.SetInt("General", "SlideshowDelay", -5);
  store.SetInt("General", "BorderWidth", 5000);
  store.SetInt("General", "Domain", 7);
  store.SetText("General", "OtherFrame", "  padded  ");
  // A value of the wrong type counts as missing, as a registry value of another type does.
  store.SetText("General", "TextColor", "red");
  ConverterSettings s;
  WindowPosition pos;
  LoadSettings(store, s, pos);
  EXPECT_EQ(s.SlideshowDelay, -5);
  EXPECT_EQ(s.BorderWidth, 5000);
  EXPECT_EQ(s.Domain, 7);
  EXPECT_EQ(s.OtherFrame, "  padded  ");
  EXPECT_EQ(s.TextColor, 0xFFFFFFu);
}

// Checks all four combinations of stored corners. A Left stored alone is still loaded, but
// HasStoredPosition is true only when both corners were present.
TEST(settings_test, window_is_moved_only_when_both_corners_are_stored) {
  struct Case {
    bool has_left;
    bool has_top;
    bool moved;
  };
  for (const Case& c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, true},
                        Case{false, false, false}}) {
    MemorySettingsStore store;
    if (c.has_left) store.SetInt("Layout", "Left", 100);
    if (c.has_top) store.SetInt("Layout", "Top", 0);
    ConverterSettings s;
    WindowPosition pos;
    LoadSettings(store, s, pos);
    EXPECT_EQ(pos.Left, c.has_left ? 100 : -1);
    EXPECT_EQ(HasStoredPosition(pos), c.moved) << c.has_left << c.has_top;
  }
}

// Two stored names plus "localhost" give a list of 3, so a stored Domain of 7 lies past its end.
// CorrectDomainIndex sets it to 0, and the next save stores that 0.
TEST(settings_test, stored_domain_beyond_the_list_becomes_the_first_entry_and_is_saved) {
  MemorySettingsStore store;
  store.SetInt("General", "Domain", 7);
  store.SetText("Domains", "Names", "b.example;a.example");
  ConverterSettings s;
  WindowPosition pos;
  LoadSettings(store, s, pos);
  const auto list = BuildDomainList(LoadDomainNames(store));
  ASSERT_EQ(list.size(), 3u);
  CorrectDomainIndex(s, list.size());
  EXPECT_EQ(s.Domain, 0);
  SaveSettings(store, s, pos);
  // The value is preset to -99 so the check proves GetInt actually overwrote it.
  std::int32_t v = -99;
  ASSERT_TRUE(store.GetInt("General", "Domain", v));
  EXPECT_EQ(v, 0);
}

// Only indexes at or past the size are changed, and they become 0: 1 of 1, 3 of 3 and INT32_MAX of
// 3 all give 0. Negative indexes are left alone, and 0 of an empty list stays 0.
TEST(settings_test, domain_index_correction) {
  struct Case {
    std::int32_t domain;
    std::size_t size;
    std::int32_t corrected;
  };
  for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 3, 2}, Case{3, 3, 0}, Case{-1, 3, -1},
                        Case{-5, 3, -5}, Case{INT32_MAX, 3, 0}, Case{0, 0, 0}}) {
    ConverterSettings s;
    s.Domain = c.domain;
    CorrectDomainIndex(s, c.size);
    EXPECT_EQ(s.Domain, c.corrected) << c.domain << " of " << c.size;
  }
}

TEST(settings_test, domain_list_is_sorted_without_duplicates_and_ends_with_localhost) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {{}, {"localhost"}},
      {{"b.example", "a.example", "b.example"}, {"a.example", "b.example", "localhost"}},
      // Byte order: upper case before lower case, and "zz" before a name beyond ASCII.
      {{"\xC3\xA9t\xC3\xA9.example", "zz.example", "Zeta.example", "alpha.example"},
       {"Zeta.example", "alpha.example", "zz.example", "\xC3\xA9t\xC3\xA9.example", "localhost"}},
      // "localhost" is offered once, last; "a" sorts before "localhost" would otherwise.
      {{"zeta.example", "localhost", "a"}, {"a", "zeta.example", "localhost"}},
      {{"", "x.example"}, {"x.example", "localhost"}},
  };
  // Each row pairs the names as stored with the exact list expected. Empty names are dropped, and
  // a stored "localhost" is not repeated.
  for (const Case& c : cases) EXPECT_EQ(BuildDomainList(c.names), c.list);
}

// Names are stored as a single text. Loading splits it on ';', trims each piece and drops empty
// pieces. Saving skips blank names, trims the rest and joins them with ';'. A missing entry and an
// empty text both load as no names.
TEST(settings_test, domain_names_are_stored_as_one_semicolon_separated_text) {
  MemorySettingsStore store;
  EXPECT_TRUE(LoadDomainNames(store).empty());

  store.SetText("Domains", "Names", " a.example ;;b.example;  ; c.example;");
  EXPECT_EQ(LoadDomainNames(store),
            (std::vector<std::string>{"a.example", "b.example", "c.example"}));

  SaveDomainNames(store, {"x.example", "  ", " y.example "});
  std::string text;
  ASSERT_TRUE(store.GetText("Domains", "Names", text));
  EXPECT_EQ(text, "x.example;y.example");
  EXPECT_EQ(LoadDomainNames(store), (std::vector<std::string>{"x.example", "y.example"}));

  // Even an empty list is written, as an empty text, so a former list is replaced rather than left
  // in the store.
  SaveDomainNames(store, {});
  ASSERT_TRUE(store.GetText("Domains", "Names", text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(LoadDomainNames(store).empty());
}

// GetDomainKey returns the list entry at Domain only when DomainLock is set and the index lies
// within the list. An unlocked record, a negative index or an index past the end gives an empty
// key.
TEST(settings_test, domain_key_is_the_chosen_entry_only_while_locked) {
  const std::vector<std::string> list = {"a.example", "b.example", "localhost"};
  struct Case {
    bool lock;
    std::int32_t domain;
    const char* key;
  };
  const Case cases[] = {
      {true, 0, "a.example"}, {true, 2, "localhost"}, {false, 1, ""},
      {true, -1, ""},         {true, 3, ""},          {true, INT32_MIN, ""},
  };
  for (const Case& c : cases) {
    ConverterSettings s;
    s.DomainLock = c.lock;
    s.Domain = c.domain;
    EXPECT_EQ(GetDomainKey(s, list), c.key) << c.lock << " " << c.domain;
  }
  // A list holding only "localhost": entry 0 is chosen on first start.
  ConverterSettings first;
  first.DomainLock = true;
  EXPECT_EQ(GetDomainKey(first, BuildDomainList({})), "localhost");
}

}  // namespace
}  // namespace vg
