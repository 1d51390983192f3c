#!/usr/bin/env python3
"""Runs the helper probe built for the build machine and, under Wine, for Windows, and
measures per helper how many results differ in any bit and how many differ after the
conversion to an integer.

usage: math_compare.py [--bound SHARE] NATIVE_PROBE -- WINE... WINDOWS_PROBE
"""
import collections
import subprocess
import sys


def main():
    argv = sys.argv[1:]
    bound = 1e-3
    if argv[:1] == ["--bound"]:
        bound, argv = float(argv[1]), argv[2:]
    split = argv.index("--")
    native, windows = argv[:split], argv[split + 1:]
    outputs = [subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.splitlines()
               for cmd in (native, windows)]
    if len(outputs[0]) != len(outputs[1]):
        print("FAIL  the probes printed %d and %d lines" % tuple(map(len, outputs)))
        return 1
    total, bits, ints = collections.Counter(), collections.Counter(), collections.Counter()
    for a, b in zip(*outputs):
        fa, fb = a.split(), b.split()
        total[fa[0]] += 1
        bits[fa[0]] += fa[2] != fb[2]
        ints[fa[0]] += fa[3] != fb[3]
    failed = False
    for fn in total:
        share = ints[fn] / total[fn]
        ok = share <= bound
        failed |= not ok
        print("%-12s %6d results: %5d differ in some bit (%.4f%%), %4d after truncation (%.4f%%)%s"
              % (fn, total[fn], bits[fn], 100 * bits[fn] / total[fn], ints[fn], 100 * share, "" if ok else "  FAIL"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
