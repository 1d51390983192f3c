#!/usr/bin/env python3
"""The frei0r libraries in the real hosts (ffmpeg, MLT's melt, GStreamer's gst-launch-1.0),
compared byte for byte with vlhost's render of the same input and values.

usage: frei0r_hosts.py --vlhost PATH --plugins DIR --frei0r DIR --descriptions DIR --tmp DIR
                       CHECK [EFFECT]
CHECK: modes EFFECT | query EFFECT | project EFFECT | odd-width EFFECT | ramp | random
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "frei0r"))
import effect_description  # noqa: E402  (reads a library through the frei0r interface)

POPUP, POINT, CHECKBOX, COLOR, SLIDER = 7, 6, 4, 5, 10
W, H = 48, 32          # aligned: ffmpeg hands frei0r unpadded rows only for widths of 16k
ODD_W = 40             # not a multiple of 16
FPS = 25
# melt's consumer drops late frames unless real_time is 0 (one thread) or negative (threads).
MELT_RAW = ["f=rawvideo", "pix_fmt=rgba", "real_time=0"]

ARGS = None


def run(cmd, **kw):
    env = dict(os.environ, FREI0R_PATH=ARGS.frei0r, LC_ALL="C")
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, **kw)
    if p.returncode != 0:
        raise SystemExit(f"failed ({p.returncode}): {' '.join(cmd)}\n{p.stderr.decode(errors='replace')[-2000:]}")
    return p.stdout


def melt_render(cmd, out, frames, size):
    """melt 7.12 on a busy machine now and then ends without writing anything, or waits
    for ever after its consumer has stopped (with no filter at all, too; on two busy cores
    about one run in seven): a run that does either is repeated, up to eight runs."""
    for attempt in range(8):
        if os.path.exists(out):
            os.remove(out)
        env = dict(os.environ, FREI0R_PATH=ARGS.frei0r, LC_ALL="C")
        try:
            p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=15)
        except subprocess.TimeoutExpired:
            continue
        if p.returncode != 0:
            raise SystemExit(f"failed ({p.returncode}): {' '.join(cmd)}\n{p.stderr.decode(errors='replace')[-2000:]}")
        data = open(out, "rb").read() if os.path.exists(out) else b""
        if data and len(data) % size == 0:  # a frame cut short is a run to repeat too
            return [data[i:i + size] for i in range(0, len(data), size)] if frames > 1 else [data]
    raise SystemExit(f"melt wrote nothing eight times: {' '.join(cmd)}")


def read_png_rgba(path):
    """vlhost's output: 8-bit RGBA, not interlaced."""
    data = open(path, "rb").read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype == 6, path
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out = zlib.decompress(idat), width * 4, bytearray()
    prev = bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return bytes(out)


class Effect:
    """The registered table (from vlhost) and the frei0r parameters (from the library)."""

    def __init__(self, name):
        import json
        self.name = name
        self.table = json.loads(run([ARGS.vlhost, "params", name, "--json"]))["params"]
        slug = re.sub(r"[^a-z0-9]+", "_", "vividlantern_" + name.lower())
        self.library = os.path.join(ARGS.frei0r, slug + ".so")
        self.mlt = "frei0r." + slug
        self.gst_element = "frei0r-filter-" + re.sub(r"[^a-z0-9+-]", "-", ("Vivid Lantern " + name).lower())
        info, self.f0r = effect_description.read_library(self.library)
        # One frei0r parameter per registered one, two for a point, and the seed last.
        self.faces = []
        for p in self.table:
            if p["param_type"] == POINT:
                self.faces += [(p, "x"), (p, "y")]
            else:
                self.faces.append((p, None))
        assert len(self.faces) + 1 == len(self.f0r), (name, len(self.faces), len(self.f0r))
        self.modes = self.table[0]["u"]["num_choices"]
        self.choices = self.table[0]["u"]["names"].split("|")

    def span(self, p):
        u = p["u"]
        return min(u["valid_min"], u["value"]), max(u["valid_max"], u["value"])

    def param_sets(self):
        """The defaults, the sliders' minimums and maximums (alternately, and swapped),
        and a fractional set at each slider's precision (halves where it shows none)."""
        sets = {"defaults": {}}
        for label, flip in (("extremes", 0), ("extremes swapped", 1)):
            s, k = {}, 0
            for p in self.table:
                u = p["u"]
                if p["param_type"] == SLIDER:
                    s[p["index"]] = repr(float(u["valid_min"] if (k + flip) % 2 == 0 else u["valid_max"]))
                    k += 1
                elif p["param_type"] == CHECKBOX:
                    s[p["index"]] = flip == 0
                elif p["param_type"] == COLOR:
                    s[p["index"]] = (0, 128, 255) if flip == 0 else (255, 1, 0)
                elif p["param_type"] == POINT:
                    s[p["index"]] = (0.25, 0.75) if flip == 0 else (1.0, 0.0)
            sets[label] = s
        s, k = {}, 0
        quarters = [0.3, 0.71, 0.46, 0.18, 0.87, 0.55, 0.62, 0.09]
        for p in self.table:
            u = p["u"]
            if p["param_type"] == SLIDER:
                places = u["precision"]
                v = u["valid_min"] + (u["valid_max"] - u["valid_min"]) * quarters[k % len(quarters)]
                s[p["index"]] = f"{v:.{places}f}" if places else f"{int(v)}.5"
                k += 1
            elif p["param_type"] == CHECKBOX:
                s[p["index"]] = k % 2 == 0
                k += 1
            elif p["param_type"] == COLOR:
                s[p["index"]] = (37, 200, 91)
            elif p["param_type"] == POINT:
                s[p["index"]] = (0.375, 0.3125)
        sets["fractional"] = s
        return sets

    def fraction(self, p, text):
        lo, hi = self.span(p)
        return repr((float(text) - lo) / (hi - lo))

    # --- command lines -----------------------------------------------------------------
    def vlhost(self, mode, values, png_in, out, w):
        cmd = [ARGS.vlhost, "render", self.name, "-i", png_in, "-o", out,
               "--set", f"1={mode}"]
        for p in self.table[1:]:
            if p["index"] not in values:
                continue
            v = values[p["index"]]
            t = p["param_type"]
            text = (v if t == SLIDER else "on" if v is True else "off" if v is False else
                    "%d,%d,%d" % v if t == COLOR else "%r,%r" % (v[0] * w, v[1] * H))
            cmd += ["--set", f"{p['index']}={text}"]
        return cmd

    def host_values(self, mode, values, host):
        """(frei0r name, value text) for every frei0r parameter that is set."""
        out = []
        for (p, axis), f0r in zip(self.faces, self.f0r):
            name, t = f0r[0], p["param_type"]
            if t == POPUP:
                out.append((name, str(mode) if host == "ffmpeg" else self.choices[mode - 1]))
                continue
            if p["index"] not in values:
                if host == "ffmpeg":  # ffmpeg sets parameters in order: give every one
                    out.append((name, None))
                continue
            v = values[p["index"]]
            if t == SLIDER:
                text = self.fraction(p, v)
            elif t == POINT:
                text = repr(v[0] if axis == "x" else v[1])
            elif t == CHECKBOX:
                text = {"ffmpeg": "y" if v else "n", "gst": "true" if v else "false", "melt": "1" if v else "0"}[host]
            else:
                text = ("/".join(repr(c / 255) for c in v) if host == "ffmpeg" else
                        "#%02x%02x%02x" % v if host == "melt" else v)
            out.append((name, text))
        return out

    def ffmpeg(self, mode, values, raw_in, w, chain=None):
        pairs = self.host_values(mode, values, "ffmpeg")
        # Trailing unset parameters are left out; an unset one before a set one gets its default.
        while pairs and pairs[-1][1] is None:
            pairs.pop()
        defaults = {n: d for n, _, _, d in self.f0r}
        texts = []
        for n, v in pairs:
            if v is None:
                d = defaults[n]
                v = d if isinstance(d, str) else repr(d)
            texts.append(v)
        f = f"frei0r=filter_name={self.mlt[7:]}" + (":filter_params=" + "|".join(texts) if texts else "")
        vf = chain(f) if chain else f
        return ["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{w}x{H}",
                "-r", str(FPS), "-i", raw_in, "-vf", vf, "-f", "rawvideo", "-pix_fmt", "rgba", "-"]

    def gst_props(self, mode, values):
        props = []
        for name, text in self.host_values(mode, values, "gst"):
            prop = re.sub(r"[^a-z0-9+-]", "-", name.lower())
            if not prop[0].isalpha():
                prop = "param-" + prop
            if isinstance(text, tuple):
                props += [f"{prop}-{c}={v / 255!r}" for c, v in zip("rgb", text)]
            else:
                props.append(f'{prop}="{text}"')
        return props

    def gst(self, mode, values, raw_in, out, w):
        return (["gst-launch-1.0", "-q", "filesrc", f"location={raw_in}", "!", "rawvideoparse", "format=rgba",
                 f"width={w}", f"height={H}", f"framerate={FPS}/1", "!", self.gst_element] + self.gst_props(mode, values) +
                ["!", "filesink", f"location={out}"])

    def melt(self, mode, values, png_in, out, profile, extra=()):
        props = [f"{n}={v}" for n, v in self.host_values(mode, values, "melt")]
        return (["melt", "-quiet", "-profile", profile, png_in, "out=0", "-filter", self.mlt] + props + list(extra) +
                ["-consumer", f"avformat:{out}"] + MELT_RAW)


def write_profile(path, w, h):
    with open(path, "w") as f:
        f.write(f"description=test\nframe_rate_num={FPS}\nframe_rate_den=1\nwidth={w}\nheight={h}\nprogressive=1\n"
                f"sample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num={w}\ndisplay_aspect_den={h}\n"
                "colorspace=709\n")


class Workspace:
    def __init__(self, label, w=W):
        os.makedirs(ARGS.tmp, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix=re.sub(r"\W+", "_", label) + "_", dir=ARGS.tmp)
        self.w = w
        self.png = self.path("card.png")
        run([ARGS.vlhost, "testcard", "-o", self.png, "--size", f"{w}x{H}"])
        self.rgba = read_png_rgba(self.png)
        self.raw = self.path("card.rgba")
        open(self.raw, "wb").write(self.rgba)
        self.profile = self.path("profile.txt")
        write_profile(self.profile, w, H)

    def path(self, name):
        return os.path.join(self.dir, name)

    def done(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def first_difference(a, b, w):
    if len(a) != len(b):
        return f"{len(a)} bytes instead of {len(b)}"
    i = next(i for i in range(len(a)) if a[i] != b[i])
    return f"first at pixel ({i // 4 % w}, {i // 4 // w}) channel {'RGBA'[i % 4]}: {a[i]} instead of {b[i]}"


def check_modes(effect_name):
    """Every mode with every parameter set in the three hosts against vlhost."""
    e, ws = Effect(effect_name), Workspace(effect_name)
    failures, cases = [], []
    for label, values in e.param_sets().items():
        for mode in range(1, e.modes + 1):
            cases.append((label, values, mode))

    def one(case):
        label, values, mode = case
        tag = re.sub(r"\W+", "_", f"{label}_{mode}")
        png = ws.path(tag + ".png")
        run(e.vlhost(mode, values, ws.png, png, W))
        want = read_png_rgba(png)
        got = {"ffmpeg": run(e.ffmpeg(mode, values, ws.raw, W))}
        gst_out = ws.path(tag + ".gst")
        run(e.gst(mode, values, ws.raw, gst_out, W))
        got["gst-launch-1.0"] = open(gst_out, "rb").read()
        mlt_out = ws.path(tag + ".mlt")
        got["melt"] = melt_render(e.melt(mode, values, ws.png, mlt_out, ws.profile), mlt_out, 1, W * H * 4)[0]
        return [f"{e.name} mode {mode} ({e.choices[mode - 1]}), {label}, {host}: {first_difference(g, want, W)}"
                for host, g in got.items() if g != want]

    with ThreadPoolExecutor(2) as pool:
        for result in pool.map(one, cases):
            failures += result
    ws.done()
    print(f"{e.name}: {len(cases)} renders per host, {len(failures)} differences")
    return failures


def check_query(effect_name):
    """melt -query and gst-inspect-1.0 show every parameter with its explanation and default."""
    e = Effect(effect_name)
    failures = []
    query = run(["melt", "-query", f"filter={e.mlt}"]).decode()
    inspect = run(["gst-inspect-1.0", e.gst_element]).decode()
    for name, kind, explanation, default in e.f0r:
        block = re.search(r"title: " + re.escape(name) + r"\n(.*?)(?=\n  - identifier|\Z)", query, re.S)
        plain = lambda text: text.replace('"', "").replace("\\", "")
        if not block or plain(explanation) not in plain(block.group(1)) or "default:" not in block.group(1):
            failures.append(f"melt -query: {name} without its explanation or default")
        prop = re.sub(r"[^a-z0-9+-]", "-", name.lower())
        prop = prop if prop[0].isalpha() else "param-" + prop
        props = [prop + s for s in ("-r", "-g", "-b")] if kind == effect_description.F0R_PARAM_COLOR else [prop]
        for p in props:
            m = re.search(r"^  " + re.escape(p) + r" +: (.*)\n(?:.*\n){1}(.*Default.*)$", inspect, re.M)
            if not m or m.group(1).strip() != explanation:
                failures.append(f"gst-inspect-1.0: {p} without its explanation or default")
            elif kind == effect_description.F0R_PARAM_STRING and f'Default: "{default}"' not in m.group(2):
                failures.append(f"gst-inspect-1.0: {p} shows {m.group(2).strip()}, not {default}")
    return failures


def kdenlive_project(e, description, ws, mode):
    """An MLT XML project the way an editor saves one: the picture as a producer in a
    playlist of a tractor, the effect attached to the clip with every parameter of the
    effect description at its default (as the description gives it: a fraction to ten
    decimals), and the popup at the given choice."""
    fx = ET.parse(description).getroot()
    mlt = ET.Element("mlt", LC_NUMERIC="C", producer="main_bin", version="7.12.0")
    ET.SubElement(mlt, "profile", description="test", width=str(W), height=str(H), progressive="1",
                  sample_aspect_num="1", sample_aspect_den="1", display_aspect_num=str(W),
                  display_aspect_den=str(H), frame_rate_num=str(FPS), frame_rate_den="1", colorspace="709")
    producer = ET.SubElement(mlt, "producer", id="producer0", **{"in": "0", "out": "0"})
    for k, v in (("resource", ws.png), ("length", "1"), ("kdenlive:id", "2")):
        ET.SubElement(producer, "property", name=k).text = v
    playlist = ET.SubElement(mlt, "playlist", id="playlist0")
    entry = ET.SubElement(playlist, "entry", producer="producer0", **{"in": "0", "out": "0"})
    filt = ET.SubElement(entry, "filter", id="filter0")
    ET.SubElement(filt, "property", name="mlt_service").text = fx.get("tag")
    ET.SubElement(filt, "property", name="kdenlive_id").text = fx.get("id")
    for param in fx.findall("parameter"):
        value = param.get("default")
        if param.get("type") == "list":
            value = param.get("paramlist").split(";")[mode - 1]
        ET.SubElement(filt, "property", name=param.get("name")).text = value
    tractor = ET.SubElement(mlt, "tractor", id="tractor0", **{"in": "0", "out": "0"})
    ET.SubElement(tractor, "track", producer="playlist0")
    path = ws.path(f"project_{mode}.mlt")
    ET.ElementTree(mlt).write(path, encoding="utf-8", xml_declaration=True)
    return path


def check_project(effect_name):
    """Every mode through an editor-style project built from the installed description."""
    e, ws = Effect(effect_name), Workspace(effect_name + "_project")
    description = os.path.join(ARGS.descriptions, f"frei0r_{e.mlt[7:]}.xml")
    failures = []
    for mode in range(1, e.modes + 1):
        project = kdenlive_project(e, description, ws, mode)
        out = ws.path(f"project_{mode}.rgba")
        got = melt_render(["melt", "-quiet", project, "-consumer", f"avformat:{out}"] + MELT_RAW, out, 1, W * H * 4)[0]
        png = ws.path(f"vl_{mode}.png")
        run(e.vlhost(mode, {}, ws.png, png, W))
        want = read_png_rgba(png)
        if got != want:
            failures.append(f"{e.name} project, mode {mode}: {first_difference(got, want, W)}")
    ws.done()
    return failures


def padded_chain(w):
    """ffmpeg's frei0r filter at a width that is not a multiple of 16: pad to the next
    multiple, centred so that the integer middle stays where it was, with copies of the
    edge columns (hstack of the scaled edges: exact, where swscale's planar formats for
    fillborders are not), and crop back."""
    padded = -(-w // 16) * 16
    left = -(-(padded - w) // 2)
    right = padded - w - left
    edges = f"[b]crop=1:ih:0:0,scale={left}:ih:flags=neighbor[l];"
    if right:
        edges += f"[c]crop=1:ih:iw-1:0,scale={right}:ih:flags=neighbor[r];"
    stack = f"[l][a][r]hstack=3" if right else "[l][a]hstack=2"
    split = "split=3[a][b][c];" if right else "split=2[a][b];"
    return padded, left, lambda f: f"{split}{edges}{stack},{f},crop={w}:ih:{left}:0"


def check_odd_width(effect_name):
    """At an odd width the chain renders every mode exactly as vlhost renders the padded
    picture, cropped back (so a mode that reads only its own pixel and draws no noise
    gives vlhost's render of the picture itself; the log lists those). Piped through
    GStreamer's frei0r element instead, every mode is vlhost's render of the picture."""
    e = Effect(effect_name)
    ws = Workspace(effect_name + "_odd", ODD_W)
    padded, left, chain = padded_chain(ODD_W)
    # The padded, smeared picture vlhost gets.
    wide = bytearray()
    for y in range(H):
        row = ws.rgba[y * ODD_W * 4:(y + 1) * ODD_W * 4]
        wide += row[:4] * left + row + row[-4:] * (padded - ODD_W - left)
    wide_raw = ws.path("wide.rgba")
    open(wide_raw, "wb").write(wide)
    wide_png = ws.path("wide.png")
    run(["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{padded}x{H}", "-i",
         wide_raw, "-y", wide_png])
    failures, same_as_unpadded = [], []
    for mode in range(1, e.modes + 1):
        got = run(e.ffmpeg(mode, {}, ws.raw, ODD_W, chain))
        png = ws.path(f"wide_{mode}.png")
        run(e.vlhost(mode, {}, wide_png, png, padded))
        full = read_png_rgba(png)
        want = b"".join(full[(y * padded + left) * 4:(y * padded + left + ODD_W) * 4] for y in range(H))
        if got != want:
            failures.append(f"{e.name} odd width, mode {mode}: {first_difference(got, want, ODD_W)}")
        png = ws.path(f"narrow_{mode}.png")
        run(e.vlhost(mode, {}, ws.png, png, ODD_W))
        own = read_png_rgba(png)
        if got == own:
            same_as_unpadded.append(e.choices[mode - 1])
        # The exact route: ffmpeg decodes, GStreamer's frei0r element renders, ffmpeg encodes.
        decode = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", ws.png, "-f", "rawvideo", "-pix_fmt",
                                   "rgba", "-"], stdout=subprocess.PIPE)
        piped = run(["gst-launch-1.0", "-q", "fdsrc", "!", "rawvideoparse", "format=rgba", f"width={ODD_W}",
                     f"height={H}", f"framerate={FPS}/1", "!", e.gst_element, f'effect="{e.choices[mode - 1]}"',
                     "!", "fdsink"], stdin=decode.stdout)
        decode.wait()
        if piped != own:
            failures.append(f"{e.name} odd width through gst-launch-1.0, mode {mode}: {first_difference(piped, own, ODD_W)}")
    print(f"{e.name}: at width {ODD_W}, {len(same_as_unpadded)} of {e.modes} modes equal vlhost's render of the "
          f"picture itself: {', '.join(same_as_unpadded)}")
    ws.done()
    return failures


def check_ramp():
    """A melt keyframe ramp of a slider over 5 frames gives, frame by frame, vlhost's
    render at the interpolated value, with one thread or four."""
    e, ws = Effect("Colorize"), Workspace("ramp")
    intensity = next(p for p in e.table if p["name"] == "Intensity")
    lo, hi = e.span(intensity)
    out = ws.path("ramp.rgba")
    # 0.1 to 0.9: MLT interpolates the fraction linearly, frame k at 0.1 + 0.2 k.
    size, failures = W * H * 4, []
    ramp = ["melt", "-quiet", "-profile", ws.profile, ws.png, "out=4", "-filter", e.mlt, "Effect=RGB Intensity",
            "Intensity=0=0.1;4=0.9", "-consumer", f"avformat:{out}"] + MELT_RAW
    frames = b"".join(melt_render(ramp, out, 5, size))
    # Four threads: each frame still gets its own value.
    if b"".join(melt_render(ramp + ["real_time=-4"], out, 5, size)) != frames:
        failures.append("ramp: melt with 4 threads differs")
    if len(frames) != 5 * size:
        return [f"ramp: {len(frames)} bytes for 5 frames"]
    for k in range(5):
        f = 0.1 + (0.9 - 0.1) * (k / 4)
        value = repr(lo + f * (hi - lo))
        # The value arrives rounded to six places where it is that close to one.
        value = repr(round(float(value), 6)) if abs(round(float(value), 6) - float(value)) <= 1e-9 * (hi - lo) else value
        png = ws.path(f"ramp_{k}.png")
        run(e.vlhost(1, {intensity["index"]: value}, ws.png, png, W))
        if frames[k * size:(k + 1) * size] != read_png_rgba(png):
            failures.append(f"ramp frame {k} differs from vlhost at Intensity {value}")
    if frames[:size] == frames[4 * size:]:
        failures.append("ramp: the first and last frames are the same")
    ws.done()
    return failures


def check_random():
    """A noise mode's (Grattle's Brightness Grain) frame k is the same alone, after a seek, in every host and with MLT
    rendering 4 frames at once; the Seed changes it; time 0 is vlhost's first frame."""
    e, ws = Effect("Grattle"), Workspace("random")
    frames, size = 6, W * H * 4
    movie = ws.path("movie.rgba")
    open(movie, "wb").write(ws.rgba * frames)
    base = ["melt", "-quiet", "-profile", ws.profile, ws.png]
    mlt_filter = ["-filter", e.mlt, "Effect=Brightness Grain"]

    def melt(*producer_and_consumer, seed=None):
        out = ws.path("melt.rgba")
        return melt_render(base + list(producer_and_consumer[0]) + mlt_filter + ([f"Seed={seed}"] if seed else []) +
                           ["-consumer", f"avformat:{out}"] + MELT_RAW + list(producer_and_consumer[1]), out, 2, size)

    ref = melt([f"out={frames - 1}"], [])
    failures = []
    if len(ref) != frames or len(set(ref)) != frames:
        failures.append("melt: the noise frames are not all different")
    png = ws.path("vl.png")
    run(e.vlhost(2, {}, ws.png, png, W))
    if ref[0] != read_png_rgba(png):
        failures.append("melt: frame 0 is not vlhost's first frame")
    if melt([f"out={frames - 1}"], ["real_time=-4"]) != ref:
        failures.append("melt with 4 threads differs")
    if melt([f"out={frames - 1}"], ["in=3", "out=3"]) != [ref[3]]:
        failures.append("melt: frame 3 alone (the consumer's in and out) differs")
    if melt([f"out={frames - 1}"], [], seed=7) [0] == ref[0]:
        failures.append("melt: Seed 7 gives the frames of Seed 1")
    ff = run(e.ffmpeg(2, {}, movie, W))
    if [ff[i:i + size] for i in range(0, len(ff), size)] != ref:
        failures.append("ffmpeg: the frames differ from melt's")
    # Frames delivered from frame 4 on, and backwards in time (frame 5 first).
    for label, before, want in (("from frame 4 on", "trim=start_frame=4,", ref[4:]),
                                ("backwards", f"setpts=({frames - 1}-N)/TB/{FPS},", ref[::-1])):
        cmd = e.ffmpeg(2, {}, movie, W)
        cmd[cmd.index("-vf") + 1] = before + cmd[cmd.index("-vf") + 1] + f",setpts=N/TB/{FPS}"
        got = run(cmd)
        if [got[i:i + size] for i in range(0, len(got), size)] != want:
            failures.append(f"ffmpeg: the frames {label} differ")
    gst_out = ws.path("gst.rgba")
    run(["gst-launch-1.0", "-q", "filesrc", f"location={movie}", "!", "rawvideoparse", "format=rgba", f"width={W}",
         f"height={H}", f"framerate={FPS}/1", "!", e.gst_element, "effect=Brightness Grain", "!", "filesink",
         f"location={gst_out}"])
    g = open(gst_out, "rb").read()
    if [g[i:i + size] for i in range(0, len(g), size)] != ref:
        failures.append("gst-launch-1.0: the frames differ from melt's")
    ws.done()
    return failures


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    for a in ("--vlhost", "--plugins", "--frei0r", "--descriptions", "--tmp"):
        ap.add_argument(a, required=True)
    ap.add_argument("check", choices=["modes", "query", "project", "odd-width", "ramp", "random"])
    ap.add_argument("effect", nargs="?")
    ARGS = ap.parse_args()
    checks = {"modes": check_modes, "query": check_query, "project": check_project, "odd-width": check_odd_width}
    failures = checks[ARGS.check](ARGS.effect) if ARGS.check in checks else \
        {"ramp": check_ramp, "random": check_random}[ARGS.check]()
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
