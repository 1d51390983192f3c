// The frei0r face of one plug-in: compiled once into each frei0r library beside the
// plug-in's own hooks. It reads the plug-in's parameter table through its entry point
// (the same registration the host application sees), maps frei0r parameters onto the
// host's parameter records and frei0r's RGBA frames onto ARGB worlds, and renders
// through the same entry point, so no effect exists twice.
extern "C" {
#include <frei0r.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <emmintrin.h>

#include "effect.h"
#include "slider_value.h"
#include "vlmath.h"

#ifndef VL_EFFECT_NAME
#error "VL_EFFECT_NAME must name the effect"
#endif
#ifndef VL_FREI0R_EXPLANATION
#error "VL_FREI0R_EXPLANATION must describe the effect in one line"
#endif

namespace {

// One frei0r parameter and the registered parameter it sets.
enum class Face { Popup, Slider, PointX, PointY, Checkbox, Color, Seed };

struct FaceParam {
    Face face;
    int index;  // into the registered records (0 is the input layer); -1 for the seed
    std::string name;
    std::string explanation;
    vl::SliderSpan span{0, 0};  // slider: the values 0 and 1 stand for
};

struct Registration {
    std::vector<PF_ParamDef> defs;  // entry 0 is the input layer
    std::vector<FaceParam> params;
    PF_Err err = PF_Err_NONE;
};

PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex, PF_ParamDef* def) {
    static_cast<Registration*>(ref)->defs.push_back(*def);
    return PF_Err_NONE;
}

// Names go into the record's 32-character field: at most 31 characters.
char* CopyName(char* dst, const char* src) {
    const size_t n = strnlen(src, 31);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

std::vector<std::string> Choices(const char* joined) {
    std::vector<std::string> out;
    std::string current;
    for (const char* c = joined ? joined : ""; ; ++c) {
        if (*c == '|' || *c == '\0') {
            out.push_back(current);
            current.clear();
            if (*c == '\0') break;
        } else {
            current += *c;
        }
    }
    return out;
}

std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// A name another parameter of the effect already has gets " 2", " 3"... (hosts address
// parameters by name, so each must be unique).
std::string UniqueName(const std::vector<FaceParam>& taken, const std::string& wanted) {
    auto used = [&](const std::string& n) {
        return std::any_of(taken.begin(), taken.end(), [&](const FaceParam& p) { return p.name == n; });
    };
    if (!used(wanted)) return wanted;
    for (int k = 2;; ++k)
        if (!used(wanted + " " + std::to_string(k))) return wanted + " " + std::to_string(k);
}

void AddFace(Registration& r, Face face, int index, const std::string& name, const std::string& explanation,
             vl::SliderSpan span = {0, 0}) {
    FaceParam p{face, index, UniqueName(r.params, name), explanation, span};
    if (p.name != name) p.explanation += " (the second parameter registered as \"" + name + "\")";
    r.params.push_back(p);
}

Registration ReadRegistration() {
    Registration r;
    PF_InData in_data{};
    PF_OutData out_data{};
    PF_UtilCallbacks utils{};
    utils.ansi.strcpy = &CopyName;
    in_data.utils = &utils;
    in_data.inter.add_param = &AddParam;
    in_data.effect_ref = &r;
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    r.defs.push_back(layer);
    // Parameter setup alone: global setup would also make the entry point's own instance,
    // which the filters, each with instances of their own, never render with.
    r.err = EffectMain(PF_Cmd_PARAMS_SETUP, &in_data, &out_data, nullptr, nullptr, nullptr);
    if (r.err != PF_Err_NONE) {
        r.defs.resize(1);
        return r;
    }
    for (size_t i = 1; i < r.defs.size(); ++i) {
        const PF_ParamDef& def = r.defs[i];
        const int index = static_cast<int>(i);
        const std::string name = def.name;
        switch (def.param_type) {
            case PF_Param_POPUP: {
                std::string list;
                for (const std::string& c : Choices(def.u.pd.u.namesptr)) list += (list.empty() ? "" : ", ") + c;
                AddFace(r, Face::Popup, index, name,
                        name + ": one of " + list + " (the name, or its number from 1 to " +
                            std::to_string(def.u.pd.num_choices) + ")");
                break;
            }
            case PF_Param_FLOAT_SLIDER: {
                const vl::SliderSpan span = vl::SpanOf(def.u.fs_d);
                AddFace(r, Face::Slider, index, name,
                        name + " from " + Number(span.lo) + " to " + Number(span.hi) + ", given as 0 to 1 (value = " +
                            Number(span.lo) + " + " + Number(span.hi - span.lo) + " x this); default " +
                            Number(def.u.fs_d.value),
                        span);
                break;
            }
            case PF_Param_POINT:
                AddFace(r, Face::PointX, index, name + " X",
                        name + ", across: a fraction of the layer's width (0.5 = the middle)");
                AddFace(r, Face::PointY, index, name + " Y",
                        name + ", down: a fraction of the layer's height (0.5 = the middle)");
                break;
            case PF_Param_CHECKBOX:
                AddFace(r, Face::Checkbox, index, name, name + " on or off");
                break;
            case PF_Param_COLOR:
                AddFace(r, Face::Color, index, name, name + " (red, green and blue from 0 to 1: k/255 is byte k)");
                break;
            default:
                break;
        }
    }
    AddFace(r, Face::Seed, -1, "Seed",
            "Seed of the noise modes (0 to 4294967295): a frame's noise depends only on it and the frame's time");
    return r;
}

// The table is read through the entry point once, the first time anything asks.
const Registration& Table() {
    static const Registration registration = ReadRegistration();
    return registration;
}

constexpr uint32_t kDefaultSeed = 1;  // the generator's state when a library is loaded

struct EffectDeleter {
    void operator()(EffectInstance* effect) const { DeleteEffectInstance(effect); }
};

struct Instance {
    std::unique_ptr<EffectInstance, EffectDeleter> effect;  // its tables and generator
    int32_t width, height;
    std::vector<PF_ParamDef> values;  // the registered records with this instance's values
    std::vector<double> fractions;    // per frei0r parameter: what the host last set
    std::vector<std::string> texts;   // popup choice names, the seed's digits
    uint32_t seed = kDefaultSeed;
    std::vector<uint8_t> input, output;  // ARGB worlds, 4 x width bytes per row
    std::vector<PF_ParamDef*> params;    // the render's parameter array: values, in order
};

uint8_t ColorByte(float c) {
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return static_cast<uint8_t>(std::lround(static_cast<double>(c) * 255.0));
}

void SetPopup(Instance& inst, size_t k, const FaceParam& p, const char* text) {
    if (!text) return;
    PF_PopupDef& pd = inst.values[size_t(p.index)].u.pd;
    const std::vector<std::string> choices = Choices(pd.u.namesptr);
    for (size_t c = 0; c < choices.size(); ++c)
        if (choices[c] == text) {
            pd.value = int32_t(c + 1);
            inst.texts[k] = choices[c];
            return;
        }
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (*text && *end == '\0' && number >= 1 && number <= long(choices.size())) {
        pd.value = int32_t(number);
        inst.texts[k] = choices[size_t(number - 1)];
    }
}

// Whole numbers only; an editor may write "7.000" for 7.
void SetSeed(Instance& inst, size_t k, const char* text) {
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || !(v >= 0 && v <= 4294967295.0) || v != std::floor(v)) return;
    inst.seed = uint32_t(v);
    inst.texts[k] = std::to_string(inst.seed);
}

void PlacePoints(Instance& inst) {
    const auto& table = Table().params;
    for (size_t k = 0; k < table.size(); ++k) {
        const FaceParam& p = table[k];
        if (p.face != Face::PointX && p.face != Face::PointY) continue;
        const double pixels = inst.fractions[k] * (p.face == Face::PointX ? inst.width : inst.height);
        // 16.16 fixed point, held to what the record can store.
        const double fixed = std::min(2147483647.0, std::max(-2147483648.0, std::nearbyint(pixels * 65536.0)));
        PF_PointDef& td = inst.values[size_t(p.index)].u.td;
        (p.face == Face::PointX ? td.x_value : td.y_value) = PF_Fixed(fixed);
    }
}

// frei0r's RGBA bytes are ARGB rotated by one byte: on a little-endian word, ARGB is
// RGBA rotated left by 8 bits (Left), and back. Four pixels per step.
template <bool Left>
void Rotate8(const uint32_t* src, uint32_t* dst, size_t count) {
    constexpr int kUp = Left ? 8 : 24, kDown = 32 - kUp;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_slli_epi32(v, kUp), _mm_srli_epi32(v, kDown)));
    }
    for (; i < count; ++i) dst[i] = (src[i] << kUp) | (src[i] >> kDown);
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte rotation assumes little-endian words");

// frei0r gives the time in seconds; ffmpeg's frei0r filter (libavfilter) passes
// milliseconds. The caller of f0r_update tells which.
bool CalledFromLibavfilter(const void* returnAddress) {
    Dl_info info{};
    if (!dladdr(returnAddress, &info) || !info.dli_fname) return false;
    const char* base = std::strrchr(info.dli_fname, '/');
    return std::strstr(base ? base + 1 : info.dli_fname, "avfilter") != nullptr;
}

// The generator's state for a frame: the seed mixed with the frame's time in whole
// microseconds (a 64-bit finaliser that maps 0 to 0, so time 0 starts from the seed
// itself, as a freshly loaded library does).
uint32_t FrameState(uint32_t seed, double seconds) {
    const double micros = std::nearbyint(seconds * 1e6);
    uint64_t t = std::isfinite(micros) && std::fabs(micros) < 9.2e18 ? uint64_t(int64_t(micros)) : 0;
    t ^= t >> 33;
    t *= 0xff51afd7ed558ccdull;
    t ^= t >> 33;
    t *= 0xc4ceb9fe1a85ec53ull;
    t ^= t >> 33;
    return seed ^ uint32_t(t) ^ uint32_t(t >> 32);
}

}  // namespace

#define VL_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

VL_FREI0R_EXPORT int f0r_init() { return Table().err == PF_Err_NONE ? 1 : 0; }

VL_FREI0R_EXPORT void f0r_deinit() {}

VL_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    // The name carries the pack's: GStreamer names its element after it, and other
    // packs have effects called "Colorize" or "Grid".
    info->name = "Vivid Lantern " VL_EFFECT_NAME;
    info->author = "Vivid Lantern";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = VL_VERSION_MAJOR;
    info->minor_version = VL_VERSION_MINOR;
    info->num_params = int(Table().params.size());
    info->explanation = VL_FREI0R_EXPLANATION;
}

VL_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    const auto& table = Table().params;
    if (param_index < 0 || size_t(param_index) >= table.size()) return;
    const FaceParam& p = table[size_t(param_index)];
    info->name = p.name.c_str();
    info->explanation = p.explanation.c_str();
    switch (p.face) {
        case Face::Popup:
        case Face::Seed: info->type = F0R_PARAM_STRING; break;
        case Face::Checkbox: info->type = F0R_PARAM_BOOL; break;
        case Face::Color: info->type = F0R_PARAM_COLOR; break;
        default: info->type = F0R_PARAM_DOUBLE; break;
    }
}

VL_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    const Registration& r = Table();
    if (r.err != PF_Err_NONE || width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
    Instance* inst = new Instance;
    inst->effect.reset(NewEffectInstance());
    if (!inst->effect) {
        delete inst;
        return nullptr;
    }
    inst->width = int32_t(width);
    inst->height = int32_t(height);
    inst->values = r.defs;
    inst->fractions.assign(r.params.size(), 0.0);
    inst->texts.assign(r.params.size(), std::string());
    for (size_t k = 0; k < r.params.size(); ++k) {
        const FaceParam& p = r.params[k];
        const PF_ParamDef& def = r.defs[size_t(std::max(p.index, 0))];
        switch (p.face) {
            case Face::Popup: inst->texts[k] = Choices(def.u.pd.u.namesptr)[size_t(def.u.pd.value - 1)]; break;
            case Face::Slider: inst->fractions[k] = vl::SliderFraction(p.span, def.u.fs_d.value); break;
            case Face::PointX: inst->fractions[k] = def.u.td.x_dephault / 6553600.0; break;  // percent, 16.16
            case Face::PointY: inst->fractions[k] = def.u.td.y_dephault / 6553600.0; break;
            case Face::Checkbox: inst->fractions[k] = def.u.bd.value ? 1.0 : 0.0; break;
            case Face::Seed: inst->texts[k] = std::to_string(kDefaultSeed); break;
            case Face::Color: break;
        }
    }
    const size_t bytes = size_t(width) * size_t(height) * 4;
    inst->input.resize(bytes);
    inst->output.resize(bytes);
    for (PF_ParamDef& def : inst->values) inst->params.push_back(&def);
    return inst;
}

VL_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

VL_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    auto* inst = static_cast<Instance*>(instance);
    const auto& table = Table().params;
    if (!inst || !param || param_index < 0 || size_t(param_index) >= table.size()) return;
    const size_t k = size_t(param_index);
    const FaceParam& p = table[k];
    switch (p.face) {
        case Face::Popup: SetPopup(*inst, k, p, *static_cast<f0r_param_string*>(param)); break;
        case Face::Seed: SetSeed(*inst, k, *static_cast<f0r_param_string*>(param)); break;
        case Face::Slider: {
            const double f = *static_cast<f0r_param_double*>(param);
            inst->fractions[k] = std::isnan(f) ? 0.0 : std::min(1.0, std::max(0.0, f));
            inst->values[size_t(p.index)].u.fs_d.value = vl::SliderValue(p.span, f);
            break;
        }
        case Face::PointX:
        case Face::PointY: {
            const double f = *static_cast<f0r_param_double*>(param);
            inst->fractions[k] = std::isfinite(f) ? f : 0.5;
            break;
        }
        case Face::Checkbox: {
            const bool on = *static_cast<f0r_param_bool*>(param) >= 0.5;
            inst->fractions[k] = on ? 1.0 : 0.0;
            inst->values[size_t(p.index)].u.bd.value = on ? 1 : 0;
            break;
        }
        case Face::Color: {
            const auto* c = static_cast<f0r_param_color_t*>(param);
            PF_Pixel& v = inst->values[size_t(p.index)].u.cd.value;
            v.red = ColorByte(c->r);
            v.green = ColorByte(c->g);
            v.blue = ColorByte(c->b);
            break;
        }
    }
}

VL_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    auto* inst = static_cast<Instance*>(instance);
    const auto& table = Table().params;
    if (!inst || !param || param_index < 0 || size_t(param_index) >= table.size()) return;
    const size_t k = size_t(param_index);
    const FaceParam& p = table[k];
    switch (p.face) {
        case Face::Popup:
        case Face::Seed:
            // Valid while the instance lives and the parameter is not set again.
            *static_cast<f0r_param_string*>(param) = const_cast<char*>(inst->texts[k].c_str());
            break;
        case Face::Color: {
            const PF_Pixel& v = inst->values[size_t(p.index)].u.cd.value;
            auto* c = static_cast<f0r_param_color_t*>(param);
            c->r = float(v.red / 255.0);
            c->g = float(v.green / 255.0);
            c->b = float(v.blue / 255.0);
            break;
        }
        default: *static_cast<double*>(param) = inst->fractions[k]; break;
    }
}

VL_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
    auto* inst = static_cast<Instance*>(instance);
    if (!inst || !inframe || !outframe) return;
    const double seconds = CalledFromLibavfilter(__builtin_return_address(0)) ? time / 1000.0 : time;
    const size_t pixels = size_t(inst->width) * size_t(inst->height);

    Rotate8<true>(inframe, reinterpret_cast<uint32_t*>(inst->input.data()), pixels);
    PlacePoints(*inst);
    PF_ParamDef& layer = inst->values[0];
    layer.u.ld = PF_LayerDef{};
    layer.u.ld.data = reinterpret_cast<PF_Pixel*>(inst->input.data());
    layer.u.ld.rowbytes = 4 * inst->width;
    layer.u.ld.width = inst->width;
    layer.u.ld.height = inst->height;
    PF_LayerDef output{};
    output.data = reinterpret_cast<PF_Pixel*>(inst->output.data());
    output.rowbytes = 4 * inst->width;
    output.width = inst->width;
    output.height = inst->height;

    GeneratorOf(*inst->effect).Seed(FrameState(inst->seed, seconds));
    RenderInstance(*inst->effect, inst->params.data(), &output);
    Rotate8<false>(reinterpret_cast<const uint32_t*>(inst->output.data()), outframe, pixels);
}
