// "Redezorav": the registered table, golden pixels of every mode and variant, the fold,
// the cycle and zoom limits, transparency, the 0/0 pixels, padding, the 16-bit loop
// counts, and the fast routine against the literal evaluation on random frames.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "morsel.h"
#include "tables.h"

namespace {

using vltest::At;
using vltest::World;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using morsel::kAngulate;
using morsel::kBlue;
using morsel::kCenter;
using morsel::kComplexity;
using morsel::kCycle;
using morsel::kEffect;
using morsel::kGreen;
using morsel::kRadiate;
using morsel::kRed;
using morsel::kShadow;
using morsel::kWave1;
using morsel::kWave2;
using morsel::kZoom;

using Hook = vltest::RenderHook;

// 9 x 7 card: alpha 255, 215 or 175 in diagonal stripes, colours from the position.
// Padding columns follow the same rule.
World Card(int pad = 0) {
    return vltest::MakeWorld(9, 7, 9 + pad, [](int32_t x, int32_t y, int c) {
        return uint8_t(c == 0 ? 255 - 40 * ((x + y) % 3) : (x * 29 + y * 53 + c * 71) % 256);
    });
}

TEST(Redezorav, RegistersItsThirteenParameters) {
    vltest::Effect fx;
    // "Zoom" and "Complexity" default to 277, above their maximum, as registered.
    vltest::ExpectRegisteredTable(fx.host(), {
        vl::Popup("Effect", "Eggs|Cheese|Butter|Marmelade|Sausage|Flower|Magnolia|Butterfly|Plate|Wall"),
        vl::Point("Center"),
        vl::FloatSlider("Wave1", 0, 128, 121, 2),   vl::FloatSlider("Wave2", 0, 128, 63, 2),
        vl::FloatSlider("Zoom", 0, 255, 277, 2),    vl::FloatSlider("Complexity", 0, 255, 277, 2),
        vl::FloatSlider("Cycle", 0, 255, 175, 2),   vl::FloatSlider("Red", 0, 255, 128, 2),
        vl::FloatSlider("Green", 0, 255, 35, 2),    vl::FloatSlider("Blue", 0, 255, 198, 2),
        vl::Checkbox("Angulate"), vl::Checkbox("Radiate"), vl::Checkbox("Shadow"),
    });
}

// Hand-derived pixels of the card with Center (3, 2) and otherwise default values.
TEST(Redezorav, GoldenPixelsOfEveryModeAndVariant) {
    struct Golden {
        int popup, angulate, radiate, shadow, x, y;
        uint8_t argb[4];
    } cases[] = {
        {1, 0, 0, 0, 0, 0, {255, 140, 31, 114}},  {1, 0, 0, 0, 7, 5, {255, 55, 193, 141}},
        {1, 0, 0, 0, 5, 2, {255, 19, 193, 209}},  {1, 0, 0, 1, 6, 4, {215, 214, 29, 100}},
        {2, 0, 0, 0, 0, 0, {255, 159, 25, 212}},  {2, 0, 0, 0, 7, 5, {255, 124, 196, 195}},
        {2, 0, 0, 0, 5, 2, {255, 139, 37, 33}},   {2, 0, 0, 1, 6, 4, {215, 246, 77, 148}},
        {3, 0, 0, 0, 0, 0, {255, 27, 170, 46}},   {3, 0, 0, 0, 7, 5, {255, 54, 8, 151}},
        {3, 0, 0, 0, 5, 2, {255, 25, 115, 44}},   {3, 1, 0, 0, 6, 4, {255, 92, 156, 111}},
        {3, 0, 1, 0, 6, 4, {255, 234, 38, 129}},  {3, 1, 1, 0, 6, 4, {255, 234, 38, 129}},
        {3, 0, 0, 1, 6, 4, {215, 180, 2, 66}},    {4, 0, 0, 0, 0, 0, {255, 62, 145, 92}},
        {4, 0, 0, 0, 7, 5, {255, 121, 129, 183}}, {4, 0, 0, 0, 5, 2, {255, 68, 213, 179}},
        {4, 1, 0, 0, 6, 4, {255, 52, 27, 210}},   {4, 0, 1, 0, 6, 4, {255, 47, 25, 220}},
        {4, 1, 1, 0, 6, 4, {255, 52, 27, 210}},   {4, 0, 0, 1, 6, 4, {215, 238, 53, 124}},
        {5, 0, 0, 0, 0, 0, {255, 42, 151, 61}},   {5, 0, 0, 0, 7, 5, {255, 214, 104, 184}},
        {5, 0, 0, 0, 5, 2, {255, 158, 38, 81}},   {5, 1, 0, 0, 6, 4, {255, 70, 31, 184}},
        {5, 0, 1, 0, 6, 4, {255, 103, 39, 169}},  {5, 1, 1, 0, 6, 4, {255, 70, 31, 184}},
        {5, 0, 0, 1, 6, 4, {215, 246, 90, 161}},  {6, 0, 0, 0, 0, 0, {255, 97, 42, 202}},
        {6, 0, 0, 0, 7, 5, {255, 193, 157, 199}}, {6, 0, 0, 0, 5, 2, {255, 16, 160, 45}},
        {6, 1, 0, 0, 6, 4, {255, 46, 133, 99}},   {6, 0, 1, 0, 6, 4, {255, 77, 125, 82}},
        {6, 1, 1, 0, 6, 4, {255, 112, 37, 183}},  {6, 0, 0, 1, 6, 4, {215, 149, 2, 34}},
        {7, 0, 0, 0, 0, 0, {255, 58, 193, 137}},  {7, 0, 0, 0, 7, 5, {255, 165, 208, 251}},
        {7, 0, 0, 0, 5, 2, {255, 134, 113, 74}},  {7, 1, 0, 0, 6, 4, {255, 239, 121, 206}},
        {7, 0, 1, 0, 6, 4, {255, 180, 179, 209}}, {7, 1, 1, 0, 6, 4, {255, 79, 164, 128}},
        {7, 0, 0, 1, 6, 4, {215, 180, 2, 66}},    {8, 0, 0, 0, 0, 0, {255, 80, 141, 119}},
        {8, 0, 0, 0, 7, 5, {255, 216, 129, 155}}, {8, 0, 0, 0, 5, 2, {255, 31, 203, 149}},
        {8, 1, 0, 0, 6, 4, {255, 139, 109, 178}}, {8, 0, 1, 0, 6, 4, {255, 90, 43, 149}},
        {8, 1, 1, 0, 6, 4, {255, 98, 120, 113}},  {8, 0, 0, 1, 6, 4, {215, 114, 2, 13}},
        {9, 0, 0, 0, 0, 0, {255, 75, 229, 166}},  {9, 0, 0, 0, 7, 5, {255, 98, 95, 100}},
        {9, 0, 0, 0, 5, 2, {255, 136, 74, 67}},   {9, 1, 0, 0, 6, 4, {255, 238, 2, 78}},
        {9, 0, 1, 0, 6, 4, {255, 41, 141, 34}},   {9, 1, 1, 0, 6, 4, {255, 41, 141, 34}},
        {9, 0, 0, 1, 6, 4, {215, 246, 100, 171}}, {10, 0, 0, 0, 0, 0, {255, 54, 4, 144}},
        {10, 0, 0, 0, 7, 5, {255, 207, 50, 82}},  {10, 0, 0, 0, 5, 2, {255, 144, 157, 171}},
        {10, 0, 0, 1, 6, 4, {215, 246, 96, 167}},
    };
    for (const Golden& g : cases) {
        vltest::Effect fx;
        fx.SetMode(g.popup);
        fx.Set("Center", "3,2");
        fx.Set("Angulate", g.angulate ? "on" : "off");
        fx.Set("Radiate", g.radiate ? "on" : "off");
        fx.Set("Shadow", g.shadow ? "on" : "off");
        World in = Card();
        const World out = fx.Render(in);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(At(out, g.x, g.y, c), g.argb[c]) << "popup " << g.popup << " angulate " << g.angulate
                                                       << " radiate " << g.radiate << " shadow " << g.shadow
                                                       << " pixel " << g.x << "," << g.y << " channel " << c;
    }
}

// Slider values that no float holds: each is rounded to a float once per frame.
TEST(Redezorav, GoldenPixelsWithFractionalSliders) {
    struct Golden { int popup; uint8_t at75[4], at14[4]; } cases[] = {
        {1, {255, 58, 60, 64}, {255, 129, 90, 91}},    {3, {255, 173, 95, 165}, {255, 122, 172, 78}},
        {5, {255, 40, 247, 14}, {255, 92, 145, 62}},   {10, {255, 206, 116, 238}, {255, 48, 192, 237}},
    };
    for (const Golden& g : cases) {
        vltest::Effect fx;
        fx.SetMode(g.popup);
        fx.Set("Center", "3,2");
        fx.Set("Wave1", "2.1187546656418688");
        fx.Set("Wave2", "119.24843007238094");
        fx.Set("Zoom", "37.75");
        fx.Set("Complexity", "200.125");
        fx.Set("Cycle", "94.368096804604775");
        fx.Set("Red", "216.51497591862341");
        fx.Set("Green", "133");
        fx.Set("Blue", "20.471210095729869");
        World in = Card();
        const World out = fx.Render(in);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(At(out, 7, 5, c), g.at75[c]) << "popup " << g.popup << " channel " << c;
            EXPECT_EQ(At(out, 1, 4, c), g.at14[c]) << "popup " << g.popup << " channel " << c;
        }
    }
}

TEST(Redezorav, CheckboxesMatterOnlyWhereTheyChangeAngleOrDistance) {
    // Eggs, Cheese and Wall use neither; Butter and Plate only the distance (Angulate
    // alone moves it); Marmelade and Sausage only the angle (Radiate alone moves it).
    struct Case { int popup; bool angulateMatters, radiateMatters; } cases[] = {
        {1, false, false}, {2, false, false}, {10, false, false}, {3, true, false},
        {9, true, false},  {4, false, true},  {5, false, true},   {6, true, true},
    };
    for (const Case& c : cases) {
        auto render = [&](const char* angulate, const char* radiate) {
            vltest::Effect fx;
            fx.SetMode(c.popup);
            fx.Set("Center", "2.5,5");
            fx.Set("Angulate", angulate);
            fx.Set("Radiate", radiate);
            World in = vltest::RandomWorld(16, 12, 2, 5);
            return fx.Render(in);
        };
        const World plain = render("off", "off");
        EXPECT_EQ(vltest::FirstDifference(plain, render("on", "on")), "") << c.popup;
        EXPECT_EQ(vltest::FirstDifference(plain, render("on", "off")) != "", c.angulateMatters) << c.popup;
        EXPECT_EQ(vltest::FirstDifference(plain, render("off", "on")) != "", c.radiateMatters) << c.popup;
    }
}

TEST(Redezorav, ComplexityZeroPaintsTheFoldedCycleOffset) {
    struct Case { const char* cycle; uint8_t level; } cases[] = {
        {"175", 95},   // the default: K = 95
        {"0", 254},    // K = -255
        {"255", 255},  // K = 255
        {"127.5", 0},  // K = 0
        {"1", 252},    // K = -253
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.Set("Complexity", "0");
        fx.Set("Cycle", c.cycle);
        World in = vltest::RandomWorld(11, 6, 2, 17, true);
        const World out = fx.Render(in);
        for (int32_t y = 0; y < out.height; ++y)
            for (int32_t x = 0; x < out.rowbytes / 4; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(At(out, x, y, ch), ch == 0 ? 255 : c.level) << "Cycle " << c.cycle << " at " << x << "," << y;
    }
}

// At the Center pixel of "Eggs" the pattern is Cos1024(0) - Sin1024(0) = 512, so with
// Complexity 32 a channel's level is its colour slider plus K.
TEST(Redezorav, FoldTakesTheLowNineBits) {
    struct Case {
        double cycle, complexity, rgb[3];
        uint8_t folded[3];
    } cases[] = {
        {127.5, 32, {0, 100, 255}, {0, 100, 255}},   // levels 0, 100, 255
        {255, 32, {1, 45, 255}, {255, 211, 1}},      // 256, 300, 510
        {0, 32, {0, 254, 255}, {254, 0, 0}},         // -255, -1, 0
        {127, -32, {255, 0, 1}, {255, 0, 1}},        // -256, -1, -2 (negative amplitudes)
        {255, 32, {256, 0, 128}, {0, 255, 128}},     // 511, 255, 383
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.Set("Center", "2,2");
        fx.param(kCycle).u.fs_d.value = c.cycle;
        fx.param(kComplexity).u.fs_d.value = c.complexity;
        for (int i = 0; i < 3; ++i) fx.param(kRed + i).u.fs_d.value = c.rgb[i];
        World in = vltest::UniformWorld(5, 5, 255, 9, 9, 9);
        const World out = fx.Render(in);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(At(out, 2, 2, i + 1), c.folded[i]) << "cycle " << c.cycle << " channel " << i;
    }
}

TEST(Redezorav, ZoomIsClampedToOneAndTwoHundredFiftyFive) {
    auto render = [](double zoom) {
        vltest::Effect fx;
        fx.param(kZoom).u.fs_d.value = zoom;
        World in = vltest::RandomWorld(13, 9, 1, 3);
        return fx.Render(in);
    };
    const World wide = render(1);  // Z = 255
    EXPECT_EQ(vltest::FirstDifference(wide, render(0)), "");
    EXPECT_EQ(vltest::FirstDifference(wide, render(0.5)), "");
    const World narrow = render(255);  // Z = 1
    EXPECT_EQ(vltest::FirstDifference(narrow, render(277)), "");  // the registered default
    EXPECT_NE(vltest::FirstDifference(narrow, render(128)), "");
    EXPECT_NE(vltest::FirstDifference(narrow, wide), "");

    // Card pixel (0, 0), Center (3, 2), Zoom 1: wide bands.
    vltest::Effect fx;
    fx.Set("Center", "3,2");
    fx.Set("Zoom", "1");
    World in = Card();
    const World out = fx.Render(in);
    const uint8_t expected[2][4] = {{255, 151, 121, 229}, {255, 196, 16, 29}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(At(out, 0, 0, c), expected[0][c]) << c;
        EXPECT_EQ(At(out, 7, 5, c), expected[1][c]) << c;
    }
}

TEST(Redezorav, TransparentPixelsKeepTheirColourAndShadowKeepsTheirAlpha) {
    for (int popup = 1; popup <= 10; ++popup) {
        for (const char* shadow : {"off", "on"}) {
            vltest::Effect fx;
            fx.SetMode(popup);
            fx.Set("Shadow", shadow);
            World in = vltest::RandomWorld(8, 6, 2, 11);
            for (size_t i = 0; i < in.bytes.size(); i += 4) in.bytes[i] = 0;
            const World out = fx.Render(in);
            World expected = in;
            if (std::string(shadow) == "off")
                for (size_t i = 0; i < expected.bytes.size(); i += 4) expected.bytes[i] = 255;
            EXPECT_EQ(vltest::FirstDifference(out, expected), "") << "popup " << popup << " shadow " << shadow;
        }
    }
    // Opaque pixels take the channel values unchanged; Shadow on keeps their alpha.
    vltest::Effect fx;
    fx.Set("Shadow", "on");
    fx.Set("Complexity", "0");  // f = fold(95) = 95 everywhere; b = trunc(Red) = 128
    World in = vltest::UniformWorld(4, 4, 255, 10, 100, 240);
    const World out = fx.Render(in);
    const uint8_t expected[4] = {255, 43, 133, 255};  // 10 - 95 + 128, 100 - 95 + 128, clamped
    for (int c = 0; c < 4; ++c) EXPECT_EQ(At(out, 1, 2, c), expected[c]) << c;
}

TEST(Redezorav, TheRowOfTheCenterDividesByZeroInAtanDegrees) {
    // Marmelade on the card, Center (3, 2): on row 2 the angle is -90.0456 degrees left
    // of the Center and +90.0456 right of it.
    struct Case { int x; uint8_t argb[4]; } cases[] = {
        {0, {255, 119, 141, 83}}, {1, {255, 65, 191, 126}},  {2, {255, 147, 152, 36}},
        {4, {255, 240, 134, 191}}, {8, {255, 131, 181, 31}},
    };
    vltest::Effect fx;
    fx.SetMode(4);
    fx.Set("Center", "3,2");
    World in = Card();
    const World out = fx.Render(in);
    for (const Case& c : cases)
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(At(out, c.x, 2, ch), c.argb[ch]) << c.x << " channel " << ch;
}

TEST(Redezorav, ZeroOverZeroFoldsToLevelZero) {
    // At the Center pixel AtanDegrees gets 0 / 0 (and PointAngle too with Radiate alone,
    // at the layer middle); on a 1 x 1 layer D is 0 and q = 0 / 0. The NaN converts to
    // level 0, so an opaque pixel turns black, a partly transparent one keeps its share.
    struct Case { int popup; const char* radiate; const char* center; int x, y; } cases[] = {
        {4, "off", "3,2", 3, 2}, {5, "off", "3,2", 3, 2}, {6, "off", "3,2", 3, 2},
        {7, "off", "3,2", 3, 2}, {8, "off", "3,2", 3, 2}, {4, "on", "3,2", 4, 3},
        {8, "on", "0,0", 4, 3},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.popup);
        fx.Set("Center", c.center);
        fx.Set("Radiate", c.radiate);
        World in = Card();
        const World out = fx.Render(in);
        const int a = 255 - 40 * ((c.x + c.y) % 3);
        EXPECT_EQ(At(out, c.x, c.y, 0), 255);
        for (int ch = 1; ch < 4; ++ch)
            EXPECT_EQ(At(out, c.x, c.y, ch), (255 - a) * At(in, c.x, c.y, ch) / 255) << c.popup << " channel " << ch;
    }
    // q = d * 1024 / D with D = 0: 0 / 0 at the Center, infinite elsewhere (whose cosine
    // is not a number either).
    for (int popup : {3, 6, 7}) {
        for (const char* center : {"0,0", "5,5"}) {
            vltest::Effect fx;
            fx.SetMode(popup);
            fx.Set("Center", center);
            World in = vltest::UniformWorld(1, 1, 255, 50, 60, 70);
            const World out = fx.Render(in);
            for (int ch = 1; ch < 4; ++ch) EXPECT_EQ(At(out, 0, 0, ch), 0) << popup << " " << center;
        }
    }
}

TEST(Redezorav, PaddingColumnsRunPastTheWidth) {
    struct Case { int popup, x, y; uint8_t argb[4]; } cases[] = {
        {1, 9, 3, {255, 213, 151, 229}},  {1, 11, 6, {255, 207, 106, 182}}, {3, 9, 3, {255, 182, 20, 50}},
        {3, 11, 6, {255, 63, 82, 51}},    {4, 9, 3, {255, 216, 82, 58}},    {4, 11, 6, {255, 134, 70, 103}},
        {10, 9, 3, {255, 75, 229, 167}},  {10, 11, 6, {255, 135, 70, 103}},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.popup);
        fx.Set("Center", "3,2");
        World in = Card(3);
        const World out = fx.Render(in);
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(At(out, c.x, c.y, ch), c.argb[ch]) << c.popup << " " << c.x;
    }
}

TEST(Redezorav, LoopCountsAreSigned16Bit) {
    struct Case { int32_t width, height, rowPixels; int32_t rowsDrawn; } cases[] = {
        {1, 32768, 1, 0},      // the row count is negative: nothing drawn
        {1, 65535, 1, 0},
        {32768, 1, 32768, 0},  // so is the column count
        {1, 1, 40000, 0},
        {1, 65537, 1, 1},      // the low 16 bits: one row
        {1, 32767, 1, 32767},
        {32767, 1, 32767, 1},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        World in = vltest::UniformWorld(c.width, c.height, 255, 1, 2, 3, c.rowPixels - c.width);
        World out(c.width, c.height, 4 * c.rowPixels);
        vltest::CallRender(&Render, fx, in, out);
        for (int32_t y = 0; y < c.height; ++y) {
            const bool drawn = y < c.rowsDrawn;
            ASSERT_EQ(At(out, 0, y, 0), drawn ? 255 : 0) << c.width << "x" << c.height << " row " << y;
            ASSERT_EQ(At(out, c.rowPixels - 1, y, 0), drawn ? 255 : 0) << c.width << "x" << c.height << " row " << y;
        }
    }
}

TEST(Redezorav, UnnamedPopupValuesPassTheColourThrough) {
    for (int popup : {0, -1, 11, 32767, -32768}) {
        for (const char* shadow : {"off", "on"}) {
            vltest::Effect fx;
            fx.SetMode(popup);
            fx.Set("Shadow", shadow);
            World in = vltest::RandomWorld(7, 5, 1, 23);
            const World out = fx.Render(in);
            for (int32_t y = 0; y < 5; ++y)
                for (int32_t x = 0; x < 8; ++x) {
                    const int a = At(in, x, y, 0);
                    EXPECT_EQ(At(out, x, y, 0), std::string(shadow) == "on" ? a : 255);
                    for (int ch = 1; ch < 4; ++ch) {
                        const int v = At(in, x, y, ch);
                        EXPECT_EQ(At(out, x, y, ch), v * a / 255 + (255 - a) * v / 255) << popup;
                    }
                }
        }
    }
    // Only the low 16 bits of the popup value count: 65537 is "Eggs".
    vltest::Effect eggs, wrapped;
    wrapped.SetMode(65537);
    World in = vltest::RandomWorld(7, 5, 1, 23);
    EXPECT_EQ(vltest::FirstDifference(eggs.Render(in), wrapped.Render(in)), "");
}

// The fast routine against the literal evaluation, byte for byte, on random frames,
// shapes and parameter values (in range and hostile).
TEST(Redezorav, FastRenderMatchesTheLiteralEvaluation) {
    std::mt19937 rng(20240607);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const double hostile[] = {kNaN, kInf, -kInf, 1e30, -1e30, -7.25, 300.5, 4e9, 1e20, 0, -0.0};
    const int32_t popups[] = {0, -1, 11, 65537, -32768, 70000};
    const int32_t fixedCorners[] = {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN + 1};

    struct Shape { int32_t w, h, pad; } bigShapes[] = {{9000, 2, 3}, {8192, 2, 0}, {8193, 1, 0}, {3, 9000, 1}};
    for (int n = 0; n < 600; ++n) {
        vltest::Effect fx;
        // Shape of the output and of the input.
        Shape out = {1 + pick(40), 1 + pick(30), pick(4) ? 0 : pick(6)};
        if (n % 60 == 59) out = bigShapes[(n / 60) % 4];
        int32_t inRowPixels = out.w + out.pad, inRows = out.h;
        switch (pick(6)) {
            case 0: inRows = pick(out.h + 1); break;                          // fewer rows (maybe none)
            case 1: inRowPixels = pick(inRowPixels + 1); break;               // shorter rows
            case 2: inRowPixels += pick(5); break;                            // longer rows
            default: break;
        }
        // Alpha random, opaque (runs of opaque pixels take their own path), or mostly opaque.
        const int alphaStyle = pick(3);
        World in = vltest::MakeWorld(inRowPixels, inRows, inRowPixels, [&](int32_t, int32_t, int channel) {
            if (channel == 0 && alphaStyle == 1) return uint8_t(255);
            if (channel == 0 && alphaStyle == 2 && rng() % 4) return uint8_t(255);
            return uint8_t(rng());
        });
        in.width = out.w;

        const int mode = pick(8);
        fx.SetMode(mode == 0 ? popups[pick(6)] : 1 + pick(10));
        for (int i = kWave1; i <= kBlue; ++i) {
            const float hi = i <= kWave2 ? 128 : 255;
            double v = uniform(0, hi);
            if (pick(3) == 0) v = double(int(v));   // whole values
            if (pick(12) == 0) v = hostile[pick(11)];
            fx.param(i).u.fs_d.value = v;
        }
        if (pick(4) == 0) fx.param(kZoom).u.fs_d.value = 277;
        if (pick(6) == 0) fx.param(kZoom).u.fs_d.value = 256 - (1 << pick(8));  // Z a power of two
        if (pick(4) == 0) fx.param(kComplexity).u.fs_d.value = 277;
        for (int i = kAngulate; i <= kShadow; ++i) fx.param(i).u.bd.value = pick(2) ? (pick(2) ? 1 : 256) : 0;

        PF_PointDef& c = fx.param(kCenter).u.td;
        auto coordinate = [&](int32_t size) -> int32_t {
            switch (pick(6)) {
                case 0: return int32_t(pick(size) << 16);                              // on a pixel
                case 1: return int32_t(uniform(-2, size + 2) * 65536);                 // fractional, near
                case 2: return int32_t(uniform(-30000, 30000) * 65536);                // far outside
                case 3: return fixedCorners[pick(6)];                                  // 16.16 extremes
                case 4: return pick(2) ? 0 : int32_t(size << 16);                      // the edges
                default: return int32_t(int64_t(size) * 32768);                        // the middle
            }
        };
        c.x_value = coordinate(out.w);
        c.y_value = coordinate(out.h);

        World fast(out.w, out.h, 4 * (out.w + out.pad)), literal = fast;
        std::fill(fast.bytes.begin(), fast.bytes.end(), 0xA5);
        literal.bytes = fast.bytes;
        vltest::CallRender(&Render, fx, in, fast);
        vltest::CallRender(&RenderReference, fx, in, literal);
        ASSERT_EQ(vltest::FirstDifference(fast, literal), "")
            << "case " << n << ": " << out.w << "x" << out.h << "+" << out.pad << " input " << inRowPixels << "x"
            << inRows << " popup " << fx.param(kEffect).u.pd.value << " center " << c.x_value << "," << c.y_value
            << " sliders " << fx.param(kWave1).u.fs_d.value << " " << fx.param(kWave2).u.fs_d.value << " "
            << fx.param(kZoom).u.fs_d.value << " " << fx.param(kComplexity).u.fs_d.value << " "
            << fx.param(kCycle).u.fs_d.value << " " << fx.param(kRed).u.fs_d.value << " "
            << fx.param(kGreen).u.fs_d.value << " " << fx.param(kBlue).u.fs_d.value << " boxes "
            << fx.param(kAngulate).u.bd.value << fx.param(kRadiate).u.bd.value << fx.param(kShadow).u.bd.value;
    }
}

}  // namespace

namespace {

// The mirrored quadrants about a centre share one arc tangent and one wave term: the
// C library's atan and sin must be odd and its cos even, to the bit.
TEST(Redezorav, LibraryTrigIsSymmetricToTheBit) {
    std::mt19937 rng(77);
    std::vector<double> values = {0.0, 1e-300, 5e-324, 1.0, 3.14, 6.28, 1e10, 1e300, kInf};
    for (int i = 0; i < 20000; ++i) {
        const int a = int(rng() % 20000), b = 1 + int(rng() % 20000);
        values.push_back(double(a) / double(b));                        // ratios of differences
        values.push_back(std::ldexp(double(rng()), int(rng() % 40) - 40));  // angles of a few turns
        values.push_back(double(float(double(rng() % 4000000) / 7.0)) * 6.28 / 1024.0);
    }
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (double v : values) {
        ASSERT_TRUE(same(std::atan(-v), -std::atan(v))) << v;
        ASSERT_TRUE(same(std::sin(-v), -std::sin(v))) << v;
        ASSERT_TRUE(same(std::cos(-v), std::cos(v))) << v;
    }
}

// A case's mode, its checkboxes from the bits of boxes (Angulate, Radiate, Shadow) and
// every slider drawn over its range.
void DrawCase(vltest::Effect& fx, int popup, int boxes, std::mt19937& rng) {
    fx.SetMode(popup);
    fx.param(kAngulate).u.bd.value = boxes & 1;
    fx.param(kRadiate).u.bd.value = (boxes >> 1) & 1;
    fx.param(kShadow).u.bd.value = (boxes >> 2) & 1;
    for (int i = kWave1; i <= kBlue; ++i)
        fx.param(i).u.fs_d.value = std::uniform_real_distribution<double>(0, i <= kWave2 ? 128 : 255)(rng);
}

// Renders one case with both hooks into outputs prefilled alike.
void RenderBoth(vltest::Effect& fx, World& in, World& fast, World& literal) {
    std::fill(fast.bytes.begin(), fast.bytes.end(), 0x5A);
    literal.bytes = fast.bytes;
    vltest::CallRender(&Render, fx, in, fast);
    vltest::CallRender(&RenderReference, fx, in, literal);
}

// Frames of a few thousand pixels, where the rows and columns mirrored about the
// angle and distance centres (and the repeated squared distances) are many: every
// mode, every checkbox combination, centres on, between and off the pixels.
TEST(Redezorav, FastRenderMatchesOnMirroredFrames) {
    struct Shape { int32_t w, h, pad; } shapes[] = {{97, 61, 0}, {160, 90, 3}, {48, 130, 1}};
    const char* centres[] = {"48.5,30.5", "80,45", "23.75,64.25", "5,120", "-40,30", "300,-7", "0,0"};
    std::mt19937 rng(99);
    int n = 0;
    for (const Shape& shape : shapes)
        for (int popup = 1; popup <= 10; ++popup)
            for (int boxes = 0; boxes < 8; ++boxes, ++n) {
                vltest::Effect fx;
                DrawCase(fx, popup, boxes, rng);
                if (n % 3 == 0) fx.param(kZoom).u.fs_d.value = 277;
                const char* centre = centres[n % 7];
                fx.Set("Center", centre);
                for (bool opaque : {false, true}) {
                    World in = vltest::RandomWorld(shape.w, shape.h, shape.pad, uint32_t(n), opaque);
                    World fast(shape.w, shape.h, 4 * (shape.w + shape.pad)), literal = fast;
                    RenderBoth(fx, in, fast, literal);
                    ASSERT_EQ(vltest::FirstDifference(fast, literal), "") << shape.w << "x" << shape.h << " popup " << popup
                                                                          << " boxes " << boxes << " center " << centre
                                                                          << (opaque ? " opaque" : "");
                }
            }
}

// Output sizes far beyond the buffer (the loop runs over the stride; width and height
// only enter the formulas): the layer middle is no longer a whole float, and the
// squared distances about it wrap in 32 bits.
TEST(Redezorav, FastRenderMatchesWithHugeOutputSizes) {
    struct Case { int32_t w, h, cols, rows; const char* centre; } cases[] = {
        {33554435, 7, 23, 7, "3,3"},       {9, 100000003, 9, 40, "4,20"},
        {2000000001, 5, 30, 5, "-2,2"},    {14000, 2, 14000, 2, "-32767,0"},
        {60001, 3, 300, 3, "30000.5,1"},
    };
    for (const Case& c : cases)
        for (int popup = 3; popup <= 9; ++popup)
            for (int boxes = 0; boxes < 4; ++boxes) {
                vltest::Effect fx;
                fx.SetMode(popup);
                fx.param(kAngulate).u.bd.value = boxes & 1;
                fx.param(kRadiate).u.bd.value = boxes >> 1;
                fx.Set("Center", c.centre);
                World in = vltest::RandomWorld(c.cols, c.rows, 0, uint32_t(popup * 4 + boxes));
                World fast(c.cols, c.rows, 4 * c.cols), literal = fast;
                fast.width = literal.width = c.w;
                fast.height = literal.height = c.h > c.rows ? c.rows : c.h;
                RenderBoth(fx, in, fast, literal);
                ASSERT_EQ(vltest::FirstDifference(fast, literal), "")
                    << c.w << "x" << c.h << " popup " << popup << " boxes " << boxes << " center " << c.centre;
            }
}

// Rows wider than one block of columns (8192): the second block starts near the angle
// and distance centres or past them, so its mirrored columns begin at |dx| > 0 and the
// terms shared between pairs with a common factor are looked up from there.
TEST(Redezorav, FastRenderMatchesOnRowsWiderThanABlock) {
    struct Case { int32_t w, h, pad; const char* centre; } cases[] = {
        {16000, 23, 0, "8100,11"},  {16390, 20, 3, "8190.5,3"}, {8300, 31, 0, "8250,30"},
        {9000, 26, 1, "8195,13"},   {16800, 9, 0, "-5,4"},
    };
    std::mt19937 rng(4321);
    int n = 0;
    for (const Case& c : cases)
        for (int popup : {3, 4, 5, 6, 7, 8, 9})
            for (int boxes : {2, (n % 3 == 0) ? 1 : (n % 3 == 1) ? 3 : 6}) {
                vltest::Effect fx;
                DrawCase(fx, popup, boxes, rng);
                if (++n % 2) fx.param(kZoom).u.fs_d.value = 277;
                fx.Set("Center", c.centre);
                World in = vltest::RandomWorld(c.w, c.h, c.pad, uint32_t(n));
                World fast(c.w, c.h, 4 * (c.w + c.pad)), literal = fast;
                RenderBoth(fx, in, fast, literal);
                ASSERT_EQ(vltest::FirstDifference(fast, literal), "")
                    << c.w << "x" << c.h << " popup " << popup << " boxes " << boxes << " center " << c.centre;
            }
}

// Shadow's brightness trunc(Red) far outside 0..255 (a slider set beyond its range):
// the levels minus the pattern plus the brightness still clamp per channel, on both
// sides of the 16-bit limits of four-pixel shading.
TEST(Redezorav, ShadowClampsWithBrightnessFarOutOfRange) {
    const double reds[] = {4e9, -4e9, 32000.5, 32001, -32000.9, -32001, 1e5, -1e5, 300.5, -7.25};
    std::mt19937 rng(555);
    int n = 0;
    for (double red : reds)
        for (int popup = 1; popup <= 10; ++popup, ++n) {
            vltest::Effect fx;
            fx.SetMode(popup);
            fx.param(kShadow).u.bd.value = 1;
            fx.param(kRadiate).u.bd.value = n % 2;
            fx.param(kRed).u.fs_d.value = red;
            fx.param(kCycle).u.fs_d.value = double(rng() % 256);
            fx.param(kComplexity).u.fs_d.value = double(rng() % 16);
            fx.Set("Center", "31,17");
            World in = vltest::RandomWorld(64, 40, 1, uint32_t(n), n % 3 == 0);
            World fast(64, 40, 4 * 65), literal = fast;
            RenderBoth(fx, in, fast, literal);
            ASSERT_EQ(vltest::FirstDifference(fast, literal), "") << "red " << red << " popup " << popup;
        }
}

// An output that overlaps its own input one row or one pixel further on: pixels must be
// visited in plain row order, each read just before it is written.
TEST(Redezorav, OverlappingInputAndOutputRenderInRowOrder) {
    struct Shift { int32_t rows, pixels; } shifts[] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0, 3}};
    for (int popup = 1; popup <= 10; ++popup)
        for (const Shift& shift : shifts) {
            const int32_t w = 21, h = 13;
            World buffer = vltest::RandomWorld(w, h + 2, 0, uint32_t(popup));
            World literalBuffer = buffer;
            auto render = [&](Hook hook, World& storage) {
                vltest::Effect fx;
                fx.SetMode(popup);
                fx.Set("Center", "10,6");
                fx.param(kRadiate).u.bd.value = popup % 2;
                PF_LayerDef in = storage.Layer(), out = storage.Layer();
                in.height = out.height = h;
                in.data = reinterpret_cast<PF_Pixel*>(storage.Pixel(0, 1));
                out.data = reinterpret_cast<PF_Pixel*>(storage.Pixel(0, 1 + shift.rows) + 4 * shift.pixels);
                fx.param(0).u.ld = in;
                std::vector<PF_ParamDef*> params;
                for (PF_ParamDef& def : fx.host().values()) params.push_back(&def);
                hook(&fx.host().inData(), &fx.host().outData(), params.data(), &out);
            };
            render(&Render, buffer);
            render(&RenderReference, literalBuffer);
            ASSERT_EQ(vltest::FirstDifference(buffer, literalBuffer), "")
                << "popup " << popup << " shift " << shift.rows << " rows " << shift.pixels << " pixels";
        }
}

}  // namespace

namespace {

// Frames beyond the sizes of the old fixed tables, up to a side of 8192 (rows of 8192
// and their padding in one block): the shared terms the arena holds for the larger
// frame, and those it cannot hold, give the literal evaluation's bytes.
TEST(Redezorav, LargeFramesMatchTheLiteralEvaluation) {
    struct Case { int32_t w, h, pad; int popup, boxes; const char* centre; } cases[] = {
        {4096, 2160, 0, morsel::kButterfly + 1, 0, "2048,1080"},   // squares past 2^21
        {4096, 2160, 2, morsel::kMarmelade + 1, 2, "100,100"},     // PointAngle past 320 pair rows
        {4096, 2160, 0, morsel::kFlower + 1, 1, "4000,2100"},      // mirrored pairs past 1024
        {4096, 2160, 1, morsel::kMagnolia + 1, 0, "-300,1080.5"},  // the centre left of the frame
        {3000, 2500, 0, morsel::kSausage + 1, 2, "0,0"},            // PointAngle by factors
        {2000, 3000, 3, morsel::kButterfly + 1, 1, "100,-200"},     // rows from |dy| = 200 on
    };
    std::mt19937 rng(8192);
    for (const Case& c : cases) {
        vltest::Effect fx;
        DrawCase(fx, c.popup, c.boxes, rng);
        fx.Set("Center", c.centre);
        World in = vltest::RandomWorld(c.w, c.h, c.pad, uint32_t(c.popup), c.popup % 2 == 0);
        World fast(c.w, c.h, 4 * (c.w + c.pad)), literal = fast;
        RenderBoth(fx, in, fast, literal);
        ASSERT_EQ(vltest::FirstDifference(fast, literal), "")
            << c.w << "x" << c.h << " popup " << c.popup << " boxes " << c.boxes << " center " << c.centre;
    }
}

// Strips of the largest side, with padding, in every mode and angle helper.
TEST(Redezorav, StripsOfTheLargestSideMatchTheLiteralEvaluation) {
    struct Strip { int32_t w, h, pad; const char* centre; } strips[] = {
        {8192, 4, 3, "4096,2"}, {8192, 4, 64, "8000.5,-1"}, {4, 8192, 1, "2,4096"}, {4, 8192, 0, "-3,100"},
    };
    std::mt19937 rng(4);
    for (const Strip& strip : strips)
        for (int popup = 1; popup <= 10; ++popup)
            for (int boxes : {0, 1, 2, 6}) {
                vltest::Effect fx;
                DrawCase(fx, popup, boxes, rng);
                fx.Set("Center", strip.centre);
                World in = vltest::RandomWorld(strip.w, strip.h, strip.pad, uint32_t(popup * 8 + boxes));
                World fast(strip.w, strip.h, 4 * (strip.w + strip.pad)), literal = fast;
                RenderBoth(fx, in, fast, literal);
                ASSERT_EQ(vltest::FirstDifference(fast, literal), "") << strip.w << "x" << strip.h << "+" << strip.pad
                                                                      << " popup " << popup << " boxes " << boxes;
            }
}

// One instance renders frame A, then B (one value the tables depend on changed), then A
// again: each equals the render of a fresh instance.
TEST(Redezorav, TablesFollowTheirInputsBetweenFrames) {
    struct Change { const char* name; const char* a; const char* b; int popup; int32_t wb, hb; } changes[] = {
        {"Wave1", "121", "17.5", morsel::kEggs + 1, 160, 90},       // column terms
        {"Wave2", "63", "100", morsel::kButter + 1, 160, 90},       // column terms of s
        {"Zoom", "277", "128", morsel::kCheese + 1, 160, 90},
        {"Center", "80,45", "10,80", morsel::kWall + 1, 160, 90},   // u about the centre
        {"Center", "80,45", "10,80", morsel::kButterfly + 1, 160, 90},
        {"Radiate", "off", "on", morsel::kSausage + 1, 160, 90},   // one to four terms per pair
        {"Angulate", "off", "on", morsel::kPlate + 1, 160, 90},    // the distance's centre
        {"Effect", "Flower", "Marmelade", morsel::kFlower + 1, 160, 90},
        {"Wave1", "121", "121", morsel::kEggs + 1, 97, 61},         // the size alone
        {"Wave1", "121", "121", morsel::kMagnolia + 1, 300, 20},
        {"Wave1", "121", "121", morsel::kButterfly + 1, 40, 200},
    };
    for (const Change& c : changes) {
        vltest::Effect fx;
        fx.SetMode(c.popup);
        vltest::Instance kept = vltest::NewInstance();
        ASSERT_NE(kept, nullptr);
        World inA = vltest::RandomWorld(160, 90, 1, 7), inB = vltest::RandomWorld(c.wb, c.hb, 1, 8);
        for (bool b : {false, true, false}) {
            fx.Set(c.name, b ? c.b : c.a);
            ASSERT_EQ(vltest::KeptInstanceAgainstFresh(*kept, fx, b ? inB : inA), "")
                << c.name << " " << (b ? c.b : c.a) << " popup " << c.popup;
        }
    }
}

// Two instances of different frame sizes, their renders interleaved: each gives what
// it gives alone, and the plain evaluation's bytes.
TEST(Redezorav, InstancesOfDifferentSizesInterleave) {
    vltest::Instance large = vltest::NewInstance(), small = vltest::NewInstance();
    ASSERT_TRUE(large && small);
    World inLarge = vltest::RandomWorld(640, 360, 0, 1), inSmall = vltest::RandomWorld(97, 61, 2, 2);
    for (int popup = 1; popup <= 10; ++popup) {
        vltest::Effect fx;
        fx.SetMode(popup);
        fx.param(kRadiate).u.bd.value = popup % 2;
        fx.Set("Center", "300,200");
        const World a1 = vltest::RenderThrough(*large, fx, inLarge);
        vl::Generator plain;
        EXPECT_EQ(vltest::InstanceAgainstPlain(*small, plain, fx, inSmall), "") << popup;
        EXPECT_EQ(vltest::FirstDifference(a1, vltest::RenderThrough(*large, fx, inLarge)), "") << popup;
        EXPECT_EQ(vltest::KeptInstanceAgainstFresh(*small, fx, inSmall), "") << popup;
    }
}

}  // namespace

namespace {

// The order by factors visits each row pair once, every b / p (p a prime of b) before b,
// and within the range asked for only.
TEST(Redezorav, RowsByFactorsComeAfterTheirReducedRows) {
    struct Range { int64_t lo, hi; } ranges[] = {{0, 0}, {0, 1}, {0, 540}, {200, 3199}, {1, 4096}, {65000, 65535}};
    for (const Range& r : ranges) {
        std::vector<int64_t> visitedAt(size_t(r.hi + 1), -1);
        int64_t order = 0;
        morsel::ForRowsByFactors(r.lo, r.hi, [&](int64_t b) {
            ASSERT_GE(b, r.lo);
            ASSERT_LE(b, r.hi);
            ASSERT_EQ(visitedAt[size_t(b)], -1) << "row " << b << " twice";
            visitedAt[size_t(b)] = order++;
        });
        ASSERT_EQ(order, r.hi - r.lo + 1) << r.lo << ".." << r.hi;
        for (int64_t b = std::max<int64_t>(r.lo, 2); b <= r.hi; ++b) {
            int64_t rest = b;
            for (int64_t p = 2; p <= rest; ++p) {
                if (rest % p) continue;
                while (rest % p == 0) rest /= p;
                if (b / p < r.lo) continue;
                ASSERT_LT(visitedAt[size_t(b / p)], visitedAt[size_t(b)]) << b << " / " << p;
            }
        }
    }
}

}  // namespace
