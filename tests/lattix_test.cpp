// "Grid": the registered table, golden values per mode (square and polar cells),
// the zero divisions, alpha, padding columns, and the fast routine against the plain
// evaluation on random and hostile frames, in every mode, and where its whole-number
// offsets cannot decide.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "lattix.h"

namespace {

using vltest::At;
using vltest::World;

TEST(Grid, RegistersItsNineParameters) {
    vltest::Effect fx;
    vltest::ExpectRegisteredTable(fx.host(), {
        vl::Popup("Effect", "Bubble|Shine|Toaster"),
        vl::Point("Center"),
        vl::FloatSlider("Grid size", 0, 255, 49, 0),  vl::FloatSlider("X shift", 0, 255, 158, 0),
        vl::FloatSlider("Y shift", 0, 255, 166, 0),   vl::FloatSlider("Amount", 0, 255, 211, 0),
        vl::FloatSlider("Brightness", -127, 128, 28, 0),
        vl::Checkbox("Web"), vl::Checkbox("Invert"),
    });
}

struct Probe {
    int32_t x, y;
    uint8_t expected;
};

struct Golden {
    const char* what;
    int32_t width, height, pad;
    uint8_t value;  // opaque grey input
    std::vector<std::pair<const char*, const char*>> settings;
    std::vector<Probe> probes;
};

// Expected values worked out by hand from the formulas; each probe's red, green and
// blue all carry the expected value, the alpha stays 255.
TEST(Grid, GoldenValues) {
    const Golden cases[] = {
        // Bubble defaults on 640 x 480: S = 122.98, mx = 76.20, my = 80.06, G / D = 2.118
        // per pixel, E = 229.18. Near the spot centre s = 254.56, so 150 + 25.38.
        {"bubble defaults", 640, 480, 0, 150, {},
         {{76, 80, 175}, {76 + 123, 80, 175}, {86, 80, 155}, {126, 80, 20}}},
        // One cell per layer (S = 640): the spot sits at (396.55, 416.63); 120 pixels off
        // s is still 1.76, a pixel further it is negative and the channel is V - E.
        {"bubble falloff", 640, 480, 0, 240, {{"Grid size", "255"}},
         {{396, 416, 255}, {277, 416, 12}, {276, 416, 10}, {0, 416, 10}, {0, 0, 10}}},
        // Invert: 128 plus the scaled distance, darkest at the spot.
        {"bubble invert", 640, 480, 0, 150, {{"Invert", "on"}}, {{76, 80, 49}, {0, 0, 255}}},
        // S = 100 on a 255-wide layer, m1 = a, m2 = b / 2, w = 1: V - (m1 + m2) / 2 + E.
        {"shine ramp", 255, 200, 0, 100,
         {{"Effect", "Shine"}, {"Grid size", "100"}, {"X shift", "100"}, {"Y shift", "50"}, {"Amount", "255"}},
         {{0, 0, 128}, {99, 0, 78}, {0, 98, 103}, {50, 50, 90}, {100, 0, 128}, {100, 100, 128}}},
        {"shine ramp inverted", 255, 200, 0, 100,
         {{"Effect", "Shine"}, {"Grid size", "100"}, {"X shift", "100"}, {"Y shift", "50"}, {"Amount", "255"},
          {"Invert", "on"}},
         {{0, 0, 53}, {99, 0, 102}, {0, 98, 77}, {50, 50, 90}}},
        // Toaster: E = 100 with Brightness 28.
        {"toaster ramp", 255, 200, 0, 100,
         {{"Effect", "Toaster"}, {"Grid size", "100"}, {"X shift", "100"}, {"Y shift", "50"}, {"Amount", "255"}},
         {{0, 0, 200}, {99, 0, 150}, {0, 98, 175}}},
        {"toaster ramp inverted", 255, 200, 0, 100,
         {{"Effect", "Toaster"}, {"Grid size", "100"}, {"X shift", "100"}, {"Y shift", "50"}, {"Amount", "255"},
          {"Invert", "on"}},
         {{0, 0, 125}, {99, 0, 174}}},
        // Amount 150: 100 x 255 / 150 + 100 x (1 - 1.70000005) + 28 lies just below 128:
        // the written order (w held as a float) truncates to 127, not to the algebraic 128.
        {"shine written order", 640, 480, 0, 100, {{"Effect", "Shine"}, {"Amount", "150"}}, {{0, 0, 127}}},
        // Padding columns continue the cells: a = 56 and 57 at x = 256 and 257.
        {"shine padding", 255, 4, 3, 100,
         {{"Effect", "Shine"}, {"Grid size", "100"}, {"X shift", "100"}, {"Y shift", "50"}, {"Amount", "255"}},
         {{256, 0, 100}, {257, 0, 99}, {256, 2, 99}}},
        // Polar cells about (100, 100) with S = 100. Y shift 0: only a counts; the ray at
        // angle 0 has t = 512, a = 12, so 100 - 6 + 28; the ray at 180 has t = 1024, a = 24.
        {"web rays", 255, 255, 0, 100,
         {{"Effect", "Shine"}, {"Grid size", "100"}, {"X shift", "100"}, {"Y shift", "0"}, {"Amount", "255"},
          {"Web", "on"}, {"Center", "100,100"}},
         {{101, 100, 122}, {150, 100, 122}, {254, 100, 122}, {0, 100, 116}, {99, 100, 116},
          {101, 101, 107}, {150, 150, 107}, {200, 200, 107}}},
        // The Center keeps its fraction: at (100.5, 100) pixel (100, 100) lies on the
        // 180 ray (a truncated centre would put it at the centre, where the angle has no value).
        {"web fractional center", 255, 255, 0, 100,
         {{"Effect", "Shine"}, {"Grid size", "100"}, {"X shift", "100"}, {"Y shift", "0"}, {"Amount", "255"},
          {"Web", "on"}, {"Center", "100.5,100"}},
         {{100, 100, 116}, {101, 100, 122}}},
        // X shift 0: only b counts; r = 5 gives 100 - 2.5 + 28, r = 50 and r = 130 share b
        // modulo the cell: 103 and 113.
        {"web circles", 255, 255, 0, 100,
         {{"Effect", "Shine"}, {"Grid size", "100"}, {"X shift", "0"}, {"Y shift", "100"}, {"Amount", "255"},
          {"Web", "on"}, {"Center", "100,100"}},
         {{105, 100, 125}, {100, 105, 125}, {95, 100, 125}, {100, 95, 125}, {103, 104, 125}, {97, 96, 125},
          {150, 100, 103}, {130, 140, 103}, {230, 100, 113}, {100, 230, 113}}},
        // A 1 x 1 layer has D = 0: the scaled distance is infinite, s is -inf and the
        // channel is V - E (250 - 229.18); inverted, s is +inf and the value converts to 0.
        {"bubble at zero diagonal", 1, 1, 0, 250, {}, {{0, 0, 20}}},
        {"bubble inverted at zero diagonal", 1, 1, 0, 250, {{"Invert", "on"}}, {{0, 0, 0}}},
    };
    for (const Golden& g : cases) {
        vltest::Effect fx;
        for (const auto& kv : g.settings) fx.Set(kv.first, kv.second);
        World in = vltest::UniformWorld(g.width, g.height, 255, g.value, g.value, g.value, g.pad);
        const World out = fx.Render(in);
        for (const Probe& p : g.probes) {
            EXPECT_EQ(At(out, p.x, p.y, 0), 255) << g.what;
            for (int c = 1; c <= 3; ++c)
                EXPECT_EQ(At(out, p.x, p.y, c), p.expected) << g.what << " at (" << p.x << ", " << p.y << ")";
        }
    }
}

// Grid size 0 and, in the ramps, Amount 0 leave no value: every channel is 0 before
// the alpha mix, in square and polar cells alike.
TEST(Grid, ZeroCellOrAmountGivesChannelZero) {
    struct Case {
        const char* mode;
        const char* slider;
    } cases[] = {{"Bubble", "Grid size"}, {"Shine", "Grid size"}, {"Toaster", "Grid size"},
                 {"Shine", "Amount"},     {"Toaster", "Amount"}};
    for (const Case& c : cases)
        for (const char* web : {"off", "on"})
            for (const char* invert : {"off", "on"}) {
                vltest::Effect fx;
                fx.Set("Effect", c.mode);
                fx.Set(c.slider, "0");
                fx.Set("Web", web);
                fx.Set("Invert", invert);
                World in = vltest::MakeWorld(9, 7, 11, [](int32_t x, int32_t, int ch) {
                    return uint8_t(ch == 0 ? (x % 2 ? 255 : 128) : 40 + 60 * ch);
                });
                const World out = fx.Render(in);
                for (int32_t y = 0; y < 7; ++y)
                    for (int32_t x = 0; x < 11; ++x)
                        for (int ch = 1; ch <= 3; ++ch) {
                            const int alpha = x % 2 ? 255 : 128;
                            ASSERT_EQ(At(out, x, y, ch), (255 - alpha) * (40 + 60 * ch) / 255)
                                << c.mode << " " << c.slider << " web " << web << " invert " << invert << " at ("
                                << x << ", " << y << ")";
                        }
            }
    // Bubble maps Amount 0 to G = 0: s is 255 everywhere, so V + 255 - 229.18.
    vltest::Effect fx;
    fx.Set("Amount", "0");
    World in = vltest::UniformWorld(8, 8, 255, 0, 50, 100);
    const World out = fx.Render(in);
    EXPECT_EQ(At(out, 3, 5, 1), 25);
    EXPECT_EQ(At(out, 3, 5, 2), 75);
    EXPECT_EQ(At(out, 3, 5, 3), 125);
}

TEST(Grid, TransparentPixelsAreCopiedAndAlphaIsKept) {
    for (int mode = 1; mode <= 3; ++mode)
        for (const char* web : {"off", "on"}) {
            vltest::Effect fx;
            fx.SetMode(mode);
            fx.Set("Web", web);
            World in = vltest::RandomWorld(13, 9, 2, 7);
            for (size_t i = 0; i < in.bytes.size(); i += 8) in.bytes[i] = 0;
            const World out = fx.Render(in);
            for (size_t i = 0; i < in.bytes.size(); i += 4) {
                ASSERT_EQ(out.bytes[i], in.bytes[i]) << "mode " << mode << " alpha at byte " << i;
                if (in.bytes[i] != 0) continue;
                for (int c = 1; c <= 3; ++c)
                    ASSERT_EQ(out.bytes[i + size_t(c)], in.bytes[i + size_t(c)]) << "mode " << mode;
            }
        }
}

// A popup value no choice names shades nothing: the colour goes through the alpha mix.
TEST(Grid, UnnamedModePassesColourThrough) {
    for (int value : {0, -1, 4, 1000}) {
        vltest::Effect fx;
        fx.SetMode(value);
        World in = vltest::UniformWorld(5, 4, 255, 10, 60, 200, 1);
        in.Pixel(2, 2)[0] = 100;
        const World out = fx.Render(in);
        EXPECT_EQ(At(out, 0, 0, 1), 10) << value;
        EXPECT_EQ(At(out, 5, 3, 3), 200) << value;
        EXPECT_EQ(At(out, 2, 2, 1), 100 * 10 / 255 + 155 * 10 / 255) << value;
    }
    // Only the low 16 bits of the popup value count: 65537 is "Bubble".
    vltest::Effect bubble, wrapped;
    wrapped.SetMode(65537);
    World in = vltest::RandomWorld(20, 10, 0, 3, true);
    EXPECT_EQ(vltest::FirstDifference(bubble.Render(in), wrapped.Render(in)), "");
}

// ---- The fast routine against the plain evaluation ----

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint32_t(hi - lo + 1)); }
    template <typename T, size_t N>
    T Pick(const T (&items)[N]) { return items[Next() % N]; }
};

struct Frame {
    int32_t width, height, outPad;   // output
    int32_t inWidth, inHeight;       // input rows of inWidth pixels (no padding of its own)
    int32_t mode, web, invert;       // raw popup and checkbox values
    PF_Fixed cx, cy;
    double slider[5];                // Grid size, X shift, Y shift, Amount, Brightness
};

std::string Describe(const Frame& f) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "out %dx%d pad %d, in %dx%d, mode %d web %d invert %d, center 0x%08x 0x%08x, sliders %g %g %g %g %g",
                  f.width, f.height, f.outPad, f.inWidth, f.inHeight, f.mode, f.web, f.invert, unsigned(f.cx),
                  unsigned(f.cy), f.slider[0], f.slider[1], f.slider[2], f.slider[3], f.slider[4]);
    return text;
}

// The effect's parameter values set as the case says.
void SetValues(const Frame& f, std::vector<PF_ParamDef>& v) {
    v[lattix::kEffect].u.pd.value = f.mode;
    v[lattix::kCenter].u.td.x_value = f.cx;
    v[lattix::kCenter].u.td.y_value = f.cy;
    const lattix::Param sliders[5] = {lattix::kGridSize, lattix::kXShift, lattix::kYShift, lattix::kAmount,
                                      lattix::kBrightness};
    for (int i = 0; i < 5; ++i) v[sliders[i]].u.fs_d.value = f.slider[i];
    v[lattix::kWeb].u.bd.value = f.web;
    v[lattix::kInvert].u.bd.value = f.invert;
}

// opaqueRuns: most runs of four pixels (as the fast routine takes them) fully opaque.
void ExpectSameAsReference(const Frame& f, uint32_t seed, bool opaqueRuns = false) {
    vltest::Effect fx;
    SetValues(f, fx.host().values());

    World in = vltest::RandomWorld(f.inWidth, f.inHeight, 0, seed);
    if (opaqueRuns) {
        Lcg runs{seed};
        for (size_t i = 0; i + 16 <= in.bytes.size(); i += 16)
            if (runs.Range(0, 3) != 0)
                for (size_t p = i; p < i + 16; p += 4) in.bytes[p] = 255;
    }

    World fast(f.width, f.height, 4 * (f.width + f.outPad));
    World plain = fast;
    std::memset(fast.bytes.data(), 0xA5, fast.bytes.size());
    std::memset(plain.bytes.data(), 0x5A, plain.bytes.size());  // every byte must be written
    vltest::CallRender(&Render, fx, in, fast);
    vltest::CallRender(&RenderReference, fx, in, plain);
    ASSERT_EQ(vltest::FirstDifference(fast, plain), "") << Describe(f);
}

TEST(Grid, FastRenderMatchesPlainEvaluation) {
    const double inRange[] = {0, 1, 2, 17, 49, 100, 127.5, 128, 158, 211, 254.99, 255, 0.3, 3.7};
    const double hostile[] = {kNaN, kInf, -kInf, 1e30, -1e30, -5, 300, 1e-40, -0.0, 1e-300, 4e9};
    const double brightness[] = {-127, -126.5, 0, 28, 100, 128, -200, 500};
    const int32_t modes[] = {1, 2, 3, 1, 2, 3, 0, -1, 4, 65537, -65535, 32768};
    const int32_t boxes[] = {0, 1, -1, 65536, 2, 0x10001};

    Lcg rng{12345};
    for (int n = 0; n < 400; ++n) {
        Frame f;
        f.width = rng.Range(0, 3) == 0 ? rng.Range(1, 3) : rng.Range(1, 60);
        f.height = rng.Range(0, 3) == 0 ? rng.Range(1, 3) : rng.Range(1, 40);
        f.outPad = rng.Range(0, 2) == 0 ? rng.Range(1, 5) : 0;
        const int32_t cols = f.width + f.outPad;
        f.inWidth = rng.Range(0, 4) == 0 ? rng.Range(1, cols) : cols;           // shorter rows
        f.inHeight = rng.Range(0, 4) == 0 ? rng.Range(1, f.height) : f.height;  // fewer rows
        f.mode = rng.Pick(modes);
        f.web = rng.Pick(boxes);
        f.invert = rng.Pick(boxes);
        for (double& s : f.slider) s = rng.Range(0, 5) == 0 ? rng.Pick(hostile) : rng.Pick(inRange);
        if (rng.Range(0, 2)) f.slider[4] = rng.Pick(brightness);
        if (rng.Range(0, 2)) f.slider[rng.Range(0, 4)] = rng.Range(0, 255000) / 1000.0;
        // Center inside, on the edge, fractional, far outside, at the 16.16 extremes.
        const PF_Fixed centers[] = {
            PF_Fixed(rng.Range(0, f.width) << 16),
            PF_Fixed(rng.Range(0, f.width * 65536)),
            0,
            PF_Fixed(f.width << 16),
            PF_Fixed(-(rng.Range(1, 30000) << 16)),
            PF_Fixed(rng.Range(1, 30000) << 16),
            std::numeric_limits<int32_t>::min(),
            std::numeric_limits<int32_t>::max(),
            PF_Fixed(0x8000),
        };
        f.cx = rng.Pick(centers);
        f.cy = rng.Range(0, 3) == 0 ? rng.Pick(centers) : PF_Fixed(rng.Range(0, f.height * 65536));
        ExpectSameAsReference(f, uint32_t(n));
        if (n % 3 == 0) ExpectSameAsReference(f, uint32_t(n), true);
    }

    // Larger frames, defaults and the fallback past the column and row tables.
    const Frame big[] = {
        {640, 480, 0, 640, 480, 1, 0, 0, 320 << 16, 240 << 16, {49, 158, 166, 211, 28}},
        {300, 200, 7, 300, 200, 1, 1, 1, 150 << 16, 100 << 16, {49, 158, 166, 211, 28}},
        {300, 200, 7, 300, 200, 2, 1, 0, 150 << 16, 100 << 16, {49, 158, 166, 211, 28}},
        {300, 200, 7, 300, 200, 3, 0, 1, 150 << 16, 100 << 16, {49, 158, 166, 211, 28}},
        {8200, 2, 3, 8203, 2, 1, 0, 0, 0, 0, {49, 158, 166, 211, 28}},
        {8200, 2, 3, 8000, 1, 2, 0, 1, 0, 0, {3, 158, 166, 150, 28}},
        {8200, 2, 3, 8203, 2, 3, 1, 0, 4100 << 16, 1 << 16, {49, 158, 166, 211, 28}},
        {2, 8200, 1, 3, 8200, 1, 0, 1, 0, 0, {255, 158, 166, 211, 28}},
        {2, 8200, 1, 3, 8100, 3, 0, 0, 0, 0, {200, 10, 250, 100, -50}},
        {8192, 1, 0, 8192, 1, 2, 0, 0, 0, 0, {1, 158, 166, 211, 28}},
    };
    for (const Frame& f : big) ExpectSameAsReference(f, 99);
    ExpectSameAsReference(big[0], 98, true);
}

// Every mode, square and polar, plain and inverted: random fractional settings on frames
// large enough that some pixels fall to the written order, odd widths and strides, and
// inputs shorter than the output.
TEST(Grid, FastRenderMatchesPlainEvaluationInEveryMode) {
    Lcg rng{777};
    for (int32_t mode = 1; mode <= 3; ++mode)
        for (int32_t web = 0; web <= 1; ++web)
            for (int32_t invert = 0; invert <= 1; ++invert)
                for (int n = 0; n < 6; ++n) {
                    Frame f;
                    f.width = rng.Range(64, 320);
                    f.height = rng.Range(16, 120);
                    f.outPad = rng.Range(0, 3);
                    f.inWidth = n == 5 ? f.width - 7 : f.width + f.outPad;
                    f.inHeight = n == 4 ? f.height - 5 : f.height;
                    f.mode = mode;
                    f.web = web;
                    f.invert = invert;
                    for (int i = 0; i < 4; ++i) f.slider[i] = rng.Range(0, 255000) / 1000.0;
                    f.slider[4] = rng.Range(-127000, 128000) / 1000.0;
                    if (n == 0) f.slider[0] = rng.Range(1, 5000) / 1000.0;  // cells of a few pixels
                    // Center: fractional, on a half pixel (columns mirror about it), whole, outside.
                    const PF_Fixed centers[] = {PF_Fixed(rng.Range(0, f.width * 65536)),
                                                PF_Fixed(rng.Range(0, 2 * f.width) << 15), PF_Fixed(rng.Range(0, f.width) << 16),
                                                PF_Fixed(-(rng.Range(1, 500) << 16)), PF_Fixed((f.width + rng.Range(1, 500)) << 16)};
                    f.cx = centers[n % 5];
                    f.cy = PF_Fixed(rng.Range(-20 * 65536, (f.height + 20) * 65536));
                    ExpectSameAsReference(f, uint32_t(n + 10 * mode));
                    ExpectSameAsReference(f, uint32_t(n + 10 * mode), true);
                }
}

// Polar cells share angles between pixels whose distances from the Center are equal or
// lattice multiples of each other: Centers on whole, half and quarter pixels (alike or
// mixed per axis), on finer fractions (no lattice), on the pixel itself (no angle
// there), far outside with lattice distances past the index, in every mode.
TEST(Grid, FastRenderMatchesPlainEvaluationOnCenterLattices) {
    // Center coordinate in 16.16 from a pixel position p (0 ... size) and a kind.
    enum Kind { kWhole, kHalf, kQuarter, kThreeQuarters, kEighth, kFar, kFarQuarter, kEdgeOfIndex, kKinds };
    auto coordinate = [](Kind kind, int32_t p) -> PF_Fixed {
        switch (kind) {
            case kWhole: return PF_Fixed(p * 65536);
            case kHalf: return PF_Fixed(p * 65536 + 0x8000);
            case kQuarter: return PF_Fixed(p * 65536 + 0x4000);
            case kThreeQuarters: return PF_Fixed(p * 65536 - 0x4000);
            case kEighth: return PF_Fixed(p * 65536 + 0x2000);
            case kFar: return PF_Fixed(-20000 * 65536 - 0x8000);
            case kFarQuarter: return PF_Fixed((30000 << 16) + 0x4000);
            // quarter-pixel distances cross 65536 inside the frame
            default: return PF_Fixed(-16370 * 65536 + 0x4000);
        }
    };
    Lcg rng{4242};
    int n = 0;
    for (int32_t mode = 1; mode <= 3; ++mode)
        for (int kx = 0; kx < kKinds; ++kx)
            for (int ky = 0; ky < kKinds; ++ky) {
                if ((kx >= kFar || ky >= kFar) && rng.Range(0, 2) != 0) continue;  // fewer far cases
                Frame f;
                f.width = rng.Range(20, 130);
                f.height = rng.Range(10, 90);
                f.outPad = rng.Range(0, 3);
                f.inWidth = n % 7 == 3 ? f.width - 3 : f.width + f.outPad;
                f.inHeight = n % 11 == 5 ? f.height - 4 : f.height;
                f.mode = mode;
                f.web = 1;
                f.invert = rng.Range(0, 1);
                for (int i = 0; i < 4; ++i) f.slider[i] = rng.Range(0, 255000) / 1000.0;
                f.slider[4] = rng.Range(-127000, 128000) / 1000.0;
                if (n % 5 == 0) f.slider[0] = rng.Range(500, 8000) / 1000.0;  // many small cells
                if (n % 13 == 0) f.slider[0] = 0;
                // on the frame's edge, inside, or a little outside
                f.cx = coordinate(Kind(kx), rng.Range(0, 3) == 0 ? rng.Pick({0, 1, f.width}) : rng.Range(-3, f.width + 3));
                f.cy = coordinate(Kind(ky), rng.Range(0, 3) == 0 ? rng.Pick({0, 1, f.height}) : rng.Range(-3, f.height + 3));
                ExpectSameAsReference(f, uint32_t(n));
                if (n % 2 == 1) ExpectSameAsReference(f, uint32_t(n), true);
                ++n;
            }
    // Beyond the tables: rows past the row tables, and more kept angles than the table
    // holds (the rows nearest the Center are kept, the others worked out as they come).
    const Frame big[] = {
        {3, 8200, 1, 4, 8200, 2, 1, 0, 1 << 16, 4100 << 16, {49, 158, 166, 211, 28}},
        {2, 8200, 0, 2, 8200, 1, 1, 1, 0x8000, (4000 << 16) + 0x4000, {3, 158, 166, 211, 28}},
        {8192, 262, 0, 8192, 262, 1, 1, 1, 4096 << 16, 131 << 16, {49, 158, 166, 211, 28}},
        {8191, 150, 1, 8192, 150, 3, 1, 0, (4000 << 16) + 0x8000, (75 << 16) + 0x4000, {20, 100, 30, 180, -40}},
    };
    for (const Frame& f : big) ExpectSameAsReference(f, 77);
}

// Settings that put the shading terms on whole numbers (w = 1, whole cells and shifts,
// a whole Brightness), where the fast offsets cannot decide and the written order
// shades; and values at the edges of what the fast routines take on (cells of about
// 1/256 pixel, Amount so small that the terms run into the millions).
TEST(Grid, FastRenderMatchesPlainEvaluationAtItsLimits) {
    const Frame cases[] = {
        // every term whole: s = 255 with Amount 0, E = 128 with Brightness 128
        {200, 60, 1, 200, 60, 1, 0, 0, 100 << 16, 30 << 16, {49, 158, 166, 0, 128}},
        {200, 60, 1, 200, 60, 1, 1, 0, 100 << 16, 30 << 16, {49, 158, 166, 0, 128}},
        {200, 60, 1, 200, 60, 1, 1, 1, 100 << 16, 30 << 16, {49, 158, 166, 0, -127}},
        {200, 60, 0, 200, 60, 2, 0, 0, 0, 0, {0.5, 0, 0, 255, 0}},
        {200, 60, 0, 200, 60, 3, 1, 1, 3 << 15, 7 << 15, {30, 0, 0, 255, 128}},
        // S = 100 and w = 1: m1 = a, m2 = b / 2, whole along the axes through a whole Center
        {255, 200, 2, 257, 200, 2, 0, 0, 0, 0, {100, 100, 50, 255, 28}},
        {255, 200, 2, 257, 200, 2, 0, 1, 0, 0, {100, 100, 50, 255, 28}},
        {255, 200, 2, 257, 200, 2, 1, 0, 100 << 16, 100 << 16, {100, 100, 50, 255, 28}},
        {255, 200, 2, 257, 200, 3, 1, 1, 100 << 16, 100 << 16, {100, 100, 50, 255, 28}},
        {255, 200, 0, 255, 200, 1, 1, 0, 100 << 16, 100 << 16, {100, 127.5, 127.5, 255, 28}},
        // cells just either side of 1/256 pixel (S = Grid size on a 255-wide layer)
        {255, 40, 0, 255, 40, 1, 1, 0, 100 << 16, 20 << 16, {0.0039, 158, 166, 211, 28}},
        {255, 40, 0, 255, 40, 1, 1, 1, 100 << 16, 20 << 16, {0.00391, 158, 166, 211, 28}},
        {255, 40, 0, 255, 40, 2, 1, 1, 100 << 16, 20 << 16, {0.004, 158, 166, 211, 28}},
        {255, 40, 0, 255, 40, 3, 0, 0, 0, 0, {0.004, 158, 166, 211, 28}},
        // terms of tens of millions: offsets far past +-255 on both sides of the limit
        {150, 40, 3, 153, 40, 2, 0, 0, 0, 0, {49, 158, 166, 0.002, 28}},
        {150, 40, 3, 153, 40, 2, 0, 1, 0, 0, {49, 158, 166, 0.001, 28}},
        {150, 40, 3, 153, 40, 3, 1, 0, 75 << 16, 20 << 16, {49, 158, 166, 0.0005, 28}},
        {150, 40, 3, 153, 40, 3, 1, 1, 75 << 16, 20 << 16, {49, 158, 166, 0.003, -127}},
        {150, 40, 3, 153, 40, 2, 0, 0, 0, 0, {49, 158, 166, 100, 3e7}},
        {150, 40, 3, 153, 40, 2, 1, 0, 75 << 16, 20 << 16, {49, 158, 166, 100, -2e8}},
        // the Center far out and at the 16.16 extremes
        {120, 50, 1, 121, 50, 1, 1, 1, -32768 * 65536, 32767 * 65536, {49, 158, 166, 211, 28}},
        {120, 50, 1, 121, 50, 2, 1, 0, 32767 * 65536, -32768 * 65536, {1, 158, 166, 211, 28}},
    };
    uint32_t seed = 5;
    for (const Frame& f : cases) {
        ExpectSameAsReference(f, seed);
        ExpectSameAsReference(f, seed++, true);
    }
}

// Frames past the sizes the tables once served, up to the largest side with padding:
// square and polar cells, every mode, against the plain evaluation.
TEST(Grid, FastRenderMatchesPlainEvaluationUpToTheLargestSide) {
    const int32_t side = vl::kMaxFrameSide;
    const Frame cases[] = {
        {4096, 2160, 0, 4096, 2160, 1, 0, 0, 2048 << 16, 1080 << 16, {49, 158, 166, 211, 28}},
        {4096, 2160, 3, 4099, 2160, 2, 1, 1, (700 << 16) + 0x8000, (300 << 16) + 0x4000, {49, 158, 166, 211, 28}},
        {side, 4, 5, side + 5, 4, 3, 0, 1, 0, 0, {3, 100, 30, 180, -40}},
        {side, 4, 5, side + 5, 4, 1, 1, 0, (4096 << 16) + 0x8000, 2 << 16, {2, 158, 166, 211, 28}},
        {side, 3, 256, side + 256, 3, 2, 1, 1, 100 << 16, -(50 << 16), {1, 158, 166, 100, 28}},
        {4, side, 3, 7, side, 1, 0, 0, 0, 0, {255, 158, 166, 211, 28}},
        {4, side, 3, 7, side, 2, 1, 0, 2 << 16, (4096 << 16) + 0x4000, {0.05, 158, 166, 211, 28}},
        {5, side, 0, 5, side, 3, 1, 1, -(3 << 16), side << 16, {100, 10, 250, 100, -50}},
    };
    uint32_t seed = 31;
    for (const Frame& f : cases) ExpectSameAsReference(f, seed++, true);
}

// A case's values and an input of its output's shape, through an instance kept from
// earlier frames against a fresh one.
std::string KeptAgainstFresh(EffectInstance& kept, const Frame& f, uint32_t seed) {
    vltest::Effect fx;
    SetValues(f, fx.host().values());
    World in = vltest::RandomWorld(f.width, f.height, f.outPad, seed);
    return vltest::KeptInstanceAgainstFresh(kept, fx, in);
}

// An instance keeps its tables from frame to frame: each value they are worked out from
// changed between two frames (and changed back) gives the bytes of fresh instances.
TEST(Grid, TablesFollowEveryValueTheyComeFrom) {
    using Change = void (*)(Frame&);
    const std::pair<const char*, Change> changes[] = {
        {"height", [](Frame& f) { f.height = 31; }},
        {"width", [](Frame& f) { f.width = 77; }},
        {"padding", [](Frame& f) { f.outPad = 6; }},
        {"center x", [](Frame& f) { f.cx += 0x18000; }},
        {"center y", [](Frame& f) { f.cy -= 0x2C000; }},
        {"grid size", [](Frame& f) { f.slider[0] = 23.5; }},
        {"x shift", [](Frame& f) { f.slider[1] = 40; }},
        {"y shift", [](Frame& f) { f.slider[2] = 201.25; }},
        {"amount", [](Frame& f) { f.slider[3] = 97; }},
        {"brightness", [](Frame& f) { f.slider[4] = -60.5; }},
        {"mode", [](Frame& f) { f.mode = f.mode % 3 + 1; }},
        {"web", [](Frame& f) { f.web = !f.web; }},
        {"invert", [](Frame& f) { f.invert = !f.invert; }},
    };
    uint32_t seed = 500;
    for (int32_t mode = 1; mode <= 3; ++mode)
        for (int32_t web = 0; web <= 1; ++web)
            for (const auto& [what, change] : changes) {
                const Frame a = {90, 50, 1, 91, 50, mode, web, 0, (40 << 16) + 0x8000, (20 << 16) + 0x4000,
                                 {49, 158, 166, 211, 28}};
                Frame b = a;
                change(b);
                vltest::Instance kept = vltest::NewInstance();
                ASSERT_TRUE(kept);
                const Frame sequence[] = {a, b, a};
                for (int n = 0; n < 3; ++n)
                    ASSERT_EQ(KeptAgainstFresh(*kept, sequence[n], seed), "")
                        << what << " changed, frame " << n << ": " << Describe(sequence[n]);
                ++seed;
            }
}

// Two instances rendering frames of different sizes in turn keep to their own tables.
TEST(Grid, InstancesInTurnKeepTheirOwnTables) {
    const Frame frames[2] = {
        {120, 70, 2, 122, 70, 1, 1, 0, 60 << 16, 35 << 16, {49, 158, 166, 211, 28}},
        {64, 200, 0, 64, 200, 1, 1, 0, 10 << 16, 150 << 16, {30, 158, 166, 211, 28}},
    };
    for (int32_t web = 0; web <= 1; ++web) {
        vltest::Instance instances[2] = {vltest::NewInstance(), vltest::NewInstance()};
        for (int turn = 0; turn < 4; ++turn) {
            const int i = turn % 2;
            Frame f = frames[i];
            f.web = web;
            f.mode = 1 + turn / 2;
            ASSERT_EQ(KeptAgainstFresh(*instances[i], f, uint32_t(turn)), "") << "turn " << turn << ": " << Describe(f);
        }
    }
}

}  // namespace
