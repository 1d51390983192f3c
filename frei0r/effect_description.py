#!/usr/bin/env python3
"""Writes the effect description an editor (Kdenlive) lists a frei0r effect by, from
what the built library itself reports through the frei0r interface (its name,
explanation and every parameter with its explanation and default), so the description
cannot drift from the parameter table.

usage: effect_description.py LIBRARY.so OUT.xml
"""
import ctypes
import os
import sys
from xml.sax.saxutils import quoteattr, escape

F0R_PARAM_BOOL, F0R_PARAM_DOUBLE, F0R_PARAM_COLOR, F0R_PARAM_POSITION, F0R_PARAM_STRING = range(5)


class PluginInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p), ("plugin_type", ctypes.c_int),
                ("color_model", ctypes.c_int), ("frei0r_version", ctypes.c_int), ("major_version", ctypes.c_int),
                ("minor_version", ctypes.c_int), ("num_params", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class Color(ctypes.Structure):
    _fields_ = [("r", ctypes.c_float), ("g", ctypes.c_float), ("b", ctypes.c_float)]


def read_library(path):
    lib = ctypes.CDLL(os.path.abspath(path))
    if not lib.f0r_init():
        raise SystemExit(f"{path}: f0r_init failed")
    info = PluginInfo()
    lib.f0r_get_plugin_info(ctypes.byref(info))
    lib.f0r_construct.restype = ctypes.c_void_p
    instance = ctypes.c_void_p(lib.f0r_construct(64, 64))
    params = []
    for i in range(info.num_params):
        p = ParamInfo()
        lib.f0r_get_param_info(ctypes.byref(p), i)
        if p.type == F0R_PARAM_STRING:
            value = ctypes.c_char_p()
            lib.f0r_get_param_value(instance, ctypes.byref(value), i)
            default = value.value.decode()
        elif p.type == F0R_PARAM_COLOR:
            c = Color()
            lib.f0r_get_param_value(instance, ctypes.byref(c), i)
            default = "0x%02x%02x%02xff" % tuple(round(v * 255) for v in (c.r, c.g, c.b))
        else:
            d = ctypes.c_double()
            lib.f0r_get_param_value(instance, ctypes.byref(d), i)
            default = d.value
        params.append((p.name.decode(), p.type, p.explanation.decode(), default))
    lib.f0r_destruct(instance)
    return info, params


def describe(path):
    info, params = read_library(path)
    service = "frei0r." + os.path.splitext(os.path.basename(path))[0]
    effect = info.name.decode()
    pack = info.author.decode()
    title = effect[len(pack) + 1:] if effect.startswith(pack + " ") else effect
    lines = ['<?xml version="1.0"?>', "<!DOCTYPE kpartgui>",
             f'<effect tag={quoteattr(service)} id={quoteattr(service)}>',
             f"  <name>{escape(title)}</name>",
             f"  <description>{escape(info.explanation.decode())}</description>",
             f"  <author>{escape(pack)}</author>"]
    for name, kind, explanation, default in params:
        attrs = f"name={quoteattr(name)}"
        if kind == F0R_PARAM_STRING and explanation.startswith(name + ": one of "):
            # A popup: its choices are listed in the explanation, up to " (the name".
            choices = explanation[len(name + ": one of "):explanation.rindex(" (the name")].split(", ")
            tag = (f'<parameter type="list" {attrs} default={quoteattr(default)} '
                   f'paramlist={quoteattr(";".join(choices))}>')
        elif kind == F0R_PARAM_STRING:
            tag = f'<parameter type="constant" {attrs} default={quoteattr(default)} min="0" max="4294967295" decimals="0">'
        elif kind == F0R_PARAM_BOOL:
            tag = f'<parameter type="bool" {attrs} default="{int(default >= 0.5)}">'
        elif kind == F0R_PARAM_COLOR:
            tag = f'<parameter type="color" {attrs} default={quoteattr(default)}>'
        else:
            # Ten decimals: a fraction saved with them still gives the slider's decimal exactly.
            tag = f'<parameter type="animated" {attrs} default="{default:.10f}" min="0" max="1" decimals="10">'
        lines += [f"  {tag}", f"    <name>{escape(name)}</name>", f"    <comment>{escape(explanation)}</comment>",
                  "  </parameter>"]
    lines.append("</effect>")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    text = describe(sys.argv[1])
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, sys.argv[2])


if __name__ == "__main__":
    main()
