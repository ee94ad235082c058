#!/usr/bin/env python3
"""The real setup.exe (launcher, setup engine, Lua, setup data) of the 64-bit build, under Wine.

  - a silent install (default folder, and /D= with blanks and umlauts) puts the programs,
    their data, the licence and the uninstaller into the folder, registers the program in
    the Uninstall key and makes the Start-menu shortcut;
  - the installed vellagard.exe converts an image and Converter.exe opens its window;
  - the uninstaller removes exactly what was installed: files, folders, shortcut, entry;
  - Lua is part of the engine: a lua5.3.dll handed over by setup.exe or lying beside the
    installed uninstaller is never loaded, and none is installed;
  - a damaged, cut or unreadable setup file ends with exit code 3 and a log line naming
    the reason, and changes nothing; a failure half-way ends with 4 and undoes every change,
    also over an earlier installation;
  - interactively, declining the question ends with 5 and installs nothing;
  - the log (/LOG=) is never written through a symbolic link or a second hard link (who owns
    an existing log, also checked, Wine cannot show);
  - setup scripts load text chunks only and have no string.dump.

Run by scripts/test.d/65-setup-windows.sh after `package-windows`; starts its own Xvfb and
uses a Wine prefix of its own, made fresh for every run, inside the Windows build folder.
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from wine_desktop import WineDesktop, winpath

ROOT = Path(__file__).resolve().parents[2]
WIN_BUILD = ROOT / os.environ.get("VG_WINDOWS_BUILD_DIR", "build-windows-x64")
SETUP = WIN_BUILD / "package" / "setup.exe"
MKSETUP = WIN_BUILD / "host-tools" / "mksetup"
SAMPLES = ROOT / "samples"
PREFIX = WIN_BUILD / "setup-wineprefix"

PRODUCT = "Vellagard Web Converter"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + PRODUCT
DATA_FILES = ("template.html", "vgi.js", "vgi-light.js", "vgi-decoders.js", "vgi.css",
              "vgi-mark.ttf", "vgi-mark-LICENSE.txt")
INSTALLED = {"Converter.exe", "vellagard.exe", *DATA_FILES, "LICENSE.txt",
             "uninstall.exe", "uninstall.lua", "uninstall.dat"}

ENV = dict(os.environ)
ENV.update({
    "WINEPREFIX": str(PREFIX),
    "WINEDEBUG": "-all",
    # No Mono or Gecko installers, and no Linux menu entries for the shortcut.
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
})
DRIVE_C = PREFIX / "drive_c"
LOG = DRIVE_C / "users" / os.environ.get("USER", "root") / "Temp" / "Vellagard Web Converter Setup.log"
START_MENU = DRIVE_C / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs"
SHORTCUT = START_MENU / (PRODUCT + ".lnk")

DESKTOP = WineDesktop(ENV)
xdotool = DESKTOP.xdotool
press_in = DESKTOP.press_in
registry = DESKTOP.registry
wait_for_window = DESKTOP.wait_for_window
until_exit = DESKTOP.until_exit


def answer(window, key):
    """Presses `key` in the setup's `window` until it has closed."""
    DESKTOP.until_gone(window, PRODUCT + " Setup", lambda: press_in(window, key))


def setUpModule():
    shutil.rmtree(PREFIX, ignore_errors=True)
    DESKTOP.start()


def tearDownModule():
    DESKTOP.stop()


def unixpath(windows_path):
    """C:\\... in the prefix as a path on this machine."""
    assert windows_path[1:3] == ":\\", windows_path
    return DRIVE_C / windows_path[3:].replace("\\", "/")


def wine(exe, *args, timeout=300):
    return DESKTOP.wine(exe, *args, timeout=timeout)


def stop(process):
    """Ends a program a failed test left running, with what it started inside Wine."""
    if process.poll() is None:
        process.kill()
        subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True)


def snapshot():
    """Every file and folder that an install could touch, to compare before and after."""
    found = set()
    for top in ("Program Files", "ProgramData/Microsoft/Windows/Start Menu"):
        for path in (DRIVE_C / top).rglob("*"):
            found.add(str(path.relative_to(DRIVE_C)))
    for path in DRIVE_C.iterdir():
        found.add(path.name)
    return found


def wait_until_gone(path, timeout=60):
    """The uninstaller's own files go once it has ended, removed by its helper."""
    deadline = time.time() + timeout
    while time.time() < deadline and path.exists():
        time.sleep(0.3)
    return not path.exists()


class SetupExe(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="vg-setup-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        LOG.unlink(missing_ok=True)

    def log_lines(self):
        return LOG.read_text(encoding="utf-8").splitlines() if LOG.exists() else []

    def install(self, *args):
        result = wine(SETUP, "/S", *args)
        self.assertEqual(result.returncode, 0, "\n".join(self.log_lines()))
        return result

    def uninstall(self, folder):
        before = self.log_lines()
        result = wine(folder / "uninstall.exe", "/S")
        self.assertEqual(result.returncode, 0, "\n".join(self.log_lines()[len(before):]))
        if not wait_until_gone(folder):
            self.fail("still there: " + ", ".join(sorted(p.name for p in folder.iterdir())))

    def test_silent_install_registers_runs_and_uninstalls_to_the_state_before(self):
        before = snapshot()
        self.install()
        entry = registry(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no Uninstall entry")
        location = entry["InstallLocation"][1]
        self.assertEqual(location, r"C:\Program Files" + "\\" + PRODUCT)
        folder = unixpath(location)
        self.assertEqual({p.name for p in folder.iterdir()}, INSTALLED)
        payload = WIN_BUILD / "bin"
        for name in ("Converter.exe", "vellagard.exe", *DATA_FILES):
            self.assertEqual((folder / name).read_bytes(), (payload / name).read_bytes(), name)
        self.assertEqual((folder / "LICENSE.txt").read_bytes(), (ROOT / "LICENSE.txt").read_bytes())

        sizes = sum((folder / n).stat().st_size for n in INSTALLED - {"uninstall.dat"})
        self.assertEqual(entry["DisplayName"], ("REG_SZ", PRODUCT))
        self.assertEqual(entry["DisplayVersion"], ("REG_SZ", "5.0.0.0"))
        self.assertEqual(entry["Publisher"], ("REG_SZ", "Quillmere"))
        self.assertEqual(entry["DisplayIcon"], ("REG_SZ", location + r"\Converter.exe,0"))
        self.assertEqual(entry["UninstallString"], ("REG_SZ", '"' + location + r'\uninstall.exe"'))
        self.assertEqual(entry["EstimatedSize"], ("REG_DWORD", hex((sizes + 1023) // 1024)))
        link = SHORTCUT.read_bytes()
        self.assertIn(b"Converter.exe", link.replace(b"\0", b""))

        # The installed command-line program converts an image with the installed data files.
        out = self.dir / "site"
        converted = wine(folder / "vellagard.exe", "convert", "-y", "-o", winpath(out),
                         winpath(SAMPLES / "lantern.gif"))
        self.assertEqual(converted.returncode, 0, converted.stderr)
        self.assertEqual(sorted(p.name for p in out.iterdir()),
                         sorted(["lantern.html", "vgi-icon.svg", "vgi.css", "vgi.js"] + [p.name for p in out.glob("lantern_*_C.class")]))
        self.assertEqual(len(list(out.glob("lantern_*_C.class"))), 1)
        for name in ("vgi.js", "vgi.css"):
            self.assertEqual((out / name).read_bytes(), (folder / name).read_bytes(), name)

        # The installed desktop program opens its window from there.
        process = subprocess.Popen(["wine", str(folder / "Converter.exe")], env=ENV,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_for_window(PRODUCT)
            until_exit(process, lambda: press_in(window, "alt+F4"))
            self.assertEqual(process.returncode, 0)
        finally:
            stop(process)

        self.uninstall(folder)
        self.assertIsNone(registry(UNINSTALL_KEY))
        self.assertFalse(SHORTCUT.exists())
        self.assertEqual(snapshot(), before)
        self.assertIn("uninstalled " + PRODUCT, LOG.read_text(encoding="utf-8"))

    def test_the_uninstaller_runs_only_from_the_registered_folder(self):
        self.install()
        folder = unixpath(registry(UNINSTALL_KEY)["InstallLocation"][1])
        elsewhere = self.dir / "copy"
        elsewhere.mkdir()
        shutil.copy(folder / "uninstall.exe", elsewhere / "uninstall.exe")
        (elsewhere / "uninstall.lua").write_text('setup.log("planted script ran") return 0')
        result = wine(elsewhere / "uninstall.exe", "/S")
        self.assertEqual(result.returncode, 2)
        self.assertFalse(any("planted script ran" in line for line in self.log_lines()))
        self.assertTrue(any("runs only from the folder" in line for line in self.log_lines()))
        self.uninstall(folder)

    def test_chosen_folder_with_blanks_is_made_recorded_and_removed_again(self):
        target = r"C:\Eigene Programme\Vellagard Ünï Test"
        before = snapshot()
        self.install("/D=" + target)
        folder = unixpath(target)
        self.assertEqual({p.name for p in folder.iterdir()}, INSTALLED)
        self.assertEqual(registry(UNINSTALL_KEY)["InstallLocation"], ("REG_SZ", target))
        record = (folder / "uninstall.dat").read_text(encoding="utf-8")
        self.assertIn("folder\tC:\\Eigene Programme\n", record.replace("\r\n", "\n"))
        self.assertIn("folder\t" + target + "\n", record.replace("\r\n", "\n"))

        # Installing again over it keeps one entry and one set of files, also over an
        # earlier version that installed a lua5.3.dll: that goes.
        (folder / "lua5.3.dll").write_bytes(b"older Lua library")
        with open(folder / "uninstall.dat", "a", encoding="utf-8", newline="") as f:
            f.write("file\tlua5.3.dll\r\n")
        self.install("/D=" + target)
        self.assertEqual({p.name for p in folder.iterdir()}, INSTALLED)

        # A file of the user's own in the folder stays, and with it the folder.
        (folder / "notes.txt").write_text("mine")
        result = wine(folder / "uninstall.exe", "/S")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(wait_until_gone(folder / "uninstall.exe"))
        time.sleep(1)
        self.assertEqual([p.name for p in folder.iterdir()], ["notes.txt"])
        self.assertIsNone(registry(UNINSTALL_KEY))
        (folder / "notes.txt").unlink()
        folder.rmdir()
        folder.parent.rmdir()
        self.assertEqual(snapshot(), before)

    def test_no_lua_library_beside_the_engine_is_ever_loaded(self):
        # A lua5.3.dll that says so in a file when it is loaded; rundll32 shows that it does.
        marker = DRIVE_C / "lua-library-loaded.txt"
        self.addCleanup(marker.unlink, True)
        source = self.dir / "planted.c"
        source.write_text(
            "#include <windows.h>\n"
            "static void mark(void) {\n"
            "  HANDLE f = CreateFileA(\"C:\\\\lua-library-loaded.txt\", GENERIC_WRITE, 0, 0,\n"
            "                         CREATE_ALWAYS, 0, 0);\n"
            "  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);\n"
            "}\n"
            "BOOL WINAPI DllMain(HINSTANCE h, DWORD why, LPVOID r) {\n"
            "  (void)h; (void)r;\n"
            "  if (why == DLL_PROCESS_ATTACH) mark();\n"
            "  return TRUE;\n"
            "}\n"
            "__declspec(dllexport) void CALLBACK Touch(HWND w, HINSTANCE i, LPSTR s, int n) {\n"
            "  (void)w; (void)i; (void)s; (void)n;\n"
            "}\n")
        planted = self.dir / "lua5.3.dll"
        subprocess.run(["x86_64-w64-mingw32-gcc", "-shared", "-o", str(planted), str(source)],
                       check=True)
        self.assertEqual(wine("rundll32.exe", winpath(planted) + ",Touch").returncode, 0)
        self.assertTrue(marker.exists(), "the planted library does not mark its loading")
        marker.unlink()

        # Beside the installed uninstaller: it uninstalls and leaves the stranger's file.
        self.install()
        folder = unixpath(registry(UNINSTALL_KEY)["InstallLocation"][1])
        self.assertEqual({p.name for p in folder.iterdir()}, INSTALLED)
        shutil.copy(planted, folder / "lua5.3.dll")
        self.assertEqual(wine(folder / "uninstall.exe", "/S").returncode, 0,
                         "\n".join(self.log_lines()))
        self.assertTrue(wait_until_gone(folder / "uninstall.exe"))
        self.assertFalse(marker.exists(), "the uninstaller loaded lua5.3.dll")
        self.assertEqual([p.name for p in folder.iterdir()], ["lua5.3.dll"])
        self.assertIsNone(registry(UNINSTALL_KEY))
        shutil.rmtree(folder)

        # Handed over by setup.exe as its Lua library: the install works without it.
        handing_over = self.dir / "setup with planted Lua.exe"
        self.build_setup(handing_over, lua=planted)
        self.assertEqual(wine(handing_over, "/S").returncode, 0, "\n".join(self.log_lines()))
        self.assertFalse(marker.exists(), "setup's engine loaded lua5.3.dll")
        self.uninstall(folder)

    def test_damaged_or_cut_setup_files_change_nothing(self):
        data = SETUP.read_bytes()
        _, offset = self.payload()
        self.assertGreater(len(data) - offset, 100000)
        # Inside the compressed bytes of Converter.exe, behind its entry's local header.
        inside = data.index(b"Converter/Converter.exe", offset) + 4096

        def flipped(at):
            b = bytearray(data)
            b[at] ^= 0xFF
            return bytes(b)

        not_deflated = self.dir / "stored.exe"
        cases = [
            ("cut inside the setup data", data[:offset + (len(data) - offset) // 2],
             "is incomplete: it has"),
            ("one byte flipped in a file", flipped(inside), "is corrupt"),
            ("the archive's directory destroyed", data[:offset] + os.urandom(len(data) - offset),
             "is not a readable archive"),
            ("compression type 0 for deflated data", None, "uses compression method 8"),
        ]
        before = snapshot()
        for name, content, reason in cases:
            with self.subTest(name):
                LOG.unlink(missing_ok=True)
                exe = self.dir / "broken setup.exe"
                if content is None:
                    self.build_setup(not_deflated, compression=0)
                    exe = not_deflated
                else:
                    exe.write_bytes(content)
                result = wine(exe, "/S")
                self.assertEqual(result.returncode, 3, name)
                errors = [line for line in self.log_lines() if " error: " in line]
                self.assertEqual(len(errors), 1, self.log_lines())
                self.assertIn("The setup file " + winpath(exe), errors[0])
                self.assertIn(reason, errors[0])
                self.assertIn("Nothing was installed.", errors[0])
                self.assertEqual(snapshot(), before)
                self.assertIsNone(registry(UNINSTALL_KEY))

    def test_a_failure_midway_undoes_every_change(self):
        # A folder where one of the files should go makes the install fail half-way.
        target = r"C:\Blockiert"
        folder = unixpath(target)
        (folder / "vgi.js").mkdir(parents=True)
        before = snapshot()
        result = wine(SETUP, "/S", "/D=" + target)
        self.assertEqual(result.returncode, 4)
        errors = [line for line in self.log_lines() if " error: " in line]
        self.assertEqual(len(errors), 1, self.log_lines())
        self.assertIn("Setup could not install " + PRODUCT + " into " + target, errors[0])
        self.assertIn("vgi.js", errors[0])
        self.assertIn("Nothing was changed.", errors[0])
        self.assertEqual(snapshot(), before)
        self.assertIsNone(registry(UNINSTALL_KEY))
        (folder / "vgi.js").rmdir()

        # Over an earlier installation: its files are put back and its entry stays, also
        # one that this version no longer installs.
        self.install("/D=" + target)
        (folder / "Converter.exe").write_bytes(b"the older program")
        (folder / "lua5.3.dll").write_bytes(b"older Lua library")
        with open(folder / "uninstall.dat", "a", encoding="utf-8", newline="") as f:
            f.write("file\tlua5.3.dll\r\n")
        (folder / "template.html").unlink()
        (folder / "template.html").mkdir()  # written after Converter.exe
        entry = registry(UNINSTALL_KEY)
        before = snapshot()
        result = wine(SETUP, "/S", "/D=" + target)
        self.assertEqual(result.returncode, 4)
        self.assertEqual((folder / "Converter.exe").read_bytes(), b"the older program")
        self.assertEqual((folder / "lua5.3.dll").read_bytes(), b"older Lua library")
        self.assertEqual(snapshot(), before)
        self.assertEqual(registry(UNINSTALL_KEY), entry)
        (folder / "template.html").rmdir()
        self.assertEqual(wine(folder / "uninstall.exe", "/S").returncode, 0)
        self.assertTrue(wait_until_gone(folder / "uninstall.exe"))
        self.assertIsNone(registry(UNINSTALL_KEY))
        folder.rmdir()  # it was there before setup, so setup leaves it

    def test_the_log_is_never_written_through_a_link(self):
        # A relative /D= ends at once with exit code 2 and an error line in the log.
        def run(log):
            return wine(SETUP, "/S", "/LOG=" + winpath(log), "/D=relative").returncode

        fresh = self.dir / "fresh.log"
        self.assertEqual(run(fresh), 2)
        self.assertIn("/D= needs the full path", fresh.read_text(encoding="utf-8"))
        earlier = self.dir / "earlier.log"
        earlier.write_bytes(b"an earlier line\r\n")
        self.assertEqual(run(earlier), 2)
        text = earlier.read_bytes()
        self.assertTrue(text.startswith(b"an earlier line\r\n") and b"/D= needs" in text, text)

        # A symbolic link, one to nothing, and a second hard link: nothing is written.
        target = self.dir / "target.txt"
        target.write_bytes(b"kept as it was")
        missing = self.dir / "made-through-the-link.txt"
        (self.dir / "symlink.log").symlink_to(target)
        (self.dir / "dangling.log").symlink_to(missing)
        os.link(target, self.dir / "hardlink.log")
        for name in ("symlink.log", "dangling.log", "hardlink.log"):
            with self.subTest(name):
                self.assertEqual(run(self.dir / name), 2)
                self.assertEqual(target.read_bytes(), b"kept as it was")
                self.assertFalse(missing.exists())

    def test_scripts_load_text_only_and_cannot_dump_functions(self):
        # An install script that tries both and reports through its exit code and the log.
        script = r"""
local problems = {}
if string.dump ~= nil then problems[#problems + 1] = "string.dump is there" end
local binary = "\27Lua\83\0\25\147\13\10\26\10"  -- a precompiled chunk's header
local pieces = { binary:sub(1, 4), binary:sub(5) }
local function reader() return table.remove(pieces, 1) end
for _, args in ipairs({ { binary }, { binary, "b", "b" }, { binary, "b", "bt", {} },
                        { reader, "r", "b" } }) do
  local f, err = load(table.unpack(args, 1, 4))
  if f or not tostring(err):find("attempt to load a binary chunk", 1, true) then
    problems[#problems + 1] = "a binary chunk loaded or failed otherwise: " .. tostring(err)
  end
end
local text = load("return 6 * 7", "text", "bt", {})
if not text or text() ~= 42 then problems[#problems + 1] = "a text chunk did not load" end
setup.log("load check: " .. (#problems == 0 and "passed" or table.concat(problems, "; ")))
return #problems == 0 and 0 or 1
"""
        data = self.dir / "script-data.zip"
        with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("install.lua", script)
        exe = self.dir / "setup with a load check.exe"
        self.build_setup(exe, data=data)
        result = wine(exe, "/S")
        checks = [line for line in self.log_lines() if "load check: " in line]
        self.assertEqual(len(checks), 1, self.log_lines())
        self.assertTrue(checks[0].endswith("load check: passed"), checks[0])
        self.assertEqual(result.returncode, 0)

    def test_declining_interactively_installs_nothing(self):
        before = snapshot()
        process = subprocess.Popen(["wine", str(SETUP)], env=ENV, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            question = wait_for_window(PRODUCT + " Setup")
            answer(question, "n")  # No
            self.assertEqual(process.wait(timeout=60), 5)
        finally:
            stop(process)
        self.assertEqual(snapshot(), before)
        self.assertIsNone(registry(UNINSTALL_KEY))

    def test_interactive_install_shows_its_window_and_reports_success(self):
        process = subprocess.Popen(["wine", str(SETUP), r"/D=C:\Interaktiv"], env=ENV,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            question = wait_for_window(PRODUCT + " Setup")
            answer(question, "Return")  # Yes
            # The progress window has the same title; it is gone when the report is shown.
            deadline = time.time() + 90
            while time.time() < deadline and not any("message: " in l for l in self.log_lines()):
                time.sleep(0.3)
            done = wait_for_window(PRODUCT + " Setup", exclude=(question,))
            until_exit(process, lambda: press_in(done, "Return"))
            self.assertEqual(process.returncode, 0)
        finally:
            stop(process)
        folder = DRIVE_C / "Interaktiv"
        self.assertEqual({p.name for p in folder.iterdir()}, INSTALLED)
        self.assertTrue(any("is installed in C:\\Interaktiv" in line for line in self.log_lines()))
        self.uninstall(folder)

    # --- helpers -----------------------------------------------------------------------

    def payload(self):
        """The parts of setup.exe, read from the payload header that follows the launcher."""
        data = SETUP.read_bytes()
        start = data.index(bytes(b for i in range(8) for b in (0xE0 + i, 0xE0 + i)), 32000)
        engine_size = int.from_bytes(data[start + 26:start + 34], "little")
        engine = bytes(b ^ 0x9D if i < 2000 else b
                       for i, b in enumerate(data[start + 34:start + 34 + engine_size]))
        lua_at = start + 34 + engine_size
        lua_size = int.from_bytes(data[lua_at:lua_at + 8], "little")
        offset = lua_at + 8 + lua_size
        return {"launcher": data[:start], "engine": engine, "lua": data[lua_at + 8:offset],
                "data": data[offset:]}, offset

    def build_setup(self, out, compression=8, lua=None, data=None):
        """The same parts as setup.exe, with another compression type in its header,
        another file as its Lua library or other setup data."""
        parts, _ = self.payload()
        for name, content in parts.items():
            (self.dir / name).write_bytes(content)
        subprocess.run([str(MKSETUP), "--launcher", str(self.dir / "launcher"), "--engine",
                        str(self.dir / "engine"), "--lua", str(lua or self.dir / "lua"), "--data",
                        str(data or self.dir / "data"), "--compression", str(compression), "-o", str(out)],
                       check=True, capture_output=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
