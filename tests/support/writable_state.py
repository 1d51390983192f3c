#!/usr/bin/env python3
"""Fails when a plug-in's objects hold writable data (nm's bss, data and small-data
kinds; constants that hold addresses sit in .data.rel.ro, written only by the loader):
every piece of a render's working state belongs to the instance its caller owns."""
import subprocess
import sys

WRITABLE = set("bBdDgGsSvV")  # bss, data, small data, weak objects
# The exception-handling personality's address, which compilers add to objects beside
# their code (the sanitizer builds do): no render state.
COMPILER_MADE = ("DW.ref.",)


def main(objects):
    found = []
    for obj in objects:
        listing = subprocess.run(["nm", "-C", "-f", "sysv", obj], check=True, capture_output=True, text=True).stdout
        for line in listing.splitlines():
            fields = [f.strip() for f in line.split("|")]
            if (len(fields) == 7 and fields[2] in WRITABLE and not fields[6].startswith(".data.rel.ro")
                    and not fields[0].startswith(COMPILER_MADE)):
                found.append(f"{obj.rsplit('/', 1)[-1]}: {fields[0]}")
    for symbol in found:
        print("writable state:", symbol)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
