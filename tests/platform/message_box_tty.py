#!/usr/bin/env python3
"""Drives the POSIX message box through a pseudo terminal: the question is
asked on the terminal and the typed answer comes back; without a terminal
the default button answers."""
import os
import pty
import select
import subprocess
import sys

probe = sys.argv[1]
MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL, MB_DEFBUTTON2 = 0x1, 0x4, 0x3, 0x100
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7


def with_terminal(style, *typed, labels=None):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(probe, [probe, str(style)] + ([labels] if labels else []))
    output = b""
    sent = 0
    while True:
        ready, _, _ = select.select([fd], [], [], 10)
        if not ready:
            os.kill(pid, 9)
            raise SystemExit("probe hung; output so far: %r" % output)
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
        if sent < len(typed) and output.count(b"? ") > sent:
            os.write(fd, typed[sent])  # one line for each prompt
            sent += 1
    os.waitpid(pid, 0)
    return output.decode("utf-8", "replace")


def without_terminal(style):
    out = subprocess.run([probe, str(style)], stdin=subprocess.DEVNULL, capture_output=True,
                         start_new_session=True, timeout=10)
    return out.stdout.decode()


failures = 0


def expect(what, output, answer):
    global failures
    if "answer=%d" % answer not in output:
        print("FAIL %s: %r" % (what, output))
        failures += 1
    else:
        print("ok   " + what)


expect("yes typed", with_terminal(MB_YESNO, b"y\n"), IDYES)
expect("no typed", with_terminal(MB_YESNO, b"N\n"), IDNO)
expect("enter takes the default", with_terminal(MB_YESNO | MB_DEFBUTTON2, b"\n"), IDNO)
expect("cancel typed", with_terminal(MB_YESNOCANCEL, b"c\n"), IDCANCEL)
expect("unknown key asks again", with_terminal(MB_OKCANCEL, b"x\n", b"c\n"), IDCANCEL)
# Labels from the language texts: the "&" marks the key, else the first letter.
german = with_terminal(MB_YESNO, b"e\n", labels="de")
expect("German labels: No by its access key", german, IDNO)
if "[J]a N[e]in? " not in german:
    print("FAIL German labels shown: %r" % german)
    failures += 1
expect("German labels: Ja", with_terminal(MB_YESNO, b"j\n", labels="de"), IDYES)
expect("German labels: the English key is no answer",
       with_terminal(MB_YESNO | MB_DEFBUTTON2, b"y\n", b"n\n", b"\n", labels="de"), IDNO)
expect("German labels: Abbrechen", with_terminal(MB_OKCANCEL, b"a\n", labels="de"), IDCANCEL)
expect("no terminal: default", without_terminal(MB_YESNO | MB_DEFBUTTON2), IDNO)
expect("no terminal: first button", without_terminal(MB_OKCANCEL), IDOK)
sys.exit(1 if failures else 0)
