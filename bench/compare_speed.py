#!/usr/bin/env python3
"""The speed report of the Windows libraries (run under Wine) beside the native one.

Reads the tables the speed_<library> programs print (one file per build and library)
and prints, per row, the Windows figures with the native Mpix/s of the same row and
their ratio; then the targets met, the rows within 1.5x of native and the geometric
mean of the ratios.

    bench/compare_speed.py --native DIR --windows DIR
"""
import argparse
import math
import os
import re
import sys

ROW = re.compile(r"^(\d+ .+? \[.+?\])\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(met|MISSED)\s*$")


def read_report(path):
    """Rows of one report: {"mode [parameters]": fields}, and the effect's name."""
    rows, effect = {}, os.path.basename(path)
    with open(path, encoding="utf-8") as f:
        for line in f:
            if ": one call costs" in line:
                effect = line.split(":")[0]
            m = ROW.match(line)
            if m:
                key, mpix, plain, calls, ns, floor, vs, speedup, target = m.groups()
                rows[key] = dict(mpix=float(mpix), calls=float(calls), floor=floor, vs=vs, target=target)
    return effect, rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--native", required=True, help="folder of the native reports (speed_<library>.txt)")
    ap.add_argument("--windows", required=True, help="folder of the Windows reports, same names")
    args = ap.parse_args()
    names = sorted(n for n in os.listdir(args.windows) if n.endswith(".txt"))
    if not names:
        sys.exit("no reports in " + args.windows)
    print("| effect | mode [parameters] | .AEX Mpix/s | calls/px | floor Mpix/s | vs floor | target | native Mpix/s | native / .AEX |")
    print("|---|---|---|---|---|---|---|---|---|")
    ratios, met, within, rows = [], 0, 0, 0
    for name in names:
        effect, win = read_report(os.path.join(args.windows, name))
        native_path = os.path.join(args.native, name)
        native = read_report(native_path)[1] if os.path.exists(native_path) else {}
        for key, w in win.items():
            n = native.get(key)
            ratio = n["mpix"] / w["mpix"] if n and w["mpix"] > 0 else None
            rows += 1
            met += w["target"] == "met"
            if ratio is not None:
                ratios.append(ratio)
                within += ratio <= 1.5
            print("| %s | %s | %.1f | %.2f | %s | %s | %s | %s | %s |" % (
                effect, key, w["mpix"], w["calls"], w["floor"], w["vs"], w["target"],
                "%.1f" % n["mpix"] if n else "-", "%.2fx" % ratio if ratio is not None else "-"))
    print()
    print("Windows targets met: %d of %d" % (met, rows))
    if ratios:
        mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("rows within 1.5x of native: %d of %d; geometric mean of native / .AEX: %.2fx" % (within, len(ratios), mean))


if __name__ == "__main__":
    main()
