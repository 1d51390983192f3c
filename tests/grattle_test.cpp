// "Grattle": the registered table, FloatRemainder, golden values per mode, the draw
// order of the random modes, the alpha store, and the fast routine held byte for byte
// to the plain reference on random and hostile frames.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "grattle.h"
#include "harness.h"
#include "vlmath.h"

namespace {

using vltest::At;
using vltest::World;

using grattle::FloatRemainder;
using grattle::kAmount, grattle::kBlending, grattle::kBrightness, grattle::kColor, grattle::kColored,
    grattle::kDensity, grattle::kEffect, grattle::kInvert, grattle::kOverlay;

// The popup's values: the modes counted from 1.
constexpr int PopupOf(grattle::Mode mode) { return mode + 1; }
constexpr int kNoise = PopupOf(grattle::kNoiseCreator), kGrain = PopupOf(grattle::kBrightnessGrain),
              kPainting = PopupOf(grattle::kNoisyPainting), kSharpness = PopupOf(grattle::kSharpnessNoise),
              kOverpainter = PopupOf(grattle::kOverpainter), kMud = PopupOf(grattle::kMud),
              kSlicer = PopupOf(grattle::kSlicer);

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Expects every pixel's colour of out to be rgb and its alpha to be the input's.
void ExpectEverywhere(const World& out, uint8_t r, uint8_t g, uint8_t b, const std::string& what) {
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.rowbytes / 4; ++x) {
            ASSERT_EQ(At(out, x, y, 1), r) << what << " at " << x << "," << y;
            ASSERT_EQ(At(out, x, y, 2), g) << what << " at " << x << "," << y;
            ASSERT_EQ(At(out, x, y, 3), b) << what << " at " << x << "," << y;
        }
}

TEST(GrattleParams, RegisteredTable) {
    vltest::Effect fx;
    // The colour's alpha is left 0 by the checkbox before it.
    vltest::ExpectRegisteredTable(fx.host(), {
        vl::Popup("Effect", "Noise Creator|Brightness Grain|Noisy Painting|Sharpness Noise|Overpainter|Mud|Slicer"),
        vl::FloatSlider("Amount", 0, 255, 200, 2),       vl::FloatSlider("Density", 0, 255, 160, 2),
        vl::FloatSlider("Brightness", -127, 128, 0, 2),  vl::FloatSlider("Blending", 0, 255, 128, 2),
        vl::Checkbox("Invert"), vl::Checkbox("Colored"), vl::Checkbox("Overlay"), vl::Color("Color"),
    }, 0);
}

TEST(GrattleParams, RegistrationStopsAtTheFirstHostError) {
    vlhost::EffectHost host(&EffectMain);
    int calls = 0;
    host.onAddParam = [&](const PF_ParamDef&) { return ++calls == 3 ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE; };
    host.outData().num_params = 77;
    EXPECT_EQ(host.Setup(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(host.outData().num_params, 77);
}

TEST(FloatRemainder, Values) {
    struct Case { float a, b, expected; } cases[] = {
        {7.5f, 2, 1.5f},
        {7, 3, 0.99999976f},       // f = float(2.333...) - 2, times 3: not quite 1
        {-7, 3, -0.99999976f},     // the sign of a
        {100, 3, 0.99999619f},
        {3, 0.3f, 0.3f},           // q = 9.9999996 rounds to 10 as a float; trunc(q) is 9
        {96, 1920, 96},
        {0, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatRemainder(c.a, c.b), c.expected) << c.a << " by " << c.b;
    EXPECT_TRUE(std::isnan(FloatRemainder(5, 0)));
    EXPECT_TRUE(std::isnan(FloatRemainder(0, 0)));
    EXPECT_TRUE(std::isnan(FloatRemainder(5, float(kNaN))));
}

// ---------------------------------------------------------------------------------
// Golden values. Blending 255 keeps the mode's value, so opaque pixels show it directly.

TEST(GrattleGolden, DefaultsLeaveOpaquePixelsUnchanged) {
    vltest::Effect fx;
    World in = vltest::RandomWorld(23, 9, 3, 5, true);
    const World out = fx.Render(in);
    EXPECT_EQ(vltest::FirstDifference(out, in), "");
}

TEST(GrattleGolden, NoiseCreatorFloor) {
    struct Case { const char* density; bool invert; int lo, hi; } cases[] = {
        {"255", false, 101, 164},  // floor 0: every noise value (1 .. 64) is added
        {"255", true, 36, 99},
        {"160", false, 100, 100},  // floor 95: no noise value reaches it
        {"160", true, 100, 100},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.Set("Amount", "255");
        fx.Set("Density", c.density);
        fx.Set("Blending", "255");
        fx.Set("Invert", c.invert ? "on" : "off");
        World in = vltest::UniformWorld(9, 7, 255, 100, 100, 100, 2);
        const World out = fx.Render(in);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 11; ++x) {
                const int r = At(out, x, y, 1);
                EXPECT_GE(r, c.lo) << c.density;
                EXPECT_LE(r, c.hi) << c.density;
                EXPECT_EQ(At(out, x, y, 2), r);  // "Colored" off: one noise value per pixel
                EXPECT_EQ(At(out, x, y, 3), r);
            }
    }
    // From a fresh sequence: draws 41 and 18467 give inner 1.15891, outer 1.04478, and
    // "Brightness" 100 makes the noise 101.
    vltest::Effect fx;
    fx.Set("Amount", "255");
    fx.Set("Density", "255");
    fx.Set("Blending", "255");
    fx.Set("Brightness", "100");
    World in = vltest::UniformWorld(1, 1, 255, 100, 100, 100);
    vltest::ProcessGenerator().Seed(1);
    EXPECT_EQ(At(fx.Render(in), 0, 0, 1), 201);
    // "Brightness" 99 gives noise 100: dropped where the floor is 100 (it is not above
    // it), added where the floor is 99.5.
    fx.Set("Brightness", "99");
    struct Floor { const char* density; int red; } floors[] = {{"155", 100}, {"155.5", 200}};
    for (const Floor& f : floors) {
        fx.Set("Density", f.density);
        vltest::ProcessGenerator().Seed(1);
        EXPECT_EQ(At(fx.Render(in), 0, 0, 1), f.red) << f.density;
    }
}

TEST(GrattleGolden, BrightnessGrainLimits) {
    {
        vltest::Effect fx;
        fx.SetMode(kGrain);
        fx.Set("Amount", "255");  // dark limit 0: no channel is below it
        fx.Set("Blending", "255");
        World in = vltest::RandomWorld(11, 6, 1, 8, true);
        EXPECT_EQ(vltest::FirstDifference(fx.Render(in), in), "");
    }
    // "Amount" 0: every channel below 255 takes the grain of the red channel. From a fresh
    // sequence the first pixel's grain is luminance + 0.
    struct Case { uint8_t in[3]; uint8_t out[3]; } cases[] = {
        {{100, 100, 100}, {99, 99, 99}},
        {{255, 100, 100}, {255, 145, 145}},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(kGrain);
        fx.Set("Amount", "0");
        fx.Set("Blending", "255");
        World in = vltest::UniformWorld(1, 1, 255, c.in[0], c.in[1], c.in[2]);
        vltest::ProcessGenerator().Seed(1);
        const World out = fx.Render(in);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(At(out, 0, 0, ch + 1), c.out[ch]) << int(c.in[0]);
    }
}

TEST(GrattleGolden, RandomModesDrawInLoopOrderIncludingPadding) {
    struct Case { int mode; bool colored; int perPixel; } cases[] = {
        {kNoise, false, 2}, {kNoise, true, 6}, {kGrain, false, 2}, {kGrain, true, 6},
        {kPainting, false, 2}, {kPainting, true, 6}, {kSharpness, true, 0}, {kOverpainter, false, 0},
        {kMud, true, 0}, {kSlicer, false, 0}, {0, false, 0}, {9, true, 0},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.mode);
        fx.Set("Colored", c.colored ? "on" : "off");
        World in = vltest::RandomWorld(5, 3, 2, 4);  // 7 columns visited per row
        vltest::ProcessGenerator().Seed(1234);
        fx.Render(in);
        const int next = vltest::ProcessGenerator().Next();
        vltest::ProcessGenerator().Seed(1234);
        for (int i = 0; i < 7 * 3 * c.perPixel; ++i) vltest::ProcessGenerator().Next();
        EXPECT_EQ(next, vltest::ProcessGenerator().Next()) << "mode " << c.mode << " colored " << c.colored;
    }
}

TEST(GrattleGolden, RandomModesRunOnAcrossFrames) {
    struct Case { int mode; const char* amount; } cases[] = {{kNoise, "255"}, {kGrain, "0"}, {kPainting, "0"}};
    for (const Case& c : cases) {
        const int mode = c.mode;
        vltest::Effect fx;
        fx.SetMode(mode);
        fx.Set("Density", "255");
        fx.Set("Amount", c.amount);
        fx.Set("Blending", "255");
        World in = vltest::RandomWorld(16, 16, 0, 3, true);
        const World first = fx.Render(in);
        const World second = fx.Render(in);
        EXPECT_NE(vltest::FirstDifference(first, second), "") << "mode " << mode;
    }
}

TEST(GrattleGolden, SlicerHoldsAcrossRowEndsAndPadding) {
    // "Amount" 0: threshold 1, every change is taken: the input plus "Brightness".
    {
        vltest::Effect fx;
        fx.SetMode(kSlicer);
        fx.Set("Amount", "0");
        fx.Set("Blending", "255");
        fx.Set("Brightness", "-27");
        World in = vltest::RandomWorld(13, 5, 2, 6, true);
        const World out = fx.Render(in);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 15; ++x)
                for (int c = 1; c <= 3; ++c) ASSERT_EQ(At(out, x, y, c), std::max(0, At(in, x, y, c) - 27));
    }
    // "Amount" 255: threshold 128. Red runs 10, 200, 50 | 100, 250, 0 (the third column is
    // padding); held from 0: 0, 200, 50 | 50, 250, 0. Green stays 0 and holds 0.
    vltest::Effect fx;
    fx.SetMode(kSlicer);
    fx.Set("Amount", "255");
    fx.Set("Blending", "255");
    const uint8_t red[2][3] = {{10, 200, 50}, {100, 250, 0}};
    const uint8_t held[2][3] = {{0, 200, 50}, {50, 250, 0}};
    World in = vltest::MakeWorld(2, 2, 3, [&](int32_t x, int32_t y, int c) {
        return uint8_t(c == 0 ? 255 : c == 1 ? red[y][x] : c == 2 ? 0 : 127);
    });
    for (int frame = 0; frame < 2; ++frame) {  // the held values restart every frame
        const World out = fx.Render(in);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                EXPECT_EQ(At(out, x, y, 1), held[y][x]) << x << "," << y << " frame " << frame;
                EXPECT_EQ(At(out, x, y, 2), 0);
                EXPECT_EQ(At(out, x, y, 3), 0);  // 127 is never 128 away from 0
            }
    }
}

TEST(GrattleGolden, SharpnessNoise) {
    {
        vltest::Effect fx;
        fx.SetMode(kSharpness);
        fx.Set("Amount", "0");  // k = 1: the plain kernel; flat, so each sum is the value
        fx.Set("Blending", "255");
        fx.Set("Brightness", "20");
        World in = vltest::UniformWorld(4, 4, 255, 100, 40, 250);
        ExpectEverywhere(fx.Render(in), 120, 60, 255, "flat");
    }
    // Grey 50 with a centre of 100 on a 3 x 3 layer: the centre sums 300, its edge
    // neighbours 0, the corners 50 (samples off the top or left clamp to pixel 0).
    struct Case { const char* amount; uint8_t centre, edge, corner; } cases[] = {
        {"0", 255, 0, 50},
        {"255", 255, 0, 50},  // k = 64: 64 S - 63 v
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(kSharpness);
        fx.Set("Amount", c.amount);
        fx.Set("Blending", "255");
        World in = vltest::MakeWorld(3, 3, 3, [](int32_t x, int32_t y, int ch) {
            return uint8_t(ch == 0 ? 255 : (x == 1 && y == 1) ? 100 : 50);
        });
        const World out = fx.Render(in);
        EXPECT_EQ(At(out, 1, 1, 1), c.centre) << c.amount;
        for (auto xy : {std::pair<int, int>{1, 0}, {0, 1}, {2, 1}, {1, 2}}) EXPECT_EQ(At(out, xy.first, xy.second, 2), c.edge);
        for (auto xy : {std::pair<int, int>{0, 0}, {2, 0}, {0, 2}, {2, 2}}) EXPECT_EQ(At(out, xy.first, xy.second, 3), c.corner);
    }
}

TEST(GrattleGolden, OverpainterSamplesFourColumnsRightAndFourRowsBelow) {
    // "Density" 160: s4 = 4.078; only (2, 2) samples the white pixel at (6, 6), which
    // beats its luminance 19 + t4 27.6 and paints it 128.
    vltest::Effect fx;
    fx.SetMode(kOverpainter);
    fx.Set("Blending", "255");
    World in = vltest::MakeWorld(10, 10, 10, [](int32_t x, int32_t y, int c) {
        return uint8_t(c == 0 ? 255 : (x == 6 && y == 6) ? 255 : 20);
    });
    const World out = fx.Render(in);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const int expected = (x == 2 && y == 2) ? 128 : (x == 6 && y == 6) ? 255 : 20;
            for (int c = 1; c <= 3; ++c) ASSERT_EQ(At(out, x, y, c), expected) << x << "," << y;
        }
}

TEST(GrattleGolden, OverpainterAtDensityMiddleComparesThePixelWithItself) {
    struct Case { const char* amount; bool colored; uint8_t rgb[3]; } cases[] = {
        {"255", true, {10, 20, 30}},    // t4 = 0: v >= v + 0 everywhere, the colour paints
        {"254", true, {90, 160, 40}},   // t4 = 0.502: never
        {"255", false, {128, 128, 128}},  // red 200 >= luminance 157 + 0: grey 128 paints
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(kOverpainter);
        fx.Set("Density", "127.5");
        fx.Set("Amount", c.amount);
        fx.Set("Blending", "255");
        fx.Set("Colored", c.colored ? "on" : "off");
        fx.Set("Color", "10,20,30");
        World in = c.colored ? vltest::UniformWorld(3, 2, 255, 90, 160, 40)
                             : vltest::UniformWorld(3, 2, 255, 200, 160, 40);
        ExpectEverywhere(fx.Render(in), c.rgb[0], c.rgb[1], c.rgb[2], c.amount);
    }
}

TEST(GrattleGolden, MudWithoutAmountSamplesColumnZero) {
    // "Amount" and "Density" 0: both remainders are NaN, every pixel samples (0, 0).
    {
        vltest::Effect fx;
        fx.SetMode(kMud);
        fx.Set("Amount", "0");
        fx.Set("Density", "0");
        fx.Set("Blending", "255");
        World in = vltest::RandomWorld(8, 5, 1, 21, true);
        ExpectEverywhere(fx.Render(in), At(in, 0, 0, 1), At(in, 0, 0, 2), At(in, 0, 0, 3), "both 0");
    }
    // "Amount" 0, "Density" 255 on 3 x 4 grey 100 (luminance 99): row y + 99 mod 4 = y + 3,
    // column 0; from row 1 on the index passes the end and reads the last row's first
    // pixel, which is where (200, 50, 50) sits.
    for (bool invert : {false, true}) {
        vltest::Effect fx;
        fx.SetMode(kMud);
        fx.Set("Amount", "0");
        fx.Set("Density", "255");
        fx.Set("Blending", "255");
        fx.Set("Invert", invert ? "on" : "off");
        World in = vltest::MakeWorld(3, 4, 3, [](int32_t x, int32_t y, int c) {
            const uint8_t mark[4] = {255, 200, 50, 50};
            return x == 0 && y == 3 ? mark[c] : uint8_t(c == 0 ? 255 : 100);
        });
        const World out = fx.Render(in);
        if (invert) ExpectEverywhere(out, 55, 205, 205, "inverted");
        else ExpectEverywhere(out, 200, 50, 50, "plain");
    }
}

TEST(GrattleGolden, OverlayFixedPoints) {
    // Slicer at "Amount" 0 gives input + 50: inputs 0, 255, 128 -> values 50, 305, 178,
    // which the overlay turns into 0, 255 and 255 - (254 * 77) div 255 = 179.
    for (int mode : {kSlicer, kSharpness}) {
        vltest::Effect fx;
        fx.SetMode(mode);
        fx.Set("Amount", "0");
        fx.Set("Blending", "255");
        fx.Set("Brightness", "50");
        fx.Set("Overlay", "on");
        World in = vltest::UniformWorld(4, 3, 255, 0, 255, 128, 1);
        ExpectEverywhere(fx.Render(in), 0, 255, 179, "mode " + std::to_string(mode));
    }
}

TEST(GrattleGolden, AlphaStore) {
    // Transparent pixels keep their colour in every mode and with every option.
    for (int mode = 0; mode <= 8; ++mode)
        for (const char* on : {"off", "on"}) {
            vltest::Effect fx;
            fx.SetMode(mode);
            fx.Set("Invert", on);
            fx.Set("Colored", on);
            fx.Set("Overlay", on);
            fx.Set("Density", "255");
            World in = vltest::RandomWorld(9, 6, 2, 77);
            for (size_t i = 0; i < in.bytes.size(); i += 4) in.bytes[i] = 0;
            EXPECT_EQ(vltest::FirstDifference(fx.Render(in), in), "") << "mode " << mode << " " << on;
        }
    // Half alpha: 200 * 128 div 255 + 127 * 100 div 255 = 100 + 49.
    vltest::Effect fx;
    fx.SetMode(kSlicer);
    fx.Set("Amount", "0");
    fx.Set("Blending", "255");
    fx.Set("Brightness", "100");
    World in = vltest::UniformWorld(2, 2, 128, 100, 100, 100);
    const World out = fx.Render(in);
    EXPECT_EQ(At(out, 1, 1, 0), 128);
    EXPECT_EQ(At(out, 1, 1, 1), 149);
}

TEST(GrattleGolden, UnnamedPopupValuesPassTheColourThrough) {
    for (int popup : {0, -1, 8, 300}) {
        vltest::Effect fx;
        fx.SetMode(popup);
        fx.Set("Overlay", "on");
        fx.Set("Blending", "255");
        World in = vltest::RandomWorld(6, 4, 1, 9, true);
        EXPECT_EQ(vltest::FirstDifference(fx.Render(in), in), "") << popup;
    }
    vltest::Effect fx;
    fx.SetMode(65536 + kSlicer);  // only the low 16 bits count
    fx.Set("Amount", "0");
    fx.Set("Blending", "255");
    fx.Set("Brightness", "10");
    World in = vltest::UniformWorld(2, 2, 255, 1, 2, 3);
    ExpectEverywhere(fx.Render(in), 11, 12, 13, "65536 + Slicer");
}

// ---------------------------------------------------------------------------------
// The fast routine against the plain reference.

struct Layout {
    int32_t width, height, outRowbytes;
    int32_t inRowbytes, inHeight;  // the input layer's own
    bool nullInput;
};

void RenderWith(vltest::Effect& fx, PF_LayerDef input, World& out, bool reference) {
    std::vector<PF_ParamDef>& values = fx.host().values();
    values[0].u.ld = input;
    std::vector<PF_ParamDef*> params;
    for (PF_ParamDef& d : values) params.push_back(&d);
    PF_LayerDef o = out.Layer();
    (reference ? RenderReference : Render)(nullptr, nullptr, params.data(), &o);
}

class Cases {
public:
    explicit Cases(uint32_t seed) : rng_(seed) {}
    int Below(int n) { return int(rng_() % uint32_t(n)); }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (rng_() / 4294967296.0); }

    double Slider(double lo, double hi) {
        const double hostile[] = {kNaN, kInf, -kInf, 1e30, -1e30, -5, 300, 4.5e9, -3e9, 1e-40};
        switch (Below(8)) {
            case 0: return hostile[Below(10)];
            case 1: return Below(2) ? lo : hi;
            case 2: return (lo + hi) / 2;
            case 3: return std::floor(Uniform(lo, hi + 1));  // whole values meet whole thresholds
            default: return Uniform(lo, hi);
        }
    }
    int32_t Checkbox() {
        const int32_t values[] = {0, 1, 0x10000, -1, 0x12340000, 2};
        return values[Below(6)];
    }
    Layout MakeLayout(bool large) {
        Layout l;
        l.width = large ? 200 + Below(80) : 1 + Below(24);
        l.height = large ? 120 + Below(40) : 1 + Below(12);
        l.outRowbytes = 4 * (l.width + Below(4)) + (Below(5) == 0 ? 1 + Below(3) : 0);
        l.inRowbytes = l.outRowbytes;
        l.inHeight = l.height;
        l.nullInput = false;
        switch (Below(8)) {
            case 0: l.inRowbytes = Below(l.outRowbytes + 1); break;  // shorter rows, any stride
            case 1: l.inHeight = Below(l.height + 1); break;          // fewer rows
            case 2: l.inRowbytes = 4 * l.width + 4 * Below(6); break; // longer rows
            case 3: l.nullInput = Below(2) == 0; l.inRowbytes = -l.inRowbytes * Below(2); break;
            default: break;
        }
        return l;
    }

private:
    std::mt19937 rng_;
};

// Random values, hostile ones among them; with inRange only values inside the sliders'
// ranges and boxes of 0 or 1.
void Randomise(vltest::Effect& fx, Cases& cases, int popup, bool inRange = false) {
    auto slider = [&](double lo, double hi) { return inRange ? cases.Uniform(lo, hi) : cases.Slider(lo, hi); };
    fx.SetMode(popup);
    fx.param(kAmount).u.fs_d.value = slider(0, 255);
    fx.param(kDensity).u.fs_d.value = slider(0, 255);
    fx.param(kBrightness).u.fs_d.value = slider(-127, 128);
    fx.param(kBlending).u.fs_d.value = slider(0, 255);
    for (int i : {kInvert, kColored, kOverlay}) fx.param(i).u.bd.value = inRange ? cases.Below(2) : cases.Checkbox();
    PF_Pixel& k = fx.param(kColor).u.cd.value;
    k.alpha = uint8_t(cases.Below(256));
    k.red = uint8_t(cases.Below(256));
    k.green = uint8_t(cases.Below(256));
    k.blue = uint8_t(cases.Below(256));
}

std::string Describe(vltest::Effect& fx, const Layout& l) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "popup %d Am %g De %g Br %g Bl %g boxes %d %d %d colour %d,%d,%d size %dx%d out rb %d in rb %d "
                  "h %d%s",
                  fx.param(kEffect).u.pd.value, fx.param(kAmount).u.fs_d.value, fx.param(kDensity).u.fs_d.value,
                  fx.param(kBrightness).u.fs_d.value, fx.param(kBlending).u.fs_d.value, fx.param(kInvert).u.bd.value,
                  fx.param(kColored).u.bd.value, fx.param(kOverlay).u.bd.value, fx.param(kColor).u.cd.value.red,
                  fx.param(kColor).u.cd.value.green, fx.param(kColor).u.cd.value.blue, l.width, l.height,
                  l.outRowbytes, l.inRowbytes, l.inHeight, l.nullInput ? " null input" : "");
    return text;
}

// Renders two frames with Render and two with RenderReference from the same generator
// state; outputs and the generator's final state must agree.
void ExpectSameAsReference(vltest::Effect& fx, Cases& cases, const Layout& l) {
    const size_t inSize = size_t(std::max(l.inRowbytes, 0)) * size_t(l.inHeight);
    std::vector<uint8_t> input(inSize);
    for (uint8_t& b : input) b = uint8_t(cases.Below(256));
    PF_LayerDef layer{};
    layer.data = l.nullInput || inSize == 0 ? nullptr : reinterpret_cast<PF_Pixel*>(input.data());
    layer.rowbytes = l.inRowbytes;
    layer.width = l.width;
    layer.height = l.inHeight;

    const uint32_t seed = uint32_t(cases.Below(1 << 30));
    World fast[2], plain[2];
    vltest::ProcessGenerator().Seed(seed);
    for (World& w : fast) {
        w = World(l.width, l.height, l.outRowbytes);
        RenderWith(fx, layer, w, false);
    }
    const int fastNext = vltest::ProcessGenerator().Next();
    vltest::ProcessGenerator().Seed(seed);
    for (World& w : plain) {
        w = World(l.width, l.height, l.outRowbytes);
        RenderWith(fx, layer, w, true);
    }
    const int plainNext = vltest::ProcessGenerator().Next();
    EXPECT_EQ(fastNext, plainNext) << Describe(fx, l);
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_EQ(vltest::FirstDifference(fast[frame], plain[frame]), "") << "frame " << frame << ": " << Describe(fx, l);
}

TEST(GrattleFast, MatchesReferenceOnRandomFrames) {
    Cases cases(20240611);
    vltest::Effect fx;
    const int popups[] = {1, 2, 3, 4, 5, 6, 7};
    for (int popup : popups)
        for (int i = 0; i < 60; ++i) {
            Randomise(fx, cases, popup);
            ExpectSameAsReference(fx, cases, cases.MakeLayout(false));
        }
    for (int popup : {0, -1, 8, 100, 65537, -65530}) {
        Randomise(fx, cases, popup);
        ExpectSameAsReference(fx, cases, cases.MakeLayout(false));
    }
}

TEST(GrattleFast, MatchesReferenceOnLargeFrames) {
    // Frames large enough for the per-frame tables, twice with the same values so that
    // kept tables are used as well.
    Cases cases(77);
    vltest::Effect fx;
    for (int popup = 1; popup <= 7; ++popup)
        for (int i = 0; i < 3; ++i) {
            Randomise(fx, cases, popup);
            if (i == 0) {
                fx.param(kBrightness).u.fs_d.value = cases.Uniform(-127, 128);
                fx.param(kBlending).u.fs_d.value = cases.Uniform(0, 255);
            }
            const Layout l = cases.MakeLayout(true);
            ExpectSameAsReference(fx, cases, l);
            ExpectSameAsReference(fx, cases, l);
        }
}

TEST(GrattleFast, MatchesReferenceForValuesFarOutsideTheUsualRange) {
    // Frames large enough for the tables; values far beyond 0..255 from "Brightness" or
    // the sharpening, with "Blending" inside and outside its range, overlay on and off.
    Cases cases(11);
    vltest::Effect fx;
    for (int mode : {kSharpness, kSlicer})
        for (double br : {5e8, 3e9, -2e7, 1e4})
            for (double bl : {-300.0, 1000.0, 0.5, 255.0})
                for (int overlay : {0, 1}) {
                    fx.SetMode(mode);
                    fx.param(kAmount).u.fs_d.value = 255;
                    fx.param(kBrightness).u.fs_d.value = br;
                    fx.param(kBlending).u.fs_d.value = bl;
                    fx.param(kOverlay).u.bd.value = overlay;
                    ExpectSameAsReference(fx, cases, Layout{190, 175, 4 * 190, 4 * 190, 175, false});
                }
}

TEST(GrattleFast, MatchesReferenceAtDefaultsAndSliderEnds) {
    Cases cases(3);
    const char* ends[][4] = {{"0", "0", "-127", "0"}, {"255", "255", "128", "255"}, {"0", "255", "128", "255"},
                             {"255", "0", "-127", "127.5"}, {"200", "160", "0", "128"}};
    for (int popup = 1; popup <= 7; ++popup)
        for (const auto& e : ends)
            for (int boxes = 0; boxes < 8; ++boxes) {
                vltest::Effect fx;
                fx.SetMode(popup);
                fx.Set("Amount", e[0]);
                fx.Set("Density", e[1]);
                fx.Set("Brightness", e[2]);
                fx.Set("Blending", e[3]);
                fx.Set("Invert", boxes & 1 ? "on" : "off");
                fx.Set("Colored", boxes & 2 ? "on" : "off");
                fx.Set("Overlay", boxes & 4 ? "on" : "off");
                fx.Set("Color", "200,40,90");
                ExpectSameAsReference(fx, cases, Layout{7 + boxes, 5, 4 * (9 + boxes), 4 * (9 + boxes), 5, false});
            }
}

TEST(GrattleFast, MatchesReferenceOnTheNoiselessShortcut) {
    // "Noise Creator" skips the per-pixel work when no draw can pass the floor T0 and
    // moves the generator on at once; the cases sit on both sides of that bound.
    struct Case { double amount, density, brightness; int colored, invert; };
    const Case table[] = {
        {200, 160, 0, 0, 0},     {200, 160, 0, 1, 1},    {200, 155.5, 44.5, 0, 0}, {200, 155.4, 44.6, 1, 0},
        {100, 205, 0, 0, 1},     {100, 206, 0, 1, 0},    {255, 255, 0, 0, 0},      {0, 0, -127, 1, 1},
        {254.9, 174.3, 0, 1, 0}, {1, 250, 3, 0, 0},      {0.5, 253, 1.5, 1, 1},    {1e9, 0, 0, 0, 0},
        {200, 160, kNaN, 0, 0},  {kInf, 100, 0, 1, 0},
    };
    Cases cases(5);
    for (const Case& c : table)
        for (bool large : {false, true}) {
            vltest::Effect fx;
            fx.SetMode(kNoise);
            fx.param(kAmount).u.fs_d.value = c.amount;
            fx.param(kDensity).u.fs_d.value = c.density;
            fx.param(kBrightness).u.fs_d.value = c.brightness;
            fx.param(kBlending).u.fs_d.value = cases.Uniform(0, 255);
            fx.param(kColored).u.bd.value = c.colored;
            fx.param(kInvert).u.bd.value = c.invert;
            fx.param(kOverlay).u.bd.value = cases.Below(2);
            fx.Set("Color", "250,20,90");
            ExpectSameAsReference(fx, cases, cases.MakeLayout(large));
        }
}

TEST(GrattleFast, MatchesReferenceWhereTheBlendSaturatesOrNot) {
    // Values far outside the blend's table either clamp to its ends ("Blending" from
    // about 85 up to 255) or are evaluated directly; the random and the sampling modes
    // across that boundary, with the overlay on and off.
    Cases cases(8);
    for (int mode : {kNoise, kGrain, kSharpness, kOverpainter, kSlicer})
        for (double bl : {0.0, 40.0, 84.5, 84.8, 85.0, 128.0, 254.9, 255.0, 255.5, -0.5})
            for (int overlay : {0, 1}) {
                vltest::Effect fx;
                fx.SetMode(mode);
                fx.param(kAmount).u.fs_d.value = cases.Below(2) ? 0 : cases.Uniform(0, 255);
                fx.param(kDensity).u.fs_d.value = 255;
                fx.param(kBrightness).u.fs_d.value = cases.Below(3) ? cases.Uniform(-127, 128) : 400 * (cases.Below(2) ? 1 : -1);
                fx.param(kBlending).u.fs_d.value = bl;
                fx.param(kOverlay).u.bd.value = overlay;
                fx.param(kColored).u.bd.value = cases.Below(2);
                fx.param(kInvert).u.bd.value = cases.Below(2);
                fx.Set("Color", "255,0,128");
                ExpectSameAsReference(fx, cases, cases.MakeLayout(cases.Below(2) == 0));
            }
}

TEST(GrattleFast, MatchesReferenceBeyondTheShiftTables) {
    // "Overpainter" keeps its shifted columns and rows for up to 8192 of each; wider and
    // taller frames compute the rest per pixel. "Mud" and "Slicer" ride along.
    Cases cases(9);
    const Layout layouts[] = {
        {8200, 2, 4 * 8203, 4 * 8203, 2, false},
        {2, 8200, 4 * 3, 4 * 3, 8200, false},
        {8191, 1, 4 * 8194, 4 * 8190, 1, false},
    };
    for (int mode : {kOverpainter, kMud, kSlicer})
        for (const Layout& l : layouts)
            for (double density : {255.0, 0.0, 127.5, 140.3}) {
                vltest::Effect fx;
                fx.SetMode(mode);
                fx.param(kAmount).u.fs_d.value = cases.Uniform(0, 255);
                fx.param(kDensity).u.fs_d.value = density;
                fx.param(kBlending).u.fs_d.value = cases.Uniform(0, 255);
                fx.param(kColored).u.bd.value = cases.Below(2);
                fx.param(kOverlay).u.bd.value = cases.Below(2);
                ExpectSameAsReference(fx, cases, l);
            }
}

TEST(GrattleFast, MatchesReferenceOnSlicerThresholds) {
    // The hold threshold as a least whole distance: whole, fractional and unusual values.
    Cases cases(10);
    for (double amount : {0.0, 2.0, 2.01, 100.0, 126.5, 254.99, 255.0, -3.0, 400.0, kNaN}) {
        vltest::Effect fx;
        fx.SetMode(kSlicer);
        fx.param(kAmount).u.fs_d.value = amount;
        fx.param(kBrightness).u.fs_d.value = cases.Uniform(-127, 128);
        fx.param(kBlending).u.fs_d.value = cases.Uniform(0, 255);
        fx.param(kOverlay).u.bd.value = cases.Below(2);
        ExpectSameAsReference(fx, cases, cases.MakeLayout(cases.Below(2) == 0));
    }
}

}  // namespace

TEST(GrattleFast, SharpnessTablesFollowEveryValue) {
    // Frames large enough for the per-value tables of "Sharpness Noise": the first frame
    // with new values evaluates directly, the second fills the tables, later ones reuse
    // them. One value changes at a time, so tables kept from the values before must not
    // serve the new ones. Aligned input rows use the tables; rows of a stride that is no
    // multiple of 4, shorter rows and fewer rows take the direct path or the border path.
    Cases cases(12);
    vltest::Effect fx;
    fx.SetMode(kSharpness);
    fx.Set("Color", "200,80,40");
    const Layout layouts[] = {
        {320, 210, 4 * 322, 4 * 322, 210, false},
        {321, 205, 4 * 323 + 2, 4 * 323 + 2, 205, false},
        {300, 230, 4 * 301, 4 * 300, 230, false},
        {330, 200, 4 * 331, 4 * 331, 140, false},
    };
    struct Change { int index; double value; } changes[] = {
        {kAmount, 200},    {kAmount, 0},        {kAmount, 37.3},    {kBrightness, 12.5}, {kBrightness, -127},
        {kOverlay, 1},     {kBlending, 255},    {kBlending, 84},    {kColored, 1},       {kAmount, 255},
        {kBrightness, 5e8}, {kBrightness, 3},   {kBlending, 0},     {kBlending, 300},    {kOverlay, 0},
        {kBlending, 128},  {kColor, 0},         {kColored, 0},      {kBrightness, kNaN}, {kAmount, 255},
    };
    int step = 0;
    for (const Change& c : changes) {
        if (c.index == kColor) fx.Set("Color", "80,200,40");  // other tints, same average
        else if (c.index == kOverlay || c.index == kColored) fx.param(c.index).u.bd.value = int32_t(c.value);
        else fx.param(c.index).u.fs_d.value = c.value;
        const Layout& l = layouts[step++ % 4];
        ExpectSameAsReference(fx, cases, l);
        ExpectSameAsReference(fx, cases, l);
    }
}

TEST(GrattleFast, MatchesReferenceOnInputsEndingInsideAPixel) {
    // Input rows of 4 * 10 + 1 bytes and fewer rows than the output: the buffer ends
    // inside a pixel, whose first bytes are read and whose last ones read as 0, and the
    // clamped samples reach it from every sampling mode.
    Cases cases(13);
    const Layout layouts[] = {
        {10, 8, 4 * 11, 4 * 10 + 1, 3, false},
        {9, 7, 4 * 9, 4 * 9 + 3, 5, false},
        {300, 230, 4 * 300, 4 * 300 + 2, 101, false},
    };
    for (int mode : {kPainting, kSharpness, kOverpainter, kMud})
        for (const Layout& l : layouts)
            for (double amount : {150.0, 200.0, 240.0, 255.0})
                for (int colored : {0, 1}) {
                    vltest::Effect fx;
                    fx.SetMode(mode);
                    fx.param(kAmount).u.fs_d.value = amount;
                    fx.param(kDensity).u.fs_d.value = cases.Uniform(0, 255);
                    fx.param(kBlending).u.fs_d.value = 255;
                    fx.param(kColored).u.bd.value = colored;
                    fx.Set("Color", "250,20,90");
                    ExpectSameAsReference(fx, cases, l);
                    ExpectSameAsReference(fx, cases, l);
                }
}

TEST(GrattleFast, GrainTailTableFollowsEveryValue) {
    // Frames large enough for "Brightness Grain" to take its tail from a table over the
    // window of grain values; one value changes at a time (the window moves with
    // "Density", "Brightness" and the tints), several frames in a row.
    Cases cases(14);
    vltest::Effect fx;
    fx.SetMode(kGrain);
    fx.param(kAmount).u.fs_d.value = 0;  // every channel below 255 takes grain
    const Layout layouts[] = {
        {520, 420, 4 * 523, 4 * 523, 420, false},
        {521, 430, 4 * 521 + 3, 4 * 521 + 3, 300, false},
    };
    struct Change { int index; double value; } changes[] = {
        {kDensity, 160},   {kBrightness, -127}, {kBrightness, 128},  {kOverlay, 1},      {kBlending, 255},
        {kBlending, 30},   {kDensity, 255},     {kColored, 1},       {kColor, 0},        {kInvert, 1},
        {kAmount, 200},    {kBrightness, 0.5},  {kDensity, -5},      {kBlending, 300},   {kBlending, 128},
        {kOverlay, 0},     {kDensity, 1e-40},   {kBrightness, -3e5}, {kColored, 0},      {kBrightness, 7},
    };
    int step = 0;
    for (const Change& c : changes) {
        if (c.index == kColor) fx.Set("Color", "255,0,0");  // tints 170, -85, -85
        else if (c.index == kOverlay || c.index == kColored || c.index == kInvert)
            fx.param(c.index).u.bd.value = int32_t(c.value);
        else fx.param(c.index).u.fs_d.value = c.value;
        ExpectSameAsReference(fx, cases, layouts[step++ % 2]);
    }
}

TEST(GrattlePaint, KeptTablesFollowEveryValue) {
    // "Noisy Painting" keeps its per-"Density" tables and its displacement table (per
    // "Amount" and "Brightness") from frame to frame; one value changes at a time.
    Cases cases(15);
    vltest::Effect fx;
    fx.SetMode(kPainting);
    struct Change { int index; double value; } changes[] = {
        {kAmount, 200},   {kBrightness, 0.5}, {kBrightness, -0.5}, {kBrightness, 3.25}, {kAmount, 201},
        {kDensity, 100},  {kDensity, 100.5},  {kColored, 1},       {kColor, 0},         {kBrightness, -40},
        {kAmount, 255},   {kAmount, 244},     {kBrightness, 600},  {kBrightness, 1.75}, {kDensity, kInf},
        {kDensity, 30},   {kAmount, kNaN},    {kAmount, 128},      {kColored, 0},       {kBrightness, 1.5},
    };
    for (const Change& c : changes) {
        if (c.index == kColor) fx.Set("Color", "10,240,60");
        else if (c.index == kColored) fx.param(c.index).u.bd.value = int32_t(c.value);
        else fx.param(c.index).u.fs_d.value = c.value;
        ExpectSameAsReference(fx, cases, Layout{90, 70, 4 * 92, 4 * 92, 70, false});
    }
}

// ---------------------------------------------------------------------------------
// Instances: tables sized for every frame up to the largest side, kept per instance and
// refilled when a value they depend on changes.

namespace {

// One frame through the instance against the plain evaluation, both generators seeded
// alike first: "" when the bytes and the generators' states after it agree.
std::string SeededAgainstPlain(EffectInstance& instance, vltest::Effect& fx, World& input, uint32_t seed) {
    GeneratorOf(instance).Seed(seed);
    vl::Generator plain;
    plain.Seed(seed);
    return vltest::InstanceAgainstPlain(instance, plain, fx, input);
}

}  // namespace

TEST(GrattleInstance, FramesUpToTheLargestSideMatchTheReference) {
    // A 4K-wide frame and strips as long as the largest side, each with padding columns
    // (in the wide strip the stride's columns beyond 8192 are padding).
    Cases cases(16);
    struct Shape { int32_t width, height, padPixels; } shapes[] = {{4096, 2160, 3}, {8192, 4, 3}, {4, 8192, 3}};
    uint32_t seed = 50;
    for (const Shape& shape : shapes) {
        World in = vltest::RandomWorld(shape.width, shape.height, shape.padPixels, seed++);
        for (int popup = 1; popup <= 7; ++popup) {
            vltest::Effect fx;
            Randomise(fx, cases, popup, true);
            vltest::Instance own = vltest::NewInstance();
            ASSERT_TRUE(own);
            ASSERT_EQ(SeededAgainstPlain(*own, fx, in, seed), "")
                << "popup " << popup << " " << shape.width << "x" << shape.height;
        }
    }
}

TEST(GrattleInstance, TablesFollowTheValuesBackAndForth) {
    // Values A, then B (one value a table depends on changed), then A again on one
    // instance, each twice in a row (a repeated frame is where "Sharpness Noise" fills
    // its tables): every frame equals the plain evaluation.
    struct Change { int popup, index; double a, b; } changes[] = {
        {kNoise, kBlending, 128, 30},       {kNoise, kOverlay, 0, 1},        {kGrain, kBrightness, 0, 60},
        {kGrain, kDensity, 160, 20},        {kGrain, kBlending, 128, 255},   {kPainting, kDensity, 160, 90},
        {kPainting, kAmount, 200, 120},     {kPainting, kBrightness, 0, 2.5}, {kPainting, kOverlay, 0, 1},
        {kSharpness, kAmount, 200, 40},     {kSharpness, kBrightness, 0, -30}, {kSharpness, kBlending, 128, 200},
        {kSharpness, kColored, 0, 1},       {kOverpainter, kDensity, 160, 40}, {kOverpainter, kBlending, 128, 255},
        {kMud, kInvert, 0, 1},              {kMud, kBrightness, 0, 40},      {kSlicer, kBrightness, 0, -60},
        {kSlicer, kOverlay, 0, 1},
    };
    World in = vltest::RandomWorld(520, 420, 3, 41, true);
    for (const Change& c : changes) {
        vltest::Effect fx;
        fx.SetMode(c.popup);
        fx.Set("Color", "200,80,40");
        vltest::Instance own = vltest::NewInstance();
        ASSERT_TRUE(own);
        uint32_t seed = 7;
        for (double value : {c.a, c.b, c.a}) {
            const bool box = c.index == kOverlay || c.index == kColored || c.index == kInvert;
            if (box) fx.param(c.index).u.bd.value = int32_t(value);
            else fx.param(c.index).u.fs_d.value = value;
            for (int repeat = 0; repeat < 2; ++repeat, ++seed)
                ASSERT_EQ(SeededAgainstPlain(*own, fx, in, seed), "")
                    << "popup " << c.popup << " parameter " << c.index << " value " << value << " repeat " << repeat;
        }
    }
}

TEST(GrattleInstance, TablesFollowTheFrameSize) {
    // One instance, the same values, frames of other sizes and row lengths in turn.
    Cases cases(18);
    World frames[] = {vltest::RandomWorld(4100, 24, 2, 46, true), vltest::RandomWorld(24, 4100, 5, 47, true),
                      vltest::RandomWorld(300, 200, 0, 48)};
    for (int popup = 1; popup <= 7; ++popup) {
        vltest::Effect fx;
        Randomise(fx, cases, popup, true);
        vltest::Instance own = vltest::NewInstance();
        ASSERT_TRUE(own);
        for (uint32_t frame = 0; frame < 6; ++frame) {
            World& in = frames[frame % 3];
            ASSERT_EQ(SeededAgainstPlain(*own, fx, in, frame), "")
                << "popup " << popup << " frame " << frame;
        }
    }
}

TEST(GrattleInstance, TwoInstancesOfOtherSizesInterleaved) {
    // A wide and a tall frame with other row lengths, other values, frames alternating
    // between the two instances: each instance's tables serve its own frames only.
    Cases cases(17);
    World wide = vltest::RandomWorld(4100, 24, 2, 42, true);
    World tall = vltest::RandomWorld(24, 4100, 5, 43, true);
    for (int popup = 1; popup <= 7; ++popup) {
        vltest::Effect first, second;
        Randomise(first, cases, popup, true);
        Randomise(second, cases, popup, true);
        vltest::Instance a = vltest::NewInstance(), b = vltest::NewInstance();
        ASSERT_TRUE(a && b);
        for (uint32_t frame = 0; frame < 4; ++frame) {
            ASSERT_EQ(SeededAgainstPlain(*a, first, wide, frame), "")
                << "popup " << popup << " frame " << frame << " wide";
            ASSERT_EQ(SeededAgainstPlain(*b, second, tall, frame), "")
                << "popup " << popup << " frame " << frame << " tall";
        }
    }
}

TEST(GrattleInstance, TwoThreadsRenderAsOneAfterTheOther) {
    // Two instances on two threads, each with its own modes and values frame after frame;
    // the bytes equal those of the same frames rendered on this thread afterwards.
    constexpr int kFrames = 14;
    World input[2] = {vltest::RandomWorld(300, 220, 1, 44), vltest::RandomWorld(250, 260, 0, 45, true)};
    vltest::Effect fx[2];
    std::vector<World> threaded[2];
    auto values = [&](int side, int frame) {
        Cases cases(uint32_t(100 * side + frame));
        Randomise(fx[side], cases, 1 + (frame + 3 * side) % 7, true);
    };
    auto run = [&](int side, std::vector<World>& outputs) {
        vltest::Instance own = vltest::NewInstance();
        ASSERT_TRUE(own);
        for (int frame = 0; frame < kFrames; ++frame) {
            values(side, frame);
            GeneratorOf(*own).Seed(uint32_t(frame));
            outputs.push_back(vltest::RenderThrough(*own, fx[side], input[side]));
        }
    };
    std::thread other([&] { run(1, threaded[1]); });
    run(0, threaded[0]);
    other.join();
    for (int side = 0; side < 2; ++side) {
        std::vector<World> alone;
        run(side, alone);
        ASSERT_EQ(threaded[side].size(), alone.size());
        for (size_t frame = 0; frame < alone.size(); ++frame)
            EXPECT_EQ(vltest::FirstDifference(threaded[side][frame], alone[frame]), "")
                << "side " << side << " frame " << frame;
    }
}
