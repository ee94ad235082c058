// Starting the engine with the hand-off arguments, and cleaning up after an attempt.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/launcher_test_util.h"

namespace vgsetup::test {
namespace {

// Fixture for the StartEngine tests. Extracted() fills in the extractor state that a finished
// extraction leaves behind, and kHandoff is the exact argument text StartEngine is expected to add
// for that state.
class handoff_test : public FakeLauncherTest {
 protected:
  // The state after a complete extraction of a setup whose data begins at 3,937,818.
  void Extracted() {
    extractor.m_szArchivePath.Assign("C:\\Downloads\\setup.exe");
    extractor.m_szTempLaunchPath.Assign("C:\\Temp\\_qv_kb_temp_0\\");
    extractor.m_szEnginePath.Assign("C:\\Temp\\_qv_kb_temp_0\\qvsetup.exe");
    extractor.m_szLuaPath.Assign("C:\\Temp\\_qv_kb_temp_0\\lua5.3.dll");
    // This offset, the archive path and the total size are the values that appear after __QVAOFF:,
    // __QVAFN: and __QVTSS: in kHandoff. If they change here, kHandoff must change with them.
    extractor.m_nOffset = 3937818;
    extractor.m_nCompressionType = 0;
    extractor.m_nTotalSize = 7267966;
  }
  const std::string kSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
  // The offset comes first and is the only item without quotes. Every later item is quoted, each
  // is separated by a single blank, and the __QVSID: item is last. This string is 134 units long:
  // 17 + 33 + 11 + 18 + 55.
  const std::string kHandoff =
      "__QVAOFF:3937818 \"__QVAFN:C:\\Downloads\\setup.exe\" \"__QVCT:0\" \"__QVTSS:7267966\" "
      "\"__QVSID:" +
      kSid + "\"";
};

// The hand-off is checked in both forms: the flat string, kept in m_szArguments and passed as
// strArguments, and the argument vector, passed as vArguments. The user's own arguments come
// first, then the four fixed items, then the SID item when there is one.
TEST_F(handoff_test, argument_string_and_vector) {
  const struct {
    const char* name;
    std::string commandLine;
    std::vector<std::string> args;
    bool sid;
    std::string expected;
  } cases[] = {
      {"no arguments", "", {}, true, kHandoff},
      {"/W", "/W", {"/W"}, true, "/W " + kHandoff},
      {"token query fails",
       "",
       {},
       false,
       "__QVAOFF:3937818 \"__QVAFN:C:\\Downloads\\setup.exe\" \"__QVCT:0\" \"__QVTSS:7267966\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePlatform f;
    CSetupExtractor ex(f);
    ex.SetCommandLine(c.commandLine, c.args);
    // When the fake cannot report the user's SID, the __QVSID: item is left out of both the string
    // and the vector. The start itself still goes ahead.
    f.sidAvailable = c.sid;
    ex.m_szArchivePath.Assign("C:\\Downloads\\setup.exe");
    ex.m_szEnginePath.Assign("C:\\Temp\\_qv_kb_temp_0\\qvsetup.exe");
    ex.m_nOffset = 3937818;
    ex.m_nTotalSize = 7267966;
    ex.StartEngine();
    ASSERT_EQ(f.starts.size(), 1u);
    EXPECT_EQ(ex.m_szArguments.str(), c.expected);
    EXPECT_EQ(f.starts[0].strArguments, c.expected);
    EXPECT_EQ(f.starts[0].strEnginePath, "C:\\Temp\\_qv_kb_temp_0\\qvsetup.exe");
    // The expected vector holds unquoted items. The quotes appear only in the flat string.
    std::vector<std::string> argv = c.args;
    for (const char* a :
         {"__QVAOFF:3937818", "__QVAFN:C:\\Downloads\\setup.exe", "__QVCT:0", "__QVTSS:7267966"}) {
      argv.push_back(a);
    }
    if (c.sid) argv.push_back("__QVSID:" + kSid);
    EXPECT_EQ(f.starts[0].vArguments, argv);
  }
}

// StartEngine is called twice after a failed start. The second call must produce the same string
// as the first. A second copy of the hand-off must not be added to m_szArguments.
TEST_F(handoff_test, the_hand_off_is_rebuilt_not_appended_on_each_attempt) {
  Extracted();
  extractor.SetCommandLine("/W", {"/W"});
  fake.startResult = EStartResult::kFailed;
  extractor.StartEngine();
  extractor.StartEngine();
  EXPECT_EQ(extractor.m_szArguments.str(), "/W " + kHandoff);
  EXPECT_EQ(fake.starts[1].strArguments, fake.starts[0].strArguments);
}

TEST_F(handoff_test, a_command_line_without_room_for_the_hand_off_is_left_out) {
  // For this hand-off, room is 2047 - 1 - 134 = 1912. A command line of exactly 1912 units plus
  // the blank and the hand-off fills all 2047 units.
  const std::size_t room = 2047 - 1 - kHandoff.size();  // the blank before __QVAOFF:
  const struct {
    std::size_t length;
    bool passed;
  } cases[] = {{room, true}, {room + 1, false}, {2047, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Extracted();
    const std::string line(c.length, 'a');
    extractor.SetCommandLine(line, {line});
    extractor.StartEngine();
    EXPECT_EQ(extractor.m_szArguments.str(), c.passed ? line + " " + kHandoff : kHandoff);
    // The vector has six items when the one-item command line is kept (that item plus the five
    // hand-off items) and five when it is dropped.
    EXPECT_EQ(fake.starts.back().vArguments.size(), c.passed ? 6u : 5u);
    EXPECT_LE(extractor.m_szArguments.Units(), 2047u);
  }
  // A hand-off that cannot fit on its own is not started at all.
  fake.sid = std::string(2100, '1');
  fake.starts.clear();
  EXPECT_EQ(extractor.StartEngine(), 55);
  EXPECT_EQ(extractor.m_szError.str(), "Could not start the setup");
  EXPECT_TRUE(fake.starts.empty());
}

TEST_F(handoff_test, the_unicode_condition_hands_over_a_link) {
  Extracted();
  // Under the Unicode condition, the path handed over is a link in the all-users TEMP folder. The
  // stale file with that name is replaced first, and both the link and the file are gone once
  // StartEngine returns.
  g_bUnicodePath = true;
  fake.files["C:\\ProgramData\\TEMP\\setup.exe"] = "stale";
  fake.dirs.insert("C:\\ProgramData\\TEMP");
  extractor.StartEngine();
  ASSERT_EQ(fake.starts.size(), 1u);
  EXPECT_NE(fake.starts[0].strArguments.find("\"__QVAFN:C:\\ProgramData\\TEMP\\setup.exe\""),
            std::string::npos);
  EXPECT_FALSE(fake.links.count("C:\\ProgramData\\TEMP\\setup.exe")) << "link removed after";
  EXPECT_FALSE(fake.files.count("C:\\ProgramData\\TEMP\\setup.exe"));

  // When no link can be made, the launcher's own path is handed over.
  CFakePlatform f;
  CSetupExtractor ex(f);
  ex.m_szArchivePath.Assign("C:\\Downloads\\setup.exe");
  // If the link cannot be made, the launcher's own archive path is handed over instead, and the
  // start still happens.
  f.linkFails = true;
  ex.StartEngine();
  EXPECT_NE(f.starts[0].strArguments.find("\"__QVAFN:C:\\Downloads\\setup.exe\""),
            std::string::npos);
}

// The link is only placed in the all-users TEMP folder when that folder is missing (and then
// made), or is present and owned by Administrators. A user-owned folder or a reparse point makes
// StartEngine fall back to the launcher's own path.
TEST_F(handoff_test, the_link_goes_only_into_an_all_users_temp_folder_nobody_else_controls) {
  const std::string common = "C:\\ProgramData\\TEMP";
  const struct {
    const char* name;
    void (*arrange)(CFakePlatform&);
    bool linked;
  } cases[] = {
      {"missing: made now", [](CFakePlatform&) {}, true},
      {"owned by Administrators", [](CFakePlatform& f) { f.dirs.insert("C:\\ProgramData\\TEMP"); },
       true},
      {"owned by a user",
       [](CFakePlatform& f) {
         f.dirs.insert("C:\\ProgramData\\TEMP");
         f.userOwned.insert("C:\\ProgramData\\TEMP");
       },
       false},
      {"a reparse point",
       [](CFakePlatform& f) {
         f.dirs.insert("D:\\Elsewhere");
         f.links["C:\\ProgramData\\TEMP"] = "D:\\Elsewhere";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePlatform f;
    CSetupExtractor ex(f);
    ex.m_szArchivePath.Assign("C:\\Downloads\\setup.exe");
    g_bUnicodePath = true;
    c.arrange(f);
    ex.StartEngine();
    ASSERT_EQ(f.starts.size(), 1u);
    const std::string handed = c.linked ? "\"__QVAFN:C:\\ProgramData\\TEMP\\setup.exe\""
                                        : "\"__QVAFN:C:\\Downloads\\setup.exe\"";
    EXPECT_NE(f.starts[0].strArguments.find(handed), std::string::npos);
    // In the reparse-point case, nothing may be created at the link's target.
    EXPECT_FALSE(f.HasChildren("D:\\Elsewhere"));
    // g_bUnicodePath is a global. It is reset on every pass so that it does not leak into the next
    // case or the next test.
    g_bUnicodePath = false;
  }
}

// A waited start returns the engine's exit code unchanged, including 55 and 259. A start that is
// not waited for returns 0 while the engine still runs, even though m_dwExitCode then holds 259.
// The returned value is decided by whether the engine has ended, not by comparing the code with
// 259.
TEST_F(handoff_test, exit_codes) {
  const struct {
    const char* name;
    bool wait;
    std::uint32_t exitCode;
    bool stillRunning;
    int result;
  } cases[] = {
      {"waited, 3", true, 3, false, 3},
      {"waited, 55 passes through", true, 55, false, 55},
      {"waited, a real 259", true, 259, false, 259},
      {"waited, 0", true, 0, false, 0},
      {"not waited, still running", false, 0, true, 0},
      {"not waited, already ended with 3", false, 3, false, 3},
      {"waited, NTSTATUS-sized code", true, 0xC0000005u, false, static_cast<int>(0xC0000005u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePlatform f;
    CSetupExtractor ex(f);
    ex.m_bWait = c.wait;
    f.exitCode = c.exitCode;
    f.stillRunningUntilWaited = c.stillRunning;
    EXPECT_EQ(ex.StartEngine(), c.result);
    EXPECT_TRUE(ex.m_bEngineStarted);
    EXPECT_EQ(ex.m_dwExitCode, c.stillRunning ? 259u : c.exitCode);
    // The fake records one wait only when m_bWait is set. Otherwise the extractor only reads the
    // current exit state.
    EXPECT_EQ(f.waits, c.wait ? 1 : 0);
    EXPECT_TRUE(ex.m_szError.empty());
  }
}

// A failed start returns 55 and sets the error text. A start cancelled by the user returns 5 and
// leaves the error empty. In both cases m_bEngineStarted stays false.
TEST_F(handoff_test, start_failures) {
  fake.startResult = EStartResult::kFailed;
  EXPECT_EQ(extractor.StartEngine(), 55);
  EXPECT_EQ(extractor.m_szError.str(), "Could not start the setup");
  EXPECT_FALSE(extractor.m_bEngineStarted);

  CFakePlatform f;
  CSetupExtractor ex(f);
  f.startResult = EStartResult::kCancelled;
  EXPECT_EQ(ex.StartEngine(), 5);
  EXPECT_TRUE(ex.m_szError.empty());
  EXPECT_FALSE(ex.m_bEngineStarted);
}

// With g_bDebug set, two boxes are shown before the start: first the engine path with the argument
// string, then the temporary launch folder. The start is the last recorded event.
TEST_F(handoff_test, debug_boxes_come_before_the_start) {
  Extracted();
  g_bDebug = true;
  extractor.StartEngine();
  ASSERT_EQ(fake.debugBoxes.size(), 2u);
  EXPECT_EQ(fake.debugBoxes[0],
            std::make_pair(std::string("C:\\Temp\\_qv_kb_temp_0\\qvsetup.exe"), kHandoff));
  EXPECT_EQ(fake.debugBoxes[1], std::make_pair(std::string("m_szTempLaunchPath"),
                                               std::string("C:\\Temp\\_qv_kb_temp_0\\")));
  EXPECT_EQ(fake.events.back(), "start");
}

// CleanUpFiles acts in one of three ways. When waiting, it deletes everything after a single 10 ms
// pause. When not waiting, it queues the engine, the library and then the folder in one scheduled
// batch and leaves the files in place. In debug mode it does nothing.
TEST_F(handoff_test, clean_up_deletes_schedules_or_keeps) {
  const std::string dir = "C:\\Temp\\_qv_kb_temp_0";
  auto populate = [&](CFakePlatform& f) {
    f.dirs.insert(dir);
    f.files[dir + "\\qvsetup.exe"] = "e";
    f.files[dir + "\\lua5.3.dll"] = "l";
  };

  // Waiting: everything goes at once.
  Extracted();
  populate(fake);
  extractor.m_bWait = true;
  extractor.CleanUpFiles();
  EXPECT_FALSE(fake.Exists(dir));
  // Exactly one pause, of 10, happens before the deletion.
  EXPECT_EQ(fake.pauses, std::vector<unsigned>{10});

  // Not waiting: scheduled, in the order engine, library, folder.
  CFakePlatform f;
  CSetupExtractor ex(f);
  ex.m_szTempLaunchPath.Assign(dir + "\\");
  ex.m_szEnginePath.Assign(dir + "\\qvsetup.exe");
  ex.m_szLuaPath.Assign(dir + "\\lua5.3.dll");
  populate(f);
  // The scheduled order puts the folder last, after the two files inside it.
  ex.CleanUpFiles();
  ASSERT_EQ(f.scheduled.size(), 1u);
  EXPECT_EQ(f.scheduled[0],
            (std::vector<std::string>{dir + "\\qvsetup.exe", dir + "\\lua5.3.dll", dir + "\\"}));
  EXPECT_TRUE(f.Exists(dir + "\\qvsetup.exe"));

  // Debug: nothing happens.
  CFakePlatform d;
  CSetupExtractor dx(d);
  dx.m_szEnginePath.Assign(dir + "\\qvsetup.exe");
  dx.m_bWait = true;
  populate(d);
  // Debug mode keeps the extracted files for inspection even though m_bWait is set.
  g_bDebug = true;
  dx.CleanUpFiles();
  EXPECT_TRUE(d.Exists(dir + "\\qvsetup.exe"));
  EXPECT_TRUE(d.pauses.empty());
}

// Run extracts, starts and cleans up. The engine and the Lua library must still be held open at
// the moment of the start. They must be released after the start and before the removal, or the
// folder could not be deleted.
TEST_F(handoff_test, extracted_files_are_held_open_until_the_engine_has_started_then_removed) {
  SetupFile file;
  Extractor(file);
  extractor.m_bWait = true;
  ASSERT_EQ(extractor.Run(), 0) << extractor.m_szError.str();
  const std::string dir = "C:\\Temp\\_qv_kb_temp_0";
  EXPECT_EQ(fake.heldAtStart, (std::set<std::string>{dir + "\\lua5.3.dll", dir + "\\qvsetup.exe"}));
  const auto start = std::find(fake.events.begin(), fake.events.end(), "start");
  ASSERT_NE(start, fake.events.end());
  // The search for "release-files" begins at "start", so an earlier release would not satisfy this
  // check.
  EXPECT_NE(std::find(start, fake.events.end(), "release-files"), fake.events.end());
  EXPECT_TRUE(fake.held.empty());
  EXPECT_FALSE(fake.Exists(dir));  // released before the removal, so the removal worked
}

// The argument builder on its own.
TEST(engine_arguments, command_line_then_the_hand_off) {
  // BuildEngineArguments is tested on its own here, without a platform or an extractor.
  CHandOffValues v;
  v.nDataOffset = 3937818;
  v.strArchivePath = "C:\\Downloads\\setup.exe";
  v.nCompressionType = 0;
  v.nTotalSize = 7267966;
  v.strUserSid = "S-1-5-21-1-2-3-1001";
  const std::vector<std::string> handoff = {"__QVAOFF:3937818", "__QVAFN:C:\\Downloads\\setup.exe",
                                            "__QVCT:0", "__QVTSS:7267966",
                                            "__QVSID:S-1-5-21-1-2-3-1001"};
  const std::string handoffText =
      "__QVAOFF:3937818 \"__QVAFN:C:\\Downloads\\setup.exe\" \"__QVCT:0\" \"__QVTSS:7267966\" "
      "\"__QVSID:S-1-5-21-1-2-3-1001\"";
  // This is the longest command line that still fits: 2046 units minus the hand-off text, leaving
  // room for the single blank.
  const std::string roomy(2047 - 1 - handoffText.size(), 'a');  // just fits before it
  const struct {
    const char* name;
    std::string line;
    std::vector<std::string> args;
    std::string text;
    bool lineKept;
  } cases[] = {
      {"no command line", "", {}, handoffText, false},
      {"two arguments, one quoted",
       "/W \"two words\"",
       {"/W", "two words"},
       "/W \"two words\" " + handoffText,
       true},
      {"a command line that just fits", roomy, {roomy}, roomy + " " + handoffText, true},
      {"one character more: left out", roomy + "b", {roomy + "b"}, handoffText, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::vector<std::string> args;
    // Quoting in the text follows the user's original line, "two words" included, while the vector
    // holds the parsed arguments unchanged.
    ASSERT_TRUE(BuildEngineArguments(c.line, c.args, v, &text, &args));
    EXPECT_EQ(text, c.text);
    std::vector<std::string> expected = c.lineKept ? c.args : std::vector<std::string>();
    expected.insert(expected.end(), handoff.begin(), handoff.end());
    EXPECT_EQ(args, expected);
  }
}

TEST(engine_arguments, values_and_missing_pieces) {
  CHandOffValues v;
  // An offset of 5,000,000,000 needs more than 32 bits and must be printed in full, not truncated.
  v.nDataOffset = 5000000000ull;  // beyond 32 bits, in full
  v.strArchivePath = "Z:\\x\\my setup.exe";
  v.nCompressionType = 0x1FF;  // only the low byte is the indicator
  // The largest 64-bit size, 18446744073709551615, must also come through as decimal text.
  v.nTotalSize = 18446744073709551615ull;
  std::string text;
  std::vector<std::string> args;
  // Because the SID is empty, no __QVSID: item is produced and the vector has four items.
  ASSERT_TRUE(BuildEngineArguments("", {}, v, &text, &args));
  EXPECT_EQ(text,
            "__QVAOFF:5000000000 \"__QVAFN:Z:\\x\\my setup.exe\" \"__QVCT:255\" "
            "\"__QVTSS:18446744073709551615\"");  // no user: no __QVSID:
  EXPECT_EQ(args.size(), 4u);

  // A hand-off that does not fit on its own: refused, and nothing is changed.
  v.strUserSid = std::string(2100, '1');
  text = "before";
  args = {"before"};
  EXPECT_FALSE(BuildEngineArguments("", {}, v, &text, &args));
  EXPECT_EQ(text, "before");
  EXPECT_EQ(args, std::vector<std::string>{"before"});
}

}  // namespace
}  // namespace vgsetup::test
