#include "pages/server_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::ReadBytes;

// What the servers do with the rules is checked against Apache and nginx themselves
// (tests/server_rules/); here, that an author's own .htaccess keeps every line of its
// own and holds our block once, however often the folder is converted.
TEST(server_rules_test, an_htaccess_keeps_its_own_lines_and_one_block_of_ours) {
  const std::string ours = ApacheServerRules();
  struct Case {
    const char* name;
    std::string existing;
    std::string expected;
  };
  const std::string own = "Options -Indexes\nErrorDocument 404 /missing.html\n";
  const Case cases[] = {
      {"no file", "", ours},
      {"the author's lines", own, own + "\n" + ours},
      {"no last line end", "Options -Indexes", "Options -Indexes\n\n" + ours},
      {"ours between the author's", "A\n" + ours + "B\n", "A\n" + ours + "B\n"},
      {"an older block of ours",
       "A\n# BEGIN Vellagard Web Converter\nRequire all denied\n# END Vellagard Web Converter\nB\n",
       "A\n" + ours + "B\n"},
      {"a marker inside another line", "# not # BEGIN Vellagard Web Converter\n",
       "# not # BEGIN Vellagard Web Converter\n\n" + ours},
      {"an unended block is not ours to cut", "# BEGIN Vellagard Web Converter\nX\n",
       "# BEGIN Vellagard Web Converter\nX\n\n" + ours},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string merged = MergeApacheServerRules(c.existing);
    EXPECT_EQ(merged, c.expected);
    EXPECT_EQ(MergeApacheServerRules(merged), merged);
  }
}

TEST(server_rules_test, the_folder_file_is_written_merged_and_then_left_alone) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "vg-server-rules";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto file = dir / std::string(kApacheRulesFileName);
  {
    std::ofstream out(file, std::ios::binary);
    out << "Options -Indexes\n";
  }
  EXPECT_EQ(UpdateApacheServerRules(dir), EFileUpdate::kWritten);
  EXPECT_EQ(ReadBytes(file), "Options -Indexes\n\n" + ApacheServerRules());
  EXPECT_EQ(UpdateApacheServerRules(dir), EFileUpdate::kUnchanged);

  // A folder where the file should be is neither read nor replaced.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(UpdateApacheServerRules(dir), EFileUpdate::kFailed);
  EXPECT_TRUE(std::filesystem::is_directory(file));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vg
