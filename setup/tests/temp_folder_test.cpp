// Preparing the numbered temporary folder.
#include <gtest/gtest.h>

#include "tests/launcher_test_util.h"

namespace vgsetup::test {
namespace {

using temp_folder_test = FakeLauncherTest;

// A successful run creates _qv_kb_temp_0 as a private folder under the temporary path. It derives
// the engine and library paths from that folder, queries free space on the folder itself, and puts
// the current directory back to C:\Work.
TEST_F(temp_folder_test, makes_a_private_numbered_folder_and_restores_the_current_directory) {
  ASSERT_EQ(extractor.PrepareTempFolder(), 0) << extractor.m_szError.str();
  EXPECT_EQ(extractor.m_szTempLaunchPath.str(), "C:\\Temp\\_qv_kb_temp_0\\");
  EXPECT_EQ(extractor.m_szEnginePath.str(), "C:\\Temp\\_qv_kb_temp_0\\qvsetup.exe");
  EXPECT_EQ(extractor.m_szLuaPath.str(), "C:\\Temp\\_qv_kb_temp_0\\lua5.3.dll");
  EXPECT_TRUE(fake.privateDirs.count("C:\\Temp\\_qv_kb_temp_0"));
  EXPECT_EQ(fake.cwd, "C:\\Work");
  EXPECT_EQ(fake.freeSpaceQueries, std::vector<std::string>{"C:\\Temp\\_qv_kb_temp_0"});
}

// A numbered folder left over from an earlier run is reused only when its sole content is the
// engine, and that engine is removed before reuse. Any other content, including a leftover Lua
// library, moves the choice on to the next number.
TEST_F(temp_folder_test, stale_folders_are_reused_only_when_they_hold_just_an_engine) {
  const struct {
    const char* name;
    std::map<std::string, std::string> files;  // in C:\Temp
    const char* expected;
  } cases[] = {
      {"only an engine in _0, other file in _1",
       {{"_qv_kb_temp_0\\qvsetup.exe", "old"}, {"_qv_kb_temp_1\\notes.txt", "x"}},
       "C:\\Temp\\_qv_kb_temp_0\\"},
      {"leftover Lua library in _0",
       {{"_qv_kb_temp_0\\lua5.3.dll", "old"}},
       "C:\\Temp\\_qv_kb_temp_1\\"},
      {"leftovers in _0 and _1",
       {{"_qv_kb_temp_0\\lua5.3.dll", "old"},
        {"_qv_kb_temp_1\\qvsetup.exe", "old"},
        {"_qv_kb_temp_1\\x", "x"}},
       "C:\\Temp\\_qv_kb_temp_2\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePlatform f;
    CSetupExtractor ex(f);
    for (const auto& [name, bytes] : c.files) {
      const std::string path = "C:\\Temp\\" + name;
      f.dirs.insert(CFakePlatform::Parent(path));
      f.files[path] = bytes;
    }
    ASSERT_EQ(ex.PrepareTempFolder(), 0);
    EXPECT_EQ(ex.m_szTempLaunchPath.str(), c.expected);
    // Whichever folder is chosen must not still contain an engine from before.
    EXPECT_FALSE(f.files.count(std::string(c.expected) + "qvsetup.exe"));
  }
}

// A numbered name that is a link, a plain file, or a folder someone else creates first is skipped
// without being followed, emptied or deleted. The fourth number, _3, is used.
TEST_F(temp_folder_test, links_files_and_folders_made_by_others_are_never_used_or_touched) {
  // _0 is a link to someone's folder, _1 a plain file, _2 appears just before we create it.
  fake.dirs.insert("D:\\Victim");
  fake.files["D:\\Victim\\qvsetup.exe"] = "theirs";
  fake.links["C:\\Temp\\_qv_kb_temp_0"] = "D:\\Victim";
  fake.files["C:\\Temp\\_qv_kb_temp_1"] = "a file";
  // createRaces makes the fake create this folder, with planted.dll inside, just before the
  // extractor's own create call. The extractor must see that its create failed and move on.
  fake.createRaces.insert("C:\\Temp\\_qv_kb_temp_2");
  ASSERT_EQ(extractor.PrepareTempFolder(), 0);
  EXPECT_EQ(extractor.m_szTempLaunchPath.str(), "C:\\Temp\\_qv_kb_temp_3\\");
  EXPECT_EQ(fake.files["D:\\Victim\\qvsetup.exe"], "theirs");
  EXPECT_TRUE(fake.links.count("C:\\Temp\\_qv_kb_temp_0"));
  EXPECT_TRUE(fake.files.count("C:\\Temp\\_qv_kb_temp_2\\planted.dll"));
}

// The check and the use are on different objects. _0 looks like a reusable folder holding only an
// engine, but it becomes a link after it is inspected. The extractor must not delete through the
// link and must take _1 instead.
TEST_F(temp_folder_test, a_stale_folder_swapped_for_a_link_after_the_look_is_not_followed) {
  fake.dirs.insert("C:\\Temp\\_qv_kb_temp_0");
  fake.files["C:\\Temp\\_qv_kb_temp_0\\qvsetup.exe"] = "old";
  fake.dirs.insert("D:\\Victim");
  fake.files["D:\\Victim\\qvsetup.exe"] = "theirs";
  fake.swapForLinkAfterLook["C:\\Temp\\_qv_kb_temp_0"] = "D:\\Victim";
  ASSERT_EQ(extractor.PrepareTempFolder(), 0);
  EXPECT_EQ(extractor.m_szTempLaunchPath.str(), "C:\\Temp\\_qv_kb_temp_1\\");
  EXPECT_EQ(fake.files["D:\\Victim\\qvsetup.exe"], "theirs");
  EXPECT_TRUE(fake.dirs.count("D:\\Victim"));
  EXPECT_EQ(fake.links["C:\\Temp\\_qv_kb_temp_0"], "D:\\Victim");
}

// A shared base is accepted only if it was missing and is made now with the protected access list,
// or if it already exists owned by Administrators. A user-owned folder, a reparse point, an access
// list that lets others rename, or a plain file all reject it.
TEST_F(temp_folder_test, a_shared_base_is_used_only_when_nobody_else_controls_it) {
  // The all-users TEMP folder is the base under the Unicode condition; "C:\temp" is the
  // last fallback. Whoever controls such a base could swap the private folder inside it
  // between the extraction and the start of the elevated engine.
  const std::string common = "C:\\ProgramData\\TEMP";
  const std::string fallback = "C:\\temp";
  enum EState { kAbsent, kAdmins, kUser, kLink, kOpenAccessList, kFile };
  const struct {
    const char* name;
    bool commonBase;  // else the fallback is reached because the temporary path fails
    bool noTempPath;  // ... because there is none at all, else because its folder fails
    EState state;
    // A null expected value means PrepareTempFolder must return 56 with the /T: hint message.
    const char* expected;  // the temporary folder; nullptr: 56
  } cases[] = {
      {"all-users TEMP missing: made now", true, false, kAbsent,
       "C:\\ProgramData\\TEMP\\_qv_kb_temp_0\\"},
      {"all-users TEMP owned by Administrators", true, false, kAdmins,
       "C:\\ProgramData\\TEMP\\_qv_kb_temp_0\\"},
      {"all-users TEMP owned by a user", true, false, kUser, "C:\\temp\\_qv_kb_temp_0\\"},
      {"all-users TEMP a reparse point", true, false, kLink, "C:\\temp\\_qv_kb_temp_0\\"},
      {"all-users TEMP others may rename", true, false, kOpenAccessList,
       "C:\\temp\\_qv_kb_temp_0\\"},
      {"all-users TEMP a file", true, false, kFile, "C:\\temp\\_qv_kb_temp_0\\"},
      {"c:\\temp missing: made now", false, false, kAbsent, "C:\\temp\\_qv_kb_temp_0\\"},
      {"c:\\temp owned by Administrators", false, false, kAdmins, "C:\\temp\\_qv_kb_temp_0\\"},
      {"c:\\temp owned by a user", false, false, kUser, nullptr},
      {"c:\\temp a reparse point", false, false, kLink, nullptr},
      {"c:\\temp others may rename", false, false, kOpenAccessList, nullptr},
      {"no temporary path, c:\\temp owned by a user", false, true, kUser, nullptr},
      {"no temporary path, c:\\temp missing", false, true, kAbsent, "C:\\temp\\_qv_kb_temp_0\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePlatform f;
    CSetupExtractor ex(f);
    g_bUnicodePath = c.commonBase;
    ex.m_bWait = true;
    // The two ways of reaching the C:\temp fallback: there is no temporary path at all, or the
    // first numbered folder under it cannot be made.
    if (c.noTempPath) {
      f.tempBaseFails = true;
    } else if (!c.commonBase) {
      f.mkdirFails.insert("C:\\Temp\\_qv_kb_temp_0");
    }
    const std::string base = c.commonBase ? common : fallback;
    f.dirs.insert("D:\\Elsewhere");
    switch (c.state) {
      case kAbsent: break;
      case kAdmins: f.dirs.insert(base); break;
      case kUser:
        f.dirs.insert(base);
        f.userOwned.insert(base);
        break;
      case kLink: f.links[base] = "D:\\Elsewhere"; break;
      case kOpenAccessList:
        f.dirs.insert(base);
        f.othersMayReplace.insert(base);
        break;
      case kFile: f.files[base] = "x"; break;
    }
    const int result = ex.PrepareTempFolder();
    if (c.expected) {
      ASSERT_EQ(result, 0) << ex.m_szError.str();
      EXPECT_EQ(ex.m_szTempLaunchPath.str(), c.expected);
    } else {
      EXPECT_EQ(result, 56);
      EXPECT_EQ(ex.m_szError.str(),
                "Could not determine a temp directory name. Try running setup.exe /T:<Path>");
    }
    // Made just now, with the protected access list, exactly when it was missing.
    EXPECT_EQ(f.sharedDirs.count(base) > 0, c.state == kAbsent);
    // Nothing is made in a base that was passed over, nor where its link points.
    const bool used = c.expected && std::string(c.expected).rfind(base + "\\", 0) == 0;
    if (!used) {
      // A base that was passed over, and the target of its link, must both end up empty.
      EXPECT_FALSE(f.HasChildren(base));
      EXPECT_FALSE(f.HasChildren("D:\\Elsewhere"));
    }
    EXPECT_EQ(f.cwd, "C:\\Work");
    g_bUnicodePath = false;
  }
}

// A /T: base whose parents do not exist is made one level at a time, first D:\A and then D:\A\B,
// before the numbered folder goes inside it.
TEST_F(temp_folder_test, a_t_switch_base_is_created_folder_by_folder) {
  extractor.m_szTempOverride.Assign("D:\\A\\B");
  ASSERT_EQ(extractor.PrepareTempFolder(), 0);
  EXPECT_TRUE(fake.dirs.count("D:\\A"));
  EXPECT_TRUE(fake.dirs.count("D:\\A\\B"));
  EXPECT_EQ(extractor.m_szTempLaunchPath.str(), "D:\\A\\B\\_qv_kb_temp_0\\");
  EXPECT_EQ(fake.cwd, "C:\\Work");
}

// These three /T: values are dropped without any error. The run continues in the normal temporary
// path and m_szError stays empty.
TEST_F(temp_folder_test, an_unusable_t_switch_base_falls_back_to_the_temporary_path_silently) {
  const struct {
    const char* override;
    const char* mkdirFails;
  } cases[] = {
      {"\\\\server\\share\\setup", ""},      // no drive letter
      {"E:\\Locked\\Work", "E:\\Locked\\"},  // a folder that cannot be made
      {"ab", ""},                            // fewer than three characters: no effect
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.override);
    CFakePlatform f;
    CSetupExtractor ex(f);
    ex.m_szTempOverride.Assign(c.override);
    // Norm is applied here so that the failing folder matches the form of the paths the extractor
    // will try.
    if (*c.mkdirFails) f.mkdirFails.insert(CFakePlatform::Norm(c.mkdirFails));
    ASSERT_EQ(ex.PrepareTempFolder(), 0);
    EXPECT_EQ(ex.m_szTempLaunchPath.str(), "C:\\Temp\\_qv_kb_temp_0\\");
    EXPECT_TRUE(ex.m_szError.empty());
  }
}

// Under the Unicode condition a single-segment setup uses the all-users TEMP folder as its base.
TEST_F(temp_folder_test, the_unicode_condition) {
  // Single segment: a folder under the all-users application data folder, TEMP made first.
  g_bUnicodePath = true;
  extractor.m_bWait = true;
  ASSERT_EQ(extractor.PrepareTempFolder(), 0);
  EXPECT_EQ(extractor.m_szTempLaunchPath.str(), "C:\\ProgramData\\TEMP\\_qv_kb_temp_0\\");

  // Multi segment: refused, and nothing is created.
  CFakePlatform f;
  CSetupExtractor multi(f);
  // A multi-segment setup under the Unicode condition is refused with 56 and its own message. The
  // check happens before anything is created, so the fake's folders and m_szTempLaunchPath are
  // left exactly as they were.
  multi.m_bMultiSegment = true;
  const auto before = f.dirs;
  EXPECT_EQ(multi.PrepareTempFolder(), 56);
  EXPECT_EQ(multi.m_szError.str(),
            "Cannot start a multi-segment setup from a path containing Unicode characters.");
  EXPECT_EQ(f.dirs, before);
  EXPECT_TRUE(multi.m_szTempLaunchPath.empty());

  // A "/T:" base overrides both rules.
  CFakePlatform g;
  CSetupExtractor given(g);
  given.m_bMultiSegment = true;
  // A /T: base is taken even though this setup is multi-segment and would otherwise be refused.
  given.m_szTempOverride.Assign("E:\\Work");
  ASSERT_EQ(given.PrepareTempFolder(), 0);
  EXPECT_EQ(given.m_szTempLaunchPath.str(), "E:\\Work\\_qv_kb_temp_0\\");
}

// Each of these four failures of the normal temporary path leads to a private _qv_kb_temp_0 under
// C:\temp. A half-made folder under the temporary path is removed first.
TEST_F(temp_folder_test, falls_back_to_a_private_folder_in_c_temp) {
  const struct {
    const char* name;
    void (*arrange)(CFakePlatform&);
  } cases[] = {
      {"folder cannot be created",
       [](CFakePlatform& f) { f.mkdirFails.insert("C:\\Temp\\_qv_kb_temp_0"); }},
      {"folder cannot be made current",
       [](CFakePlatform& f) { f.chdirFails.insert("C:\\Temp\\_qv_kb_temp_0"); }},
      {"no temporary path", [](CFakePlatform& f) { f.tempBaseFails = true; }},
      {"temporary path too long for the engine's path",
       [](CFakePlatform& f) {
         // The base is 8 + 235 + 1 = 244 units. Adding "_qv_kb_temp_0\qvsetup.exe" (25 units)
         // gives 269, more than the 259 units a CPathText is shown holding below.
         f.tempBase = "C:\\Temp\\" + std::string(235, 'x') + "\\";
         f.dirs.insert(CFakePlatform::Norm(f.tempBase));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePlatform f;
    CSetupExtractor ex(f);
    c.arrange(f);
    ASSERT_EQ(ex.PrepareTempFolder(), 0) << ex.m_szError.str();
    EXPECT_EQ(ex.m_szTempLaunchPath.str(), "C:\\temp\\_qv_kb_temp_0\\");
    EXPECT_TRUE(f.privateDirs.count("C:\\temp\\_qv_kb_temp_0"));
    EXPECT_FALSE(f.dirs.count("C:\\Temp\\_qv_kb_temp_0")) << "the failed folder is removed";
    EXPECT_EQ(f.cwd, "C:\\Work");
  }
}

// When both the temporary path and the C:\temp fallback fail, the result is 56 and the engine path
// stays empty. This gives CleanUpFiles no path to delete.
TEST_F(temp_folder_test, no_usable_folder_at_all) {
  fake.mkdirFails = {"C:\\Temp\\_qv_kb_temp_0", "C:\\temp"};
  EXPECT_EQ(extractor.PrepareTempFolder(), 56);
  EXPECT_EQ(extractor.m_szError.str(),
            "Could not determine a temp directory name. Try running setup.exe /T:<Path>");
  EXPECT_TRUE(extractor.m_szEnginePath.empty()) << "nothing for the clean-up to act on";
  EXPECT_EQ(fake.cwd, "C:\\Work");

  // A failing free-space query replaces the 56.
  fake.freeSpaceFails = true;
  EXPECT_EQ(extractor.PrepareTempFolder(), 57);
}

// The limit is inclusive: exactly 2,000,000 free bytes passes and 1,999,999 fails. A failed query
// gives 57 even when the fake reports five billion bytes free.
TEST_F(temp_folder_test, needs_two_million_bytes_free) {
  const struct {
    std::uint64_t free;
    bool fails;
    int result;
  } cases[] = {{2000000, false, 0},
               {1999999, false, 57},
               {0, false, 57},
               {5000000000ull, false, 0},
               {5000000000ull, true, 57}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    CFakePlatform f;
    CSetupExtractor ex(f);
    f.freeSpace = c.free;
    f.freeSpaceFails = c.fails;
    EXPECT_EQ(ex.PrepareTempFolder(), c.result);
    if (c.result) {
      EXPECT_EQ(ex.m_szError.str(), "You must have at least 2MB of free space on your TEMP drive!");
      // The folder was made; the paths are set so that the clean-up removes it.
      EXPECT_EQ(ex.m_szTempLaunchPath.str(), "C:\\Temp\\_qv_kb_temp_0\\");
    }
    EXPECT_EQ(f.cwd, "C:\\Work");
  }
}

// CreateFolderPath needs a drive-letter path and appends a trailing separator when one is missing,
// for example "D:" becomes "D:\". The separator is appended even when the call then fails for a
// path without a drive, such as a UNC or relative path.
TEST_F(temp_folder_test, create_folder_path_needs_a_drive_and_appends_a_separator) {
  const struct {
    const char* path;
    bool ok;
    const char* after;
  } cases[] = {
      {"D:\\A\\B", true, "D:\\A\\B\\"},
      {"D:\\A\\B\\", true, "D:\\A\\B\\"},
      {"D:\\", true, "D:\\"},
      {"D:", true, "D:\\"},
      {"\\\\server\\share", false, "\\\\server\\share\\"},
      {"relative\\path", false, "relative\\path\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CFakePlatform f;
    CSetupExtractor ex(f);
    CPathText p;
    p.Assign(c.path);
    EXPECT_EQ(ex.CreateFolderPath(p), c.ok);
    EXPECT_EQ(p.str(), c.after);
  }
  // A path that fills the field leaves no room for the separator: refused, not cut.
  CPathText full;
  // "D:\" plus 256 units is 259 units, which fills a CPathText. Appending the separator would
  // overflow it, so the call returns false and the path is left at 259 units rather than
  // shortened.
  ASSERT_TRUE(full.Assign("D:\\" + std::string(256, 'a')));
  EXPECT_FALSE(extractor.CreateFolderPath(full));
  EXPECT_EQ(full.Units(), 259u);
}

}  // namespace
}  // namespace vgsetup::test

namespace vgsetup::test {
namespace {

// A stale _0 owned by another user is not inspected for reuse or cleared. Its engine keeps the
// other user's content and the extractor takes _1.
TEST_F(temp_folder_test, a_stale_folder_another_user_made_is_never_emptied_or_reused) {
  fake.dirs.insert("C:\\Temp\\_qv_kb_temp_0");
  fake.files["C:\\Temp\\_qv_kb_temp_0\\qvsetup.exe"] = "theirs";
  fake.strangerOwned.insert("C:\\Temp\\_qv_kb_temp_0");
  ASSERT_EQ(extractor.PrepareTempFolder(), 0) << extractor.m_szError.str();
  EXPECT_EQ(extractor.m_szTempLaunchPath.str(), "C:\\Temp\\_qv_kb_temp_1\\");
  EXPECT_EQ(fake.files.at("C:\\Temp\\_qv_kb_temp_0\\qvsetup.exe"), "theirs");
}

// The user's own temporary path or /T: base is also passed over for the C:\temp fallback when
// others may rename in it, another user owns it, or it is a reparse point. Only the temporary path
// is tried as a link here.
TEST_F(temp_folder_test, own_bases_that_others_control_are_passed_over_for_the_fallback) {
  enum EState { kFine, kStrangers, kStrangerOwned, kLink };
  const struct {
    const char* name;
    const char* override;  // the /T: base, or nullptr for the temporary path C:\Temp
    EState state;
    const char* expected;
  } cases[] = {
      {"temporary path of the user's own", nullptr, kFine, "C:\\Temp\\_qv_kb_temp_0\\"},
      {"temporary path others may rename in", nullptr, kStrangers, "C:\\temp\\_qv_kb_temp_0\\"},
      {"temporary path of another user", nullptr, kStrangerOwned, "C:\\temp\\_qv_kb_temp_0\\"},
      {"temporary path a reparse point", nullptr, kLink, "C:\\temp\\_qv_kb_temp_0\\"},
      {"/T: base of the user's own", "D:\\Mine", kFine, "D:\\Mine\\_qv_kb_temp_0\\"},
      {"/T: base others may rename in", "D:\\Mine", kStrangers, "C:\\temp\\_qv_kb_temp_0\\"},
      {"/T: base of another user", "D:\\Mine", kStrangerOwned, "C:\\temp\\_qv_kb_temp_0\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePlatform f;
    CSetupExtractor ex(f);
    const std::string base = c.override ? c.override : "C:\\Temp";
    if (c.override) ex.m_szTempOverride.Assign(c.override);
    // Every base starts out as an existing folder owned by the current user. Each case then adds
    // one problem on top of that.
    f.dirs.insert(base);
    f.userOwned.insert(base);
    f.dirs.insert("D:\\Elsewhere");
    switch (c.state) {
      case kFine: break;
      case kStrangers: f.othersMayReplace.insert(base); break;
      case kStrangerOwned: f.strangerOwned.insert(base); break;
      case kLink:
        // The link case removes the real folder so that the base name exists only as a link to
        // D:\Elsewhere.
        f.dirs.erase(base);
        f.links[base] = "D:\\Elsewhere";
        break;
    }
    ASSERT_EQ(ex.PrepareTempFolder(), 0) << ex.m_szError.str();
    EXPECT_EQ(ex.m_szTempLaunchPath.str(), c.expected);
    if (c.state != kFine) {
      // A rejected base and the link target must both be left without anything created inside
      // them.
      EXPECT_FALSE(f.HasChildren(base));
      EXPECT_FALSE(f.HasChildren("D:\\Elsewhere"));
    }
  }
}

}  // namespace
}  // namespace vgsetup::test
