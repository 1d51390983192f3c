#include "equality.h"

#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace vltest {

const std::vector<double> kHostileSliderValues = {
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e30, -1e30, 4.5e9, -3e9, 2147483648.0,
    -2147483649.0, 65536.5, -0.0, 1e-40, -1e-300,
};

namespace {

class Draws {
public:
    explicit Draws(uint32_t seed) : rng_(seed) {}
    int Below(int n) { return int(rng_() % uint32_t(n)); }
    double Between(double lo, double hi) { return lo + (hi - lo) * double(rng_()) / 4294967296.0; }
    uint32_t Bits() { return rng_(); }

private:
    std::mt19937 rng_;
};

// Random values for every registered parameter: popups mostly valid, sometimes outside
// their choices; sliders in range or hostile; points anywhere about the frame, sometimes
// far out; any colour.
void DrawValues(std::vector<PF_ParamDef>& values, const Layout& l, int hostileOneIn, Draws& d, std::string* text) {
    for (size_t i = 1; i < values.size(); ++i) {
        PF_ParamDef& p = values[i];
        switch (p.param_type) {
            case PF_Param_POPUP: {
                const int n = p.u.pd.num_choices;
                const int odd[] = {0, -1, n + 1, 65536 + 1};
                p.u.pd.value = d.Below(8) == 0 ? odd[d.Below(4)] : 1 + d.Below(n);
                *text += " " + std::to_string(p.u.pd.value);
                break;
            }
            case PF_Param_FLOAT_SLIDER: {
                double& v = p.u.fs_d.value;
                v = d.Below(hostileOneIn) == 0 ? kHostileSliderValues[size_t(d.Below(int(kHostileSliderValues.size())))]
                                               : d.Between(p.u.fs_d.valid_min, p.u.fs_d.valid_max);
                if (d.Below(4) == 0) v = double(int64_t(v));  // whole numbers take other paths
                *text += " " + std::to_string(v);
                break;
            }
            case PF_Param_POINT: {
                auto coordinate = [&](int32_t side) {
                    if (d.Below(10) == 0) return int32_t(d.Bits());  // anywhere in 16.16
                    return int32_t(d.Between(-side, 2.0 * side) * 65536.0);
                };
                p.u.td.x_value = coordinate(l.width);
                p.u.td.y_value = coordinate(l.height);
                *text += " (" + std::to_string(p.u.td.x_value) + "," + std::to_string(p.u.td.y_value) + ")";
                break;
            }
            case PF_Param_CHECKBOX:
                p.u.bd.value = d.Below(2);
                *text += p.u.bd.value ? " on" : " off";
                break;
            case PF_Param_COLOR: {
                const uint32_t c = d.Bits();
                p.u.cd.value = PF_Pixel{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
                *text += " #" + std::to_string(c & 0xFFFFFF);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

std::string CompareFastWithPlain(const Comparison& c) {
    Effect fx;
    Instance instance = NewInstance();
    if (!instance) return "no instance";
    Draws d(c.seed);
    for (int frame = 0; frame < c.frames; ++frame) {
        const Layout& l = c.layouts[size_t(d.Below(int(c.layouts.size())))];
        std::vector<PF_ParamDef> values = fx.host().values();
        std::string text;
        DrawValues(values, l, c.hostileOneIn, d, &text);

        std::vector<uint8_t> input(size_t(std::max(l.inRowbytes, 0)) * size_t(std::max(l.inHeight, 0)));
        for (uint8_t& b : input) b = uint8_t(d.Bits());
        values[0].u.ld = PF_LayerDef{};
        values[0].u.ld.data = l.nullInput || input.empty() ? nullptr : reinterpret_cast<PF_Pixel*>(input.data());
        values[0].u.ld.rowbytes = l.inRowbytes;
        values[0].u.ld.width = l.width;
        values[0].u.ld.height = l.inHeight;
        std::vector<PF_ParamDef*> params;
        for (PF_ParamDef& v : values) params.push_back(&v);

        // Different canaries: a byte neither render writes shows as a difference.
        World fast(l.width, l.height, l.outRowbytes), plain(l.width, l.height, l.outRowbytes);
        std::memset(fast.bytes.data(), 0xA5, fast.bytes.size());
        std::memset(plain.bytes.data(), 0x5A, plain.bytes.size());
        const uint32_t state = d.Bits();
        vl::Generator plainGenerator;
        GeneratorOf(*instance).Seed(state);
        plainGenerator.Seed(state);
        PF_LayerDef fastLayer = fast.Layer(), plainLayer = plain.Layer();
        RenderInstance(*instance, params.data(), &fastLayer);
        RenderPlain(plainGenerator, params.data(), &plainLayer);

        const std::string what = "frame " + std::to_string(frame) + ", " + std::to_string(l.width) + " x " +
                                 std::to_string(l.height) + " (rows of " + std::to_string(l.outRowbytes) +
                                 " bytes; input " + std::to_string(l.inRowbytes) + " x " + std::to_string(l.inHeight) +
                                 (l.nullInput ? ", none" : "") + "), values" + text;
        const std::string difference = FirstDifference(fast, plain);
        if (!difference.empty()) return difference + " in " + what;
        if (GeneratorOf(*instance).state != plainGenerator.state) return "generator states differ after " + what;
        if (GeneratorJumpOf(params.data(), &fastLayer).Apply(state) != plainGenerator.state)
            return "the frame's generator jump misses its draws in " + what;
    }
    return "";
}

}  // namespace vltest
