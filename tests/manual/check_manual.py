#!/usr/bin/env python3
"""Opens the manual in a real browser (headless Chromium) through manual_check.html,
which waits for the manual and its pictures and reports what does not render, load or
resolve. Before that it shows the check a broken copy of the manual (a picture gone, a
link to a missing place, a link to a missing file) and requires all three to be found,
so that a check which sees nothing cannot pass.

usage: check_manual.py --manual DIR/manual.htm [--browser PROGRAM]
"""
import argparse
import html
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HARNESS = pathlib.Path(__file__).resolve().with_name("manual_check.html")


def find_browser(given, who="check_manual"):
    """The Chromium given, or the one on PATH; the checks cannot run without one."""
    for name in ([given] if given else ["chromium", "chromium-browser"]):
        path = shutil.which(name)
        if path:
            return path
    sys.exit(who + ": no Chromium found (scripts/install-deps.sh installs Debian's chromium)")


def inspect(browser, manual):
    """The harness's report (a dict) on one manual file."""
    profile = tempfile.mkdtemp(prefix="manual_check_profile_")
    try:
        command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                   "--allow-file-access-from-files", "--virtual-time-budget=30000", "--dump-dom"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to run its sandbox as root
        url = HARNESS.as_uri() + "?manual=" + pathlib.Path(manual).resolve().as_uri()
        result = subprocess.run(command + [url], capture_output=True, text=True, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    found = re.search(r'<pre id="result">(.*?)</pre>', result.stdout, re.S)
    if not found:
        sys.exit("check_manual: the browser gave no report (status %d): %s" % (result.returncode,
                                                                              result.stderr[-2000:]))
    text = html.unescape(found.group(1))
    if text == "pending":
        sys.exit("check_manual: the report did not finish within the browser's time budget")
    return json.loads(text)


def broken_copy(manual, work):
    """A copy of the manual with one picture removed and two dangling links added."""
    source = pathlib.Path(manual).resolve().parent
    copy = pathlib.Path(work) / "manual"
    shutil.copytree(source, copy)
    pictures = sorted((copy / "manual_files").glob("*.png"))
    if not pictures:
        sys.exit("check_manual: the manual has no pictures in manual_files")
    pictures[0].unlink()
    page = copy / pathlib.Path(manual).name
    text = page.read_text(encoding="utf-8")
    text = text.replace("</body>", '<p><a href="#nowhere">x</a> <a href="missing.htm">y</a></p></body>')
    page.write_text(text, encoding="utf-8")
    return page, "manual_files/" + pictures[0].name


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--manual", required=True)
    ap.add_argument("--browser")
    args = ap.parse_args()
    browser = find_browser(args.browser)
    failures = 0

    with tempfile.TemporaryDirectory(prefix="manual_check_") as work:
        page, removed = broken_copy(args.manual, work)
        errors = inspect(browser, page)["errors"]
        wanted = ["picture does not load: " + removed, "link to a missing place: #nowhere",
                  "link does not resolve: missing.htm"]
        missed = [w for w in wanted if w not in errors]
        print(("ok    " if not missed else "FAIL  ") + "a broken copy shows its three faults (%s)" % "; ".join(errors))
        failures += bool(missed)

    report = inspect(browser, args.manual)
    with open(args.manual, encoding="utf-8") as f:
        source = f.read()
    images = source.count("<img ")
    ok = not report["errors"] and report["title"] == "Vivid Lantern manual" and report["images"] == images > 0 \
        and report["links"] > 0
    print(("ok    " if ok else "FAIL  ") + "%s renders: %d pictures load, %d links resolve, %d tables, sections %s%s" % (
        args.manual, report["images"], report["links"], report["tables"], ", ".join(report["headings"]),
        "".join("\n      " + e for e in report["errors"])))
    failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
