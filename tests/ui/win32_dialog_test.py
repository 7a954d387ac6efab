#!/usr/bin/env python3
"""The Win32 stub's dialog run under Xvfb and Wine, driven like a user would.

    win32_dialog_test.py CASE   (or "all")

Each case builds an installer with `zobrix sfx`, starts it under Wine in a
virtual display, clicks and types through it, saves a screenshot of every
step into $ZOBRIX_ARTIFACTS (default build/artifacts/ui) and checks the exit
code and what the setup program recorded. Exit 77 when Wine, Xvfb or the
Win32 tree is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_ui  # noqa: E402
from wine_ui import Skip, VirtualDisplay, WineProgram, scale_of  # noqa: E402

SOURCE = os.environ.get("ZOBRIX_SOURCE_DIR", os.path.abspath(os.path.join(
    os.path.dirname(__file__), "..", "..")))
BINARY = os.environ.get("ZOBRIX_BINARY_DIR", os.path.join(SOURCE, "build", "native"))
WIN32 = os.environ.get("ZOBRIX_WIN32_DIR", os.path.join(SOURCE, "build", "win32"))
ARTIFACTS = os.environ.get("ZOBRIX_ARTIFACTS", os.path.join(SOURCE, "build", "artifacts", "ui"))
ZOBRIX = os.path.join(BINARY, "tools", "zobrix")
STUB = os.path.join(WIN32, "shell", "zobrix-sfx.exe")
SETUP = os.path.join(BINARY, "tests", "launch", "win32", "setup.exe")
ROOT_KEY = os.path.join(SOURCE, "tests", "crypto", "fixtures", "root.key")

CAPTION = "Zobrix Self Extractor"
PASSWORD_CAPTION = "Kennwort-Abfrage"

# Main dialog controls (dialog units: centre of each button).
START = (240, 14)
CANCEL = (240, 31)
ABOUT = (240, 48)


def zobrix(*args, cwd=None):
    r = subprocess.run([ZOBRIX, *args], cwd=cwd, capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"zobrix {' '.join(args)} failed:\n{r.stdout}{r.stderr}")
    return r.stdout


class Case:
    def __init__(self, name):
        self.name = name
        self.work = tempfile.mkdtemp(prefix=f"zobrix-ui-{name}-")
        self.package = os.path.join(self.work, "package")
        os.makedirs(self.package)
        shutil.copy(SETUP, os.path.join(self.package, "setup.exe"))
        with open(os.path.join(self.package, "readme.txt"), "w") as f:
            f.write("demo\n")
        self.record = os.path.join(self.work, "record.txt")
        self.shots = 0
        shutil.rmtree(os.path.join(ARTIFACTS, name), ignore_errors=True)

    def wine_path(self, path):
        return "Z:" + path.replace("/", "\\")

    def build(self, *options, sleep=1, extra_paths=(), run=None):
        out = os.path.join(self.work, "setup-installer.exe")
        if run is None:
            run = f"setup.exe|--record {self.wine_path(self.record)} --sleep {sleep}"
        zobrix("sfx", "-o", out, "--stub", STUB, "--language", "de", "--run-command", run,
               *options, "package/", *extra_paths, cwd=self.work)
        return out

    def shot(self, display, label, window=None):
        self.shots += 1
        path = os.path.join(ARTIFACTS, self.name, f"{self.shots:02d}-{label}.png")
        return display.screenshot(path, window)

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, errors="replace") as f:
            return [line.rstrip("\n") for line in f]

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


def start_installer(display, case, exe):
    program = WineProgram(display, exe, cwd=case.work)
    main = display.wait_window(CAPTION)
    return program, main, scale_of(display, main)


def message_box(display, exclude=()):
    """The newest visible top-level window that is not one we know."""
    deadline = time.time() + 30
    while time.time() < deadline:
        for w in reversed(display.windows(".+")):
            if w in exclude:
                continue
            name = display.xdotool("getwindowname", w, check=False).strip()
            if name and not name.startswith(CAPTION) and "Default IME" not in name:
                time.sleep(0.4)
                return w, name
        time.sleep(0.2)
    raise AssertionError("no message box appeared")


def press_in(display, window, key):
    x, y, w, h = display.geometry(window)
    display.click(x + w // 2, y + 8)  # focus it by its top edge
    display.key(key)


# --- cases -----------------------------------------------------------------


def case_start(display, case):
    exe = case.build()
    program, main, scale = start_installer(display, case, exe)
    case.shot(display, "welcome", main)
    display.click_du(main, *START, scale)
    code = program.wait()
    lines = case.recorded()
    assert code == 0, f"exit {code}"
    assert any(line.startswith("start tag=setup") and "\\Temp" in line for line in lines), lines
    assert any(line.startswith("end tag=setup") for line in lines), lines


def case_cancel_before_start(display, case):
    exe = case.build()
    program, main, scale = start_installer(display, case, exe)
    case.shot(display, "ready", main)
    display.click_du(main, *CANCEL, scale)
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert case.recorded() == [], "the setup program must not have run"


def case_cancel_during_extraction(display, case):
    # Enough text for the PPM method to keep the extraction busy for a while.
    big = os.path.join(case.package, "data.txt")
    with open(big, "w") as f:
        for i in range(1_500_000):
            f.write(f"line {i} of the demo data, {i * 7919 % 10007} and {i % 13}\n")
    exe = case.build("-m", "6")
    program, main, scale = start_installer(display, case, exe)
    display.click_du(main, *START, scale)
    time.sleep(1.0)
    case.shot(display, "extracting", main)
    display.click_du(main, *CANCEL, scale)
    box, name = message_box(display, exclude=(main,))
    case.shot(display, "cancelled-message", box)
    press_in(display, box, "Return")
    code = program.wait()
    assert code == 9, f"exit {code}"
    assert case.recorded() == [], "the setup program must not have run"


def case_message_first_no(display, case):
    exe = case.build("--message-text", "Weiter?", "--message-style", "1")
    program = WineProgram(display, exe, cwd=case.work)
    box, name = message_box(display)
    case.shot(display, "message", box)
    press_in(display, box, "n")
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert case.recorded() == []


def type_password(display, case, label, text, known=()):
    dialog = display.wait_window(PASSWORD_CAPTION, exclude=known)
    scale = case.scale
    display.click_du(dialog, 135, 40, scale)  # the password field
    display.type(text)
    case.shot(display, label, dialog)
    display.click_du(dialog, 147, 60, scale)  # OK
    display.wait_gone(dialog)


def case_passwords(display, case):
    exe = case.build("--header-password", "dir-secret", "-p", "file-secret")
    program = WineProgram(display, exe, cwd=case.work)
    main = display.wait_window(CAPTION)
    case.scale = scale_of(display, main)
    # The verify pass at opening needs the archive's directory password.
    type_password(display, case, "archive-password-wrong", "wrong", (main,))
    type_password(display, case, "archive-password-right", "dir-secret", (main,))
    display.click_du(main, *START, case.scale)
    type_password(display, case, "entry-password-wrong", "nope", (main,))
    type_password(display, case, "entry-password-right", "file-secret", (main,))
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert any(line.startswith("end tag=setup") for line in case.recorded())


def case_overwrite_replace_all(display, case):
    # Three entries that land on one name on Windows (case-insensitive):
    # the first replace-all answer covers the third entry too.
    for name, text in (("Same.txt", "first"), ("SAME.TXT", "second"), ("same.TXT", "third")):
        with open(os.path.join(case.package, name), "w") as f:
            f.write(text)
    # Mode 0 splits no parameters off the run command (only its own folder
    # run command), so the program is named alone.
    exe = case.build("--mode", "0", run="setup.exe")
    program, main, scale = start_installer(display, case, exe)
    display.click_du(main, *START, scale)
    dialog = display.wait_window("Ersetzen von Dateien", exclude=(main,))
    case.shot(display, "overwrite-question", dialog)
    display.click_du(dialog, 142, 127, scale)  # "Ja, Alle"
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert len([w for w in display.windows("Ersetzen von Dateien")]) == 0


def hostile_language(case, replacements):
    """The German texts with some lines replaced (the payload's texts are input)."""
    with open(os.path.join(SOURCE, "languages", "de.txt"), "rb") as f:
        lines = f.read().split(b"\r\n")
    for i, line in enumerate(lines):
        key = line.split(b"=", 1)[0].strip()
        if key in replacements:
            lines[i] = key + b"=" + replacements[key]
    path = os.path.join(case.work, "hostile.txt")
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines))
    return path


def case_hostile_texts(display, case):
    # Placeholders without arguments, a number read as a string and a write
    # through an argument: the dialogs show what they can and nothing breaks.
    language = hostile_language(case, {
        b"52": b"Zobrix Self Extractor - %s %s %s %n %d",
        b"17": b"'%1' %2!s! %9 %1!n! %3!*d!",
        b"20": b"%3!s! Bytes\\n%1, %2 %4!s!",
        b"21": b"%3!s! KB\\n%1, %2 %4!s!",
    })
    with open(os.path.join(case.package, "a.txt"), "w") as f:
        f.write("first")
    with open(os.path.join(case.package, "A.TXT"), "w") as f:
        f.write("second")
    exe = case.build("--mode", "0", "--language", language, run="setup.exe")
    program, main, scale = start_installer(display, case, exe)
    case.shot(display, "main-dialog", main)
    display.click_du(main, *START, scale)
    dialog = display.wait_window("Ersetzen von Dateien", exclude=(main,))
    case.shot(display, "overwrite-question", dialog)
    display.click_du(dialog, 142, 127, scale)  # "Ja, Alle"
    code = program.wait()
    assert code == 0, f"exit {code}"


def make_signer(case):
    base = os.path.join(case.work, "signer")
    cert = os.path.join(case.work, "signer.cert")
    zobrix("keygen", base)
    zobrix("certify", "--root", ROOT_KEY, "--signer", base + ".pub", "--name",
           "Zobrix Test Signer", "-o", cert)
    return base + ".key", cert


def case_signature(display, case):
    signer, cert = make_signer(case)
    exe = case.build("--sign", signer, "--certificate", cert)
    program = WineProgram(display, exe, cwd=case.work)
    dialog = display.wait_window("Digitale Signatur")
    main = display.wait_window(CAPTION)
    scale = scale_of(display, main)
    case.shot(display, "signature-dialog", dialog)
    display.click_du(dialog, 116, 59, scale)  # OK
    display.wait_gone(dialog)
    display.click_du(main, *START, scale)
    code = program.wait()
    assert code == 0, f"exit {code}"


def tampered_installer(case):
    signer, cert = make_signer(case)
    exe = case.build("--sign", signer, "--certificate", cert)
    with open(exe, "r+b") as f:
        # A byte of the DOS stub's message: harmless to the program, but
        # covered by the signature.
        f.seek(0x50)
        b = f.read(1)
        f.seek(0x50)
        f.write(bytes([b[0] ^ 0x20]))
    return exe


def case_tampered_no(display, case):
    exe = tampered_installer(case)
    program = WineProgram(display, exe, cwd=case.work)
    main = display.wait_window(CAPTION)
    box, name = message_box(display, exclude=(main,))
    case.shot(display, "authenticity-question", box)
    press_in(display, box, "n")
    box2, _ = message_box(display, exclude=(main, box))
    case.shot(display, "error-message", box2)
    press_in(display, box2, "Return")
    code = program.wait()
    assert code == 8, f"exit {code}"
    assert case.recorded() == []


def case_tampered_yes(display, case):
    exe = tampered_installer(case)
    program = WineProgram(display, exe, cwd=case.work)
    main = display.wait_window(CAPTION)
    scale = scale_of(display, main)
    box, name = message_box(display, exclude=(main,))
    case.shot(display, "authenticity-question", box)
    press_in(display, box, "y")
    display.wait_gone(box)
    display.click_du(main, *START, scale)
    # A Yes does not count as verified: the question comes again at the start.
    box2, _ = message_box(display, exclude=(main, box))
    case.shot(display, "asked-again", box2)
    press_in(display, box2, "y")
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert any(line.startswith("end tag=setup") for line in case.recorded())


# --- the keyboard, from the first moment: no click before the first key ----


def wait_started(case, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if any(line.startswith("start tag=setup") for line in case.recorded()):
            return
        time.sleep(0.2)
    raise AssertionError("the setup program did not start")


def keyboard_start(display, case, *options, language="de"):
    exe = case.build(*options, "--language", language)
    program = WineProgram(display, exe, cwd=case.work)
    main = display.wait_window(CAPTION)
    return program, main


def case_enter_starts_german(display, case):
    # The opening verify pass (installers of 16 MiB or less) disables and
    # enables the start button: Enter must still start.
    program, main = keyboard_start(display, case)
    case.shot(display, "ready", main)
    display.key("Return")
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert any(line.startswith("end tag=setup") for line in case.recorded()), case.recorded()


def case_enter_starts_english(display, case):
    program, main = keyboard_start(display, case, language="en")
    display.key("Return")
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert any(line.startswith("end tag=setup") for line in case.recorded()), case.recorded()


def case_escape_cancels(display, case):
    program, main = keyboard_start(display, case, language="en")
    display.key("Escape")
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert case.recorded() == [], "the setup program must not have run"


def case_enter_after_password(display, case):
    # After the archive password prompt the focus goes back to the start
    # button, not to Cancel (whose Enter would end the run silently).
    exe = case.build("--header-password", "dir-secret")
    program = WineProgram(display, exe, cwd=case.work)
    main = display.wait_window(CAPTION)
    dialog = display.wait_window(PASSWORD_CAPTION, exclude=(main,))
    display.type("dir-secret")
    display.key("Return")
    display.wait_gone(dialog)
    time.sleep(1.0)
    case.shot(display, "ready-after-password", main)
    display.key("Return")
    code = program.wait()
    assert code == 0, f"exit {code}"
    assert any(line.startswith("end tag=setup") for line in case.recorded()), case.recorded()


def case_escape_during_extraction(display, case):
    big = os.path.join(case.package, "data.txt")
    with open(big, "w") as f:
        for i in range(1_500_000):
            f.write(f"line {i} of the demo data, {i * 7919 % 10007} and {i % 13}\n")
    program, main = keyboard_start(display, case, "-m", "6")
    display.key("Return")
    time.sleep(1.0)
    case.shot(display, "extracting", main)
    display.key("Escape")
    box, name = message_box(display, exclude=(main,))
    case.shot(display, "cancelled-message", box)
    display.key("Return")
    code = program.wait()
    assert code == 9, f"exit {code}"
    assert case.recorded() == [], "the setup program must not have run"


def case_escape_during_wait(display, case):
    exe = case.build(run=f"setup.exe|--record {case.wine_path(case.record)} --sleep 8")
    program = WineProgram(display, exe, cwd=case.work)
    main = display.wait_window(CAPTION)
    display.key("Return")
    wait_started(case)
    time.sleep(1.5)
    display.key("Escape")
    box, name = message_box(display, exclude=(main,))
    case.shot(display, "cancel-question", box)
    press_in(display, box, "y")
    error, _ = message_box(display, exclude=(main, box))
    case.shot(display, "cancelled-message", error)
    press_in(display, error, "Return")
    code = program.wait()
    assert code == 9, f"exit {code}"


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main(argv):
    names = argv[1:] or ["all"]
    if names == ["all"]:
        names = list(CASES)
    for path in (ZOBRIX, STUB, SETUP):
        if not os.path.exists(path):
            print(f"skipped: {path} is missing")
            return 77
    # A prefix of these tests' own: cases end with `wineserver -k`, which must
    # not reach programs that other tests run meanwhile.
    os.environ["WINEPREFIX"] = os.path.join(BINARY, "wine-ui-prefix")
    os.environ.setdefault("WINEDEBUG", "-all")
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d")
    if not os.path.exists(os.path.join(os.environ["WINEPREFIX"], "system.reg")):
        subprocess.run(["wineboot", "-i"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
        subprocess.run(["wineserver", "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        display = VirtualDisplay()
    except Skip as e:
        print(f"skipped: {e}")
        return 77
    passed = failed = 0
    try:
        for name in names:
            case = Case(name)
            try:
                CASES[name](display, case)
                print(f"ok {name}")
                passed += 1
            except Exception as e:  # report every case, not only the first failure
                case.shot(display, "failure")
                print(f"FAILED {name}: {e}")
                failed += 1
            finally:
                subprocess.run(["wineserver", "-k"], env=display.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                case.close()
    finally:
        display.close()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
