#include "effect_host.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vlhost {

PF_LayerDef World::Layer() {
    PF_LayerDef layer{};
    layer.data = reinterpret_cast<PF_Pixel*>(bytes.data());
    layer.rowbytes = rowbytes;
    layer.width = width;
    layer.height = height;
    return layer;
}

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string* error) {
    std::unique_ptr<PluginLibrary> lib(new PluginLibrary);
    lib->path_ = path;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        *error = "cannot load " + path;
        return nullptr;
    }
    lib->handle_ = module;
    lib->entry_ = reinterpret_cast<PF_EntryFunc>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
#else
    // RTLD_LOCAL: each library keeps its own framework state, as the host application loads them.
    lib->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle_) {
        *error = "cannot load " + path + ": " + dlerror();
        return nullptr;
    }
    lib->entry_ = reinterpret_cast<PF_EntryFunc>(dlsym(lib->handle_, "main"));
    if (const auto fill = reinterpret_cast<VlInstanceApiFunc>(dlsym(lib->handle_, kVlInstanceApiSymbol))) {
        VlInstanceApi table{};
        if (fill(&table, sizeof table) == kVlInstanceApiVersion && table.version == kVlInstanceApiVersion) {
            lib->instanceTable_ = table;
            lib->instances_ = &lib->instanceTable_;
        }
    }
#endif
    if (!lib->entry_) {
        *error = path + " exports no entry point \"main\"";
        return nullptr;
    }
    return lib;
}

PluginLibrary::~PluginLibrary() {
    if (!handle_) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

EffectHost::EffectHost(PF_EntryFunc entry) : entry_(entry) {
    in_data_.inter.add_param = &EffectHost::AddParam;
    utils_.ansi.strcpy = &EffectHost::StrCopy;
    utils_.get_platform_data = &EffectHost::PlatformData;
    in_data_.utils = &utils_;
    in_data_.effect_ref = this;
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    registered_.push_back(layer);
}

PF_Err EffectHost::AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
    auto* self = static_cast<EffectHost*>(ref);
    self->callbackLog.push_back("add_param " + std::to_string(index) + " " + def->name);
    if (self->onAddParam) {
        const PF_Err err = self->onAddParam(*def);
        if (err != PF_Err_NONE) return err;
    }
    self->registered_.push_back(*def);
    return PF_Err_NONE;
}

// Names go into the record's 32-character field: copy at most 31 characters.
char* EffectHost::StrCopy(char* dst, const char* src) {
    size_t n = strnlen(src, 31);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

PF_Err EffectHost::PlatformData(PF_ProgPtr ref, PF_PlatDataID which, void* data) {
    auto* self = static_cast<EffectHost*>(ref);
    self->callbackLog.push_back("get_platform_data " + std::to_string(which));
    if (which == PF_PlatData_MAIN_WND && data) *static_cast<void**>(data) = self->mainWindow;
    return PF_Err_NONE;
}

PF_Err EffectHost::Send(PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output) {
    return entry_(cmd, &in_data_, &out_data_, params, output, nullptr);
}

PF_Err EffectHost::Setup() {
    PF_Err err = Send(PF_Cmd_GLOBAL_SETUP);
    if (err == PF_Err_NONE) err = Send(PF_Cmd_PARAMS_SETUP);
    values_ = registered_;
    explicitlySet_.assign(values_.size(), false);
    return err;
}

const char* KindName(PF_ParamType type) {
    switch (type) {
        case PF_Param_LAYER: return "layer";
        case PF_Param_POPUP: return "popup";
        case PF_Param_FLOAT_SLIDER: return "float slider";
        case PF_Param_POINT: return "point";
        case PF_Param_CHECKBOX: return "checkbox";
        case PF_Param_COLOR: return "color";
        default: return "unknown";
    }
}

int EffectHost::FindParam(const std::string& key, std::string* error) const {
    char* end = nullptr;
    errno = 0;
    const long index = std::strtol(key.c_str(), &end, 10);
    if (!key.empty() && *end == '\0' && errno == 0) {
        if (index >= 1 && index < long(values_.size())) return int(index);
        *error = "no parameter with index " + key;
        return -1;
    }
    std::vector<int> matches;
    for (size_t i = 1; i < values_.size(); ++i)
        if (key == values_[i].name) matches.push_back(int(i));
    if (matches.size() == 1) return matches[0];
    if (matches.empty()) {
        *error = "unknown parameter \"" + key + "\"";
    } else {
        *error = "parameter name \"" + key + "\" is ambiguous: use one of the indices";
        for (int m : matches) *error += " " + std::to_string(m);
    }
    return -1;
}

namespace {

// A decimal number as strtod reads it. Too small to hold is still a number (it reads as
// a subnormal or zero); too large reads as an infinity, which no range holds. NaN is none.
bool ParseDouble(const std::string& text, double* out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return *end == '\0' && !std::isnan(*out);
}

bool ParseByteList(const std::string& text, int out[3]) {
    if (text.size() == 7 && text[0] == '#') {
        for (int i = 0; i < 3; ++i) {
            const std::string hex = text.substr(1 + 2 * i, 2);
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(hex[0]))) return false;
            out[i] = int(v);
        }
        return true;
    }
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        if ((i < 2) != (comma != std::string::npos)) return false;
        const std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
        double v;
        if (!ParseDouble(part, &v) || v != std::floor(v) || v < 0 || v > 255) return false;
        out[i] = int(v);
        start = comma + 1;
    }
    return true;
}

}  // namespace

bool EffectHost::SetFromText(int index, const std::string& text, std::string* error) {
    PF_ParamDef& def = values_[size_t(index)];
    const std::string what = std::string("\"") + def.name + "\" (" + KindName(def.param_type) + ")";
    switch (def.param_type) {
        case PF_Param_POPUP: {
            const std::string choices = def.u.pd.u.namesptr ? def.u.pd.u.namesptr : "";
            int number = 1;
            size_t start = 0;
            for (;;) {
                const size_t bar = choices.find('|', start);
                if (choices.substr(start, bar - start) == text) {
                    def.u.pd.value = number;
                    break;
                }
                if (bar == std::string::npos) {
                    double v;
                    if (ParseDouble(text, &v) && v == std::floor(v) && v >= 1 && v <= def.u.pd.num_choices) {
                        def.u.pd.value = int32_t(v);
                        break;
                    }
                    *error = "no choice \"" + text + "\" in " + what + ": choose one of " + choices +
                             " or 1 to " + std::to_string(def.u.pd.num_choices);
                    return false;
                }
                start = bar + 1;
                ++number;
            }
            break;
        }
        case PF_Param_FLOAT_SLIDER: {
            double v;
            if (!ParseDouble(text, &v)) {
                *error = "value \"" + text + "\" for " + what + " is not a number";
                return false;
            }
            // The value the table registers is always accepted, even where the registration
            // puts it outside the slider's range: it is what a fresh effect renders with.
            const double registered = registered_[size_t(index)].u.fs_d.value;
            if ((v < def.u.fs_d.valid_min || v > def.u.fs_d.valid_max) && v != registered) {
                char range[128];
                std::snprintf(range, sizeof range, "%g to %g", double(def.u.fs_d.valid_min), double(def.u.fs_d.valid_max));
                *error = "value " + text + " for " + what + " is outside its range " + range;
                if (registered < def.u.fs_d.valid_min || registered > def.u.fs_d.valid_max) {
                    std::snprintf(range, sizeof range, " (or its registered default %.9g)", registered);
                    *error += range;
                }
                return false;
            }
            SetNumbers(index, v, 0);
            break;
        }
        case PF_Param_POINT: {
            // A point is 16.16 fixed point: X and Y, rounded to 1/65536 pixel, must fit a
            // signed 32-bit word, -32768 to 32767 + 65535/65536 pixels.
            const size_t comma = text.find(',');
            double x, y;
            auto fixedFits = [](double v) { return v * 65536.0 > -2147483648.5 && v * 65536.0 < 2147483647.5; };
            if (comma == std::string::npos || !ParseDouble(text.substr(0, comma), &x) ||
                !ParseDouble(text.substr(comma + 1), &y)) {
                *error = "value \"" + text + "\" for " + what + " is not X,Y in layer pixels";
                return false;
            }
            if (!fixedFits(x) || !fixedFits(y)) {
                *error = "value \"" + text + "\" for " + what + " is outside the points a layer can hold (X and Y from -32768 to 32767.99998)";
                return false;
            }
            SetNumbers(index, x, y);
            break;
        }
        case PF_Param_CHECKBOX:
            if (text == "on" || text == "1") def.u.bd.value = 1;
            else if (text == "off" || text == "0") def.u.bd.value = 0;
            else {
                *error = "value \"" + text + "\" for " + what + " is not on, off, 1 or 0";
                return false;
            }
            break;
        case PF_Param_COLOR: {
            int rgb[3];
            if (!ParseByteList(text, rgb)) {
                *error = "value \"" + text + "\" for " + what + " is not #RRGGBB or R,G,B";
                return false;
            }
            def.u.cd.value.red = uint8_t(rgb[0]);
            def.u.cd.value.green = uint8_t(rgb[1]);
            def.u.cd.value.blue = uint8_t(rgb[2]);
            break;
        }
        default:
            *error = what + " cannot be set";
            return false;
    }
    explicitlySet_[size_t(index)] = true;
    return true;
}

void EffectHost::SetNumbers(int index, double x, double y) {
    PF_ParamDef& def = values_[size_t(index)];
    if (def.param_type == PF_Param_FLOAT_SLIDER) {
        def.u.fs_d.value = x;
    } else if (def.param_type == PF_Param_POINT) {
        def.u.td.x_value = PF_Fixed(std::llround(x * 65536.0));
        def.u.td.y_value = PF_Fixed(std::llround(y * 65536.0));
    }
    explicitlySet_[size_t(index)] = true;
}

void EffectHost::PlacePoints(int32_t layerWidth, int32_t layerHeight) {
    for (size_t i = 1; i < values_.size(); ++i) {
        PF_ParamDef& def = values_[i];
        if (def.param_type != PF_Param_POINT || explicitlySet_[i]) continue;
        // The default is a percentage of the layer, as the host application places it.
        def.u.td.x_value = PF_Fixed(int64_t(def.u.td.x_dephault) * layerWidth / 100);
        def.u.td.y_value = PF_Fixed(int64_t(def.u.td.y_dephault) * layerHeight / 100);
    }
}

PF_Err EffectHost::Render(World& input, World& output) {
    values_[0].u.ld = input.Layer();
    std::vector<PF_ParamDef*> params;
    for (PF_ParamDef& def : values_) params.push_back(&def);
    PF_LayerDef out = output.Layer();
    return Send(PF_Cmd_RENDER, params.data(), &out);
}

}  // namespace vlhost
