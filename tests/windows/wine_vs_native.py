#!/usr/bin/env python3
"""Renders every mode of one deliverable with the Windows build (vlhost.exe and the .AEX,
under Wine) and with the native build (vlhost and the .so), on the same input and the
same parameters, and compares the pictures channel value by channel value.

Modes whose arithmetic involves no sine, cosine, tangent or arc tangent must agree to
the byte. In the others the two C runtimes' functions may round differently in the last
bit; there the share of differing channel values must stay within --bound.

usage: wine_vs_native.py --deliverable NAME --native-host VLHOST --native-lib LIB.so
                         --wine-host VLHOST.EXE --aex LIB.AEX --work DIR -- WINE...
"""
import argparse
import concurrent.futures
import json
import os
import struct
import subprocess
import sys
import zlib

# Popup values (1-based) of the modes that can reach sin, cos, tan or atan for some
# parameter setting; "all" where every mode can. Every other mode must match exactly.
TRIG_MODES = {
    "VLTinter": set(),
    "VLSmokel": {1, 2, 5, 9, 10, 11},
    "VLRimkit": "all",
    "VLMorsel": "all",
    "VLGrattle": {3},
    "VLLattix": "all",      # "Web" turns angles on in every mode
    "VLVeilwork": {3, 7},
    "VLEcholoop": "all",
}

WIDTH, HEIGHT, PAD = 61, 37, 3  # the last PAD columns become row padding


def write_png(path, width, height, rgba):
    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_png(path):
    """(width, height, RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, ctype, interlace) != (8, 6, 0):
                raise ValueError(path + ": not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride = zlib.decompress(idat), width * 4
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        ftype, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return width, height, bytes(out)


def make_input():
    """Ramps, hard edges, pseudo-random pixels and every kind of alpha."""
    rgba, state = bytearray(), 12345
    for y in range(HEIGHT):
        for x in range(WIDTH):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            noise = state >> 8
            if y < HEIGHT // 3:
                px = (x * 255 // (WIDTH - 1), y * 255 // (HEIGHT // 3), (x * y) & 255, 255)
            elif y < 2 * HEIGHT // 3:
                px = (noise & 255, (noise >> 8) & 255, (noise >> 16) & 255, (noise >> 4) & 255)
            else:
                px = (255 * (x // 8 % 2), 255 - x * 4 % 256, 128, (0, 255, 1, 254, 128)[x % 5])
            rgba += bytes(px)
    return bytes(rgba)


def parameter_sets(params):
    """Named lists of --set arguments: defaults, a spread of values, every slider at its
    minimum, every slider at its maximum."""
    fractions = [0.83, 0.17, 0.61, 0.29, 0.95, 0.05, 0.47, 0.73, 0.39, 0.11, 0.57, 0.89]
    spread, low, high = [], [], []
    for i, p in enumerate(params):
        index, kind, u = p["index"], p["param_type"], p["u"]
        if index == 1:
            continue  # the mode popup: set per run
        if kind == 10:  # float slider
            lo, hi = u["valid_min"], u["valid_max"]
            spread.append("%d=%.2f" % (index, min(hi, max(lo, lo + (hi - lo) * fractions[i % len(fractions)]))))
            low.append("%d=%r" % (index, lo))
            high.append("%d=%r" % (index, hi))
        elif kind == 4:  # checkbox: the other state
            spread.append("%d=%s" % (index, "off" if u["dephault"] else "on"))
        elif kind == 5:  # colour
            spread.append("%d=%d,%d,%d" % (index, 37 * i % 256, 200 - 11 * i % 200, 90 + 29 * i % 166))
        elif kind == 6:  # point, in layer pixels
            spread.append("%d=%.2f,%.2f" % (index, (WIDTH - PAD) * 0.31, HEIGHT * 0.64))
    return {"defaults": [], "spread": spread, "minimum": low, "maximum": high}


def main():
    ap = argparse.ArgumentParser()
    for opt in ("--deliverable", "--native-host", "--native-lib", "--wine-host", "--aex", "--work"):
        ap.add_argument(opt, required=True)
    ap.add_argument("--bound", type=float, default=1e-3,
                    help="largest share of differing channel values in a mode that uses trigonometry")
    ap.add_argument("wine", nargs="+", help="the command that runs a Windows program")
    args = ap.parse_args()
    for path in (args.native_host, args.native_lib):
        if not os.path.exists(path):
            print("missing %s: build the native preset first (cmake --preset native && cmake --build --preset native)" % path)
            return 1
    os.makedirs(args.work, exist_ok=True)
    source = os.path.join(args.work, "input.png")
    write_png(source, WIDTH, HEIGHT, make_input())

    def run(cmd):
        done = subprocess.run(cmd, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), done.returncode, done.stderr.strip()))
        return done.stdout

    native = [args.native_host]
    wine = args.wine + [args.wine_host]
    tables = [json.loads(run(host + ["params", lib, "--json"])) for host, lib in
              ((native, args.native_lib), (wine, args.aex))]
    if tables[0] != tables[1]:
        print("FAIL  the two builds register different parameter tables:\n%s\n%s" % tables)
        return 1
    params = tables[0]["params"]
    modes = params[0]["u"]["num_choices"]
    choices = params[0]["u"]["names"].split("|")
    trig = TRIG_MODES.get(args.deliverable, set())

    jobs = []
    for set_name, sets in parameter_sets(params).items():
        for mode in range(1, modes + 1):
            frames = 2 if set_name == "defaults" else 1  # the random generator runs on between frames
            jobs.append((set_name, mode, sets, frames))

    def render(job):
        set_name, mode, sets, frames = job
        outputs = []
        for tag, host, lib in (("native", native, args.native_lib), ("wine", wine, args.aex)):
            pattern = os.path.join(args.work, "%s_%s_%d_%%d.png" % (tag, set_name, mode))
            cmd = host + ["render", lib, "-i", source, "-o", pattern, "--pad", str(PAD), "--frames", str(frames),
                          "--set", "1=%d" % mode]
            for s in sets:
                cmd += ["--set", s]
            run(cmd)
            outputs.append([read_png(pattern % f) for f in range(1, frames + 1)])
        values = differing = 0
        for a, b in zip(*outputs):
            if a[:2] != b[:2]:
                raise RuntimeError("picture sizes differ")
            values += len(a[2])
            differing += sum(1 for p, q in zip(a[2], b[2]) if p != q)
        return set_name, mode, values, differing

    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(render, jobs))
    print("%-10s %-4s %-24s %-6s %s" % ("parameters", "mode", "choice", "trig", "differing channel values"))
    for set_name, mode, values, differing in results:
        uses_trig = trig == "all" or mode in trig
        share = differing / values
        ok = differing == 0 or (uses_trig and share <= args.bound)
        print("%-10s %-4d %-24s %-6s %d of %d (%.4f%%)%s" % (set_name, mode, choices[mode - 1][:24],
              "yes" if uses_trig else "no", differing, values, 100 * share, "" if ok else "  FAIL"))
        if not ok:
            failures.append((set_name, mode))
    if failures:
        print("%d render(s) differ beyond what is allowed: %s" % (len(failures), failures))
        return 1
    print("%s: %d renders agree (%d modes, %d parameter sets)" % (args.deliverable, len(results), modes, len(results) // modes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
