#!/usr/bin/python3
"""Drives the studio page (build/wasm/studio) in headless Chromium over the DevTools
protocol, served from 127.0.0.1, and holds every picture it shows against native
vlhost with the same settings.

1. Every mode of every effect on a 48 x 27 test card, with the registered defaults and
   with a spread of other values (set through the page's address): the bytes the page
   paints equal vlhost's, in every mode (see TRIG_NOTE for the modes that call sin, cos,
   tan or atan).
2. As a person would, on Edge Tool, Grattle, Colorize and Grid: keys move a slider, a
   click and a drag place the centre, arrow keys move it, a number is typed, a colour
   and a checkbox are set, "next frame" runs the generator on, a PNG file is opened and
   one is dropped on the picture; each time the preview equals what the page's own
   command line makes vlhost write, and the page's address, opened afresh, restores the
   same picture. The downloaded PNG is vlhost's file byte for byte, every control has a
   label, PNG files of every colour type and depth give vlhost's pictures, and a new
   setting cancels a long render.
3. A screenshot of the page and the render time of a 1920 x 1080 frame per effect.

Run with Debian's python3, which has python3-websocket:
usage: check_studio.py --studio DIR --vlhost VLHOST --work DIR [--browser PROGRAM]
"""
import argparse
import base64
import functools
import http.server
import json
import os
import pathlib
import shlex
import shutil
import subprocess
import struct
import sys
import tempfile
import threading
import time
import zlib

import websocket

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "windows"))
from wine_vs_native import TRIG_MODES, make_input, parameter_sets, read_png, write_png  # noqa: E402
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "manual"))
from check_manual import find_browser  # noqa: E402

CARD = (48, 27)

# TRIG_NOTE: modes that call sin, cos, tan or atan might differ where WebAssembly's maths library
# (musl's, compiled into each module) rounds otherwise than glibc's. Measured with
# --measure over both parameter sets at 48 x 27, 320 x 180 and 960 x 540: no channel
# value differs in any mode, so every mode is held to the byte.


class Server:
    """The studio's folder as static files on 127.0.0.1, on a free port."""

    def __init__(self, folder):
        self.folder = folder
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()


class Browser:
    """Headless Chromium and one page in it, spoken to over the DevTools protocol."""

    def __init__(self, program, downloads):
        self.profile = tempfile.mkdtemp(prefix="studio_check_profile_")
        command = [program, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + self.profile, "--remote-debugging-port=0", "--window-size=1280,1000",
                   "about:blank"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to run its sandbox as root
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = pathlib.Path(self.profile) / "DevToolsActivePort"
        for _ in range(300):
            if port_file.exists() and len(port_file.read_text().split("\n")) >= 2:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("Chromium did not open its DevTools port")
        port, path = port_file.read_text().split("\n")[:2]
        self.ws = websocket.create_connection("ws://127.0.0.1:%s%s" % (port, path), timeout=120)
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads, eventsEnabled=True)
        for domain in ("Page", "Runtime"):
            self.call(domain + ".enable", session=True)
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=1280, height=1000,
                  deviceScaleFactor=1, mobile=False)

    def call(self, method, session=False, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        self.ws.send(json.dumps(message))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("page: %s" % json.dumps(result["exceptionDetails"])[:2000])
        return result["result"].get("value")

    def open(self, url, settle=True):
        # By way of a blank page: a new address that differs only after "#" would not load afresh.
        self.call("Page.navigate", session=True, url="about:blank")
        self.call("Page.navigate", session=True, url=url)
        for _ in range(600):
            if self.evaluate("!!(window.studio && studio.state.effect && document.readyState === 'complete')"):
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the page did not start: " + url)
        return self.settle() if settle else None

    def settle(self):
        """Waits until the preview shows the newest settings; the painted frame."""
        shown = self.evaluate("""studio.idle().then(() => {
            if (!studio.lastFrame) throw new Error('no frame: ' + document.getElementById('status').textContent);
            const f = studio.lastFrame, c = document.getElementById('output');
            const painted = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const b64 = (bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 0x8000)
                s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)); return btoa(s); };
            return {width: f.width, height: f.height, rgba: b64(f.rgba), painted: b64(new Uint8Array(painted.buffer)),
                    renderMs: f.renderMs, frame: f.frame, command: studio.command(), status: document.getElementById('status').textContent,
                    address: location.href};
        })""")
        shown["rgba"] = base64.b64decode(shown["rgba"])
        shown["painted"] = base64.b64decode(shown["painted"])
        return shown

    def box_of(self, selector):
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.left, r.top, r.width, r.height]; })()" % json.dumps(selector))
        return box

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", session=True, type=kind, x=x, y=y, button="left", clickCount=1)

    def key(self, key, code, key_code):
        for kind in ("rawKeyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", session=True, type=kind, key=key, code=code,
                      windowsVirtualKeyCode=key_code)

    def close(self):
        try:
            self.ws.close()
        finally:
            self.process.terminate()
            self.process.wait(timeout=30)
            shutil.rmtree(self.profile, ignore_errors=True)


def differing(a, b):
    return sum(1 for p, q in zip(a, b) if p != q) + abs(len(a) - len(b))


def opaque_agree(painted, rgba):
    """The canvas keeps premultiplied colours: where a pixel is opaque it must read back exactly."""
    return all(painted[i:i + 4] == rgba[i:i + 4] for i in range(0, len(rgba), 4) if rgba[i + 3] == 255)


class Check:
    def __init__(self, vlhost, work):
        self.vlhost, self.work, self.failures = vlhost, work, 0

    def report(self, ok, text):
        print(("ok    " if ok else "FAIL  ") + text, flush=True)
        self.failures += not ok

    def native(self, args, name):
        """vlhost render with args (-o added when absent); the last frame's (w, h, rgba) and its file."""
        args = list(args)
        if "-o" not in args:
            args += ["-o", os.path.join(self.work, name + ".png")]
        out = args[args.index("-o") + 1]
        frames = int(args[args.index("--frames") + 1]) if "--frames" in args else 1
        done = subprocess.run([self.vlhost] + args, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("vlhost %s failed: %s" % (" ".join(args), done.stderr.strip()))
        path = out % frames if "%" in out else out
        return read_png(path), path

    def command_args(self, command):
        """The page's command line as vlhost arguments, its output in the work folder."""
        words = shlex.split(command.split("   #")[0])
        assert words[:2] == ["vlhost", "render"], command
        args = words[1:]
        at = args.index("-o")
        args[at + 1] = os.path.join(self.work, "cmd_" + args[at + 1])
        return args


def sweep(browser, server, check, measured, card):
    """Every mode of every effect, defaults and a spread of values, against vlhost."""
    effects = json.loads((pathlib.Path(server.folder) / "effects.json").read_text())
    for entry in effects:
        library = entry["module"]
        table = json.loads(subprocess.run([check.vlhost, "params", library, "--json"], capture_output=True,
                                          text=True, check=True).stdout)["params"]
        modes = table[0]["u"]["num_choices"]
        sets = parameter_sets(table)
        trig = TRIG_MODES[library]
        for set_name in ("defaults", "spread"):
            worst = []
            for mode in range(1, modes + 1):
                settings = ["1=%d" % mode] + sets[set_name]
                query = "effect=%s&card=%dx%d&" % (entry["effect"], *card) + "&".join(
                    "p%s=%s" % tuple(s.split("=", 1)) for s in settings)
                shown = browser.open(server.url + "#" + query.replace(" ", "%20").replace("#", "%23"))
                (w, h, native), _ = check.native(["render", library, "--size", "%dx%d" % card] +
                                                 sum((["--set", s] for s in settings), []), "sweep")
                diff = differing(shown["rgba"], native)
                if trig == "all" or mode in trig:
                    measured[(library, mode)] = max(measured.get((library, mode), 0), diff)
                ok = (shown["width"], shown["height"]) == (w, h) and diff == 0 and \
                    opaque_agree(shown["painted"], shown["rgba"]) and "error" not in shown["status"]
                if not ok:
                    worst.append("mode %d: %d channel values differ; %s" % (mode, diff, shown["status"]))
            check.report(not worst, "%s, %s: %d modes as vlhost renders them%s" % (
                entry["effect"], set_name, modes, "".join("\n      " + w for w in worst)))


def same_as_command(browser, check, what, shown=None):
    """The preview equals what vlhost writes for the page's own command line."""
    shown = shown or browser.settle()
    (w, h, native), path = check.native(check.command_args(shown["command"]), "cmd")
    ok = shown["rgba"] == native and (shown["width"], shown["height"]) == (w, h) and \
        opaque_agree(shown["painted"], shown["rgba"])
    check.report(ok, "%s: the preview is what `%s` writes%s" % (
        what, shown["command"], "" if ok else " (%d channel values differ)" % differing(shown["rgba"], native)))
    return shown, path


def restores(browser, server, check, shown, what):
    """The page opened afresh at its own address shows the same picture and command."""
    again = browser.open(shown["address"])
    check.report(again["rgba"] == shown["rgba"] and again["command"] == shown["command"],
                 "%s: the address restores the settings (%s)" % (what, shown["address"].split("#", 1)[1]))


def as_a_person(browser, server, check):
    # Edge Tool: Wave Edge calls no trigonometric function, so every step must match exactly.
    shown = browser.open(server.url + "#effect=Edge%%20Tool&card=%dx%d" % CARD)
    same_as_command(browser, check, "Edge Tool, as it opens", shown)

    unnamed = browser.evaluate("""[...document.querySelectorAll('input, select, button, textarea, #stage')]
        .filter((e) => !(e.labels && e.labels.length) && !e.getAttribute('aria-label') && !e.textContent.trim())
        .map((e) => e.outerHTML.slice(0, 80))""")
    check.report(not unnamed, "every control has a label or a name (%s)" % (unnamed or "Edge Tool's %d controls" %
                 browser.evaluate("document.querySelectorAll('input, select, button, textarea').length")))
    browser.evaluate("document.querySelector('.row[data-index=\"3\"] input[type=range]').focus()")
    for _ in range(5):
        browser.key("ArrowRight", "ArrowRight", 39)
    shown, _ = same_as_command(browser, check, "five presses of the right arrow on the X factor slider")
    check.report("X factor=66" in shown["command"], "the slider moved from 61 to 66 (%s)" % shown["command"])

    left, top, width, height = browser.box_of("#output")
    browser.click(left + width * (10.5 / CARD[0]), top + height * (20.5 / CARD[1]))  # pixel 10, 20
    shown, _ = same_as_command(browser, check, "a click on the picture")
    check.report("Center=10,20" in shown["command"], "the click placed the centre at pixel 10,20")

    def at(x, y):  # the page's position of pixel x, y of the 48 x 27 picture
        return left + width * ((x + 0.5) / CARD[0]), top + height * ((y + 0.5) / CARD[1])

    browser.call("Input.dispatchMouseEvent", session=True, type="mousePressed", x=at(10, 20)[0], y=at(10, 20)[1],
                 button="left", clickCount=1)
    for step in range(1, 6):
        x, y = at(10 + 4 * step, 20 - 3 * step)
        browser.call("Input.dispatchMouseEvent", session=True, type="mouseMoved", x=x, y=y, button="left", buttons=1)
    browser.call("Input.dispatchMouseEvent", session=True, type="mouseReleased", x=x, y=y, button="left", clickCount=1)
    shown, _ = same_as_command(browser, check, "a drag across the picture")
    check.report("Center=30,5" in shown["command"], "the drag left the centre at pixel 30,5")

    browser.evaluate("document.getElementById('stage').focus()")
    browser.key("ArrowRight", "ArrowRight", 39)
    browser.key("ArrowDown", "ArrowDown", 40)
    shown, _ = same_as_command(browser, check, "the arrow keys on the focused picture")
    check.report("Center=31,6" in shown["command"], "right and down moved the centre to 31,6")

    number = '.row[data-index="4"] input[type=number]'
    browser.evaluate("document.querySelector(%s).select()" % json.dumps(number))
    browser.call("Input.insertText", session=True, text="12")
    browser.key("Enter", "Enter", 13)
    browser.evaluate("document.querySelector(%s).blur()" % json.dumps(number))
    shown, _ = same_as_command(browser, check, "12 typed into the Y factor box")
    check.report("Y factor=12" in shown["command"] and browser.evaluate(
        "document.querySelector('.row[data-index=\"4\"] input[type=range]').value") == "12",
        "the Y factor box set the value and its slider")

    # The colour chooser is the browser's own dialog: set the control's value as it does.
    browser.evaluate("const c = document.querySelector('.row[data-index=\"12\"] input[type=color]');"
                     "c.value = '#ff8000'; c.dispatchEvent(new Event('input'))")
    shown, _ = same_as_command(browser, check, "orange from the colour control")
    check.report("Color=#FF8000" in shown["command"], "the colour is #FF8000")

    box = browser.box_of('.row[data-index="10"] input[type=checkbox]')
    browser.click(box[0] + box[2] / 2, box[1] + box[3] / 2)
    shown, _ = same_as_command(browser, check, "ticking Circular")
    check.report("Circular=on" in shown["command"], "Circular is on")
    restores(browser, server, check, shown, "Edge Tool")

    # Grattle's Brightness Grain: the generator runs on from frame to frame.
    browser.open(server.url + "#effect=Grattle&card=%dx%d&p1=Brightness%%20Grain" % CARD)
    frames = []
    for press in range(2):
        box = browser.box_of("#next-frame")
        browser.click(box[0] + box[2] / 2, box[1] + box[3] / 2)
        shown, _ = same_as_command(browser, check, "next frame, press %d" % (press + 1))
        frames.append(shown["rgba"])
    check.report(frames[0] != frames[1] and shown["frame"] == 3 and "--frames 3" in shown["command"],
                 "frames 2 and 3 differ (%d channel values) and the page shows frame %s" % (
                     differing(*frames), shown["frame"]))
    restores(browser, server, check, shown, "Grattle, frame 3")

    # A PNG file opened with the file control, then saved with the download button.
    picture = os.path.join(check.work, "picture.png")
    write_png(picture, 61, 37, make_input())
    browser.open(server.url + "#effect=Colorize&p1=Twilight")
    document = browser.call("DOM.getDocument", session=True)["root"]["nodeId"]
    node = browser.call("DOM.querySelector", session=True, nodeId=document, selector="#file")["nodeId"]
    browser.call("DOM.setFileInputFiles", session=True, nodeId=node, files=[picture])
    for _ in range(100):  # the page reads the file before it asks for a render
        if browser.evaluate("studio.state.inputKey.startsWith('file')"):
            break
        time.sleep(0.05)
    shown = browser.settle()
    check.report((shown["width"], shown["height"]) == (61, 37), "the opened PNG file is the picture (61 x 37)")
    shown["command"] = shown["command"].replace("-i picture.png", "-i " + picture)
    _, native_png = same_as_command(browser, check, "Colorize Twilight on the opened file", shown)
    for name in os.listdir(check.downloads):
        os.unlink(os.path.join(check.downloads, name))
    box = browser.box_of("#download")
    browser.click(box[0] + box[2] / 2, box[1] + box[3] / 2)
    browser.settle()
    saved = os.path.join(check.downloads, "VLTinter_Twilight.png")
    for _ in range(100):
        if os.path.exists(saved):
            break
        time.sleep(0.1)
    ok = os.path.exists(saved) and pathlib.Path(saved).read_bytes() == pathlib.Path(native_png).read_bytes()
    check.report(ok, "the downloaded %s is vlhost's PNG file byte for byte" % os.path.basename(saved))


def cancels(browser, server, check):
    """Frame 20 of Feedback at 1920 x 1080 takes twenty renders; picking another mode
    meanwhile ends them, and the preview shows the new mode's first frame."""
    browser.open(server.url + "#effect=Feedback&card=1920x1080&frame=20", settle=False)
    for _ in range(200):  # the controls come ahead of the frames
        if browser.evaluate("!!studio.state.params"):
            break
        time.sleep(0.05)
    browser.evaluate("const m = document.getElementById('mode'); m.value = '3'; m.dispatchEvent(new Event('change'))")
    shown = browser.settle()
    cancelled = browser.evaluate("studio.stats.cancelled")
    (w, h, native), _ = check.native(["render", "Feedback", "--size", "1920x1080", "--set", "Effect=3"], "cancel")
    check.report(cancelled >= 1 and shown["rgba"] == native and shown["frame"] == 1,
                 "a new mode cancels the unwanted 20-frame render (%d cancelled); the preview is vlhost's "
                 "Cosinus Feedback frame" % cancelled)


def png_bytes(width, height, depth, colour_type, rows, chunks=()):
    """A PNG file of any colour type and depth from its unfiltered rows."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    head = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + b"".join(chunk(k, d) for k, d in chunks) +
            chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows))) + chunk(b"IEND", b""))


def png_kinds(width=23, height=9):
    """(name, file bytes): every colour type, low and high depths, palettes and transparency."""
    def values(x, y, k, top):
        return (x * 37 + y * 101 + k * 59) * 2654435761 % (top + 1)

    def rows(per_pixel, depth):
        top = (1 << depth) - 1
        out = []
        for y in range(height):
            samples = [values(x, y, k, top) for x in range(width) for k in range(per_pixel)]
            if depth == 16:
                out.append(b"".join(struct.pack(">H", v) for v in samples))
            elif depth == 8:
                out.append(bytes(samples))
            else:  # packed from the high bits, the last byte padded
                bits = "".join(format(v, "0%db" % depth) for v in samples)
                bits += "0" * (-len(bits) % 8)
                out.append(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
        return out

    palette = bytes(values(i, 3, k, 255) for i in range(16) for k in range(3))
    alphas = bytes(values(i, 5, 0, 255) for i in range(12))  # the last four colours opaque
    return [
        ("grey, 1 bit", png_bytes(width, height, 1, 0, rows(1, 1))),
        ("grey, 8 bits, a transparent grey", png_bytes(width, height, 8, 0, rows(1, 8), [(b"tRNS", b"\0\x2d")])),
        ("palette, 4 bits, with alpha", png_bytes(width, height, 4, 3, rows(1, 4), [(b"PLTE", palette), (b"tRNS", alphas)])),
        ("grey and alpha, 16 bits", png_bytes(width, height, 16, 4, rows(2, 16))),
        ("RGB, 16 bits", png_bytes(width, height, 16, 2, rows(3, 16))),
        ("RGBA, 16 bits", png_bytes(width, height, 16, 6, rows(4, 16))),
    ]


def drops_a_file(browser, server, check):
    """A PNG file dropped on the picture becomes the input, as if opened."""
    picture = os.path.join(check.work, "picture.png")
    browser.open(server.url + "#effect=Grid&p1=Shine")
    left, top, width, height = browser.box_of("#stage")
    data = {"items": [], "files": [picture], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        browser.call("Input.dispatchDragEvent", session=True, type=kind, x=left + width / 2, y=top + height / 2,
                     data=data)
    for _ in range(100):
        if browser.evaluate("studio.state.inputKey.startsWith('file')"):
            break
        time.sleep(0.05)
    shown = browser.settle()
    shown["command"] = shown["command"].replace("-i picture.png", "-i " + picture)
    same_as_command(browser, check, "Grid Shine on a dropped file", shown)


def opens_png_kinds(browser, server, check):
    """The page reads every kind of PNG file as vlhost does: the same picture through Colorize."""
    for number, (name, data) in enumerate(png_kinds(), 1):
        path = os.path.join(check.work, "kind_%d.png" % number)
        pathlib.Path(path).write_bytes(data)
        browser.open(server.url + "#effect=Colorize")
        document = browser.call("DOM.getDocument", session=True)["root"]["nodeId"]
        node = browser.call("DOM.querySelector", session=True, nodeId=document, selector="#file")["nodeId"]
        browser.call("DOM.setFileInputFiles", session=True, nodeId=node, files=[path])
        for _ in range(100):
            if browser.evaluate("studio.state.inputKey.startsWith('file')"):
                break
            time.sleep(0.05)
        shown = browser.settle()
        (w, h, native), _ = check.native(["render", "Colorize", "-i", path], "kind")
        check.report(shown["rgba"] == native and (shown["width"], shown["height"]) == (w, h),
                     "a PNG file, %s: the page's picture is vlhost's" % name)


def timings(browser, server, check):
    """A 1920 x 1080 frame per effect: the first in a fresh module, then the next."""
    effects = json.loads((pathlib.Path(server.folder) / "effects.json").read_text())
    print("1920 x 1080 test card, default settings: ms per frame (first frame, next frame)")
    for entry in effects:
        first = browser.open(server.url + "#effect=%s&card=1920x1080" % entry["effect"].replace(" ", "%20"))
        browser.evaluate("document.getElementById('next-frame').click()")
        second = browser.settle()
        print("      %-12s %6.0f %6.0f" % (entry["effect"], first["renderMs"], second["renderMs"]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--studio", required=True, help="the built page: build/wasm/studio")
    ap.add_argument("--vlhost", required=True, help="native vlhost: build/native/vlhost")
    ap.add_argument("--work", required=True, help="a folder for pictures, the screenshot and downloads")
    ap.add_argument("--browser")
    ap.add_argument("--measure", action="store_true",
                    help="print the differing channel values of every mode that uses trigonometry")
    ap.add_argument("--card", default="%dx%d" % CARD, help="the test card's size in the sweep")
    ap.add_argument("--parts", default="sweep,person,timing", help="which checks to run, comma-separated")
    args = ap.parse_args()
    for path in (args.vlhost, os.path.join(args.studio, "effects.json")):
        if not os.path.exists(path):
            print("missing %s: build the native and wasm presets first" % path)
            return 1
    os.makedirs(args.work, exist_ok=True)
    check = Check(os.path.abspath(args.vlhost), os.path.abspath(args.work))
    check.downloads = os.path.join(check.work, "downloads")
    os.makedirs(check.downloads, exist_ok=True)
    server = Server(os.path.abspath(args.studio))
    browser = Browser(find_browser(args.browser, "check_studio"), check.downloads)
    try:
        parts = args.parts.split(",")
        if "sweep" in parts:
            measured = {}
            sweep(browser, server, check, measured, tuple(int(v) for v in args.card.split("x")))
            if args.measure:
                print("      differing channel values in the modes that use trigonometry: %s" % ", ".join(
                    "%s %d: %d" % (k + (v,)) for k, v in sorted(measured.items())))
        if "person" in parts:
            as_a_person(browser, server, check)
            drops_a_file(browser, server, check)
            opens_png_kinds(browser, server, check)
            cancels(browser, server, check)
        browser.open(server.url + "#effect=Edge%20Tool&card=960x540&p1=Wonder%20Edge&p2=600,300&p10=on&p12=%23FF8000")
        browser.evaluate("document.getElementById('split').value = 35;"
                         "document.getElementById('split').dispatchEvent(new Event('input'))")
        shot = browser.call("Page.captureScreenshot", session=True, format="png")
        screenshot = os.path.join(check.work, "studio.png")
        pathlib.Path(screenshot).write_bytes(base64.b64decode(shot["data"]))
        print("      screenshot: " + screenshot)
        if "timing" in parts:
            timings(browser, server, check)
    finally:
        browser.close()
        server.close()
    print("studio: %s" % ("all checks passed" if not check.failures else "%d check(s) failed" % check.failures))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
