#!/usr/bin/env python3
"""Appends a self-extractor payload (header, language text, the 17
configuration fields and optionally an archive) to a stub executable.

  make_payload.py --stub zobrix-sfx --language languages/de.txt --out demo \
      [--set silent=1 --set runCommand='setup.exe|/s'] [--archive a.zbx]

A stub shorter than 50,000 bytes is padded with zeros first, since the
payload is looked for after that offset. --damage-language drops data key 73
from the language text (the stub must then refuse it); --no-payload writes
the padded stub alone.
"""
import argparse
import os
import re
import struct
import sys

SEARCH_START = 50000
MAGIC = 110798

# (name, kind, limit): kind 'u' is a u32, 't' a counted text.
FIELDS = [
    ("mode", "u", 0), ("spare1", "u", 0), ("spare2", "u", 0),
    ("messageCaption", "t", 255), ("messageText", "t", 4095), ("messageStyle", "u", 0),
    ("aboutText", "t", 255), ("extractFolder", "t", 255), ("folderRunCommand", "t", 255),
    ("overwriteWithoutAsking", "u", 0), ("silent", "u", 0), ("welcomeText", "t", 255),
    ("runCommand", "t", 255), ("waitProgram", "t", 255), ("spare3", "t", 255),
    ("spare4", "u", 0), ("spare5", "u", 0),
]

WELCOME = ("Willkommen! Dieses Programm entpackt die Installationsdateien in einen "
           "temporaeren Ordner und startet anschliessend das Setup. Klicken Sie auf "
           "Installieren, um zu beginnen.")


def default_fields():
    values = {name: (0 if kind == "u" else b"") for name, kind, _ in FIELDS}
    values.update(mode=2, spare1=2, spare2=14656, welcomeText=WELCOME.encode("cp1252"),
                  runCommand=b"setup.exe", waitProgram=b"setup.exe")
    return values


def encode_fields(values):
    out = bytearray()
    for name, kind, _ in FIELDS:
        v = values[name]
        if kind == "u":
            out += struct.pack("<I", int(v) & 0xFFFFFFFF)
        else:
            out += struct.pack("<I", len(v)) + v
    return bytes(out)


def payload(language, values, version=5):
    header = b"ZB5SFX" + struct.pack("<III", MAGIC, version, len(language))
    return header + language + encode_fields(values)


def damage(language):
    return re.sub(rb"(?m)^73\s*=.*\r?\n", b"", language)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--stub", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--language")
    ap.add_argument("--archive")
    ap.add_argument("--set", action="append", default=[], metavar="FIELD=VALUE")
    ap.add_argument("--no-payload", action="store_true")
    ap.add_argument("--damage-language", action="store_true")
    args = ap.parse_args(argv)

    data = bytearray(open(args.stub, "rb").read())
    if len(data) < SEARCH_START:
        data += bytes(SEARCH_START - len(data))
    if not args.no_payload:
        if not args.language:
            ap.error("--language is needed for a payload")
        language = open(args.language, "rb").read()
        if args.damage_language:
            language = damage(language)
        values = default_fields()
        kinds = {name: kind for name, kind, _ in FIELDS}
        for item in args.set:
            name, _, value = item.partition("=")
            if name not in kinds:
                ap.error("unknown field " + name)
            values[name] = int(value, 0) if kinds[name] == "u" else value.encode("cp1252")
        data += payload(language, values)
        if args.archive:
            data += open(args.archive, "rb").read()
    with open(args.out, "wb") as f:
        f.write(data)
    os.chmod(args.out, 0o755)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
