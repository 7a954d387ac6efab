#!/usr/bin/env python3
"""The Linux stub's console host driven through a pseudo-terminal: the same
cases as the Win32 dialogs (start, cancel before start, Ctrl-C during the
extraction, message answered No, passwords wrong then right, overwrite with
replace all, the signature text, a tampered archive answered Yes and No),
and the run without a terminal.

    console_host_test.py [CASE...]
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("ZOBRIX_SOURCE_DIR", os.path.abspath(os.path.join(
    os.path.dirname(__file__), "..", "..")))
BINARY = os.environ.get("ZOBRIX_BINARY_DIR", os.path.join(SOURCE, "build", "native"))
ARTIFACTS = os.environ.get("ZOBRIX_ARTIFACTS", os.path.join(SOURCE, "build", "artifacts", "ui"))
ZOBRIX = os.path.join(BINARY, "tools", "zobrix")
STUB = os.path.join(BINARY, "shell", "zobrix-sfx")
SETUP = os.path.join(BINARY, "tests", "launch", "demo-setup")
ROOT_KEY = os.path.join(SOURCE, "tests", "crypto", "fixtures", "root.key")


def zobrix(*args, cwd=None):
    r = subprocess.run([ZOBRIX, *args], cwd=cwd, capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"zobrix {' '.join(args)} failed:\n{r.stdout}{r.stderr}")
    return r.stdout


class Terminal:
    """A program on the slave side of a pseudo-terminal (its controlling tty)."""

    def __init__(self, argv, cwd, log):
        self.log = log
        self.output = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execv(argv[0], argv)

    def read_until(self, pattern, timeout=60):
        regex = re.compile(pattern.encode() if isinstance(pattern, str) else pattern)
        deadline = time.time() + timeout
        start = len(self.output)
        while time.time() < deadline:
            if regex.search(self.output, start if start < len(self.output) else 0):
                return
            r, _, _ = select.select([self.fd], [], [], 0.2)
            if r:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                self.output += chunk
        if not regex.search(self.output):
            raise AssertionError(f"no /{pattern}/ in output:\n{self.text()}")

    def send(self, text):
        os.write(self.fd, text.encode())
        time.sleep(0.2)

    def interrupt(self):
        os.write(self.fd, b"\x03")

    def wait(self, timeout=120):
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                try:
                    self.output += os.read(self.fd, 4096)
                except OSError:
                    pass
            if pid:
                with open(self.log, "wb") as f:
                    f.write(self.output)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        raise AssertionError(f"the program did not end:\n{self.text()}")

    def text(self):
        return self.output.decode("utf-8", "replace")


class Case:
    def __init__(self, name):
        self.name = name
        self.work = tempfile.mkdtemp(prefix=f"zobrix-console-{name}-")
        self.package = os.path.join(self.work, "package")
        os.makedirs(self.package)
        shutil.copy(SETUP, os.path.join(self.package, "setup"))
        with open(os.path.join(self.package, "readme.txt"), "w") as f:
            f.write("demo\n")
        self.record = os.path.join(self.work, "record.txt")

    def build(self, *options, run=None, language="de"):
        out = os.path.join(self.work, "setup-installer")
        if run is None:
            run = f"setup|--record {self.record} --sleep 1"
        zobrix("sfx", "-o", out, "--stub", STUB, "--language", language, "--run-command", run,
               *options, "package/", cwd=self.work)
        return out

    def start(self, exe):
        os.makedirs(os.path.join(ARTIFACTS, "console"), exist_ok=True)
        return Terminal([exe], self.work, os.path.join(ARTIFACTS, "console", f"{self.name}.txt"))

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, errors="replace") as f:
            return f.read().splitlines()

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


CHOICES = r"1\) Installieren.*2\) Abbrechen.*3\) Info"


def ran(case):
    return any(line.startswith("end tag=setup") for line in case.recorded())


def case_start(case):
    t = case.start(case.build())
    t.read_until(r"Zobrix Self Extractor - setup-installer")
    t.read_until(CHOICES)
    t.send("3\n")  # the about text first, then the question again
    t.read_until(r"Information")
    t.read_until(CHOICES)
    t.send("1\n")
    assert t.wait() == 0, t.text()
    assert ran(case), case.recorded()


def case_cancel_before_start(case):
    t = case.start(case.build())
    t.read_until(CHOICES)
    t.send("2\n")
    assert t.wait() == 0, t.text()
    assert not ran(case)


def case_interrupt_during_extraction(case):
    with open(os.path.join(case.package, "data.txt"), "w") as f:
        for i in range(1_500_000):
            f.write(f"line {i} of the demo data, {i * 7919 % 10007} and {i % 13}\n")
    t = case.start(case.build("-m", "6"))
    t.read_until(CHOICES)
    t.send("1\n")
    t.read_until(r"\(\d+ %\)")  # the progress bar
    t.interrupt()
    t.read_until(r"Abbruch durch Anwender")
    assert t.wait() == 9, t.text()
    assert not ran(case)


def started(case, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if any(line.startswith("start tag=setup") for line in case.recorded()):
            return
        time.sleep(0.1)
    raise AssertionError("the setup program did not start")


def interrupt_during_wait(case, language, question, labels):
    """Ctrl-C while setup runs: the cancel question in the installer's own
    language, on a line of its own after the progress bar."""
    run = f"setup|--record {case.record} --sleep 5"
    t = case.start(case.build(run=run, language=language))
    t.read_until(r"1\) ")
    t.send("1\n")
    started(case)
    t.interrupt()
    t.read_until(question)
    t.read_until(labels)
    text = t.text()
    before = text[:text.index(question.replace("\\", ""))]
    assert "%)" in before, text  # the progress bar was drawn
    tail = before[before.rindex("%)"):]
    assert "\n" in tail, f"the question shares the progress bar's line: {tail!r}"
    return t


def case_interrupt_during_wait_answered_no(case):
    t = interrupt_during_wait(case, "de", "Die Installation wurde anscheinend",
                              r"\[J\]a \[N\]ein\? ")
    t.send("n\n")  # go on waiting
    assert t.wait() == 0, t.text()
    assert "Abbruch durch Anwender" not in t.text(), t.text()


def case_interrupt_during_wait_english_yes(case):
    t = interrupt_during_wait(case, "en", "does not seem to have finished",
                              r"\[Y\]es \[N\]o\? ")
    t.send("y\n")
    t.read_until(r"Cancelled by the user|cancel", timeout=30)
    assert t.wait() == 9, t.text()


def case_pass_exit_code(case):
    # The author's choice: the setup program's exit code is the installer's.
    run = f"setup|--record {case.record} --exit 3"
    t = case.start(case.build("--pass-exit-code", run=run))
    t.read_until(CHOICES)
    t.send("1\n")
    assert t.wait() == 3, t.text()
    assert ran(case)
    # Silent too, and the default stays the installer's own map.
    for options, expected in ((("--pass-exit-code", "--silent"), 3), (("--silent",), 0)):
        exe = case.build(*options, run=run)
        r = subprocess.run([exe], cwd=case.work, stdin=subprocess.DEVNULL, capture_output=True,
                           start_new_session=True, timeout=60)
        assert r.returncode == expected, (options, r)
    # A failure of the installer itself keeps its mapped code.
    exe = case.build("--pass-exit-code", "--silent", "--allow-missing-program", run="nothere")
    r = subprocess.run([exe], cwd=case.work, stdin=subprocess.DEVNULL, capture_output=True,
                       start_new_session=True, timeout=60)
    assert r.returncode == 8, r


def case_message_first_no(case):
    t = case.start(case.build("--message-text", "Weiter?", "--message-style", "1"))
    t.read_until(r"Weiter\?")
    t.read_until(r"\[J\]a \[N\]ein\? ")
    t.send("n\n")
    assert t.wait() == 0, t.text()
    assert not ran(case)


def case_passwords(case):
    t = case.start(case.build("--header-password", "dir-secret", "-p", "file-secret"))
    for answer in ("wrong", "dir-secret"):
        t.read_until(r"Kennwort: ")
        t.send(answer + "\n")
    t.read_until(CHOICES)
    t.send("1\n")
    for answer in ("nope", "file-secret"):
        t.read_until(r"Kennwort: ")
        t.send(answer + "\n")
    assert t.wait() == 0, t.text()
    assert "dir-secret" not in t.text() and "file-secret" not in t.text(), "echoed password"
    assert ran(case)


def case_hostile_texts(case):
    # The payload's texts are input: more placeholders than arguments leave
    # the extra ones empty instead of reading what is not there.
    with open(os.path.join(SOURCE, "languages", "de.txt"), "rb") as f:
        lines = f.read().split(b"\r\n")
    replacements = {b"52": b"Kopf %s|%s|%s|%s|%s|%s", b"25": b"Archiv %s|%s|%s|%s|%s %n"}
    for i, line in enumerate(lines):
        key = line.split(b"=", 1)[0].strip()
        if key in replacements:
            lines[i] = key + b"=" + replacements[key]
    language = os.path.join(case.work, "hostile.txt")
    with open(language, "wb") as f:
        f.write(b"\r\n".join(lines))
    out = os.path.join(case.work, "setup-installer")
    zobrix("sfx", "-o", out, "--stub", STUB, "--language", language, "--run-command",
           f"setup|--record {case.record} --sleep 1", "--header-password", "dir-secret",
           "package/", cwd=case.work)
    t = case.start(out)
    t.read_until(r"Archiv setup-installer\|\|\|\| %n")
    t.read_until(r"Kennwort: ")
    t.send("dir-secret\n")
    t.read_until(CHOICES)
    assert "Kopf setup-installer|||||" in t.text(), t.text()
    t.send("1\n")
    assert t.wait() == 0, t.text()
    assert ran(case)


def case_overwrite_replace_all(case):
    # Entries that land on one name twice: the replace-all answer covers the
    # third one too, so the question comes once.
    for sub, text in (("a", "first"), ("b", "second"), ("c", "third")):
        os.makedirs(os.path.join(case.work, sub))
        with open(os.path.join(case.work, sub, "same.txt"), "w") as f:
            f.write(text)
    out = os.path.join(case.work, "setup-installer")
    zobrix("sfx", "-o", out, "--stub", STUB, "--language", "de", "--mode", "0",
           "--run-command", "setup", "package/", "a/", "b/", "c/", cwd=case.work)
    t = case.start(out)
    t.read_until(CHOICES)
    t.send("1\n")
    t.read_until(r"Ersetzen von Dateien")
    t.read_until(r"1\) Ok.*2\) Ja, Alle.*3\) Nein.*4\) Abbrechen")
    t.send("2\n")
    assert t.wait() == 0, t.text()
    assert t.text().count("Ersetzen von Dateien") == 1, t.text()


def case_failed_entry_named(case):
    # An entry that cannot be created (a folder where the archive has put a
    # file of that name) fails the run, and the message says which it was.
    os.makedirs(os.path.join(case.work, "a"))
    with open(os.path.join(case.work, "a", "x"), "w") as f:
        f.write("a file")
    os.makedirs(os.path.join(case.work, "b", "x"))
    with open(os.path.join(case.work, "b", "x", "y.txt"), "w") as f:
        f.write("under a folder of the same name")
    out = os.path.join(case.work, "setup-installer")
    zobrix("sfx", "-o", out, "--stub", STUB, "--language", "de", "--mode", "0",
           "--run-command", "setup", "package/", "a/", "b/", cwd=case.work)
    t = case.start(out)
    t.read_until(CHOICES)
    t.send("1\n")
    t.read_until(r"verweigert\.\s+x\\\s")
    t.send("\n")
    assert t.wait() == 5, t.text()
    assert not ran(case)


def make_signer(case):
    base = os.path.join(case.work, "signer")
    cert = os.path.join(case.work, "signer.cert")
    zobrix("keygen", base)
    zobrix("certify", "--root", ROOT_KEY, "--signer", base + ".pub", "--name",
           "Zobrix Test Signer", "-o", cert)
    return base + ".key", cert


def case_signature(case):
    signer, cert = make_signer(case)
    t = case.start(case.build("--sign", signer, "--certificate", cert))
    t.read_until(r"Digitale Signatur")
    t.read_until(r"Zobrix Test Signer")
    t.read_until(CHOICES)
    t.send("1\n")
    assert t.wait() == 0, t.text()
    assert ran(case)


def tampered(case):
    signer, cert = make_signer(case)
    exe = case.build("--sign", signer, "--certificate", cert)
    with open(exe, "r+b") as f:
        f.seek(0x100)  # inside the program image, covered by the signature
        b = f.read(1)
        f.seek(0x100)
        f.write(bytes([b[0] ^ 0x01]))
    return exe


def case_tampered_no(case):
    t = case.start(tampered(case))
    t.read_until(r"Echtheit")
    t.read_until(r"\[N\]ein")
    t.send("n\n")
    assert t.wait() == 8, t.text()
    assert not ran(case)


def case_tampered_yes(case):
    t = case.start(tampered(case))
    t.read_until(r"Echtheit")
    t.send("j\n")
    t.read_until(CHOICES)
    t.send("1\n")
    t.read_until(r"Echtheit")  # asked again when the installation starts
    t.send("j\n")
    assert t.wait() == 0, t.text()
    assert ran(case)


def case_no_terminal(case):
    # Without a terminal the start question stays unanswered: as closing the
    # dialog, so nothing runs and the exit code is 0.
    exe = case.build()
    r = subprocess.run([exe], cwd=case.work, stdin=subprocess.DEVNULL, capture_output=True,
                       start_new_session=True, timeout=60)
    assert r.returncode == 0, r
    assert not ran(case)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main(argv):
    names = argv[1:] or list(CASES)
    for path in (ZOBRIX, STUB, SETUP):
        if not os.path.exists(path):
            print(f"skipped: {path} is missing")
            return 77
    passed = failed = 0
    for name in names:
        case = Case(name)
        try:
            CASES[name](case)
            print(f"ok {name}")
            passed += 1
        except Exception as e:
            print(f"FAILED {name}: {e}")
            failed += 1
        finally:
            case.close()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
