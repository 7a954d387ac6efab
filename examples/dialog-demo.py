#!/usr/bin/env python3
"""The dialog run of the demo installer: built with `zobrix sfx` from
examples/, started under Wine in a virtual display and clicked through like a
user would: started with Enter right when the dialog appears (welcome,
progress, end), then once more for the about box, closed with Cancel. A
screenshot of every step is saved into the folder named on the command line.

    examples/dialog-demo.py [SCREENSHOT-FOLDER] [BUILD_NATIVE] [BUILD_WIN32]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "ui"))
from wine_ui import Skip, VirtualDisplay, WineProgram, scale_of  # noqa: E402

CAPTION = "Zobrix Self Extractor"


def main(argv):
    shots = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(SOURCE, "build",
                                                                         "demo-screenshots"))
    native = os.path.abspath(argv[2]) if len(argv) > 2 else os.path.join(SOURCE, "build", "native")
    win32 = os.path.abspath(argv[3]) if len(argv) > 3 else os.path.join(SOURCE, "build", "win32")
    tool = os.path.join(native, "tools", "zobrix")
    stub = os.path.join(win32, "shell", "zobrix-sfx.exe")
    for path in (tool, stub):
        if not os.path.exists(path):
            print(f"dialog demo: {path} is missing (build the native and win32 presets)")
            return 1
    work = tempfile.mkdtemp(prefix="zobrix-dialog-demo-")
    try:
        package = os.path.join(work, "package")
        shutil.copytree(os.path.join(SOURCE, "examples", "payload"), package)
        setup = os.path.join(package, "setup.exe")
        subprocess.run(["i686-w64-mingw32-g++", "-std=c++20", "-O2", "-static",
                        os.path.join(SOURCE, "examples", "setup", "demo_setup.cpp"), "-o", setup],
                       check=True)
        installer = os.path.join(work, "demo-installer.exe")
        subprocess.run([tool, "sfx", "-o", installer, "--stub", stub, "--config",
                        os.path.join(SOURCE, "examples", "installer.ini"), "--no-silent",
                        "--run-command", "setup.exe|--sleep 3 --tag dialog-demo",
                        "--about-text", "Zobrix demo installer", "package/"],
                       cwd=work, check=True)
        os.makedirs(shots, exist_ok=True)
        display = VirtualDisplay()
        step = [0]

        def shot(label, window=None):
            step[0] += 1
            path = os.path.join(shots, f"{step[0]:02d}-{label}.png")
            display.screenshot(path, window)
            print(f"  screenshot {path}")

        try:
            print("dialog demo: starting the installer under Wine in a virtual display")
            program = WineProgram(display, installer, cwd=work)
            main_window = display.wait_window(CAPTION)
            shot("welcome", main_window)
            print("dialog demo: pressing Enter, no click before")
            display.key("Return")
            time.sleep(0.7)
            shot("extracting")
            time.sleep(1.5)
            shot("waiting-dialog-minimised")
            code = program.wait(120)
            shot("finished")
            print(f"dialog demo: the installer ended with exit code {code}")

            print("dialog demo: once more for the about box")
            program = WineProgram(display, installer, cwd=work)
            main_window = display.wait_window(CAPTION)
            scale = scale_of(display, main_window)
            display.click_du(main_window, 240, 48, scale)  # about
            time.sleep(1)
            shot("about")
            display.key("Return")
            time.sleep(0.5)
            display.click_du(main_window, 240, 31, scale)  # cancel
            cancelled = program.wait(60)
            print(f"dialog demo: cancelled before the start, exit code {cancelled}")
            print(f"dialog demo: screenshots are in {shots}")
            return 0 if code == 0 and cancelled == 0 else 1
        finally:
            subprocess.run(["wineserver", "-k"], env=display.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            display.close()
    except Skip as e:
        print(f"dialog demo skipped: {e}")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
