"""Drives the real Win32 stub under Wine in a virtual X display.

Windows are found by their caption with xdotool, controls are clicked at
their dialog-unit positions (the scale is measured from the main dialog's
client width of 271 units), and screenshots of the screen or of one window
are written as test artifacts.
"""
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

MAIN_DIALOG_WIDTH_DU = 271


class Skip(Exception):
    pass


def need(*programs):
    for p in programs:
        if shutil.which(p) is None:
            raise Skip(f"{p} is not installed")


class VirtualDisplay:
    def __init__(self):
        need("Xvfb", "xdotool", "import", "wine")
        # Xvfb picks a free display itself and names it on a pipe: choosing
        # by lock files races with other test runs starting at the same time.
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        text = b""
        deadline = time.time() + 30
        while not text.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                text += chunk
        os.close(read_end)
        if not text.strip().isdigit():
            self.close()
            raise Skip("Xvfb did not start")
        self.number = int(text)
        self.env = dict(os.environ, DISPLAY=f":{self.number}")
        for _ in range(50):
            if subprocess.run(["xdotool", "getmouselocation"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.1)
        raise Skip("Xvfb did not start")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                           text=True)
        if check and r.returncode != 0:
            raise RuntimeError(f"xdotool {args}: {r.stderr.strip()}")
        return r.stdout

    def windows(self, name_pattern):
        out = self.xdotool("search", "--onlyvisible", "--name", name_pattern, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, name_pattern, timeout=60, exclude=()):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = [w for w in self.windows(name_pattern) if w not in exclude]
            if found:
                time.sleep(0.4)  # let it paint
                return found[-1]
            time.sleep(0.2)
        raise AssertionError(f"no window named /{name_pattern}/ within {timeout}s")

    def wait_gone(self, window, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            r = subprocess.run(["xdotool", "getwindowname", str(window)], env=self.env,
                               capture_output=True)
            visible = window in self.windows(".*")
            if r.returncode != 0 or not visible:
                return
            time.sleep(0.2)
        raise AssertionError(f"window {window} still open after {timeout}s")

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        g = dict(line.split("=", 1) for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def click(self, x, y):
        self.xdotool("mousemove", x, y, "click", "1")
        time.sleep(0.3)

    def click_du(self, window, dux, duy, scale):
        x, y, _, _ = self.geometry(window)
        self.click(x + round(dux * scale[0]), y + round(duy * scale[1]))

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)
        time.sleep(0.2)

    def key(self, *keys):
        self.xdotool("key", *keys)
        time.sleep(0.3)

    def screenshot(self, path, window=None):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        full = path if window is None else path + ".full.png"
        subprocess.run(["import", "-window", "root", full], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if window is not None:
            x, y, w, h = self.geometry(window)
            subprocess.run(["convert", full, "-crop", f"{w}x{h}+{x}+{y}", "+repage", path],
                           check=True)
            os.remove(full)
        return path


def scale_of(display, main_window):
    _, _, w, h = display.geometry(main_window)
    s = w / MAIN_DIALOG_WIDTH_DU
    return (s, h / 75.0)


class WineProgram:
    """A Win32 program started under Wine; its exit code as Wine reports it."""

    def __init__(self, display, exe, cwd=None):
        need("wine")
        self.proc = subprocess.Popen(["wine", exe], env=display.env, cwd=cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def wait(self, timeout=120):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("the program did not end")
        return self.proc.returncode

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        if self.running():
            self.proc.kill()
