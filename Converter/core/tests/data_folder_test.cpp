// Where the programs find template.html, vgi.js and vgi.css: beside themselves, else in
// ../share/vellagard, and only a place that holds all three counts.
#include "core/product_files.h"

#include <gtest/gtest.h>

#include "core/tests/test_util.h"
#include "core/utf8_path.h"

namespace vg::test {
namespace {

// One scenario. A trailing slash in a file entry makes a folder of that name instead of a file.
struct LookupCase {
  const char* name;
  std::vector<std::string> files;  // made under the prefix folder
  const char* expected;            // relative to the prefix; "" when no place counts
};

// Each case gets a fresh prefix with bin/ always created, so the program folder exists even when
// it holds no files. Whatever is found, both candidate places must be reported, with bin first.
TEST(data_folder_test, beside_the_program_first_then_share_vellagard) {
  const LookupCase cases[] = {
      {"build tree", {"bin/template.html", "bin/vgi.js", "bin/vgi.css"}, "bin"},
      {"installed tree",
       {"share/vellagard/template.html", "share/vellagard/vgi.js", "share/vellagard/vgi.css"},
       "share/vellagard"},
      {"beside wins over share",
       {"bin/template.html", "bin/vgi.js", "bin/vgi.css", "share/vellagard/template.html",
        "share/vellagard/vgi.js", "share/vellagard/vgi.css"},
       "bin"},
      {"half a set beside is passed over",
       {"bin/template.html", "bin/vgi.js", "share/vellagard/template.html",
        "share/vellagard/vgi.js", "share/vellagard/vgi.css"},
       "share/vellagard"},
      {"a folder named like the file is not the file",
       {"bin/template.html/", "bin/vgi.js", "bin/vgi.css"},
       ""},
      {"neither place", {"share/template.html", "share/vgi.js", "vgi.js"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir prefix;
    std::filesystem::create_directories(prefix / "bin");
    for (const auto& f : c.files) {
      const auto p = prefix.path() / f;
      std::filesystem::create_directories(p.parent_path());
      // The "folder named like the file" case expects no place to count, so a directory called
      // template.html does not satisfy the lookup.
      if (f.back() == '/') {
        std::filesystem::create_directories(p);
      } else {
        WriteBytes(p, "x");
      }
    }
    const auto lookup = FindDataFolder(prefix / "bin");
    // An empty expected value is compared with a default-constructed path, not with the prefix
    // itself.
    EXPECT_EQ(lookup.folder, *c.expected ? prefix.path() / c.expected : std::filesystem::path());
    // Both places are listed even when the first one wins; for example, "build tree" still reports
    // share/vellagard second.
    ASSERT_EQ(lookup.places.size(), 2u);
    EXPECT_EQ(lookup.places[0], prefix / "bin");
    EXPECT_EQ(lookup.places[1], prefix.path() / "share" / "vellagard");
  }
}

// An empty prefix has none of the files. The message must name all three files and both full
// places, with the paths written as UTF-8 text.
TEST(data_folder_test, the_message_names_the_files_and_both_places) {
  TempDir prefix;
  const auto lookup = FindDataFolder(prefix / "bin");
  ASSERT_TRUE(lookup.folder.empty());
  const std::string text = DescribeMissingDataFiles(lookup);
  EXPECT_NE(text.find("template.html"), std::string::npos) << text;
  EXPECT_NE(text.find("vgi.js"), std::string::npos) << text;
  EXPECT_NE(text.find("vgi.css"), std::string::npos) << text;
  EXPECT_NE(text.find(PathToUtf8(prefix / "bin")), std::string::npos) << text;
  EXPECT_NE(text.find(PathToUtf8(prefix.path() / "share" / "vellagard")), std::string::npos)
      << text;

  // Without a program folder nothing is looked at, and the message says why.
  const auto nowhere = FindDataFolder({});
  EXPECT_TRUE(nowhere.places.empty());
  EXPECT_TRUE(nowhere.folder.empty());
  EXPECT_NE(DescribeMissingDataFiles(nowhere).find("cannot tell"), std::string::npos);
}

}  // namespace
}  // namespace vg::test
