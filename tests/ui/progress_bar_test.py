#!/usr/bin/env python3
"""Paints the real progress bar control under Wine and checks the picture:
the fill ends where percent x inner right edge / 100 says, the background
follows, and the centred text shows in the background colour over the fill
and in the bar colour over the rest. Exit 77 when Wine, Xvfb, mingw or the
Win32 tree is missing."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_ui import Skip, VirtualDisplay, WineProgram  # noqa: E402

SOURCE = os.environ.get("ZOBRIX_SOURCE_DIR", os.path.abspath(os.path.join(
    os.path.dirname(__file__), "..", "..")))
BINARY = os.environ.get("ZOBRIX_BINARY_DIR", os.path.join(SOURCE, "build", "native"))
WIN32 = os.environ.get("ZOBRIX_WIN32_DIR", os.path.join(SOURCE, "build", "win32"))
ARTIFACTS = os.environ.get("ZOBRIX_ARTIFACTS", os.path.join(SOURCE, "build", "artifacts", "ui"))

BAR_WIDTH, BAR_HEIGHT, EDGE = 304, 20, 2
INNER_RIGHT = BAR_WIDTH - EDGE
# Pixels of rounding and anti-aliasing allowed where the text's edges are compared.
TEXT_SLACK = 4
# How far a pixel must stand out from its ground to count as text.
TEXT_CONTRAST = 60


def build_probe(out):
    libs = [os.path.join(WIN32, p) for p in
            ("ui/libui.a", "files/libfiles.a", "platform/libplatform.a")]
    if shutil.which("i686-w64-mingw32-g++") is None or not all(map(os.path.exists, libs)):
        raise Skip("no mingw compiler or Win32 tree")
    subprocess.run(["i686-w64-mingw32-g++", "-std=c++20", "-O1", "-I", SOURCE,
                    os.path.join(SOURCE, "tests", "ui", "progress_bar_probe.cpp"), *libs,
                    "-o", out, "-mwindows", "-static", "-lgdi32", "-luser32", "-lshell32"],
                   check=True)


def pixels(png):
    """RGB rows of a PNG through ImageMagick's text output."""
    out = subprocess.run(["convert", png, "-depth", "8", "txt:-"], capture_output=True,
                         text=True, check=True).stdout
    grid = {}
    for line in out.splitlines()[1:]:
        coords, rest = line.split(":", 1)
        x, y = map(int, coords.split(","))
        rgb = rest.split("(")[1].split(")")[0].split(",")[:3]
        grid[(x, y)] = tuple(int(float(v)) for v in rgb)
    return grid


def near(a, b, tolerance=40):
    return sum(abs(p - q) for p, q in zip(a, b)) <= tolerance


def distance(a, b):
    return sum(abs(p - q) for p, q in zip(a, b))


def check(percent, grid):
    # The percent is not clamped, but the fill stays inside the edge.
    split = max(EDGE, min(INNER_RIGHT, int(percent * INNER_RIGHT / 100)))
    top = EDGE + 1  # a row above the glyphs
    bar_color = grid[(EDGE + 1, top)] if split > EDGE + 1 else None
    back_color = grid[(INNER_RIGHT - 2, top)] if split < INNER_RIGHT - 2 else None
    if bar_color and back_color:
        assert not near(bar_color, back_color), "fill and background look alike"
    for x in range(EDGE, INNER_RIGHT):
        want = bar_color if x < split else back_color
        got = grid[(x, top)]
        assert near(got, want), f"{percent}%: column {x} is {got}, expected {want} (split {split})"
    if bar_color:
        for x in (*range(0, EDGE), *range(INNER_RIGHT, BAR_WIDTH)):
            assert not near(grid[(x, top)], bar_color), f"{percent}%: the fill covers edge {x}"
    # Two-tone text: light over the fill, dark over the rest. Where the text
    # lies depends on the font Wine picks, so it is measured instead of
    # assumed: a text pixel is one that stands out from the ground it is on,
    # and it must lean towards the other colour (anti-aliasing blends the
    # two). The text is centred, so a part that is missing on one side of the
    # split shows as text that is off-centre.
    rows = range(EDGE + 3, BAR_HEIGHT - EDGE - 2)
    if bar_color and back_color:
        contrast = distance(bar_color, back_color)
        light, dark = set(), set()
        for x in range(EDGE, INNER_RIGHT):
            ground, other, seen = (bar_color, back_color, light) if x < split else \
                (back_color, bar_color, dark)
            for y in rows:
                p = grid[(x, y)]
                if distance(p, ground) > TEXT_CONTRAST:
                    assert distance(p, other) < contrast, \
                        f"{percent}%: text pixel {p} at {x},{y} is not in the other colour"
                    seen.add(x)
        text = light | dark
        assert text, f"{percent}%: no text"
        left, right = min(text), max(text)
        centre = (EDGE + INNER_RIGHT) / 2
        assert abs(left + right - 2 * centre) <= 2 * TEXT_SLACK, \
            f"{percent}%: the text ({left}..{right}) is not centred on {centre}"
        if left < split - TEXT_SLACK:
            assert light, "no light text over the fill"
        if right > split + TEXT_SLACK:
            assert dark, "no dark text over the rest"
    elif bar_color:  # 100 %: the text is all in the background colour
        colours = {grid[(x, y)] for x in range(EDGE, INNER_RIGHT) for y in rows}
        assert any(not near(c, bar_color) for c in colours), "no text over the fill"
    elif back_color:  # 0 %: the text is all in the bar colour
        colours = {grid[(x, y)] for x in range(EDGE, INNER_RIGHT) for y in rows}
        assert any(not near(c, back_color) for c in colours), "no text over the background"
    return split


def main():
    try:
        display = VirtualDisplay()
    except Skip as e:
        print(f"skipped: {e}")
        return 77
    work = tempfile.mkdtemp(prefix="zobrix-bar-")
    os.environ["WINEPREFIX"] = os.path.join(BINARY, "wine-ui-prefix")
    os.environ.setdefault("WINEDEBUG", "-all")
    passed = failed = 0
    try:
        probe = os.path.join(work, "probe.exe")
        try:
            build_probe(probe)
        except Skip as e:
            print(f"skipped: {e}")
            return 77
        for percent in (0, 37, 45, 50, 55, 100, 150, -20):
            program = subprocess.Popen(["wine", probe, str(percent)], env=display.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = display.wait_window(f"progress-probe-{percent}$")
                time.sleep(0.5)
                shot = os.path.join(ARTIFACTS, "progress_bar", f"bar-{percent}.png")
                display.screenshot(shot, window)
                bar = shot.replace(".png", "-control.png")
                x, y, _, _ = display.geometry(window)
                subprocess.run(["convert", shot, "-crop", f"{BAR_WIDTH}x{BAR_HEIGHT}+10+10",
                                "+repage", bar], check=True)
                split = check(percent, pixels(bar))
                print(f"ok {percent}% (split at x = {split})")
                passed += 1
            except AssertionError as e:
                print(f"FAILED {percent}%: {e}")
                failed += 1
            finally:
                program.kill()
                subprocess.run(["wineserver", "-k"], env=display.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
