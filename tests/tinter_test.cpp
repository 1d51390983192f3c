// "Colorize": golden values per mode, the division-by-zero cases, transparency,
// padding columns and the noise of "Greyscale".
#include <algorithm>

#include <gtest/gtest.h>

#include "harness.h"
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
            vl::SeedRandom(7);
            const World fast = fx.Render(in);
            World plain(in.width, in.height, in.rowbytes);
            vl::SeedRandom(7);
            std::vector<PF_ParamDef*> params;
            fx.param(0).u.ld = in.Layer();
            for (PF_ParamDef& d : fx.host().values()) params.push_back(&d);
            PF_LayerDef out = plain.Layer();
            RenderReference(nullptr, nullptr, params.data(), &out);
            ASSERT_EQ(vltest::FirstDifference(fast, plain), "") << "mode " << mode << " " << c.slider << "=" << c.value
                                                                << " " << c.w << "x" << c.h << "+" << c.pad;
        }
}

}  // namespace
