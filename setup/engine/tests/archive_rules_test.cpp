/*
 * Checks the pure rules behind archive extraction: which entry names may be written under the
 * target folder, which compression types and entry methods are accepted, and when a file write
 * counts as complete. Each rule is called directly with literal inputs. An empty string means
 * acceptance, and any other text is the refusal or failure message.
 */
#include "archive_rules.h"
#include "write_rules.h"

#include <gtest/gtest.h>

namespace vgengine {
namespace {

TEST(ArchiveNames, SafeRelativeNamesPass) {
  // Several accepted names only begin with a device word (console, com10, LPT without a digit,
  // nul-x, auxiliary), so device names are refused by whole stem, not by prefix; UTF-8 letters and
  // a leading dot pass.
  for (const char* name : {"install.lua", "Converter/", "Converter/vgi.js", "a/b c/d-e_f.txt",
                           "Ordner \xC3\xBC/Datei.txt", ".hidden", "console.txt", "com10", "LPT",
                           "nul-x/a", "auxiliary/b"}) {
    EXPECT_EQ(CheckEntryName(name), "") << name;
  }
}

// The adjacent literals "a\x01" "b" join into one name, a, byte 1, b; splitting them keeps the hex
// escape from swallowing the b. Device names are refused in any case, folder position or with
// extensions.
TEST(ArchiveNames, NamesThatLeaveTheFolderAreRefused) {
  const char* refused[] = {"",
                           "/etc/passwd",
                           "../x",
                           "a/../../x",
                           "a/..",
                           "./a",
                           "C:/Windows/x",
                           "C:x",
                           "a\\..\\x",
                           "\\\\srv\\s",
                           "a//b",
                           "/",
                           "a/b.",
                           "a/b ",
                           "a\x01"
                           "b",
                           "file.txt:stream",
                           "a/<b>",
                           "con|x",
                           "NUL",
                           "a/con",
                           "Converter/aux.txt",
                           "com1",
                           "LPT9.log",
                           "a/Prn.tar.gz/b",
                           "conin$",
                           "COM\xC2\xB9",
                           "nul /x",
                           "stream::$DATA"};
  for (const char* name : refused) EXPECT_NE(CheckEntryName(name), "") << name;
  // 200 bytes is the longest name accepted.
  EXPECT_NE(CheckEntryName(std::string(201, 'a')), "");
  EXPECT_EQ(CheckEntryName(std::string(200, 'a')), "");
}

TEST(ArchiveNames, CompressionTypesAndMethods) {
  EXPECT_TRUE(IsKnownCompressionType(0));
  EXPECT_TRUE(IsKnownCompressionType(8));
  EXPECT_FALSE(IsKnownCompressionType(1));
  EXPECT_FALSE(IsKnownCompressionType(255));
  // The first argument is the archive's compression type and the second the entry's method, so a
  // stored archive may not hold a deflated entry.
  EXPECT_TRUE(IsAllowedMethod(8, 8));
  EXPECT_TRUE(IsAllowedMethod(8, 0));  // a deflated archive may store what does not shrink
  EXPECT_FALSE(IsAllowedMethod(0, 8));
  EXPECT_FALSE(IsAllowedMethod(8, 12));
}

}  // namespace
}  // namespace vgengine

namespace vgengine {
namespace {

// A short write refuses even when the system reported success, and a failure without system text
// gets a generic message.
TEST(WriteRules, AWriteCountsOnlyWhenEveryByteWasWritten) {
  EXPECT_EQ(WriteFailure(true, 5, 5, ""), "");
  EXPECT_EQ(WriteFailure(true, 0, 0, ""), "");
  // Reported as a success, yet short: the file would be committed cut.
  EXPECT_EQ(WriteFailure(true, 3, 5, ""), "only 3 of 5 bytes could be written");
  EXPECT_EQ(WriteFailure(false, 0, 5, "There is not enough space on the disk"),
            "There is not enough space on the disk");
  EXPECT_EQ(WriteFailure(false, 0, 5, ""), "the write failed");
}

}  // namespace
}  // namespace vgengine
