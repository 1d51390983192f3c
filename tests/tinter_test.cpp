// "Colorize": golden values per mode, the division-by-zero cases, transparency,
// padding columns, the noise of "Greyscale", and instances of their own: frames of every
// size up to the largest side, tables that follow the sliders, instances side by side.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tinter.h"
#include "vlmath.h"

namespace {

using vltest::At;
using vltest::World;

// 4 x 4 opaque mid grey, with one partly transparent colour pixel at (1, 3).
World GreyCard(int pad = 0) {
    return vltest::MakeWorld(4, 4, 4 + pad, [](int32_t x, int32_t y, int c) {
        const uint8_t colour[4] = {200, 30, 180, 220};
        return x == 1 && y == 3 ? colour[c] : uint8_t(c == 0 ? 255 : 128);
    });
}

struct Golden {
    int mode;
    uint8_t grey[3];    // pixel (0, 0)
    uint8_t colour[3];  // pixel (1, 3)
};

TEST(Colorize, RegistersItsNineParameters) {
    vltest::Effect fx;
    vltest::ExpectRegisteredTable(fx.host(), {
        vl::Popup("Effect", "RGB Intensity|Color Tuning|YUV Intensity|Magic Invert|Twilight|Fade|b&w Limit|"
                            "Greyscale|Cartoon Look|RGB Saturation"),
        vl::FloatSlider("Red1", 0, 255, 194, 2),      vl::FloatSlider("Green1", 0, 255, 216, 2),
        vl::FloatSlider("Blue1", 1, 255, 75, 2),      vl::FloatSlider("Red2", 0, 255, 112, 2),
        vl::FloatSlider("Green2", 0, 255, 138, 2),    vl::FloatSlider("Blue2", 0, 255, 72, 2),
        vl::FloatSlider("Brightness", 0, 255, 128, 2), vl::FloatSlider("Intensity", 0, 255, 229, 2),
    });
}

TEST(Colorize, GoldenValuesWithDefaults) {
    const Golden cases[] = {
        {1, {87, 182, 114}, {6, 238, 224}},   {2, {129, 129, 129}, {6, 198, 222}},
        {3, {128, 128, 128}, {6, 38, 47}},    {4, {88, 102, 16}, {129, 136, 117}},
        {5, {0, 255, 0}, {6, 238, 47}},       {6, {65, 57, 162}, {6, 151, 232}},
        {7, {128, 128, 128}, {29, 179, 219}}, {9, {181, 198, 87}, {188, 238, 188}},
        {10, {129, 129, 129}, {6, 219, 203}},
    };
    for (const Golden& g : cases) {
        vltest::Effect fx;
        fx.SetMode(g.mode);
        World in = GreyCard();
        const World out = fx.Render(in);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(At(out, 0, 0, c + 1), g.grey[c]) << "mode " << g.mode << " channel " << c;
            EXPECT_EQ(At(out, 1, 3, c + 1), g.colour[c]) << "mode " << g.mode << " channel " << c;
        }
        EXPECT_EQ(At(out, 0, 0, 0), 255);
        EXPECT_EQ(At(out, 1, 3, 0), 200);
    }
}

TEST(Colorize, TransparentPixelsAreCopiedInEveryMode) {
    for (int mode = 1; mode <= 10; ++mode) {
        vltest::Effect fx;
        fx.SetMode(mode);
        World in = vltest::RandomWorld(7, 5, 3, 99);
        for (size_t i = 0; i < in.bytes.size(); i += 4) in.bytes[i] = 0;
        const World out = fx.Render(in);
        EXPECT_EQ(vltest::FirstDifference(out, in), "") << "mode " << mode;
    }
}

TEST(Colorize, DivisionsByZeroGiveZero) {
    struct Case {
        int mode;
        const char* slider;
        const char* value;
        int channel;  // 1 red ... 3 blue
    } cases[] = {
        {1, "Red1", "255", 1},    // inverted Red1 is 0
        {2, "Green2", "0", 2},    // Color Tuning divides by Green2
        {10, "Red2", "0.2", 1},   // with Green2 and Blue2 at 0: R2 + G2 + B2 below 1
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.mode);
        fx.Set(c.slider, c.value);
        if (c.mode == 10) {
            fx.Set("Green2", "0");
            fx.Set("Blue2", "0");
            fx.Set("Red1", "0");       // all weight on gray, which is 0
            fx.Set("Brightness", "127.5");
        }
        World in = vltest::UniformWorld(3, 3, 255, 200, 100, 50);
        const World out = fx.Render(in);
        EXPECT_EQ(At(out, 1, 1, c.channel), 0) << "mode " << c.mode;
    }
    // Twilight on a 1 x 1 layer: the half diagonal is 0, every value 0, then mixed by alpha.
    vltest::Effect fx;
    fx.SetMode(5);
    World in = vltest::UniformWorld(1, 1, 128, 100, 100, 100);
    const World out = fx.Render(in);
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(At(out, 0, 0, c), 127 * 100 / 255);
}

TEST(Colorize, BwLimitTestsStrictly) {
    struct Case { const char* red1; uint8_t red; } cases[] = {{"128", 128}, {"127.5", 255}};
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(7);
        fx.Set("Red1", c.red1);
        fx.Set("Red2", "200");
        fx.Set("Brightness", "200");  // offset 145
        World in = GreyCard();
        const World out = fx.Render(in);
        EXPECT_EQ(At(out, 0, 0, 1), c.red) << "Red1 " << c.red1;  // inside: luminance 127 + 145
        EXPECT_EQ(At(out, 0, 0, 2), 128);  // Green1 216 above green: unchanged, no brightness
    }
}

TEST(Colorize, CartoonLookUsesRedOrBlueForEveryChannel) {
    vltest::Effect fx;
    fx.SetMode(9);
    World in = vltest::UniformWorld(2, 2, 255, 5, 0, 10);
    const World out = fx.Render(in);
    // Mi = 1 + 229 * 4 / 255; each channel = (1 - 1/Mi)(15 + map(k1)) + v / Mi + 1.
    const double mi = double(float(1 + 229.0 * 4 / 255));
    const double k[3] = {194, 216, 75}, v[3] = {5, 0, 10};
    for (int c = 0; c < 3; ++c) {
        const double expected = (1 - 1 / mi) * (15 + (k[c] * 256 / 255 - 128)) + v[c] / mi + 1;
        EXPECT_EQ(At(out, 0, 0, c + 1), std::clamp(int(expected), 0, 255)) << c;
    }
}

TEST(Colorize, GreyscaleNoiseRunsOnAcrossFrames) {
    vltest::Effect fx;
    fx.SetMode(8);
    World in = vltest::UniformWorld(16, 16, 255, 90, 120, 150);
    const World first = fx.Render(in);
    const World second = fx.Render(in);
    EXPECT_NE(vltest::FirstDifference(first, second), "");
    fx.Set("Intensity", "0");
    const World quiet1 = fx.Render(in);
    const World quiet2 = fx.Render(in);
    EXPECT_EQ(vltest::FirstDifference(quiet1, quiet2), "");
}

TEST(Colorize, PaddingColumnsAreComputedFromTheirOwnBytes) {
    vltest::Effect fx;
    World in = GreyCard(3);
    in.Pixel(5, 2)[1] = 128;  // padding pixel, opaque grey like the rest
    const World out = fx.Render(in);
    EXPECT_EQ(At(out, 5, 2, 1), 87);
    EXPECT_EQ(At(out, 6, 0, 2), 182);
}

}  // namespace

namespace {

// The fast routine against the literal per-pixel evaluation, byte for byte.
TEST(Colorize, MatchesThePlainEvaluation) {
    struct Case { int32_t w, h, pad; const char* slider; const char* value; } cases[] = {
        {1, 1, 0, "Red1", "194"},      {17, 9, 3, "Intensity", "0"},  {64, 33, 0, "Brightness", "0"},
        {5, 40, 1, "Red2", "0"},       {31, 7, 7, "Blue1", "255"},    {12, 12, 2, "Green2", "255"},
        {40, 3, 0, "Intensity", "255"}, {9, 9, 5, "Red1", "100.375"},  {2, 70, 0, "Blue2", "0.01"},
    };
    uint32_t seed = 1;
    for (const Case& c : cases)
        for (int mode = 0; mode <= 11; ++mode) {
            vltest::Effect fx;
            fx.SetMode(mode);
            fx.Set(c.slider, c.value);
            World in = vltest::RandomWorld(c.w, c.h, c.pad, seed++);
            vltest::ProcessGenerator().Seed(7);
            const World fast = fx.Render(in);
            World plain(in.width, in.height, in.rowbytes);
            vltest::ProcessGenerator().Seed(7);
            vltest::CallRender(&RenderReference, fx, in, plain);
            ASSERT_EQ(vltest::FirstDifference(fast, plain), "") << "mode " << mode << " " << c.slider << "=" << c.value
                                                                << " " << c.w << "x" << c.h << "+" << c.pad;
        }
}

}  // namespace

namespace {

// Fast routine against the plain evaluation on worlds of any shape (the input may have
// shorter or fewer rows than the output), with the generator state compared too.
struct Shape {
    int32_t inW, inH, inRowbytes;
    int32_t outW, outH, outRowbytes;
};

World RenderDirect(bool reference, vltest::Effect& fx, World& in, const Shape& c, uint32_t* state) {
    World out(c.outW, c.outH, c.outRowbytes);
    std::memset(out.bytes.data(), 0xCD, out.bytes.size());
    vltest::ProcessGenerator().Seed(*state);
    vltest::CallRender(reference ? &RenderReference : &Render, fx, in, out);
    *state = vltest::ProcessGenerator().state;
    return out;
}

void CompareRandomRenders(const Shape* shapes, size_t count, int rounds, uint32_t seed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = {0, 255, 1, 127.5, 100, 0.25, nan, inf, -inf, -1, -30.5, 300, 1e12, -1e9, 1e-300};
    const int popups[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, -1, 65536 + 3};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> slider(0, 255);
    vltest::Effect fx;
    for (int popup : popups)
        for (size_t i = 0; i < count; ++i)
            for (int round = 0; round < rounds; ++round) {
                const Shape& c = shapes[i];
                fx.SetMode(popup);
                // Mostly sliders in range (whole or fractional); now and then values no
                // slider allows.
                for (int p = 2; p <= 9; ++p) {
                    const unsigned pick = rng() % 8;
                    double v = slider(rng);
                    if (pick == 0) v = std::floor(v);
                    if (pick == 1) v = special[rng() % (sizeof special / sizeof *special)];
                    fx.param(p).u.fs_d.value = v;
                }
                World in(c.inW, c.inH, c.inRowbytes);
                for (uint8_t& b : in.bytes) b = uint8_t(rng() >> 24);
                if (round % 2)  // opaque and transparent areas as well as partial alpha
                    for (size_t b = 0; b < in.bytes.size(); b += 4) in.bytes[b] = (b / 4) % 3 ? 255 : 0;
                uint32_t fastState = 4321 + uint32_t(round), plainState = fastState;
                const World fast = RenderDirect(false, fx, in, c, &fastState);
                const World plain = RenderDirect(true, fx, in, c, &plainState);
                ASSERT_EQ(vltest::FirstDifference(fast, plain), "")
                    << "popup " << popup << " out " << c.outW << "x" << c.outH << " / " << c.outRowbytes << " round "
                    << round;
                ASSERT_EQ(fastState, plainState) << "popup " << popup;
            }
}

TEST(Colorize, FastRenderMatchesOnRandomFramesAndSliders) {
    const Shape shapes[] = {
        {1, 1, 4, 1, 1, 4},          {7, 5, 28, 7, 5, 28},       {33, 21, 140, 33, 21, 140},
        {40, 30, 160, 40, 30, 168},  {40, 30, 162, 40, 30, 162}, {20, 10, 80, 20, 14, 80},
        {12, 6, 40, 12, 6, 56},      {0, 0, 0, 5, 4, 20},        {6, 1, 24, 6, 3, 26},
        {20, 10, 80, 30, 10, 80},    {10, 4, 40, 100, 4, 40},    {130, 90, 520, 130, 90, 536},
        // Narrow and tall: Fade's distance step passes 255 and wraps at 16 bits.
        {2, 400, 8, 2, 400, 8},      {1, 300, 4, 1, 300, 12},
        // Large enough for the per-frame result tables.
        {257, 256, 1028, 257, 256, 1040},
    };
    CompareRandomRenders(shapes, sizeof shapes / sizeof *shapes, 4, 2025);
}

// Every alpha against every channel value, through the tabled results and the mix four
// pixels at a time (255 columns leave a 3-pixel tail per row; 258 rows make the frame
// large enough for the result tables).
TEST(Colorize, FastMixMatchesForEveryAlphaAndColour) {
    const Shape c = {255, 258, 4 * 255, 255, 258, 4 * 255};
    World in(c.inW, c.inH, c.inRowbytes);
    for (int32_t y = 0; y < c.inH; ++y)
        for (int32_t x = 0; x < c.inW; ++x) {
            uint8_t* p = in.Pixel(x, y);
            p[0] = uint8_t(x + (y & 1));
            p[1] = uint8_t(y);
            p[2] = uint8_t(255 - y);
            p[3] = uint8_t(y * 7 + x);
        }
    vltest::Effect fx;
    for (int popup = 1; popup <= 10; ++popup) {
        fx.SetMode(popup);
        uint32_t fastState = 9, plainState = 9;
        const World fast = RenderDirect(false, fx, in, c, &fastState);
        const World plain = RenderDirect(true, fx, in, c, &plainState);
        ASSERT_EQ(vltest::FirstDifference(fast, plain), "") << "popup " << popup;
        ASSERT_EQ(fastState, plainState);
    }
}

// Frames beyond the row tables (more columns, or the middle beyond them) take the direct path.
TEST(Colorize, FastRenderMatchesOnFramesBeyondTheRowTables) {
    const Shape shapes[] = {{8300, 2, 4 * 8300, 8300, 2, 4 * 8300}, {30, 3, 120, 17000, 3, 120}, {3, 8200, 12, 3, 8200, 12}};
    CompareRandomRenders(shapes, sizeof shapes / sizeof *shapes, 1, 7);
}

}  // namespace

namespace {

// The popup value of a mode, and every popup value a test runs: the ten modes and one
// no choice names.
int PopupOf(int mode) { return mode + 1; }
const int kEveryPopup[] = {PopupOf(tinter::kRgbIntensity), PopupOf(tinter::kColorTuning),
                           PopupOf(tinter::kYuvIntensity), PopupOf(tinter::kMagicInvert),
                           PopupOf(tinter::kTwilight),     PopupOf(tinter::kFade),
                           PopupOf(tinter::kBwLimit),      PopupOf(tinter::kGreyscale),
                           PopupOf(tinter::kCartoonLook),  PopupOf(tinter::kRgbSaturation),
                           PopupOf(tinter::kPassThrough)};

void SetSlider(vltest::Effect& fx, tinter::Param p, double v) { fx.param(p).u.fs_d.value = v; }

// The largest sides: a 4K-wide frame beyond the old row-pair and table sizes, and strips
// of the full side with padding columns, in every mode.
TEST(Colorize, FramesOfTheLargestSidesMatchThePlainEvaluation) {
    struct Shape { int32_t w, h, pad; } shapes[] = {
        {4096, 2160, 0}, {vl::kMaxFrameSide, 4, 5}, {4, vl::kMaxFrameSide, 3}, {vl::kMaxFrameSide - 1, 3, 1024},
    };
    vltest::Effect fx;
    SetSlider(fx, tinter::kIntensity, 100.5);
    SetSlider(fx, tinter::kBrightness, 60.25);
    uint32_t seed = 40;
    for (const Shape& c : shapes) {
        World in = vltest::RandomWorld(c.w, c.h, c.pad, seed++);
        for (int popup : kEveryPopup) {
            fx.SetMode(popup);
            ASSERT_EQ(vltest::FreshInstanceAgainstPlain(fx, in), "")
                << "popup " << popup << " " << c.w << "x" << c.h << "+" << c.pad;
        }
    }
}

// One instance through frames whose sliders, mode and size change: every frame as a fresh
// instance renders it, so each table follows what it depends on (a frame with what an
// earlier frame had renders as that frame did).
TEST(Colorize, TablesFollowTheSlidersBetweenFramesOfOneInstance) {
    struct Step { int mode; tinter::Param slider; double value; int32_t w, h; } steps[] = {
        {tinter::kRgbIntensity, tinter::kRed1, 194, 300, 250},
        {tinter::kRgbIntensity, tinter::kRed1, 90.5, 300, 250},
        {tinter::kRgbIntensity, tinter::kRed1, 194, 300, 250},
        {tinter::kRgbIntensity, tinter::kRed1, 90.5, 16, 9},  // small: the filled table serves
        {tinter::kRgbIntensity, tinter::kRed1, 194, 16, 9},   // small: a table for other sliders
        {tinter::kFade, tinter::kIntensity, 229, 300, 250},
        {tinter::kFade, tinter::kIntensity, 12, 300, 250},
        {tinter::kFade, tinter::kBrightness, 200, 301, 251},
        {tinter::kColorTuning, tinter::kBrightness, 200, 300, 250},
        {tinter::kBwLimit, tinter::kBrightness, 200, 300, 250},
        {tinter::kBwLimit, tinter::kRed2, 40, 300, 250},
        {tinter::kRgbSaturation, tinter::kBlue2, 0, 300, 250},
        {tinter::kYuvIntensity, tinter::kGreen1, 10, 300, 250},
        {tinter::kRgbIntensity, tinter::kRed1, 90.5, 300, 250},
    };
    vltest::Instance kept = vltest::NewInstance();
    vltest::Effect fx;
    uint32_t seed = 5;
    for (const Step& step : steps) {
        fx.SetMode(PopupOf(step.mode));
        SetSlider(fx, step.slider, step.value);
        World in = vltest::RandomWorld(step.w, step.h, 2, seed++);
        ASSERT_EQ(vltest::KeptInstanceAgainstFresh(*kept, fx, in), "")
            << "mode " << step.mode << " slider " << step.slider << " = " << step.value;
    }
}

// Two instances of different frame sizes, frames interleaved: each renders as alone, and
// each runs its own generator on from frame to frame.
TEST(Colorize, InstancesOfDifferentSizesRenderInterleaved) {
    vltest::Instance wide = vltest::NewInstance(), tall = vltest::NewInstance();
    World wideIn = vltest::RandomWorld(vl::kMaxFrameSide, 3, 4, 71), tallIn = vltest::RandomWorld(5, 700, 0, 72);
    vltest::Effect fx;
    vl::Generator widePlain, tallPlain;
    const int popups[] = {PopupOf(tinter::kTwilight), PopupOf(tinter::kFade), PopupOf(tinter::kGreyscale),
                          PopupOf(tinter::kGreyscale), PopupOf(tinter::kCartoonLook)};
    for (int popup : popups)
        for (double intensity : {229.0, 17.25}) {
            fx.SetMode(popup);
            SetSlider(fx, tinter::kIntensity, intensity);
            ASSERT_EQ(vltest::InstanceAgainstPlain(*wide, widePlain, fx, wideIn), "") << "popup " << popup;
            ASSERT_EQ(vltest::InstanceAgainstPlain(*tall, tallPlain, fx, tallIn), "") << "popup " << popup;
        }
}

}  // namespace
