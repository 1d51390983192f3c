// The studio page's host, linked into one WebAssembly module per effect.
//
// Each module stands in for one instance of its effect until the plug-ins keep their
// working state per instance: today that state (tables, the random generator) lives in
// the library's statics, so a module is exactly one loaded library, as vlhost loads
// it, and a fresh module is a fresh library. The page's worker calls these functions;
// everything between them and the plug-in is vlhost's own EffectHost: the same host
// records, the same registration callbacks, the same text form of every value (what
// "--set NAME=VALUE" accepts) and the same test card and PNG coding.
//
// The host calls EffectMain, the dispatch the libraries export as "main": in a
// WebAssembly program "main" is the program's start-up function, so the module keeps
// the plug-in's entry under its own name.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include "effect.h"
#include "effect_host.h"
#include "image_io.h"

namespace {

std::unique_ptr<vlhost::EffectHost> g_host;
vlhost::World g_input, g_output;
std::vector<uint8_t> g_rgba;  // a frame as the page's canvas takes it: R, G, B, A per pixel
std::string g_text;           // the last text handed to the page (JSON, an error, PNG bytes)

void Append(std::string& out, const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    out += buf;
}

std::string Json(const char* s) {
    std::string out = "\"";
    for (const char* p = s ? s : ""; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        if (static_cast<unsigned char>(*p) < 0x20) continue;
        out += *p;
    }
    return out + "\"";
}

// The host's pixels are A, R, G, B; the page's are R, G, B, A.
const uint8_t* ToRgba(const vlhost::World& world) {
    g_rgba.resize(size_t(world.width) * size_t(world.height) * 4);
    for (int32_t y = 0; y < world.height; ++y)
        for (int32_t x = 0; x < world.width; ++x) {
            const uint8_t* s = world.bytes.data() + size_t(y) * size_t(world.rowbytes) + 4 * size_t(x);
            uint8_t* d = g_rgba.data() + (size_t(y) * size_t(world.width) + size_t(x)) * 4;
            d[0] = s[1], d[1] = s[2], d[2] = s[3], d[3] = s[0];
        }
    return g_rgba.data();
}

}  // namespace

extern "C" {

// Global setup and parameter setup; 0 or the plug-in's error.
EMSCRIPTEN_KEEPALIVE int studio_open() {
    g_host = std::make_unique<vlhost::EffectHost>(&EffectMain);
    return g_host->Setup();
}

// The registered table as JSON: what the page builds its controls from.
EMSCRIPTEN_KEEPALIVE const char* studio_params() {
    const auto& defs = g_host->registered();
    g_text = "[";
    for (size_t i = 1; i < defs.size(); ++i) {
        const PF_ParamDef& d = defs[i];
        g_text += (i > 1 ? ",\n{" : "{") + std::string("\"index\": ") + std::to_string(i) + ", \"name\": " + Json(d.name);
        switch (d.param_type) {
            case PF_Param_POPUP:
                g_text += ", \"kind\": \"popup\", \"choices\": " + Json(d.u.pd.u.namesptr) +
                          ", \"value\": " + std::to_string(d.u.pd.value);
                break;
            case PF_Param_FLOAT_SLIDER:
                g_text += ", \"kind\": \"slider\"";
                Append(g_text, ", \"min\": %.9g", d.u.fs_d.valid_min);
                Append(g_text, ", \"max\": %.9g", d.u.fs_d.valid_max);
                Append(g_text, ", \"value\": %.17g", d.u.fs_d.value);
                g_text += ", \"precision\": " + std::to_string(d.u.fs_d.precision);
                break;
            case PF_Param_CHECKBOX:
                g_text += ", \"kind\": \"checkbox\", \"value\": " + std::to_string(d.u.bd.value);
                break;
            case PF_Param_COLOR:
                g_text += ", \"kind\": \"color\", \"value\": [" + std::to_string(d.u.cd.value.red) + ", " +
                          std::to_string(d.u.cd.value.green) + ", " + std::to_string(d.u.cd.value.blue) + "]";
                break;
            case PF_Param_POINT:
                // Defaults are percentages of the layer in 16.16 fixed point.
                g_text += ", \"kind\": \"point\"";
                Append(g_text, ", \"x_percent\": %.9g", d.u.td.x_dephault / 65536.0);
                Append(g_text, ", \"y_percent\": %.9g", d.u.td.y_dephault / 65536.0);
                break;
            default:
                g_text += ", \"kind\": \"other\"";
        }
        g_text += "}";
    }
    g_text += "]";
    return g_text.c_str();
}

// Sets parameter `index` from its text as vlhost's --set reads it: "" or the reason.
EMSCRIPTEN_KEEPALIVE const char* studio_set(int index, const char* text) {
    g_text.clear();
    if (index < 1 || size_t(index) >= g_host->values().size()) g_text = "no parameter with index " + std::to_string(index);
    else g_host->SetFromText(index, text, &g_text);
    return g_text.c_str();
}

// The input layer: vlhost's test card, a PNG file decoded as vlhost decodes it, or RGBA
// pixels the browser decoded (the page writes them where studio_input_buffer points).
EMSCRIPTEN_KEEPALIVE void studio_input_card(int width, int height) { g_input = vlhost::MakeTestCard(width, height); }

EMSCRIPTEN_KEEPALIVE const char* studio_input_png(const char* bytes, int size) {
    g_text.clear();
    vlhost::World image;
    if (vlhost::DecodeImage(std::string(bytes, size_t(size)), &image, &g_text)) g_input = std::move(image);
    return g_text.c_str();
}

EMSCRIPTEN_KEEPALIVE uint8_t* studio_input_buffer(int width, int height) {
    g_rgba.assign(size_t(width) * size_t(height) * 4, 0);
    g_input = vlhost::World(width, height, 4 * width);
    return g_rgba.data();
}

EMSCRIPTEN_KEEPALIVE void studio_input_take() {
    for (size_t i = 0; i + 3 < g_rgba.size() && i < g_input.bytes.size(); i += 4) {
        g_input.bytes[i] = g_rgba[i + 3];
        g_input.bytes[i + 1] = g_rgba[i];
        g_input.bytes[i + 2] = g_rgba[i + 1];
        g_input.bytes[i + 3] = g_rgba[i + 2];
    }
}

EMSCRIPTEN_KEEPALIVE int studio_width() { return g_input.width; }
EMSCRIPTEN_KEEPALIVE int studio_height() { return g_input.height; }
EMSCRIPTEN_KEEPALIVE const uint8_t* studio_input_rgba() { return ToRgba(g_input); }

// One frame, as vlhost renders one: unset points at their defaults for this layer,
// then the render command. 0 or the plug-in's error; the frame is in studio_output_rgba.
EMSCRIPTEN_KEEPALIVE int studio_render() {
    g_output = vlhost::World(g_input.width, g_input.height, g_input.rowbytes);
    vlhost::World input = g_input;  // the plug-in may not write its input, but the page keeps it whole
    g_host->PlacePoints(input.width, input.height);
    return g_host->Render(input, g_output);
}

EMSCRIPTEN_KEEPALIVE const uint8_t* studio_output_rgba() { return ToRgba(g_output); }

// The last frame as a PNG file, byte for byte what vlhost writes; its size in studio_png_size.
EMSCRIPTEN_KEEPALIVE const char* studio_png() {
    std::string error;
    if (!vlhost::EncodePng(g_output, &g_text, &error)) g_text.clear();
    return g_text.data();
}
EMSCRIPTEN_KEEPALIVE int studio_png_size() { return int(g_text.size()); }

}  // extern "C"
