#include "keyframes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vlhost {
namespace {

// A finite number with nothing around it.
bool ReadNumber(const std::string& text, double* out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(*out);
}

// WHEN as a frame position: a whole frame number, or seconds ("s") or milliseconds ("ms").
bool ReadWhen(const std::string& when, FrameRate rate, double* frame) {
    const auto endsWith = [&](const char* unit) {
        const size_t n = std::char_traits<char>::length(unit);
        return when.size() > n && when.compare(when.size() - n, n, unit) == 0;
    };
    double v;
    if (endsWith("ms")) {
        if (!ReadNumber(when.substr(0, when.size() - 2), &v) || v < 0) return false;
        *frame = v / 1000 * rate.num / rate.den;
        return true;
    }
    if (endsWith("s")) {
        if (!ReadNumber(when.substr(0, when.size() - 1), &v) || v < 0) return false;
        *frame = v * rate.num / rate.den;
        return true;
    }
    if (when.empty() || !std::all_of(when.begin(), when.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        !ReadNumber(when, &v))
        return false;
    *frame = v;
    return true;
}

// Splits "V@W,V@W" into (V, W) pairs. Values may hold commas themselves (a point's X,Y, a
// colour's R,G,B): a key ends at the comma after its @WHEN.
bool SplitKeys(const std::string& text, std::vector<std::pair<std::string, std::string>>* keys, std::string* why) {
    std::string value;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t at = part.rfind('@');
        if (at == std::string::npos) {
            value += part;
            if (comma == std::string::npos) {
                *why = "\"" + value + "\" at the end has no @FRAME or @TIME";
                return false;
            }
            value += ',';
        } else {
            keys->emplace_back(value + part.substr(0, at), part.substr(at + 1));
            value.clear();
            if (comma == std::string::npos) return true;
        }
        start = comma + 1;
    }
}

}  // namespace

bool ParamAnimation::Build(EffectHost& host, const std::vector<std::pair<std::string, std::string>>& sets,
                           FrameRate rate, std::string* error) {
    tracks_.clear();
    for (const auto& [name, text] : sets) {
        const int index = host.FindParam(name, error);
        if (index < 0) return false;
        Track track{index, {}};
        std::vector<std::pair<std::string, std::string>> keys;
        std::string why;
        if (text.find('@') == std::string::npos) keys.emplace_back(text, "0");
        else if (!SplitKeys(text, &keys, &why)) {
            *error = "--set " + name + "=" + text + ": " + why;
            return false;
        }
        for (const auto& [value, when] : keys) {
            Key key{0, value, 0, 0};
            if (!ReadWhen(when, rate, &key.frame)) {
                *error = "--set " + name + "=" + text + ": \"" + when +
                         "\" is not a frame number (0 is the first) or a time such as 2s or 500ms";
                return false;
            }
            if (!track.keys.empty() && key.frame < track.keys.back().frame) {
                *error = "--set " + name + "=" + text + ": its keys must go forward in time";
                return false;
            }
            if (!host.SetFromText(index, value, error)) return false;
            const PF_ParamDef& def = host.values()[size_t(index)];
            if (def.param_type == PF_Param_FLOAT_SLIDER) {
                key.x = def.u.fs_d.value;
            } else if (def.param_type == PF_Param_POINT) {
                const size_t comma = value.find(',');
                ReadNumber(value.substr(0, comma), &key.x);
                ReadNumber(value.substr(comma + 1), &key.y);
            }
            track.keys.push_back(key);
        }
        tracks_.push_back(std::move(track));
    }
    return true;
}

void ParamAnimation::Apply(EffectHost& host, int64_t frame) const {
    const double at = double(frame);
    std::string unused;
    for (const Track& track : tracks_) {
        const std::vector<Key>& keys = track.keys;
        size_t before = 0;  // the last key at or before the frame (the first key before all)
        while (before + 1 < keys.size() && keys[before + 1].frame <= at) ++before;
        const PF_ParamType type = host.values()[size_t(track.index)].param_type;
        const bool moves = type == PF_Param_FLOAT_SLIDER || type == PF_Param_POINT;
        if (!moves || before + 1 >= keys.size() || at <= keys[before].frame) {
            host.SetFromText(track.index, keys[before].value, &unused);  // checked when built
            continue;
        }
        const Key& a = keys[before];
        const Key& b = keys[before + 1];
        const double t = (at - a.frame) / (b.frame - a.frame);
        // Held between the two keys: rounding must not step outside what was checked.
        auto between = [t](double from, double to) {
            const double v = from + (to - from) * t;
            return std::min(std::max(v, std::min(from, to)), std::max(from, to));
        };
        host.SetNumbers(track.index, between(a.x, b.x), between(a.y, b.y));
    }
}

}  // namespace vlhost
