#!/usr/bin/env python3
"""Plants the temporary names an installer run would draw if its names came
from the C runtime's generator seeded by the clock's second (+ a salt per
attempt): a file under each folder number and each language file name, for
the seconds from a little before now until the last attempt of a run started
within the next minutes.

    plant_names.py glibc|msvcrt FOLDER   -> prints the number of names planted
"""
import ctypes
import os
import sys
import time

ATTEMPTS = 4096
MINUTES = 3


def glibc_first_draws(seeds):
    libc = ctypes.CDLL("libc.so.6")
    for seed in seeds:
        libc.srand(ctypes.c_uint(seed & 0xFFFFFFFF))
        yield libc.rand()


def msvcrt_first_draws(seeds):
    for seed in seeds:
        state = (seed * 214013 + 2531011) & 0xFFFFFFFF
        yield (state >> 16) & 0x7FFF


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    now = int(time.time())
    seeds = range(now - 5, now + MINUTES * 60 + ATTEMPTS)
    draws = glibc_first_draws(seeds) if kind == "glibc" else msvcrt_first_draws(seeds)
    names = set()
    for value in draws:
        number = str(value)[:8]
        names.add(number)
        names.add(number + ".~cx")
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.lexists(path):
            with open(path, "w") as planted:
                planted.write("planted\n")
    print(len(names))


if __name__ == "__main__":
    main()
