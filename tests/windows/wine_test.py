#!/usr/bin/env python3
"""The Windows programs, cross-built for x86_64, run under Wine.

  - vellagard.exe writes the same protected files and pages as the Linux build, byte for
    byte, from Windows paths (backslashes, a drive letter, Unicode file names);
  - the setup launcher hands over to the engine in the exact Windows form, passes exit
    codes through, cleans up or schedules the clean-up, and shows "Launcher Error";
  - Converter.exe opens its window, converts a list through a run driven with xdotool,
    and keeps its settings in Wine's registry;
  - the image libraries, linked statically into one program, decode JPEG, PNG, GIF, TIFF
    and WebP files and encode a WebP;
  - vellagard.exe makes the same smaller copies as the Linux build, and an AVIF, which
    it cannot decode, keeps its original with a warning.
  - vellagard.exe and Converter.exe narrow the search for libraries to the system folder
    before they load any by name.

Run by scripts/test.d/60-windows.sh, which builds the programs and starts nothing else;
this file starts its own Xvfb and uses a Wine prefix inside the Windows build folder.
"""
import html
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from wine_desktop import WineDesktop, winpath

ROOT = Path(__file__).resolve().parents[2]
LINUX_BIN = ROOT / os.environ.get("VG_BUILD_DIR", "build") / "bin"
WIN_BUILD = ROOT / os.environ.get("VG_WINDOWS_BUILD_DIR", "build-windows-x64")
WIN_BIN = WIN_BUILD / "bin"
SAMPLES = ROOT / "samples"
SCREENSHOT = os.environ.get("VG_WINE_SCREENSHOT")  # where to keep the window's picture

ENV = dict(os.environ)
ENV.update({
    "WINEPREFIX": str(WIN_BUILD / "wineprefix"),
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=",  # no Mono or Gecko installers
})
REGISTRY_KEY = r"HKCU\Software\Quillmere\Vellagard Web Converter"

DESKTOP = WineDesktop(ENV)


def read_layout():
    """The main window's size and its Start button's place, from the program's layout header."""
    text = (ROOT / "Converter" / "ui" / "main_win_layout.h").read_text()
    values = {name: int(value) for name, value in re.findall(r"inline constexpr int (k\w+) = (\d+);", text)}
    for name in ("kMainClientWidth", "kMainClientHeight", "kStartButtonX", "kStartButtonY",
                 "kStartButtonWidth", "kStartButtonHeight"):
        if name not in values:
            raise RuntimeError(f"main_win_layout.h no longer states {name}")
    return values


LAYOUT = read_layout()
TITLE = "Vellagard Web Converter"


def until_window(act, exclude, attempts=20):
    """Repeats `act` until a window titled TITLE, other than `exclude`, appears."""
    for _ in range(attempts):
        act()
        try:
            return DESKTOP.wait_for_window(TITLE, timeout=5, exclude=exclude)
        except AssertionError:
            pass
    raise AssertionError(f"no new window titled {TITLE!r} after {attempts} attempts")


def until_gone(window, act, attempts=20):
    """Repeats `act` until the program's `window` no longer exists."""
    DESKTOP.until_gone(window, TITLE, act, attempts)


until_exit = WineDesktop.until_exit
wine = DESKTOP.wine
xdotool = DESKTOP.xdotool
geometry = DESKTOP.geometry
press_in = DESKTOP.press_in
wait_for_windows = DESKTOP.wait_for_windows
wait_for_window = DESKTOP.wait_for_window


def setUpModule():
    DESKTOP.start()


def tearDownModule():
    DESKTOP.stop()


def folder_files(folder):
    """Every file under the folder (the zoom pyramids' tiles among them), by relative path."""
    root = Path(folder)
    return sorted(p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file())


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="vg-wine-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def make_inputs(self):
        """The samples, a Unicode-named copy and a sub-folder."""
        inputs = self.dir / "in"
        shutil.copytree(SAMPLES, inputs)
        shutil.copy(SAMPLES / "lantern.gif", inputs / "läterne €.gif")
        (inputs / "Ölbilder").mkdir()
        shutil.copy(SAMPLES / "meadow.png", inputs / "Ölbilder" / "Wiese grün.png")
        return inputs

    def assert_same_files(self, left, right):
        self.assertEqual(folder_files(left), folder_files(right))
        for name in folder_files(left):
            self.assertEqual((Path(left) / name).read_bytes(), (Path(right) / name).read_bytes(), name)


class ConverterCommandLine(Workspace):
    def convert_both(self, options, inputs, second=None):
        # One folder name for both: the slideshow and gallery pages are titled by it.
        linux_out, windows_out = self.dir / "linux" / "site", self.dir / "windows" / "site"
        linux_out.parent.mkdir(exist_ok=True)
        windows_out.parent.mkdir(exist_ok=True)
        linux_args = list(options) + (["--second-image", str(second)] if second else [])
        windows_args = list(options) + (["--second-image", winpath(second)] if second else [])
        linux = subprocess.run([str(LINUX_BIN / "vellagard"), "convert", "-y", "-o", str(linux_out),
                                *linux_args, str(inputs)], capture_output=True)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        windows = wine(WIN_BIN / "vellagard.exe", "convert", "-y", "-o", winpath(windows_out),
                       *windows_args, winpath(inputs))
        self.assertEqual(windows.returncode, 0, windows.stderr)
        self.assertEqual(windows.stdout.replace(b"\r\n", b"\n"), b"Done.\n")
        return linux_out, windows_out

    def test_convert_writes_the_same_files_as_the_linux_build(self):
        inputs = self.make_inputs()
        cases = [
            ["--style", "text-to-image", "--message", "Grüße & <mehr> \"dazu\"", "--domain",
             "www.Example.com", "--background", "336699", "--text-color", "FFCC00", "--border", "3"],
            ["--style", "slideshow", "--delay", "750"],
            ["--style", "link", "--frame", "main", "--loading", "Lädt…"],
        ]
        for options in cases:
            with self.subTest(style=options[1]):
                linux_out, windows_out = self.convert_both(options, inputs)
                self.assertIn("läterne €.html" if options[1] != "slideshow" else "slideshow.html",
                              folder_files(windows_out))
                self.assert_same_files(linux_out, windows_out)
                shutil.rmtree(linux_out)
                shutil.rmtree(windows_out)
        linux_out, windows_out = self.convert_both(["--style", "image-to-image"], inputs,
                                                   second=inputs / "harbour-dusk.jpg")
        self.assert_same_files(linux_out, windows_out)

    def test_list_gives_the_same_rows_with_windows_folders(self):
        inputs = self.make_inputs()
        linux = subprocess.run([str(LINUX_BIN / "vellagard"), "list", str(inputs)], capture_output=True,
                               text=True)
        windows = wine(WIN_BIN / "vellagard.exe", "list", winpath(inputs))
        self.assertEqual(windows.returncode, 0, windows.stderr)
        linux_rows = linux.stdout.splitlines()
        windows_rows = windows.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(windows_rows), 8)
        self.assertEqual(len(linux_rows), len(windows_rows))
        for linux_row, windows_row in zip(linux_rows[1:], windows_rows[1:]):
            l, w = linux_row.split("\t"), windows_row.split("\t")
            self.assertEqual(w[2], winpath(l[2]))  # the folder, ending with a backslash
            self.assertTrue(w[2].endswith("\\"))
            self.assertEqual(l[:2] + l[3:], w[:2] + w[3:])
        self.assertEqual(linux_rows[0], windows_rows[0])

    def test_protect_and_unprotect_unicode_paths(self):
        inputs = self.make_inputs()
        source = inputs / "Ölbilder" / "Wiese grün.png"
        target = self.dir / "geschützt ✓.class"
        result = wine(WIN_BIN / "vellagard.exe", "protect", "--domain", "localhost", winpath(source),
                      winpath(target))
        self.assertEqual(result.returncode, 0, result.stderr)
        linux = self.dir / "linux.class"
        subprocess.run([str(LINUX_BIN / "vellagard"), "protect", "--domain", "localhost", str(source),
                        str(linux)], check=True)
        self.assertEqual(target.read_bytes(), linux.read_bytes())
        back = self.dir / "zurück.png"
        refused = wine(WIN_BIN / "vellagard.exe", "unprotect", "--domain", "example.com", winpath(target),
                       winpath(back))
        self.assertEqual(refused.returncode, 1)
        self.assertIn("locked to another domain", refused.stderr.decode("utf-8"))
        result = wine(WIN_BIN / "vellagard.exe", "unprotect", winpath(target), winpath(back))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(back.read_bytes(), source.read_bytes())


class SetupLauncher(Workspace):
    def build_setup(self, data, multi_segment=False, launcher=None, out=None):
        lua = self.dir / "lua.dll"
        lua.write_bytes(os.urandom(3000))
        data_file = self.dir / "data.bin"
        data_file.write_bytes(data)
        out = out or self.dir / "my setup.exe"
        args = [str(LINUX_BIN / "mksetup"), "--launcher", str(launcher or WIN_BIN / "setup.exe"),
                "--engine", str(WIN_BIN / "vg_test_engine.exe"), "--lua", str(lua), "--data",
                str(data_file), "-o", str(out)]
        if multi_segment:
            args.insert(-2, "--multi-segment")
        subprocess.run(args, check=True, capture_output=True)
        return out

    def report(self, path, wait=False):
        """The runs the test engine reported. With `wait`, first waits (up to two minutes)
        until a run has been written whole, for an engine the launcher did not wait for."""
        deadline = time.monotonic() + 120
        while wait and time.monotonic() < deadline:
            if path.exists() and path.read_text(encoding="utf-8").endswith("end\n"):
                break
            time.sleep(0.2)
        runs = path.read_text(encoding="utf-8").split("run\n")[1:]
        parsed = []
        for run in runs:
            entries = {}
            for line in run.splitlines():
                if "=" in line:
                    key, value = line.split("=", 1)
                    entries.setdefault(key, []).append(value)
            parsed.append(entries)
        return parsed

    def temp_root(self):
        return Path(ENV["WINEPREFIX"]) / "drive_c" / "users" / os.environ.get("USER", "root") / "Temp"

    def test_handoff_in_windows_form_and_exit_codes_pass_through(self):
        for code in (3, 55):
            with self.subTest(exit=code):
                setup = self.build_setup(f"VGTEST exit={code}\n".encode())
                report = self.dir / f"report-{code}.txt"
                result = wine(setup, "/W", "two words", "plain", cwd=self.dir,
                              env={"VG_TEST_ENGINE_REPORT": winpath(report)})
                self.assertEqual(result.returncode, code)
                run, = self.report(report)
                size = setup.stat().st_size
                offset = size - len(f"VGTEST exit={code}\n")
                after_exe = re.sub(r'^"[^"]*qvsetup\.exe" ', "", run["cmdline"][0])
                self.assertRegex(
                    after_exe,
                    r'^/W "two words" plain __QVAOFF:%d "__QVAFN:%s" "__QVCT:0" "__QVTSS:%d" '
                    r'"__QVSID:S-1-5-21-[0-9-]+"$' % (offset, re.escape(winpath(setup)), size))
                engine = run["exe"][0]
                self.assertRegex(engine, r"\\qvsetup\.exe$")
                self.assertEqual(run["lua_beside"], ["1"])
                self.assertEqual(run["cwd"][0].rstrip("\\"), winpath(self.dir))  # inherited
                # Waited for: the files and the folder are gone.
                self.assertEqual([p for p in self.temp_root().glob("*") if "qv" in p.name.lower()], [])

    def test_temp_folder_with_a_drive_letter_and_its_access_list(self):
        setup = self.build_setup(b"VGTEST exit=0\n")
        report = self.dir / "report.txt"
        result = wine(setup, r"/T:C:\vgtest\nested\deeper",
                      env={"VG_TEST_ENGINE_REPORT": winpath(report)})
        self.assertEqual(result.returncode, 0, result.stderr)
        run, = self.report(report)
        self.assertTrue(run["exe"][0].lower().startswith("c:\\vgtest\\nested\\deeper\\"), run["exe"])
        sddl = run["dir_sddl"][0]
        # Wine keeps no access list that a program sets on a folder and reports its default
        # one (SYSTEM and the user) instead, so what can be seen here is that nobody else,
        # Everyone and Users in particular, is given access.
        aces = re.findall(r"\(([^)]*)\)", sddl)
        trustees = [ace.split(";")[-1] for ace in aces]
        self.assertTrue(aces, sddl)
        self.assertTrue(all(ace.startswith("A;") for ace in aces), sddl)
        for trustee in trustees:
            self.assertTrue(trustee in ("SY", "BA") or re.fullmatch(r"S-1-5-21-[0-9-]+", trustee), sddl)

    def test_stale_folders_are_reused_only_when_they_hold_just_an_engine_and_links_are_passed_over(self):
        temp = self.temp_root()
        victim = self.dir / "victim"
        victim.mkdir()
        (victim / "qvsetup.exe").write_bytes(b"theirs")
        stale = [temp / f"_qv_kb_temp_{n}" for n in range(3)]
        for folder in stale:
            if folder.is_symlink() or folder.is_file():
                folder.unlink()
            else:
                shutil.rmtree(folder, True)
        self.addCleanup(lambda: [f.unlink() if f.is_symlink() else shutil.rmtree(f, True) for f in stale])
        stale[0].symlink_to(victim)  # Wine shows a Unix link as a reparse point
        stale[1].mkdir()
        (stale[1] / "qvsetup.exe").write_bytes(b"old")
        (stale[1] / "notes.txt").write_bytes(b"keep")
        stale[2].mkdir()
        (stale[2] / "qvsetup.exe").write_bytes(b"old")
        setup = self.build_setup(b"VGTEST exit=0\n")
        report = self.dir / "report.txt"
        result = wine(setup, "/W", env={"VG_TEST_ENGINE_REPORT": winpath(report)})
        self.assertEqual(result.returncode, 0, result.stderr)
        run, = self.report(report)
        self.assertTrue(run["exe"][0].endswith("\\_qv_kb_temp_2\\qvsetup.exe"), run["exe"])
        self.assertEqual((victim / "qvsetup.exe").read_bytes(), b"theirs")
        self.assertTrue(stale[0].is_symlink())
        self.assertEqual((stale[1] / "notes.txt").read_bytes(), b"keep")
        self.assertFalse(stale[2].exists())  # reused, then cleaned up after the wait

    def test_shared_bases_under_the_unicode_condition(self):
        # A launcher in a folder outside the ANSI code page builds its folder in the all-users
        # TEMP folder. Wine reports every folder that exists as owned by the user, so what
        # can be seen here: a missing one is made and used; once it exists it counts as a
        # user's and is passed over for c:\temp, made then; when that exists too, 56.
        drive_c = Path(ENV["WINEPREFIX"]) / "drive_c"
        shared = [drive_c / "ProgramData" / "TEMP", drive_c / "temp"]
        for folder in shared:
            shutil.rmtree(folder, True)
        self.addCleanup(lambda: [shutil.rmtree(f, True) for f in shared])
        folder = self.dir / "日本語"
        folder.mkdir()
        setup = self.build_setup(b"VGTEST exit=0\n", out=folder / "setup.exe")
        for expected in ("c:\\programdata\\temp\\_qv_kb_temp_0\\", "c:\\temp\\_qv_kb_temp_0\\"):
            with self.subTest(expected=expected):
                report = self.dir / "report.txt"
                report.unlink(missing_ok=True)
                result = wine(setup, "/W", env={"VG_TEST_ENGINE_REPORT": winpath(report)})
                self.assertEqual(result.returncode, 0, result.stderr)
                run, = self.report(report)
                self.assertTrue(run["exe"][0].lower().startswith(expected), run["exe"])
                self.assertEqual(run["data"][0][:12], b"VGTEST".hex())
        process = subprocess.Popen(["wine", str(setup), "/W"], env=ENV, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            box = wait_for_window("Launcher Error", timeout=120)
            for _ in range(20):  # a box that has just appeared may not take the key yet
                press_in(box, "Return")
                try:
                    process.wait(timeout=3)
                    break
                except subprocess.TimeoutExpired:
                    pass
            self.assertEqual(process.wait(timeout=60), 56)
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual(sorted(p.name for p in shared[0].iterdir()), [])  # nothing made there

    def test_a_path_that_maps_best_fit_onto_another_file_has_no_ansi_form(self):
        # The ANSI code page maps "ā" best-fit to "a": "Bāse\\setup.exe" would open the
        # other file "Base\\setup.exe". The launcher must count its path as having no ANSI
        # form, which puts its folder in the all-users TEMP folder.
        drive_c = Path(ENV["WINEPREFIX"]) / "drive_c"
        shared = [drive_c / "ProgramData" / "TEMP", drive_c / "temp"]
        for folder in shared:
            shutil.rmtree(folder, True)
        self.addCleanup(lambda: [shutil.rmtree(f, True) for f in shared])
        (self.dir / "Bāse").mkdir()
        (self.dir / "Base").mkdir()
        setup = self.build_setup(b"VGTEST exit=0\n", out=self.dir / "Bāse" / "setup.exe")
        shutil.copy(setup, self.dir / "Base" / "setup.exe")
        report = self.dir / "report.txt"
        result = wine(setup, "/W", env={"VG_TEST_ENGINE_REPORT": winpath(report)})
        self.assertEqual(result.returncode, 0, result.stderr)
        run, = self.report(report)
        self.assertTrue(run["exe"][0].lower().startswith("c:\\programdata\\temp\\"), run["exe"])

    def test_not_waiting_leaves_the_engine_running_and_schedules_removal(self):
        go = self.dir / "go"
        setup = self.build_setup(f"VGTEST wait-for={winpath(go)} exit=9\n".encode(), multi_segment=True)
        report = self.dir / "report.txt"
        wine("reg", "delete", r"HKLM\System\CurrentControlSet\Control\Session Manager", "/v",
             "PendingFileRenameOperations", "/f")
        # No pipes: the engine, which goes on running, would hold them open.
        launcher = wine(setup, env={"VG_TEST_ENGINE_REPORT": winpath(report)}, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=120)
        # The engine cannot end before `go` exists: the launcher's 0, not the engine's 9, says
        # it returned without waiting, and the engine's report says it had started.
        self.assertEqual(launcher.returncode, 0)
        self.assertFalse(go.exists())
        # The launcher has returned, so the engine writes its report in its own time.
        run, = self.report(report, wait=True)
        pending = wine("reg", "query", r"HKLM\System\CurrentControlSet\Control\Session Manager", "/v",
                       "PendingFileRenameOperations", text=True).stdout
        go.write_text("go")
        engine = run["exe"][0]
        self.assertIn(engine.split("\\")[-2], pending)  # the numbered folder's files are scheduled
        self.assertIn("qvsetup.exe", pending)
        self.assertIn("lua5.3.dll", pending)

    def test_no_payload_reports_launcher_error_after_five_attempts(self):
        # Each attempt opens the launcher's own file as its archive (read access, shared for
        # reading only) to look for the payload; Wine's `file` channel logs every CreateFileW,
        # so the log tells how many attempts there were.
        trace = self.dir / "trace.log"
        with open(trace, "wb") as log:
            process = subprocess.Popen(["wine", str(WIN_BIN / "setup.exe")], env=dict(ENV, WINEDEBUG="-all,+file"),
                                       stdout=subprocess.DEVNULL, stderr=log)
            try:
                box = wait_for_window("Launcher Error", timeout=120)
                for _ in range(20):  # a box that has just appeared may not take the key yet
                    press_in(box, "Return")
                    try:
                        process.wait(timeout=3)
                        break
                    except subprocess.TimeoutExpired:
                        pass
                self.assertEqual(process.wait(timeout=60), 52)
            finally:
                if process.poll() is None:
                    process.kill()
        opens = [line for line in trace.read_text(errors="replace").splitlines()
                 if "CreateFileW" in line and "setup.exe" in line.lower()
                 and re.search(r"GENERIC_READ FILE_SHARE_READ +creation", line)]
        self.assertEqual(len(opens), 5, "\n".join(opens))


class ImageLibraries(Workspace):
    """The image libraries cross-built for Windows (scripts/build-windows-deps.sh), linked
    statically into one program (tests/windows/image_libs), decode what ImageMagick wrote
    on Linux, and the WebP the program encodes reads back the same on Linux."""
    # The picture: four 8x8 squares, red and blue above, green and white below.
    QUARTERS = [(255, 0, 0, 255), (0, 0, 255, 255), (0, 255, 0, 255), (255, 255, 255, 255)]
    LOSSY = 12  # how far a channel of a lossy format may stray

    def magick(self, *args):
        subprocess.run(["convert", *map(str, args)], check=True)

    def test_each_library_decodes_its_format_and_webp_round_trips(self):
        source = self.dir / "quarters.png"
        self.magick("(", "-size", "8x8", "xc:#ff0000", "xc:#0000ff", "+append", ")",
                    "(", "-size", "8x8", "xc:#00ff00", "xc:#ffffff", "+append", ")", "-append", source)
        cases = [  # kind, file, ImageMagick's options, tolerance
            ("png", "quarters.png", None, 0),
            ("jpeg", "quarters.jpg", ["-quality", "90"], self.LOSSY),
            ("libjpeg", "quarters.jpg", None, self.LOSSY),
            ("gif", "quarters.gif", [], 0),
            ("tiff", "lzw.tif", ["-compress", "lzw"], 0),
            ("tiff", "deflate.tif", ["-compress", "zip"], 0),
            ("tiff", "packbits.tif", ["-compress", "rle"], 0),
            ("tiff", "jpeg.tif", ["-compress", "jpeg"], self.LOSSY),
            ("webp", "quarters.webp", ["-quality", "90"], self.LOSSY),
        ]
        args = []
        for kind, name, options, _ in cases:
            if options is not None:
                self.magick(source, *options, self.dir / name)
            args += [kind, winpath(self.dir / name)]
        # The program encodes the picture it decoded last: the PNG's, then reads its WebP back.
        encoded = self.dir / "encoded.webp"
        args += ["png", winpath(source), "webp-encode", winpath(encoded), "webp", winpath(encoded)]
        cases += [("png", "quarters.png", None, 0), ("webp-encode", "encoded.webp", None, None),
                  ("webp", "encoded.webp", None, 0)]

        result = wine(WIN_BIN / "image_libs_check.exe", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(cases), lines)
        for (kind, name, _, tolerance), line in zip(cases, lines):
            with self.subTest(file=name, kind=kind):
                fields = line.split()
                self.assertEqual(fields[0], kind)
                if kind == "webp-encode":
                    self.assertEqual(int(fields[1]), encoded.stat().st_size)
                    continue
                self.assertEqual(fields[1:3], ["16", "16"])
                pixels = [tuple(map(int, fields[i:i + 4])) for i in range(3, 19, 4)]
                for pixel, wanted in zip(pixels, self.QUARTERS):
                    self.assertLessEqual(max(abs(a - b) for a, b in zip(pixel, wanted)), tolerance,
                                         f"{pixel} for {wanted}")
        # The encoded file, lossless, with the XMP chunk the muxer added (an extended file).
        data = encoded.read_bytes()
        self.assertEqual((data[:4], data[8:16]), (b"RIFF", b"WEBPVP8X"))
        self.assertIn(b"XMP ", data)
        read = subprocess.run(["convert", encoded, "rgba:-"], capture_output=True, check=True).stdout
        wanted = subprocess.run(["convert", source, "rgba:-"], capture_output=True, check=True).stdout
        self.assertEqual(read, wanted)


def exif_orientation_segment(orientation):
    """A JPEG APP1 segment whose EXIF holds only the orientation tag."""
    tiff = (b"MM\x00\x2a\x00\x00\x00\x08" + b"\x00\x01"
            + b"\x01\x12\x00\x03\x00\x00\x00\x01" + bytes([0, orientation, 0, 0]) + b"\x00" * 4)
    body = b"Exif\x00\x00" + tiff
    return b"\xff\xe1" + (len(body) + 2).to_bytes(2, "big") + body


class WindowsCopies(Workspace):
    """vellagard.exe makes the smaller copies as the Linux build does. Both link the same
    versions of the libraries, built from the same sources, so the copies are the same
    bytes, not merely close: any difference is a fault to look into."""

    def magick(self, *args):
        subprocess.run(["convert", *map(str, args)], check=True)

    def test_copies_match_the_linux_build(self):
        inputs = self.dir / "in"
        inputs.mkdir()
        # A photo of 2000 x 1500 stored on its side (EXIF orientation 6), upright 1500 x 2000.
        stored = self.dir / "stored.jpg"
        self.magick("-size", "2000x1500", "-seed", "7", "plasma:", "-quality", "90", stored)
        data = stored.read_bytes()
        (inputs / "harbour.jpg").write_bytes(data[:2] + exif_orientation_segment(6) + data[2:])
        self.magick("-size", "900x600", "gradient:red-blue", "(", "-size", "900x600", "radial-gradient:",
                    ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite", inputs / "Blüte ✓.png")
        self.magick("-size", "800x600", "-seed", "3", "plasma:", "-compress", "lzw", inputs / "scan.tif")
        # The copies each picture gets at the default widths (a TIFF also one at its own).
        wanted = ["1280x1707", "640x853", "640x427", "640x480", "800x600"]

        # One folder name for both: the slideshow and gallery pages are titled by it.
        linux_out, windows_out = self.dir / "linux" / "site", self.dir / "windows" / "site"
        linux_out.parent.mkdir(exist_ok=True)
        windows_out.parent.mkdir(exist_ok=True)
        linux = subprocess.run([str(LINUX_BIN / "vellagard"), "convert", "-y", "-o", str(linux_out), str(inputs)],
                               capture_output=True)
        windows = wine(WIN_BIN / "vellagard.exe", "convert", "-y", "-o", winpath(windows_out), winpath(inputs))
        self.assertEqual((linux.returncode, linux.stderr), (0, b""))
        self.assertEqual((windows.returncode, windows.stderr), (0, b""))
        listed = []  # the copies' sizes, as the pages name them
        for page in linux_out.glob("*.html"):
            for value in re.findall(r'<param name="Copies\d+" value="([^"]*)"', page.read_text(encoding="utf-8")):
                listed += [entry.rsplit(" ", 1)[1] for entry in html.unescape(value).split(",")]
        self.assertEqual(sorted(listed), sorted(wanted))
        # The pictures larger than their largest copy get zoom pyramids: the same tiles too.
        tiles = [name for name in folder_files(linux_out) if "_zoom/" in name]
        self.assertGreater(len(tiles), 4, folder_files(linux_out))
        self.assert_same_files(linux_out, windows_out)

    def test_avif_keeps_its_original_with_one_warning(self):
        inputs = self.dir / "avif"
        inputs.mkdir()
        self.magick("-size", "900x600", "gradient:red-blue", inputs / "Dämmerung.avif")
        # One folder name for both: the slideshow and gallery pages are titled by it.
        linux_out, windows_out = self.dir / "linux" / "site", self.dir / "windows" / "site"
        linux_out.parent.mkdir(exist_ok=True)
        windows_out.parent.mkdir(exist_ok=True)
        # What Windows writes is what a Linux run that makes no copies writes.
        subprocess.run([str(LINUX_BIN / "vellagard"), "convert", "-y", "-o", str(linux_out), "--widths", "none",
                        str(inputs)], check=True, capture_output=True)
        windows = wine(WIN_BIN / "vellagard.exe", "convert", "-y", "-o", winpath(windows_out), winpath(inputs))
        self.assertEqual(windows.returncode, 0, windows.stderr)
        self.assertEqual(windows.stderr.decode("utf-8").replace("\r\n", "\n"),
                         f"vellagard: warning: {winpath(inputs / 'Dämmerung.avif')}: "
                         "AVIF copies are not available in this build\n")
        self.assert_same_files(linux_out, windows_out)


class ProgramHardening(unittest.TestCase):
    """Every program and library the Windows builds make is linked for address space layout
    randomisation and no-execute data, the 64-bit ones with a 64-bit address space."""
    DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA = 0x40, 0x100, 0x20

    def characteristics(self, objdump, binary):
        out = subprocess.run([objdump, "-p", str(binary)], capture_output=True, text=True, check=True).stdout
        value, = re.findall(r"^DllCharacteristics\s+([0-9a-fA-F]+)$", out, re.MULTILINE)
        return int(value, 16)

    @staticmethod
    def shipped_lua_library(build):
        """The lua5.3.dll that setup.exe carries: it is not in bin/, the engine has Lua inside."""
        cache = (build / "CMakeCache.txt").read_text(encoding="utf-8")
        prefix = re.search(r"^VG_LUA_PREFIX:\w+=(.*)$", cache, re.M)
        if not prefix:
            raise AssertionError(f"{build} names no VG_LUA_PREFIX")
        return Path(prefix.group(1)) / "bin" / "lua5.3.dll"

    def test_dynamicbase_nxcompat_and_high_entropy_va(self):
        builds = [(WIN_BIN, "x86_64-w64-mingw32-objdump", True)]
        x86 = ROOT / os.environ.get("VG_WINDOWS_X86_BUILD_DIR", "build-windows-x86") / "bin"
        if x86.is_dir():
            builds.append((x86, "i686-w64-mingw32-objdump", False))
        for folder, objdump, is_64 in builds:
            binaries = sorted(folder.glob("*.exe")) + sorted(folder.glob("*.dll"))
            self.assertTrue(any(b.name == "setup.exe" for b in binaries), folder)
            binaries.append(self.shipped_lua_library(folder.parent))
            wanted = self.DYNAMIC_BASE | self.NX_COMPAT | (self.HIGH_ENTROPY_VA if is_64 else 0)
            for binary in binaries:
                shown = binary.relative_to(ROOT) if binary.is_relative_to(ROOT) else binary.name
                with self.subTest(binary=str(shown)):
                    flags = self.characteristics(objdump, binary)
                    self.assertEqual(flags & wanted, wanted, hex(flags))


class LibrarySearch(Workspace):
    """Both programs narrow the search for libraries loaded by name to the system folder
    before they load any: Wine's relay trace, limited to those calls, shows the order of the
    calls made from the program's own code. (What a program's import table names is loaded
    before any of its code runs; nothing in the program can change how.)"""
    CALLS = ("SetDefaultDllDirectories", "LoadLibraryA", "LoadLibraryW", "LoadLibraryExA",
             "LoadLibraryExW")
    DEBUG_KEY = r"HKCU\Software\Wine\Debug"

    def setUp(self):
        super().setUp()
        include = ";".join(f"{dll}.{name}" for dll in ("kernel32", "kernelbase") for name in self.CALLS)
        self.assertEqual(wine("reg", "add", self.DEBUG_KEY, "/v", "RelayInclude", "/t", "REG_SZ",
                              "/d", include, "/f").returncode, 0)
        self.addCleanup(wine, "reg", "delete", self.DEBUG_KEY, "/v", "RelayInclude", "/f")

    def own_calls(self, trace, exe):
        """The traced calls whose return address lies in `exe`'s image, as (name, arguments,
        return value), in order. The trace is taken with +pid: every 64-bit program is loaded
        at the same address, so only the calls of the process that loaded `exe` count."""
        size = re.search(r"^SizeOfImage\s+([0-9a-fA-F]+)$", subprocess.run(
            ["x86_64-w64-mingw32-objdump", "-p", str(exe)], capture_output=True, text=True,
            check=True).stdout, re.M)
        base = re.search(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L".*\\' + re.escape(exe.name)
                         + r'" at ([0-9A-Fa-f]+): native', trace, re.M)
        self.assertTrue(size and base, "no image size or load address")
        pid = base.group(1)
        low, high = int(base.group(2), 16), int(base.group(2), 16) + int(size.group(1), 16)
        calls, open_calls = [], {}
        for process, thread, kind, name, rest in re.findall(
                r"^([0-9a-f]+):([0-9a-f]+):(Call|Ret) +KERNEL(?:32|BASE)\.(\w+)\((.*)$", trace, re.M):
            if process != pid:
                continue
            if kind == "Call":
                args, ret = re.match(r"(.*)\) ret=([0-9a-f]+)$", rest).groups()
                if low <= int(ret, 16) < high:
                    calls.append([name, args, None])
                    open_calls[(thread, name)] = calls[-1]
            elif (thread, name) in open_calls:
                open_calls.pop((thread, name))[2] = re.search(r"retval=([0-9a-f]+)", rest).group(1)
        return calls

    def assert_narrowed_first(self, trace, exe):
        calls = self.own_calls(trace, exe)
        self.assertTrue(calls, f"{exe.name} made none of the traced calls")
        self.assertEqual(calls[0], ["SetDefaultDllDirectories", "00000800", "00000001"],
                         f"{exe.name}'s first traced calls: {calls[:5]}")

    def test_the_command_line_program_narrows_the_search_first(self):
        exe = WIN_BIN / "vellagard.exe"
        result = wine(exe, "--version", env={"WINEDEBUG": "+pid,+relay,+loaddll"})
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"vellagard ", result.stdout)
        self.assert_narrowed_first(result.stderr.decode("utf-8", "replace"), exe)

    def test_the_desktop_program_narrows_the_search_first(self):
        exe = WIN_BIN / "Converter.exe"
        trace = self.dir / "trace.txt"
        with open(trace, "wb") as out:
            process = subprocess.Popen(["wine", str(exe)], env=dict(ENV, WINEDEBUG="+pid,+relay,+loaddll"),
                                       stdout=subprocess.DEVNULL, stderr=out)
            try:
                main = wait_for_window(TITLE)
                until_exit(process, lambda: press_in(main, "alt+F4"))
            finally:
                if process.poll() is None:
                    process.kill()
        text = trace.read_text(encoding="utf-8", errors="replace")
        self.assert_narrowed_first(text, exe)
        # wx loads libraries by name once it runs: all of them after the search was narrowed.
        self.assertIn("LoadLibrary", " ".join(c[0] for c in self.own_calls(text, exe)))


class DesktopConverter(Workspace):
    def reg_add(self, name, kind, value):
        result = wine("reg", "add", REGISTRY_KEY + r"\General", "/v", name, "/t", kind, "/d", str(value), "/f")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_window_converts_a_list_and_keeps_its_settings_in_the_registry(self):
        inputs = self.make_inputs()
        target = self.dir / "site"
        target.mkdir()
        wine("reg", "delete", REGISTRY_KEY, "/f")
        self.reg_add("Target", "REG_SZ", winpath(target))
        self.reg_add("DomainLock", "REG_DWORD", 5)
        self.reg_add("BorderWidth", "REG_DWORD", 2)
        self.reg_add("PresentationStyle", "REG_DWORD", 1)

        # The photo, 800 wide, gets a smaller copy, as it does from the command line on Linux.
        files = [inputs / "lantern.gif", inputs / "läterne €.gif", inputs / "Ölbilder" / "Wiese grün.png",
                 inputs / "harbour-dusk.jpg"]
        process = subprocess.Popen(["wine", str(WIN_BIN / "Converter.exe"), *map(winpath, files)], env=ENV,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            main = wait_for_window("Vellagard Web Converter")
            if SCREENSHOT:
                time.sleep(2)  # a picture for people to look at, taken once the window has painted
                x, y, w, h = geometry(main)
                subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", SCREENSHOT],
                               env=ENV, check=True)
            # The centre of "Start", placed in dialog units by the program's own layout. A
            # window that is mapped may not yet take input, nor stand where it ends up:
            # click, where it stands each time, until the question comes.
            sx = LAYOUT["kStartButtonX"] + LAYOUT["kStartButtonWidth"] // 2
            sy = LAYOUT["kStartButtonY"] + LAYOUT["kStartButtonHeight"] // 2

            def click_start():
                x, y, w, h = geometry(main)
                xdotool("mousemove", str(x + sx * w // LAYOUT["kMainClientWidth"]),
                        str(y + sy * h // LAYOUT["kMainClientHeight"]), "sleep", "0.3", "click", "1")
            question = until_window(click_start, exclude=(main,))
            press_in(question, "Return")  # Yes is the default
            deadline = time.time() + 60
            while time.time() < deadline and "vgi.css" not in folder_files(target):
                time.sleep(0.3)
            done = wait_for_window("Vellagard Web Converter", exclude=(main,))
            # Closed when it has gone; then the window, until the program has ended.
            until_gone(done, lambda: press_in(done, "Return"))
            until_exit(process, lambda: press_in(main, "alt+F4"))
            self.assertEqual(process.returncode, 0)
        finally:
            if process.poll() is None:
                process.kill()

        # The same files as the command-line tool with the same options.
        expected = self.dir / "expected"
        subprocess.run([str(LINUX_BIN / "vellagard"), "convert", "-y", "-o", str(expected), "--style",
                        "text-to-image", "--border", "2", "--domain", "localhost", *map(str, files)],
                       check=True, capture_output=True)
        self.assert_same_files(expected, target)

        values = DESKTOP.registry(REGISTRY_KEY + r"\General")
        self.assertEqual(values["DomainLock"], ("REG_DWORD", "0x1"))  # 5 is written back as 1
        self.assertEqual(values["PresentationStyle"], ("REG_DWORD", "0x1"))
        self.assertEqual(values["Target"], ("REG_SZ", winpath(target)))
        self.assertEqual(values["TextColor"], ("REG_DWORD", "0xffffff"))
        self.assertEqual(values["Watermark"][0], "REG_SZ")
        self.assertEqual(values["MakeCopies"], ("REG_DWORD", "0x1"))
        self.assertEqual(values["Gallery"], ("REG_DWORD", "0x0"))
        self.assertEqual(values["WatermarkInFiles"], ("REG_DWORD", "0x0"))
        self.assertEqual(values["Zoom"], ("REG_DWORD", "0x1"))
        self.assertEqual(values["Largest"], ("REG_DWORD", "0x0"))
        self.assertEqual(values["SharePreview"], ("REG_DWORD", "0x0"))
        # the 17 of the first version, then Watermark, MakeCopies and CopyWidths, then
        # Gallery and GalleryTitle, then WatermarkInFiles, then Zoom, then Largest, then
        # SharePreview
        self.assertEqual(len(values), 26)


if __name__ == "__main__":
    unittest.main(verbosity=2)
