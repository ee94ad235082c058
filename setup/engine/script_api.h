// The install and uninstall scripts run in Lua with the table `setup`, which gives them
// the setup data and the machine: files out of the archive, folders, files, a Start-menu
// shortcut, registry values, the progress window, messages and the log. Paths and texts
// are UTF-8 on the Lua side and UTF-16 towards Windows.
//
// The `setup` table, as the scripts see it. Paths are full Windows paths. "nil, why" means
// the function returns nil and a message naming the path and the system's reason; "raises"
// means it stops the script with an error (the engine then exits with kExitScriptFault,
// exit_codes.h, unless the script catches it with pcall).
//
// Fields
//   setup.mode            "install" or "uninstall"
//   setup.silent          true under /S
//   setup.target_folder   the folder of /D=, absent without it
//   setup.args            the engine's own command-line arguments, a list of texts
//   setup.engine          this program's path; setup.engine_folder its folder
//   setup.log_file        where setup.log writes
//
// Setup data (install only; each raises when uninstalling)
//   entries() -> {{name=, size=, folder=}, ...}   the archive's entries in archive order
//   extract(entry, path [, label [, base]]) -> bool
//                         writes one entry to path (atomically); with label, the progress
//                         window shows label and advances by the entry's bytes from base;
//                         false when the user cancelled
//   read_entry(entry) -> text                     an entry of at most 1 MiB, raises otherwise
//
// Folders and files
//   folder(name) -> path  "ProgramFiles", "CommonPrograms", "Programs", "CommonAppData" or
//                         "Temp"; raises for any other name
//   exists(path) -> "file" | "folder", link | nil  link: true when the name is a symbolic
//                         link, junction or other reparse point (the kind is the link's own)
//   file_size(path) -> integer | nil
//   check_folder(path) -> true | nil, why         true when only administrators may change
//                         the existing folder and what is made in it
//   make_dirs(path) -> {created, ...}             the folder and its missing parents, each
//                         with Program Files' protection; the folders it made, outermost
//                         first; raises when one cannot be made (after removing those it made)
//   remove_file(path), remove_dir(path) -> true | nil, why
//                         opened as what they are and removed through that handle (a
//                         folder only when empty); a link, or something of the other kind,
//                         is left alone
//   move_file(from, to) -> true | nil, why        replaces `to`
//   copy_file(from, to)   atomically; raises on failure
//   write_file(path, text)                        atomically; raises on failure
//   read_file(path) -> text | nil, why            at most 1 MiB, raises when larger
//   remove_after_exit(path)                       a file or empty folder in use now (the
//                         uninstaller itself), removed in the order given once it has ended
//
// Shell and registry
//   shortcut(link, target [, {arguments=, folder=, icon=, description=}])
//                         writes a .lnk atomically; raises on failure
//   reg_set(key, name, value)                     key "HKLM\..." or "HKCU\..."; a text gives
//                         REG_SZ, an integer from 0 to 0xFFFFFFFF REG_DWORD; raises on failure
//   reg_get(key, name) -> text | integer | nil
//   reg_delete_key(key) -> true | nil, why        true also when it was not there
//
// The window and the log
//   progress(done, total, text) -> bool           false once the user has cancelled
//   progress_close()
//   message(text [, "info" | "error" | "question" [, silent_answer]]) -> bool
//                         a message box, or only a log line under /S; a question returns
//                         the user's answer (silent_answer under /S, default true)
//   log(text)
//   set_caption(text)     the progress window's and the message boxes' caption
//
// Of Lua's own libraries the scripts get base, table, string, math and utf8, without
// dofile, loadfile, require and string.dump; load takes text chunks only.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "engine_ui.h"
#include "exit_codes.h"
#include "setup_archive.h"

namespace vgengine {

struct EngineContext {
  CommandLine commandLine;
  std::wstring enginePath;  // this program
  std::wstring engineFolder;
  SetupArchive* archive = nullptr;  // none when uninstalling
  EngineUi* ui = nullptr;
  std::vector<std::wstring> removeAfterExit;  // files and folders for the remover
};

// How a script ended. A failure inside a `setup` function is raised as a Lua error, which
// the script may catch with pcall; one it does not catch ends the script here.
struct ScriptEnd {
  // The integer the script returned (kExitDone when it returned nothing; kExitScriptFault
  // when it returned a number outside 0 to 255, or failed).
  int exitCode = kExitDone;
  // Why the script failed (the Lua error with its traceback); empty when it did not.
  std::wstring failure;
};

// Runs `script` (named `chunkName` in messages).
ScriptEnd RunScript(EngineContext& context, const std::string& script,
                    const std::string& chunkName);

}  // namespace vgengine
