#!/usr/bin/env python3
"""Reads a built .AEX as a file, without loading it, and checks what the host relies on:
a PE DLL for the host's processor (x86: a 32-bit i386 PE32 file; x64: an x86-64 PE32+
file) whose only export is "main", whose resource PIPL 16000 in language 1033 holds
exactly the PiPL record of the effect for that host, and which imports nothing but the
system's own DLLs; and what the About box loads: the dialog template 777 with its ten
items and the logo bitmap 101, the only other resources.

usage: aex_check.py --name EFFECT [--arch x86|x64] [--pipl FILE] [--logo BMP] [--objdump OBJDUMP] LIBRARY.AEX
"""
import argparse
import struct
import subprocess
import sys

# DLLs every Windows has; the runtime support libraries must be linked in.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "msvcrt.dll",
               "advapi32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll", "shlwapi.dll"}
PIPL_ID, LANG_EN_US = 16000, 1033
RT_BITMAP, RT_DIALOG, DIALOG_ID, LOGO_ID = 2, 5, 777, 101
BUTTON, STATIC = 0x80, 0x82  # the system's class atoms

# Per host processor: the PE machine, the optional header's magic, the PiPL key of the
# entry point, the effect API version the PiPL declares, and the symbol of
# GCC's start-up constructor runner.
ARCHES = {
    "x86": dict(machine=0x14C, magic=0x10B, entry_key="wx86", spec_version=12, main_runner="___main"),
    "x64": dict(machine=0x8664, magic=0x20B, entry_key="8664", spec_version=13, main_runner="__main"),
}

# The About box as the host application shows it: style, rectangle (dialog units),
# font and caption, then the ten items in template order: id, class (an atom or a
# name), text (a string, or the number of a resource), style, x, y, width, height.
DIALOG_STYLE = 0x80C800C0  # WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
DIALOG_RECT = (0, 0, 218, 155)
DIALOG_FONT = (8, "MS Sans Serif")
DIALOG_CAPTION = "About Vivid Lantern"
DIALOG_ITEMS = [
    (2, BUTTON, "Close", 0x50010001, (40, 132, 82, 14)),
    (-1, STATIC, "Vivid Lantern v.1.6. Plug-Ins for Adobe\u00ae AfterEffects\u00ae", 0x50020000, (13, 18, 174, 8)),
    (-1, STATIC, str, 0x50020000, (13, 41, 40, 8)),     # credit lines and notice: any text
    (-1, STATIC, str, 0x50020000, (13, 72, 120, 8)),
    (-1, STATIC, str, 0x50020000, (13, 111, 102, 8)),
    (-1, STATIC, str, 0x50020000, (121, 111, 58, 8)),
    (999, BUTTON, "Help", 0x50010000, (127, 132, 50, 14)),
    (1001, "ContainerLinkC", "Custom1", 0x50010000, (13, 50, 119, 14)),
    (1002, "ContainerLinkC", "Custom1", 0x50010000, (13, 81, 119, 14)),
    (-1, STATIC, LOGO_ID, 0x5000000E, (148, 42, 57, 51)),
]


def expected_pipl(name, arch):
    """The record built here on its own, from the published layout, as a cross-check of
    the build's generator."""
    def code(c):  # four characters, stored reversed (little-endian integer)
        return c[::-1].encode("ascii")

    def prop(key, data, length=None):
        length = len(data) if length is None else length
        padded = data + b"\0" * (-len(data) % 4)
        return code("8BIM") + code(key) + struct.pack("<II", 0, length) + padded

    def pascal(s):
        raw = bytes([len(s)]) + s.encode("latin-1")
        return raw + b"\0" * (-len(raw) % 4)

    props = [
        prop("kind", code("eFKT")),
        prop("name", pascal(name)),
        prop("catg", pascal("Vivid Lantern")),
        prop(ARCHES[arch]["entry_key"], b"main\0\0\0\0"),
        prop("ePVR", struct.pack("<HH", 2, 0)),
        prop("eSVR", struct.pack("<HH", ARCHES[arch]["spec_version"], 0)),
        prop("eVER", struct.pack("<I", 0x00080600)),
        prop("eINF", struct.pack("<H", 0), length=2),
        prop("eGLO", struct.pack("<I", 0x04008454)),
        prop("eMNA", pascal(name)),
        prop("aeFL", struct.pack("<I", 0)),
    ]
    return struct.pack("<HII", 1, 0, len(props)) + b"".join(props)


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsections, _, _, _, opt_size, self.characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        # PE32+ (0x20b) widens the image base to 8 bytes and drops the data base, so
        # its data directories start 16 bytes later.
        if self.magic == 0x10B:
            self.image_base = struct.unpack_from("<I", data, opt + 28)[0]
            dirs_at = opt + 92
        elif self.magic == 0x20B:
            self.image_base = struct.unpack_from("<Q", data, opt + 24)[0]
            dirs_at = opt + 108
        else:
            raise ValueError("optional header magic 0x%x, neither PE32 (0x10b) nor PE32+ (0x20b)" % self.magic)
        ndirs = struct.unpack_from("<I", data, dirs_at)[0]
        self.dirs = [struct.unpack_from("<II", data, dirs_at + 4 + 8 * i) for i in range(ndirs)]
        self.sections = []
        at = opt + opt_size
        for i in range(nsections):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, at + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), va, max(vsize, rawsize), rawptr, rawsize))

    def offset(self, rva):
        for _, va, size, rawptr, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise ValueError("RVA 0x%x lies in uninitialised data" % rva)
                return rawptr + rva - va
        raise ValueError("RVA 0x%x is in no section" % rva)

    def u16(self, rva):
        return struct.unpack_from("<H", self.data, self.offset(rva))[0]

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def cstr(self, rva):
        off = self.offset(rva)
        return self.data[off:self.data.index(b"\0", off)].decode("latin-1")

    def exports(self):
        rva, size = self.dirs[0]
        if not rva:
            return 0, {}
        nfuncs, nnames, funcs, names, ordinals = struct.unpack_from("<IIIII", self.data, self.offset(rva) + 20)
        out = {}
        for i in range(nnames):
            name = self.cstr(self.u32(names + 4 * i))
            out[name] = self.u32(funcs + 4 * self.u16(ordinals + 2 * i))
        return nfuncs, out

    def imports(self):
        rva, _ = self.dirs[1]
        names = []
        while rva:
            fields = struct.unpack_from("<5I", self.data, self.offset(rva))
            if not any(fields):
                break
            names.append(self.cstr(fields[3]))
            rva += 20
        return names

    def resources(self):
        """{(type, name, language): bytes}; names are ints or strings."""
        base, _ = self.dirs[2]
        out = {}
        if not base:
            return out

        def entries(dir_off):
            named, ids = struct.unpack_from("<HH", self.data, self.offset(base + dir_off) + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, self.offset(base + dir_off) + 16 + 8 * i)
                if name & 0x80000000:
                    length = self.u16(base + (name & 0x7FFFFFFF))
                    start = self.offset(base + (name & 0x7FFFFFFF) + 2)
                    name = self.data[start:start + 2 * length].decode("utf-16-le")
                yield name, target

        for rtype, t in entries(0):
            for rname, n in entries(t & 0x7FFFFFFF):
                for lang, d in entries(n & 0x7FFFFFFF):
                    data_rva, size = struct.unpack_from("<II", self.data, self.offset(base + d))
                    start = self.offset(data_rva)
                    out[(rtype, rname, lang)] = self.data[start:start + size]
        return out


def read_dialog(data):
    """A DIALOGEX template as (header fields, items); raises ValueError when malformed."""
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from("<" + fmt, data, at)
        at += struct.calcsize("<" + fmt)
        return values

    def sz_or_ord():
        nonlocal at
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return take("HH")[1]
        end = at
        while struct.unpack_from("<H", data, end)[0]:
            end += 2
        text = data[at:end].decode("utf-16-le")
        at = end + 2
        return text

    version, signature, _, ex_style, style, count, x, y, cx, cy = take("HHIIIHhhhh")
    if (version, signature) != (1, 0xFFFF):
        raise ValueError("not an extended dialog template (%d, 0x%x)" % (version, signature))
    menu, window_class, caption = sz_or_ord(), sz_or_ord(), sz_or_ord()
    points, weight, italic, charset = take("HHBB") if style & 0x40 else (None, None, None, None)
    face = sz_or_ord() if style & 0x40 else None
    header = dict(ex_style=ex_style, style=style, rect=(x, y, cx, cy), menu=menu, window_class=window_class,
                  caption=caption, font=(points, face), weight=weight, italic=italic, charset=charset)
    items = []
    for _ in range(count):
        at = (at + 3) & ~3
        _, item_ex_style, item_style, ix, iy, icx, icy, item_id = take("IIIhhhhi")
        item_class, text = sz_or_ord(), sz_or_ord()
        extra = take("H")[0]
        at += extra
        items.append(dict(id=item_id, cls=item_class, text=text, style=item_style, ex_style=item_ex_style,
                          rect=(ix, iy, icx, icy), extra=extra))
    if at > len(data):
        raise ValueError("the template is %d bytes, its items need %d" % (len(data), at))
    return header, items


def check_about(resources, logo_file, check):
    """The dialog 777 and the bitmap 101, and nothing else beside the PiPL."""
    others = sorted(str(k) for k in resources if k[0] != "PIPL")
    check(others == sorted(map(str, [(RT_BITMAP, LOGO_ID, LANG_EN_US), (RT_DIALOG, DIALOG_ID, LANG_EN_US)])),
          "besides the PiPL only bitmap 101 and dialog 777, language 1033 (%s)" % ", ".join(others))

    template = resources.get((RT_DIALOG, DIALOG_ID, LANG_EN_US))
    if template is None:
        check(False, "dialog 777 present")
    else:
        try:
            header, items = read_dialog(template)
        except (ValueError, struct.error, UnicodeDecodeError) as e:
            check(False, "dialog 777 is a readable DIALOGEX template (%s)" % e)
            header, items = None, []
        if header:
            check(header["style"] == DIALOG_STYLE and header["ex_style"] == 0,
                  "dialog style 0x%08x, extended 0x%x" % (header["style"], header["ex_style"]))
            check(header["rect"] == DIALOG_RECT, "dialog at %s" % (header["rect"],))
            check(header["menu"] == "" and header["window_class"] == "", "no menu, the system's dialog class")
            check(header["caption"] == DIALOG_CAPTION, "caption %r" % header["caption"])
            check(header["font"] == DIALOG_FONT and header["italic"] == 0,
                  "font %s, italic %s" % (header["font"], header["italic"]))
            check(len(items) == len(DIALOG_ITEMS), "%d items" % len(items))
        for number, (item, (want_id, want_cls, want_text, want_style, want_rect)) in enumerate(
                zip(items, DIALOG_ITEMS)):
            text_ok = isinstance(item["text"], str) and item["text"] != "" if want_text is str else \
                item["text"] == want_text
            ok = (item["id"] == want_id and item["cls"] == want_cls and text_ok and item["style"] == want_style
                  and item["ex_style"] == 0 and item["rect"] == want_rect and item["extra"] == 0)
            check(ok, "item %d: id %d, class %r, text %r, style 0x%08x, at %s" % (
                number, item["id"], item["cls"], item["text"], item["style"], item["rect"]))

    bitmap = resources.get((RT_BITMAP, LOGO_ID, LANG_EN_US))
    if bitmap is None:
        check(False, "bitmap 101 present")
        return
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", bitmap, 0) \
        if len(bitmap) >= 20 else (0, 0, 0, 0, 0, 0)
    row_bytes = (width * bits // 8 + 3) & ~3 if bits else 0
    check(size == 40 and width > 0 and height != 0 and planes == 1 and bits == 24 and compression == 0
          and len(bitmap) == 40 + row_bytes * abs(height),
          "bitmap 101 is a %d x %d, %d-bit uncompressed picture (%d bytes)" % (width, height, bits, len(bitmap)))
    if logo_file:
        with open(logo_file, "rb") as f:
            drawn = f.read()
        check(bitmap == drawn[14:], "bitmap 101 is the logo drawn by the build (" + logo_file + ")")


def entry_calls_main_runner(objdump, path, address, runner):
    """True when the disassembly of the function at address calls __main (the start-up
    constructor runner GCC inserts into a function named main; runner is its symbol)."""
    listing = subprocess.run([objdump, "-d", path], check=True, capture_output=True, text=True).stdout
    body, inside = [], False
    for line in listing.splitlines():
        if line.lstrip("0").startswith("%x <" % address):
            inside = True
        elif inside and (not line.strip() or line.endswith(">:")):
            break
        elif inside:
            body.append(line)
    if not body:
        raise ValueError("no disassembly at 0x%08x" % address)
    return any("call" in l and "<%s>" % runner in l for l in body)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--name", required=True, help="the effect's name")
    ap.add_argument("--arch", choices=sorted(ARCHES), default="x86", help="the host's processor")
    ap.add_argument("--pipl", help="the PiPL file the build generated")
    ap.add_argument("--objdump", help="objdump of the target, to disassemble the entry point")
    ap.add_argument("--logo", help="the logo BMP file the build drew")
    ap.add_argument("library")
    args = ap.parse_args()

    failures = []

    def check(ok, what):
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            failures.append(what)

    with open(args.library, "rb") as f:
        pe = Pe(f.read())
    arch = ARCHES[args.arch]
    check(pe.machine == arch["machine"] and pe.magic == arch["magic"],
          "machine 0x%x, optional header 0x%x (%s: 0x%x, 0x%x)" % (
              pe.machine, pe.magic, args.arch, arch["machine"], arch["magic"]))
    check(pe.characteristics & 0x2000 != 0, "the file is a DLL")

    nfuncs, exports = pe.exports()
    check(nfuncs == 1 and list(exports) == ["main"], "the only export is main (%d functions, names %s)"
          % (nfuncs, sorted(exports)))

    imports = pe.imports()
    foreign = [d for d in imports if d.lower() not in SYSTEM_DLLS]
    check(imports and not foreign, "imports only system DLLs (%s)" % ", ".join(imports))

    resources = pe.resources()
    pipl = {k: v for k, v in resources.items() if k[0] == "PIPL"}
    check(list(pipl) == [("PIPL", PIPL_ID, LANG_EN_US)],
          "one PIPL resource, id 16000, language 1033 (%s)" % sorted(map(str, pipl)))
    got = pipl.get(("PIPL", PIPL_ID, LANG_EN_US), b"")
    want = expected_pipl(args.name, args.arch)
    check(got == want, "PiPL bytes of \"%s\" (%d bytes, %d expected)" % (args.name, len(got), len(want)))
    if args.pipl:
        with open(args.pipl, "rb") as f:
            check(got == f.read(), "PiPL bytes equal the generated " + args.pipl)

    check_about(resources, args.logo, check)

    if args.objdump and "main" in exports:
        check(not entry_calls_main_runner(args.objdump, args.library, pe.image_base + exports["main"],
                                          arch["main_runner"]),
              "the entry point makes no call to __main")

    if failures:
        print("%s: %d check(s) failed" % (args.library, len(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
