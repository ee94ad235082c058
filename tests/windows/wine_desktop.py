"""A private X display with Wine booted on it, for the Windows tests, and what they do
with Wine on it: run a program, read the registry, wait for and use windows (xdotool)."""
import os
import re
import subprocess
import tempfile
import time
from pathlib import Path


def winpath(path):
    """The Windows form of a path on this machine (Wine's Z: drive)."""
    return "Z:" + str(path).replace("/", "\\")


def parse_reg_export(text):
    """The values of the first key in the text of a `reg export` file, as {name: (type, text)}:
    REG_SZ with its text, REG_DWORD as "0x..." as `reg query` shows it. Values of sub-keys,
    which follow in sections of their own, are not the key's."""
    values = {}
    sections = 0
    unescape = lambda t: re.sub(r"\\(.)", r"\1", t)
    for line in text.splitlines():
        if line.startswith("["):
            sections += 1
            if sections > 1:
                break
            continue
        m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))', line)
        if m:
            if m.group(3) is not None:
                values[unescape(m.group(1))] = ("REG_DWORD", hex(int(m.group(3), 16)))
            else:
                values[unescape(m.group(1))] = ("REG_SZ", unescape(m.group(2)))
    return values


class WineDesktop:
    """Runs Xvfb and boots the Wine prefix named in `env` (WINEPREFIX, ...) on it; sets
    DISPLAY in `env` for everything the tests start."""

    def __init__(self, env):
        self.env = env
        self._xvfb = None

    def start(self):
        read_fd, write_fd = os.pipe()
        self._xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp"], pass_fds=(write_fd,),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if self._xvfb:
            self._xvfb.terminate()
            self._xvfb.wait()

    def wine(self, exe, *args, env=None, timeout=300, **kwargs):
        """Runs a Windows program (or a Wine tool such as `reg`) to its end, output captured
        unless `kwargs` say otherwise; `env` adds to the prefix's environment."""
        run_env = dict(self.env)
        run_env.update(env or {})
        if "stdout" not in kwargs and "stderr" not in kwargs:
            kwargs["capture_output"] = True
        return subprocess.run(["wine", str(exe), *args], env=run_env, timeout=timeout, **kwargs)

    def registry(self, key):
        """The values of a key as {name: (type, text)}, read through `reg export` (UTF-16, so
        names and texts outside the console's code page survive); None when it is missing."""
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "key.reg"
            result = self.wine("reg", "export", key, winpath(out), "/y")
            if result.returncode != 0 or not out.exists():
                return None
            return parse_reg_export(out.read_bytes().decode("utf-16"))

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.split()

    def wait_for_windows(self, title, count=1, timeout=90, exclude=()):
        """The windows titled exactly `title`, leaving out `exclude`, once there are `count`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [w for w in self.xdotool("search", "--name", "^" + re.escape(title) + "$")
                     if w not in exclude]
            if len(found) >= count:
                return found
            time.sleep(0.3)
        raise AssertionError(f"no {count} window(s) titled {title!r} after {timeout} s")

    def wait_for_window(self, title, timeout=90, exclude=()):
        return self.wait_for_windows(title, 1, timeout, exclude)[0]

    def geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                             capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def until_gone(self, window, title, act, attempts=20):
        """Repeats `act` until `window`, titled `title`, no longer exists: a key pressed
        before the window has the focus is lost."""
        for _ in range(attempts):
            act()
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if window not in self.xdotool("search", "--name", "^" + re.escape(title) + "$"):
                    return
                time.sleep(0.3)
        raise AssertionError(f"window {window} still open after {attempts} attempts")

    @staticmethod
    def until_exit(process, act, attempts=20):
        """Repeats `act` until `process` has ended."""
        for _ in range(attempts):
            act()
            try:
                process.wait(timeout=5)
                return
            except subprocess.TimeoutExpired:
                pass
        raise AssertionError(f"the program still runs after {attempts} attempts")

    def press_in(self, window, key):
        """Without a window manager the keyboard focus follows the pointer."""
        x, y, w, h = self.geometry(window)
        self.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        time.sleep(0.3)
        self.xdotool("key", key)
