#!/usr/bin/env python3
"""Runs the About box test program under Wine on a display of its own: starts Xvfb,
runs the program in a Wine desktop of its own on that display (so the tests that run
headless in the same prefix are not affected), converts the screenshot it saves to
PNG, and stops Xvfb again.

usage: about_ui.py --program ABOUT_TEST.exe --aex LIB.AEX --screenshot OUT.png
                   [--vlhost VLHOST.exe --plugin NAME] -- WINE...
WINE... is the command that runs a Windows program (env VAR=... wine); its DISPLAY
setting is replaced by the virtual display's.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmp_to_png  # noqa: E402

SCREEN = "1024x768x24"
DESKTOP = "VividLanternAbout,800x600"


def windows_path(path):
    """The path as Wine's drive Z: (the Unix root) names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_xvfb():
    """(process, display) of a fresh Xvfb that chose its own free display number."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        sys.exit("about_ui: Xvfb is not installed (scripts/install-deps.sh installs xvfb)")
    read_end, write_end = os.pipe()
    process = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
                               pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.time() + 20
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        process.kill()
        sys.exit("about_ui: Xvfb did not start")
    return process, ":" + number.strip().decode()


def main():
    argv = sys.argv[1:]
    if "--" not in argv:
        sys.exit(__doc__.strip())
    split = argv.index("--")
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--aex", required=True)
    ap.add_argument("--screenshot", required=True)
    ap.add_argument("--vlhost")
    ap.add_argument("--plugin")
    args = ap.parse_args(argv[:split])
    wine = argv[split + 1:]

    xvfb, display = start_xvfb()
    try:
        command = [("DISPLAY=" + display) if item.startswith("DISPLAY=") else item for item in wine]
        if not any(item.startswith("DISPLAY=") for item in command):
            command = ["env", "DISPLAY=" + display] + command
        work = tempfile.mkdtemp(prefix="about_ui_")
        bmp = os.path.join(work, "about.bmp")
        report = os.path.join(work, "report.txt")
        program = [windows_path(args.program), windows_path(args.aex), windows_path(bmp), windows_path(report)]
        if args.vlhost:
            program += [windows_path(args.vlhost), args.plugin]
        # explorer /desktop runs the program in a desktop window of its own on the display.
        result = subprocess.run(command + ["explorer", "/desktop=" + DESKTOP] + program, timeout=240,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        text = open(report, encoding="utf-8", errors="replace").read() if os.path.exists(report) else ""
        sys.stdout.write(text)
        if not text:
            sys.stdout.write(result.stdout)
        if os.path.exists(bmp):
            os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
            with open(bmp, "rb") as f:
                width, height, rows = bmp_to_png.read_bmp(f.read())
            with open(args.screenshot, "wb") as f:
                f.write(bmp_to_png.png_bytes(width, height, rows))
            print("screenshot: " + os.path.abspath(args.screenshot))
        shutil.rmtree(work, ignore_errors=True)
        passed = text.rstrip().endswith("all checks passed")
        return 0 if passed else 1
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(10)
        except subprocess.TimeoutExpired:
            xvfb.kill()


if __name__ == "__main__":
    sys.exit(main())
