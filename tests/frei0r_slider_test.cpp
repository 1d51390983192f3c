// A float slider travels to a frei0r library as a fraction from 0 to 1 of its span.
// Every decimal a person can give at a slider's precision, turned into that fraction
// (printed with 17 or with 10 significant digits, as a host passes typed text on, or with
// ten decimals, as the editors' effect descriptions keep it), must
// arrive as the very same double that vlhost's --set gives for it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "effect_host.h"
#include "slider_value.h"

namespace {

// The fraction as text: with that many significant digits, or (negative) that many decimals.
double Reparsed(double v, int digits) {
    char text[64];
    if (digits > 0) std::snprintf(text, sizeof text, "%.*g", digits, v);
    else std::snprintf(text, sizeof text, "%.*f", -digits, v);
    return std::strtod(text, nullptr);
}

struct Slider {
    std::string where;
    PF_FloatSliderDef fs;
};

std::vector<Slider> AllSliders() {
    std::vector<Slider> sliders;
    for (const char* file : {VL_PLUGIN_FILES}) {
        std::string error;
        auto library = vlhost::PluginLibrary::Open(file, &error);
        EXPECT_TRUE(library) << error;
        if (!library) continue;
        vlhost::EffectHost host(library->entry());
        EXPECT_EQ(host.Setup(), PF_Err_NONE) << file;
        for (const PF_ParamDef& def : host.registered())
            if (def.param_type == PF_Param_FLOAT_SLIDER) sliders.push_back({std::string(file) + " " + def.name, def.u.fs_d});
    }
    return sliders;
}

TEST(Frei0rSlider, EveryDecimalAtTheSlidersPrecisionArrivesExactly) {
    const std::vector<Slider> sliders = AllSliders();
    ASSERT_GE(sliders.size(), 40u);
    for (const Slider& s : sliders) {
        const vl::SliderSpan span = vl::SpanOf(s.fs);
        // Precision 0 still takes halves (4.5): exact in binary, no rounding to spare.
        const int places = s.fs.precision > 0 ? s.fs.precision : 1;
        const double step = std::pow(10.0, -places);
        const long count = std::lround((s.fs.valid_max - s.fs.valid_min) / step);
        int wrong = 0;
        for (long i = 0; i <= count && wrong < 5; ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", places, s.fs.valid_min + i * step);
            const double typed = std::strtod(text, nullptr);  // what vlhost --set gives the plug-in
            const double fraction = vl::SliderFraction(span, typed);
            for (int digits : {17, 10, -10}) {
                const double arrived = vl::SliderValue(span, Reparsed(fraction, digits));
                if (arrived != typed) {
                    ADD_FAILURE() << s.where << ": " << text << " as a fraction of " << digits
                                  << " digits (negative: decimals) arrives as " << Reparsed(arrived, 17);
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(vl::SliderValue(span, vl::SliderFraction(span, s.fs.value)), s.fs.value) << s.where << " default";
        EXPECT_EQ(vl::SliderValue(span, 0.0), span.lo) << s.where;
        EXPECT_EQ(vl::SliderValue(span, 1.0), span.hi) << s.where;
    }
}

TEST(Frei0rSlider, FractionsOutsideZeroToOneAreHeldToTheSpan) {
    const vl::SliderSpan span{-127, 128};
    EXPECT_EQ(vl::SliderValue(span, -0.5), -127);
    EXPECT_EQ(vl::SliderValue(span, 7), 128);
    EXPECT_EQ(vl::SliderValue(span, std::nan("")), -127);
    // Smokel's Intensity, 0 to 32: 0.140625 is 4.5.
    EXPECT_EQ(vl::SliderValue(vl::SliderSpan{0, 32}, 0.140625), 4.5);
}

TEST(Frei0rSlider, ADefaultOutsideTheRangeWidensTheSpan) {
    PF_FloatSliderDef fs{};
    fs.valid_min = 0;
    fs.valid_max = 255;
    fs.value = 277;  // Redezorav's Zoom and Complexity register this
    const vl::SliderSpan span = vl::SpanOf(fs);
    EXPECT_EQ(span.lo, 0);
    EXPECT_EQ(span.hi, 277);
    EXPECT_EQ(vl::SliderValue(span, 1.0), 277);
}

}  // namespace
