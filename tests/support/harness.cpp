#include "harness.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace vltest {

World MakeWorld(int32_t width, int32_t height, int32_t rowPixels,
                const std::function<uint8_t(int32_t, int32_t, int)>& fill) {
    World w(width, height, 4 * rowPixels);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < rowPixels; ++x)
            for (int c = 0; c < 4; ++c) w.Pixel(x, y)[c] = fill(x, y, c);
    return w;
}

World UniformWorld(int32_t width, int32_t height, uint8_t a, uint8_t r, uint8_t g, uint8_t b, int32_t padPixels) {
    const uint8_t bytes[4] = {a, r, g, b};
    return MakeWorld(width, height, width + padPixels, [&](int32_t, int32_t, int c) { return bytes[c]; });
}

World RandomWorld(int32_t width, int32_t height, int32_t padPixels, uint32_t seed, bool opaque) {
    uint32_t state = seed * 2654435761u + 1;
    return MakeWorld(width, height, width + padPixels, [&](int32_t, int32_t, int c) {
        state = state * 1664525u + 1013904223u;
        return (opaque && c == 0) ? uint8_t(255) : uint8_t(state >> 24);
    });
}

Effect::Effect() : host_(&EffectMain) {
    const PF_Err err = host_.Setup();
    EXPECT_EQ(err, PF_Err_NONE);
}

void Effect::Set(const std::string& name, const std::string& value) {
    std::string error;
    const int index = host_.FindParam(name, &error);
    ASSERT_GE(index, 1) << error;
    ASSERT_TRUE(host_.SetFromText(index, value, &error)) << error;
}

World Effect::Render(World& input) {
    World output(input.width, input.height, input.rowbytes);
    host_.PlacePoints(input.width, input.height);
    host_.Render(input, output);
    return output;
}

void CallRender(RenderHook hook, Effect& fx, World& input, World& output) {
    CallWithValues(fx, input, output, [&](PF_ParamDef** params, PF_LayerDef* layer) {
        hook(&fx.host().inData(), &fx.host().outData(), params, layer);
    });
}

std::string FirstDifference(const World& a, const World& b) {
    if (a.bytes.size() != b.bytes.size()) return "sizes differ";
    for (size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i] != b.bytes[i]) {
            const size_t row = i / size_t(a.rowbytes), col = (i % size_t(a.rowbytes)) / 4, ch = i % 4;
            return "pixel (" + std::to_string(col) + ", " + std::to_string(row) + ") channel " + std::to_string(ch) +
                   ": " + std::to_string(a.bytes[i]) + " vs " + std::to_string(b.bytes[i]);
        }
    return "";
}

}  // namespace vltest

// The file-name literal each deliverable carries for Help (identity.cpp); a test binary
// links the framework without one, so it names itself.
namespace vl {
const char kHelpFileName[] = "VLTest.AEX";
}  // namespace vl

namespace vltest {

void ExpectRegisteredTable(const vlhost::EffectHost& host, const std::vector<vl::ParamSpec>& expected,
                           uint8_t colourAlpha) {
    const std::vector<PF_ParamDef>& reg = host.registered();
    ASSERT_EQ(reg.size(), expected.size() + 1);
    EXPECT_EQ(host.outData().num_params, int32_t(expected.size() + 1));
    for (size_t i = 0; i < expected.size(); ++i) {
        const vl::ParamSpec& e = expected[i];
        const PF_ParamDef& d = reg[i + 1];
        SCOPED_TRACE(std::string("parameter ") + std::to_string(i + 1) + " " + e.name);
        EXPECT_STREQ(d.name, e.name);
        EXPECT_EQ(d.uu.id, 0);
        EXPECT_EQ(d.ui_flags, 0);
        EXPECT_EQ(d.ui_width, 0);
        EXPECT_EQ(d.ui_height, 0);
        EXPECT_EQ(d.flags, 0);
        switch (e.kind) {
            case vl::ParamKind::Popup: {
                EXPECT_EQ(d.param_type, PF_Param_POPUP);
                const std::string choices = e.choices;
                EXPECT_EQ(d.u.pd.num_choices, 1 + std::count(choices.begin(), choices.end(), '|'));
                EXPECT_EQ(d.u.pd.value, 1);
                EXPECT_EQ(d.u.pd.dephault, 1);
                EXPECT_STREQ(d.u.pd.u.namesptr, e.choices);
                break;
            }
            case vl::ParamKind::FloatSlider: {
                EXPECT_EQ(d.param_type, PF_Param_FLOAT_SLIDER);
                const PF_FloatSliderDef& s = d.u.fs_d;
                EXPECT_EQ(s.valid_min, e.lo);
                EXPECT_EQ(s.slider_min, e.lo);
                EXPECT_EQ(s.valid_max, e.hi);
                EXPECT_EQ(s.slider_max, e.hi);
                EXPECT_EQ(s.value, e.dflt);
                EXPECT_EQ(s.dephault, float(e.dflt));
                EXPECT_EQ(s.precision, e.precision);
                EXPECT_EQ(s.display_flags, e.precision == 0 ? 4 : 0);
                EXPECT_EQ(s.fs_flags, 0u);
                uint32_t tolerance;
                std::memcpy(&tolerance, &s.curve_tolerance, 4);
                EXPECT_EQ(tolerance, 0x3D4CCCCDu);
                EXPECT_EQ(s.value_desc[0], '\0');
                break;
            }
            case vl::ParamKind::Point:
                EXPECT_EQ(d.param_type, PF_Param_POINT);
                EXPECT_EQ(d.u.td.x_value, 0x00320000);
                EXPECT_EQ(d.u.td.y_value, 0x00320000);
                EXPECT_EQ(d.u.td.x_dephault, 0x00320000);
                EXPECT_EQ(d.u.td.y_dephault, 0x00320000);
                EXPECT_EQ(d.u.td.restrict_bounds, 0);
                break;
            case vl::ParamKind::Checkbox:
                EXPECT_EQ(d.param_type, PF_Param_CHECKBOX);
                EXPECT_EQ(d.u.bd.value, 0);
                EXPECT_EQ(d.u.bd.dephault, 0);
                ASSERT_NE(d.u.bd.u.nameptr, nullptr);
                EXPECT_STREQ(d.u.bd.u.nameptr, "");
                break;
            case vl::ParamKind::Color: {
                EXPECT_EQ(d.param_type, PF_Param_COLOR);
                const uint8_t argb[4] = {colourAlpha, 255, 255, 255};
                EXPECT_EQ(std::memcmp(&d.u.cd.value, argb, 4), 0);
                EXPECT_EQ(std::memcmp(&d.u.cd.dephault, argb, 4), 0);
                break;
            }
        }
    }
}

}  // namespace vltest
