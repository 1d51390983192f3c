#!/usr/bin/env python3
"""Builds manual.htm, the pack's manual, from the built libraries themselves.

Every parameter table comes from `vlhost params PLUGIN --json` and every picture from
`vlhost render`, so the manual cannot drift from the code. Only the prose lives here.
An effect whose library is not built is left out (with a note on stderr).

    docs/make_manual.py --vlhost build/native/vlhost --out build/manual
"""
import argparse
import concurrent.futures
import html
import json
import os
import subprocess
import sys
import tempfile

EFFECTS = [
    ("Smokel", "VLSmokel",
     "Shifts and blurs driven by one Intensity. The shift modes combine each pixel with copies of "
     "the layer turned about the frame middle, pushed along the ray from the middle or moved along "
     "the axes and diagonals; the blur modes sum along rows, columns, circles and rays.",
     ["the pixel averaged with two copies turned by plus and minus Intensity degrees about the frame middle",
      "the pixel averaged with two copies moved Intensity pixels outward and inward along the ray from the middle",
      "the brightest of the pixel and its four neighbours Intensity pixels away along the axes, less Intensity",
      "the pixel averaged with its four diagonal neighbours Intensity pixels away",
      "the pixel averaged with four copies both turned and moved by Intensity",
      "a sum along the row, divided by twice the Intensity: a bright horizontal smear",
      "a sum along the column, divided by twice the Intensity",
      "a sum along the row and the column (a cross), divided by four times the Intensity",
      "an average along the circle about the frame middle: a spin blur",
      "an average along the ray from the frame middle: a zoom blur",
      "the spin and the zoom blur together"]),
    ("Colorize", "VLTinter",
     "Per-pixel colour transforms steered by two colour triples (Red1, Green1, Blue1 and Red2, "
     "Green2, Blue2), a Brightness and an Intensity. Transparent areas keep their colour.",
     ["mixes each channel with the pixel's average, weighted by Intensity against the first colour",
      "pulls each channel toward the luminance by the ratio of the two colours",
      "shifts each channel by the pixel's colour differences, scaled by the two colours",
      "a partial inversion that folds each channel about the second colour",
      "a vignette: channels fall off with the distance from the frame middle",
      "a radial fade whose strength follows the inverted colours",
      "replaces channels that lie strictly between the two colours by the luminance",
      "a weighted grey with random grain (the grain changes from frame to frame)",
      "a flat, posterised look from the red and blue bits of each pixel",
      "saturation control: each channel mixed with a weighted grey"]),
    ("Edge Tool", "VLRimkit",
     "A rectangle, or with Circular a circle, placed at Center whose border is displaced pixel by "
     "pixel by an edge function. Outside the shape (inside it with Invert) the layer takes Color, "
     "weighted by the pixel's alpha, and becomes transparent.",
     ["a wavy border", "straight bands cut into the border", "an interference of sines across the frame",
      "a chopped border from square roots of the position", "a wobbling border", "a wild, uneven side",
      "teeth arranged around the centre", "a bubbly border from remainders of the position",
      "a ripped border from two curves", "a grainy border that changes from frame to frame",
      "a woodcut border driven by the pixel's colour", "cave-like cuts from tangents",
      "jungle-like cuts from tangents of the distance", "a curved border from sines of sines"]),
    ("Redezorav", "VLMorsel",
     "Generated interference patterns drawn over the layer: two wave terms of the pixel's position, "
     "angle and distance, scaled per channel by Red, Green and Blue, shifted by Cycle and folded "
     "into repeating bands. With Shadow the pattern darkens the layer instead of covering it.",
     ["waves across the columns and rows about Center: an egg-crate of cells",
      "waves of waves across the columns and rows: softer, holed cells",
      "rings of the distance against vertical bands", "spokes of the angle against vertical bands",
      "a wave of the angle against vertical bands", "rings against petals of the angle",
      "waves of rings against waves of the angle", "folded rings against waves of the angle",
      "a wave of the distance against vertical bands", "tangents of the column and the row: hard-edged bricks"]),
    ("Grattle", "VLGrattle",
     "Noise, grain, sharpening and smearing, with an optional overlay blend and a final blend with "
     "the input by Blending.",
     ["random noise added to (or, with Invert, taken from) each channel",
      "random grain around the luminance that replaces dark (or bright) channels",
      "a random diagonal displacement", "a strengthened sharpening kernel",
      "paint that covers pixels whose displaced neighbour is brighter",
      "a displacement driven by the pixel's own luminance",
      "a horizontal hold that repeats a value until the input moves away from it by a threshold"]),
    ("Grid", "VLLattix",
     "Shading of square grid cells, or with Web of polar cells about Center: a bright spot or a "
     "linear ramp across every cell, added to the layer's own colour.",
     ["a round spot about a point of each cell", "a ramp across each cell", "a ramp with a darker base"]),
    ("Vuriduvore", "VLVeilwork",
     "Reversible scrambling of the colours with eight keys. Applying an En&Decryption mode twice "
     "with the same keys restores an opaque picture; the Noise and Cross modes come as separate "
     "encryption and decryption pairs.",
     ["colour bytes mixed with products of the keys", "keys chosen by the distance from the middle",
      "keys chosen by distance and angle", "a weak, shifting key per channel", "a mix of the above",
      "keys chosen by the product of the coordinates", "keys chosen by sines of the position",
      "keys chosen by a moire of distance and position", "each pixel chained to the one before",
      "undoes Noise Encryption", "one key for the whole frame", "the channels chained to each other",
      "undoes Cross Encryption"]),
    ("Feedback", "VLEcholoop",
     "Polar resampling about Center that repeats rings of the image like a video feedback loop: "
     "every pixel takes its colour from a point found by walking a folded distance in a reshaped "
     "direction.",
     ["straight rings", "rings bent by a sine", "rings bent by a cosine", "rings bent by a tangent",
      "rings folded outward", "rings bent by a square root of a product", "a tunnel spiral"]),
]

KINDS = {7: "popup", 10: "slider", 6: "point", 4: "checkbox", 5: "colour"}


def run(cmd):
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("make_manual: %s failed: %s" % (" ".join(cmd), result.stderr.strip()))
    return result.stdout


def describe(p):
    u = p["u"]
    kind = p["param_type"]
    if kind == 7:
        return "1 to %d" % u["num_choices"], u["names"].split("|")[u["dephault"] - 1]
    if kind == 10:
        return "%g to %g" % (u["valid_min"], u["valid_max"]), "%g" % u["value"]
    if kind == 6:
        return "anywhere, also outside the layer", "%g%%, %g%% of the layer" % (
            u["x_dephault"] / 65536.0, u["y_dephault"] / 65536.0)
    if kind == 4:
        return "on or off", "on" if u["dephault"] else "off"
    if kind == 5:
        a, r, g, b = u["dephault"]
        return "any colour", "#%02X%02X%02X" % (r, g, b)
    return "", ""


def built_effects(base):
    """Effect names of the libraries vlhost finds."""
    return {line.split("\t")[1] for line in run(base + ["list"]).splitlines() if line.count("\t") >= 3}


CHANGED = []  # files written or removed by this run


def replace_if_changed(path, data):
    """Writes data to path unless the file already holds it, so that an unchanged manual
    keeps its time stamps (and the release archive is not packed again)."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)
    CHANGED.append(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vlhost", required=True)
    ap.add_argument("--plugins", help="folder of the libraries (vlhost's default if omitted)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--size", default="320x180")
    ap.add_argument("--changed-stamp", help="a file touched whenever a file of the manual changes")
    args = ap.parse_args()
    pictures = os.path.join(args.out, "manual_files")
    os.makedirs(pictures, exist_ok=True)
    base = [args.vlhost] + (["--plugins", args.plugins] if args.plugins else [])

    found = built_effects(base)
    effects = []
    for effect in EFFECTS:
        if effect[0] in found:
            effects.append(effect)
        else:
            print("make_manual: %s (%s) is left out: its library is not built" % (effect[0], effect[1]),
                  file=sys.stderr)
    if not effects:
        sys.exit("make_manual: no library of the pack was found")

    parts = ["<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">",
             "<title>Vivid Lantern manual</title>",
             "<style>body{font-family:sans-serif;max-width:60em;margin:auto;padding:1em;line-height:1.4}"
             "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:2px 8px;text-align:left}"
             "figure{display:inline-block;margin:6px;vertical-align:top;width:250px}"
             "img{width:240px;background:repeating-conic-gradient(#bbb 0 25%,#eee 0 50%) 0 0/16px 16px}"
             "figcaption{font-size:90%}</style></head><body>",
             "<h1 id=\"top\">Vivid Lantern 1.6</h1>",
             "<p>Video effect plug-ins, found in the effect menu under the category "
             "\"Vivid Lantern\". Every effect has a popup \"Effect\" that picks one of its modes. "
             "The pictures show each mode with its default parameters on the pack's test card "
             "(the checkerboard shows through transparent areas).</p>"
             "<p>To try every mode on your own picture, run <code>scripts/studio.sh</code> from the sources and open the studio at <code>http://127.0.0.1:8765/</code>.</p><ul>"]
    for name, library, _, _ in effects:
        parts.append('<li><a href="#%s">%s</a> (%s.AEX)</li>' % (library, html.escape(name), library))
    parts.append('<li><a href="#about">The About box and Help</a></li></ul>')
    parts.append('<figure><img src="manual_files/testcard.png" alt="The test card"><figcaption>The test card'
                 '</figcaption></figure>')

    with tempfile.TemporaryDirectory() as stage:
        jobs = [("testcard.png", base + ["testcard", "--size", args.size, "-o", os.path.join(stage, "testcard.png")])]
        for name, library, intro, modes in effects:
            table = json.loads(run(base + ["params", name, "--json"]))
            params = table["params"]
            choices = params[0]["u"]["names"].split("|")
            if len(choices) != len(modes):
                sys.exit("make_manual: %s has %d modes, the manual describes %d" % (name, len(choices), len(modes)))
            parts.append('<h2 id="%s">%s</h2><p>%s</p>' % (library, html.escape(name), html.escape(intro)))
            parts.append("<table><tr><th>#</th><th>parameter</th><th>kind</th><th>range</th><th>default</th></tr>")
            for p in params:
                valid, default = describe(p)
                parts.append("<tr><td>%d</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>" % (
                    p["index"], html.escape(p["name"]), KINDS.get(p["param_type"], "?"), html.escape(valid),
                    html.escape(default)))
            parts.append("</table><h3>Modes</h3>")
            for number, (choice, text) in enumerate(zip(choices, modes), start=1):
                picture = "%s_%d.png" % (library, number)
                jobs.append((picture, base + ["render", name, "--size", args.size, "--set", "Effect=%d" % number,
                                              "-o", os.path.join(stage, picture)]))
                label = "%d. %s" % (number, choice)
                parts.append('<figure><img src="manual_files/%s" alt="%s: %s"><figcaption><b>%s</b>: %s'
                             '</figcaption></figure>' % (picture, html.escape(name), html.escape(choice),
                                                         html.escape(label), html.escape(text)))
        # Every picture is its own vlhost run (a fresh library: reproducible noise).
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            list(pool.map(lambda job: run(job[1]), jobs))
        wanted = {picture for picture, _ in jobs}
        for picture in sorted(wanted):
            with open(os.path.join(stage, picture), "rb") as f:
                replace_if_changed(os.path.join(pictures, picture), f.read())
    for stale in set(os.listdir(pictures)) - wanted:
        os.remove(os.path.join(pictures, stale))
        CHANGED.append(stale)

    parts.append('<h2 id="about">The About box and Help</h2>'
                 "<p>Every plug-in's About box names the pack and its version, links to the makers' home pages "
                 "and has a Help button that opens this manual, <code>manual.htm</code>, from the folder the "
                 "plug-in was loaded from: keep the manual and its folder <code>manual_files</code> beside the "
                 ".AEX files, and keep the plug-ins' file names, since Help finds the folder by the length of "
                 "the plug-in's own file name. Where no manual is found, Help opens nothing.</p>")
    parts.append('<p><a href="#top">Back to the top</a></p></body></html>\n')
    replace_if_changed(os.path.join(args.out, "manual.htm"), "\n".join(parts).encode("utf-8"))
    if args.changed_stamp and (CHANGED or not os.path.exists(args.changed_stamp)):
        with open(args.changed_stamp, "w") as f:
            f.write("%d files changed\n" % len(CHANGED))
    print("manual written to %s (%d effects, %d pictures)" % (os.path.join(args.out, "manual.htm"), len(effects),
                                                             len(wanted)))


if __name__ == "__main__":
    main()
