// "Edge Tool": the registered table, the shape and its margins, the store, golden
// pixel counts per mode, the not-a-number offsets, the grain's generator, and the
// fast routine against the plain per-pixel evaluation on random and hostile frames.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effect.h"
#include "harness.h"
#include "../plugins/rimkit/rimkit.h"
#include "vlmath.h"

namespace {

using vltest::At;
using vltest::World;

using namespace rimkit;  // the parameter indices

const char* const kNames[] = {"Effect", "Center", "X factor", "Y factor", "Intensity", "3 Factor",
                              "4 Factor", "Width", "Height", "Circular", "Invert", "Color"};

TEST(EdgeTool, RegistersTheTable) {
    vltest::Effect fx;
    // The colour's alpha is the byte the "Invert" checkbox's value left: 0.
    vltest::ExpectRegisteredTable(fx.host(), {
        vl::Popup("Effect", "Wave Edge|Cutline Edge|Wonder Edge|Chopper Edge|Wobble Edge|WildSide Edge|Tooth Edge|"
                            "Bubble Edge|Ripped Edge|Grainy Edge|Woodcut Edge|Cave Edge|Jungle Edge|Curved Edge"),
        vl::Point("Center"),
        vl::FloatSlider("X factor", 0, 128, 61, 0),   vl::FloatSlider("Y factor", 0, 128, 110, 0),
        vl::FloatSlider("Intensity", 1, 64, 48, 0),   vl::FloatSlider("3 Factor", 0, 255, 200, 0),
        vl::FloatSlider("4 Factor", 0, 255, 97, 0),   vl::FloatSlider("Width", 0, 511, 400, 0),
        vl::FloatSlider("Height", 0, 511, 400, 0),
        vl::Checkbox("Circular"), vl::Checkbox("Invert"), vl::Color("Color"),
    }, 0);
}

// Coloured pixels of an opaque input are exactly those with output alpha 0.
bool Coloured(const World& out, int32_t x, int32_t y) { return At(out, x, y, 0) == 0; }

int CountColoured(const World& out, int32_t width) {
    int n = 0;
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < width; ++x) n += Coloured(out, x, y);
    return n;
}

// "Cutline Edge" with "3 Factor" 0 and "4 Factor" 97 has offset 0 everywhere: the plain shape.
void PlainShape(vltest::Effect& fx) {
    fx.SetMode(2);
    fx.Set("3 Factor", "0");
}

struct Probe {
    int32_t x, y;
    bool coloured;
};

TEST(EdgeTool, RectangleMarginsAreMeasuredAgainstTheWidth) {
    struct Case {
        int32_t w, h, pad;
        const char* width;
        const char* height;
        std::vector<Probe> probes;
    } cases[] = {
        // Defaults on 640 x 480: mx = my = 640 x 111 / 511 = 139.02.
        {640, 480, 0, "400", "400",
         {{139, 240, true}, {140, 240, false}, {500, 240, false}, {501, 240, true},
          {320, 139, true}, {320, 140, false}, {320, 340, false}, {320, 341, true}}},
        // 1920 x 1080: "Height" 400 is mapped against the width, my = 417.06.
        {1920, 1080, 0, "400", "400",
         {{960, 417, true}, {960, 418, false}, {960, 662, false}, {960, 663, true},
          {417, 540, true}, {418, 540, false}, {1502, 540, false}, {1503, 540, true}}},
        // Margins 0: the whole frame is inside; of the padding, column W is too, W + 1 on is not.
        {8, 6, 3, "511", "511",
         {{0, 0, false}, {7, 5, false}, {8, 0, false}, {9, 3, true}, {10, 5, true}}},
        // "Width" 0: the margin is the full width, every pixel is outside.
        {8, 6, 2, "0", "511", {{0, 0, true}, {4, 3, true}, {7, 5, true}, {9, 2, true}}},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        PlainShape(fx);
        fx.Set("Width", c.width);
        fx.Set("Height", c.height);
        World in = vltest::UniformWorld(c.w, c.h, 255, 1, 2, 3, c.pad);
        const World out = fx.Render(in);
        for (const Probe& p : c.probes)
            EXPECT_EQ(Coloured(out, p.x, p.y), p.coloured) << c.w << "x" << c.h << " (" << p.x << ", " << p.y << ")";
    }
}

TEST(EdgeTool, CircleAndInvert) {
    {
        // "Width" 0: radius 0, only the Center pixel itself is inside.
        vltest::Effect fx;
        PlainShape(fx);
        fx.Set("Circular", "on");
        fx.Set("Width", "0");
        fx.Set("Center", "3,2");
        World in = vltest::UniformWorld(7, 5, 255, 9, 9, 9);
        const World out = fx.Render(in);
        EXPECT_EQ(CountColoured(out, 7), 34);
        EXPECT_FALSE(Coloured(out, 3, 2));
    }
    {
        // 640 x 480: radius 400 x 200 / 511 = 156.56 about the middle.
        vltest::Effect fx;
        PlainShape(fx);
        fx.Set("Circular", "on");
        World in = vltest::UniformWorld(640, 480, 255, 9, 9, 9);
        const World out = fx.Render(in);
        EXPECT_FALSE(Coloured(out, 320 + 156, 240));
        EXPECT_TRUE(Coloured(out, 320 + 157, 240));
        EXPECT_FALSE(Coloured(out, 320, 240 - 156));
        EXPECT_TRUE(Coloured(out, 320, 240 - 157));
        fx.Set("Invert", "on");
        const World inverted = fx.Render(in);
        for (const Probe& p : {Probe{476, 240, true}, Probe{477, 240, false}, Probe{0, 0, false}, Probe{320, 240, true}}) {
            EXPECT_EQ(Coloured(inverted, p.x, p.y), p.coloured) << p.x << ", " << p.y;
            if (!p.coloured) {
                EXPECT_EQ(At(inverted, p.x, p.y, 1), 9);  // keeps its colour and alpha
            }
        }
    }
}

TEST(EdgeTool, StoreWeighsTheColourByTheInputAlpha) {
    struct Case {
        uint8_t alpha, red;
        bool outside;
        uint8_t outAlpha, outRed;
    } cases[] = {
        {255, 100, true, 0, 10},   // exactly the colour
        {0, 100, true, 0, 100},    // the input colour, transparent
        {128, 100, true, 0, 54},   // 10 x 128 / 255 + 127 x 100 / 255 = 5 + 49
        {128, 100, false, 128, 99},  // two truncations lose a step
        {255, 100, false, 255, 100},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        PlainShape(fx);
        fx.Set("Color", "10,20,30");
        fx.Set("Width", c.outside ? "0" : "511");
        fx.Set("Height", "511");
        World in = vltest::UniformWorld(4, 4, c.alpha, c.red, 200, 0);
        const World out = fx.Render(in);
        EXPECT_EQ(At(out, 1, 1, 0), c.outAlpha) << int(c.alpha);
        EXPECT_EQ(At(out, 1, 1, 1), c.outRed) << int(c.alpha);
    }
}

// Golden counts of coloured pixels on a 64 x 48 card and eight probes
// (0,0) (5,7) (20,30) (32,24) (40,10) (63,47) (10,40) (50,20), derived independently.
TEST(EdgeTool, GoldenShapesPerMode) {
    struct Setting {
        bool circular;
        const char* width;
        const char* height;
        const char* factor4;
    } settings[] = {{false, "400", "400", "97"}, {true, "250", "400", "97"}, {false, "480", "470", "200"}};
    struct Golden {
        int mode;
        int count[3];
        const char* probes[3];
    } goldens[] = {
        {1, {2721, 1788, 2730}, {"11101111", "10001110", "11111110"}},
        {2, {2671, 1898, 2784}, {"11001111", "11101110", "11101111"}},
        {3, {1632, 1670, 1531}, {"01001010", "10100101", "01001000"}},
        {4, {1731, 2002, 1325}, {"11001011", "11111110", "10001001"}},
        {5, {2926, 1267, 2564}, {"11111111", "11001110", "10101110"}},
        {6, {2680, 1057, 2916}, {"11101111", "11001100", "11111111"}},
        {7, {2283, 2704, 920}, {"11000111", "11101111", "11000100"}},
        {8, {3005, 894, 2741}, {"11101111", "11000010", "11101111"}},
        {9, {2524, 1187, 1576}, {"11011111", "00101100", "11010111"}},
        // The grain of three frames drawn one after the other from a generator seeded with 1.
        {10, {1721, 1990, 1363}, {"00100010", "11001111", "10010100"}},
        {11, {1661, 1490, 1389}, {"11110000", "10001111", "10001111"}},
        {12, {2783, 1402, 2705}, {"11111110", "11001111", "10110111"}},
        {13, {2582, 1714, 2737}, {"11101110", "10001101", "11111111"}},
        {14, {1649, 2263, 1379}, {"11100110", "11001111", "10100110"}},
    };
    const Probe at[] = {{0, 0, false}, {5, 7, false}, {20, 30, false}, {32, 24, false},
                        {40, 10, false}, {63, 47, false}, {10, 40, false}, {50, 20, false}};
    World in = vltest::MakeWorld(64, 48, 64, [](int32_t x, int32_t y, int c) {
        const int v[4] = {255, x * 37 % 256, y * 53 % 256, x * y % 256};
        return uint8_t(v[c]);
    });
    for (const Golden& g : goldens)
        for (int s = 0; s < 3; ++s) {
            if (s == 0) vltest::ProcessGenerator().Seed(1);
            vltest::Effect fx;
            fx.SetMode(g.mode);
            if (settings[s].circular) fx.Set("Circular", "on");
            fx.Set("Width", settings[s].width);
            fx.Set("Height", settings[s].height);
            fx.Set("4 Factor", settings[s].factor4);
            const World out = fx.Render(in);
            std::string probes;
            for (const Probe& p : at) probes += Coloured(out, p.x, p.y) ? '1' : '0';
            EXPECT_EQ(CountColoured(out, 64), g.count[s]) << "mode " << g.mode << " setting " << s;
            EXPECT_EQ(probes, g.probes[s]) << "mode " << g.mode << " setting " << s;
        }
}

// The angle about the Center point is held as a float, and so are the sines built on it:
// kept in double, the pixels listed here would fall on the other side of the border.
TEST(EdgeTool, AnglesAndSinesAreHeldAsFloats) {
    struct Case {
        const char* what;
        int mode;
        int32_t w, h;
        bool circular;
        const char* width;
        const char* height;
        int count;
        std::vector<Probe> probes;
    } cases[] = {
        {"tooth", 7, 64, 48, false, "480", "470", 1439,
         {{44, 14, false}, {16, 18, true}, {6, 32, false}, {49, 38, false}}},
        {"wonder", 3, 200, 160, true, "250", "400", 16407, {{116, 117, false}, {117, 117, true}}},
    };
    for (const Case& c : cases) {
        World in = vltest::MakeWorld(c.w, c.h, c.w, [](int32_t x, int32_t y, int ch) {
            const int v[4] = {255, x * 37 % 256, y * 53 % 256, x * y % 256};
            return uint8_t(v[ch]);
        });
        vltest::Effect fx;
        fx.SetMode(c.mode);
        for (const char* name : {"X factor", "Y factor"}) fx.Set(name, "128");
        for (const char* name : {"3 Factor", "4 Factor"}) fx.Set(name, "255");
        fx.Set("Intensity", "64");
        if (c.circular) fx.Set("Circular", "on");
        fx.Set("Width", c.width);
        fx.Set("Height", c.height);
        const World out = fx.Render(in);
        EXPECT_EQ(CountColoured(out, c.w), c.count) << c.what;
        for (const Probe& p : c.probes)
            EXPECT_EQ(Coloured(out, p.x, p.y), p.coloured) << c.what << " (" << p.x << ", " << p.y << ")";
    }
}

// Columns of row y coloured in a frame whose margins are 0 (the offset alone decides).
std::vector<int32_t> ColouredColumns(const World& out, int32_t y) {
    std::vector<int32_t> xs;
    for (int32_t x = 0; x < out.width; ++x)
        if (Coloured(out, x, y)) xs.push_back(x);
    return xs;
}

std::vector<int32_t> Span(int32_t from, int32_t to, std::vector<int32_t> more = {}) {
    std::vector<int32_t> xs;
    for (int32_t x = from; x <= to; ++x) xs.push_back(x);
    xs.insert(xs.end(), more.begin(), more.end());
    return xs;
}

TEST(EdgeTool, FourFactorSwitchesWaveAndCutlineBetweenRowsAndColumns) {
    // "Cutline Edge", margins 0: below 128 the offset of row 100 is band(13 x 100) / 17 = 18.68
    // for every column; from 128 up it follows the column, band(7x) / 17.
    vltest::Effect fx;
    fx.SetMode(2);
    fx.Set("Width", "511");
    fx.Set("Height", "511");
    World in = vltest::UniformWorld(640, 480, 255, 50, 50, 50);
    fx.Set("4 Factor", "127");
    std::vector<int32_t> rows = Span(0, 18), right = Span(622, 639);
    rows.insert(rows.end(), right.begin(), right.end());
    EXPECT_EQ(ColouredColumns(fx.Render(in), 100), rows);
    fx.Set("4 Factor", "128");
    const World columns = fx.Render(in);
    EXPECT_EQ(ColouredColumns(columns, 100), Span(1, 15, Span(631, 639)));
    EXPECT_EQ(ColouredColumns(columns, 240), Span(1, 15, Span(631, 639)));

    // "Wave Edge" takes the other formula at the same switch: the two renders differ.
    fx.SetMode(1);
    fx.Set("4 Factor", "127");
    const World waveRows = fx.Render(in);
    fx.Set("4 Factor", "128");
    EXPECT_NE(vltest::FirstDifference(waveRows, fx.Render(in)), "");
}

TEST(EdgeTool, ThreeFactorZeroFlattensTheBandModes) {
    // F3 0: every remainder is 0; with F4 97 the offset is 0 (the plain shape, "Width" 0:
    // all outside), with F4 0 as well it is 0 / 0 and nothing is outside.
    for (int mode : {1, 2, 5, 6}) {
        for (const char* f4 : {"97", "0"}) {
            vltest::Effect fx;
            fx.SetMode(mode);
            fx.Set("3 Factor", "0");
            fx.Set("4 Factor", f4);
            fx.Set("Width", "0");
            World in = vltest::UniformWorld(9, 7, 255, 40, 50, 60, 1);
            const World out = fx.Render(in);
            EXPECT_EQ(CountColoured(out, 10), f4[0] == '9' ? 70 : 0) << "mode " << mode << " F4 " << f4;
        }
    }
    // "Bubble Edge" with F3 0: m7 = 0, offset 0.
    vltest::Effect fx;
    fx.SetMode(8);
    fx.Set("3 Factor", "0");
    fx.Set("Width", "0");
    World in = vltest::UniformWorld(9, 7, 255, 40, 50, 60);
    EXPECT_EQ(CountColoured(fx.Render(in), 9), 63);
}

TEST(EdgeTool, WoodcutOffsetFollowsTheColour) {
    // Pure red: n = (44 x 77) mod 61 + (-13 x -18) mod 110 = 47, e = 3008 / 17 = 176.94;
    // margins 0, so the inside is columns 177..463 and rows 177..303. Grey: e = 0.
    vltest::Effect fx;
    fx.SetMode(11);
    fx.Set("Width", "511");
    fx.Set("Height", "511");
    World red = vltest::UniformWorld(640, 480, 255, 255, 0, 0);
    const World out = fx.Render(red);
    for (const Probe& p : {Probe{176, 200, true}, Probe{177, 200, false}, Probe{463, 200, false},
                           Probe{464, 200, true}, Probe{300, 176, true}, Probe{300, 177, false},
                           Probe{300, 303, false}, Probe{300, 304, true}})
        EXPECT_EQ(Coloured(out, p.x, p.y), p.coloured) << p.x << ", " << p.y;
    World grey = vltest::UniformWorld(640, 480, 255, 77, 77, 77);
    EXPECT_EQ(CountColoured(fx.Render(grey), 640), 0);
}

TEST(EdgeTool, NotANumberOffsetsLeaveThePixelInside) {
    // "Width" 0 puts every pixel with a finite offset outside.
    struct Case {
        const char* what;
        int mode;
        const char* x;
        const char* f3;
        const char* center;
        std::vector<Probe> probes;
    } cases[] = {
        // Ripped, "X factor" 0: column 0 divides 0 by 0.
        {"ripped X 0", 9, "0", "200", "200,150", {{0, 0, false}, {0, 9, false}, {1, 0, true}, {5, 9, true}, {300, 200, true}}},
        // Ripped, "3 Factor" 0 as well: row 0 too.
        {"ripped F3 0", 9, "0", "0", "200,150", {{0, 5, false}, {7, 0, false}, {1, 1, true}, {10, 9, true}}},
        // Wonder and Tooth at the Center pixel: the angle is 0 / 0.
        {"wonder", 3, "61", "200", "200,150", {{200, 150, false}, {201, 150, true}, {200, 151, true}}},
        {"tooth", 7, "61", "200", "5,4", {{5, 4, false}, {4, 4, true}, {5, 3, true}}},
        // Curved at the frame middle (rc = 0): NaN with the Center there, or with angle 0 ...
        {"curved centre", 14, "61", "200", "200,150", {{200, 150, false}, {199, 150, true}}},
        {"curved angle 0", 14, "61", "200", "195,150", {{200, 150, false}, {201, 150, true}}},
        // ... but a finite offset with any other angle.
        {"curved angle", 14, "61", "200", "195,140", {{200, 150, true}}},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.mode);
        fx.Set("X factor", c.x);
        fx.Set("3 Factor", c.f3);
        fx.Set("Center", c.center);
        fx.Set("Width", "0");
        World in = vltest::UniformWorld(400, 300, 255, 30, 60, 90);
        const World out = fx.Render(in);
        for (const Probe& p : c.probes)
            EXPECT_EQ(Coloured(out, p.x, p.y), p.coloured) << c.what << " (" << p.x << ", " << p.y << ")";
    }
}

TEST(EdgeTool, GrainyDrawsTwicePerPixelAndRunsOnAcrossFrames) {
    vltest::Effect fx;
    fx.SetMode(10);
    World in = vltest::UniformWorld(300, 60, 255, 30, 60, 90, 4);
    vltest::ProcessGenerator().Seed(7);
    const World first = fx.Render(in);
    uint32_t expected = 7;
    for (int i = 0; i < 2 * 304 * 60; ++i) expected = expected * 214013u + 2531011u;
    EXPECT_EQ(vltest::ProcessGenerator().state, expected);
    EXPECT_NE(vltest::FirstDifference(first, fx.Render(in)), "");

    // Factors 0: both draws give 0, e = (0 - 512) / 17 = -30.12 for every pixel, which with
    // the default margin 139.02 leaves columns 0..108 outside.
    fx.Set("3 Factor", "0");
    fx.Set("4 Factor", "0");
    World big = vltest::UniformWorld(640, 480, 255, 30, 60, 90);
    const uint32_t before = vltest::ProcessGenerator().state;
    const World flat = fx.Render(big);
    EXPECT_NE(vltest::ProcessGenerator().state, before);
    EXPECT_EQ(ColouredColumns(flat, 240), Span(0, 108, Span(532, 639)));
    EXPECT_EQ(vltest::FirstDifference(flat, fx.Render(big)), "");
}

TEST(EdgeTool, UnnamedPopupValuesPassThePixelThrough) {
    for (int value : {0, -1, 15, 1000}) {
        vltest::Effect fx;
        fx.SetMode(value);
        fx.Set("Width", "0");
        World in = vltest::RandomWorld(9, 5, 2, 3);
        const World out = fx.Render(in);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 11; ++x) {
                const int a = At(in, x, y, 0);
                EXPECT_EQ(At(out, x, y, 0), a);
                for (int c = 1; c < 4; ++c) {
                    const int v = At(in, x, y, c);
                    EXPECT_EQ(At(out, x, y, c), v * a / 255 + (255 - a) * v / 255) << value;
                }
            }
    }
    // The low 16 bits of the popup value choose: 65536 + 4 is "Chopper Edge".
    vltest::Effect named, wrapped;
    named.SetMode(4);
    wrapped.SetMode(65536 + 4);
    World in = vltest::RandomWorld(20, 10, 0, 5);
    EXPECT_EQ(vltest::FirstDifference(named.Render(in), wrapped.Render(in)), "");
}

// ---- The fast routine against the plain evaluation ----

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

PF_Fixed Fixed(double pixels) { return PF_Fixed(int64_t(pixels * 65536)); }

struct Shape {
    int32_t w, h, outPad;  // output
    int32_t inRowPixels, inRows;  // input layer (may be shorter or fewer rows)
};

// Renders with the given routine; output bytes start from a fixed pattern.
World RenderWith(vltest::RenderHook fn, vltest::Effect& fx,
                 World& input, const Shape& s) {
    World out(s.w, s.h, 4 * (s.w + s.outPad));
    for (size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] = uint8_t(i * 7);
    vltest::CallRender(fn, fx, input, out);
    return out;
}

TEST(EdgeTool, FastRenderMatchesThePlainEvaluation) {
    const Shape shapes[] = {
        {1, 1, 0, 1, 1},      {3, 2, 0, 3, 2},      {17, 9, 3, 20, 9},   {64, 48, 0, 64, 48},
        {130, 70, 5, 135, 70}, {200, 150, 2, 202, 150},  // large enough for the grain tables
        {40, 30, 4, 30, 30},   // input rows shorter than the output's
        {40, 30, 0, 40, 12},   // fewer input rows
        {150, 120, 1, 100, 80},  // both, over the grain table threshold
        {8200, 2, 0, 8200, 2},   // wider than the column tables
        {0, 5, 3, 3, 5},       // zero width, padding only
        {40, 10, -30, 40, 10},  // rows shorter than the width: the middle lies past the last column
        {31, 64, 2, 33, 64},    // taller than wide: rows mirrored about the Center point run out on one side
        {257, 5, 1, 258, 5},    // few rows, many columns
        {2, 7, 1, 3, 7},        // fewer columns than a batch of four draws
        {600, 7, 2, 602, 7},    // rows wide enough for the "Curved Edge" tables
    };
    const double hostile[] = {kNaN, kInf, -kInf, 1e12, -1e12, 3e9, -3e9, -5, 0.5, 0.9999, 2147483520.0,
                              -2147483648.0, 65536, 1e39};
    std::mt19937 rng(20240611);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const struct { float lo, hi; } range[] = {{0, 128}, {0, 128}, {1, 64}, {0, 255}, {0, 255}, {0, 511}, {0, 511}};

    int trial = 0;
    for (const Shape& shape : shapes) {
        World input = vltest::RandomWorld(shape.inRowPixels, shape.inRows, 0, uint32_t(7 + trial));
        // Some opaque and some clear pixels, and a few greys for the colour-driven mode.
        for (size_t i = 0; i + 3 < input.bytes.size(); i += 4) {
            if (i % 12 == 0) input.bytes[i] = 255;
            if (i % 20 == 0) input.bytes[i] = 0;
            if (i % 28 == 0) input.bytes[i + 2] = input.bytes[i + 3] = input.bytes[i + 1];
        }
        const int rounds = shape.w * shape.h > 20000 ? 2 : 5;
        for (int mode = -1; mode <= 17; ++mode) {
            for (int round = 0; round < rounds; ++round, ++trial) {
                vltest::Effect fx;
                fx.SetMode(mode == -1 ? 0 : mode == 17 ? 65536 + 1 + pick(14) : mode);
                const bool wild = round % 2 == 1;
                for (int i = 0; i < 7; ++i) {
                    double v = uniform(range[i].lo, range[i].hi);
                    if (round == 0) v = std::floor(v);
                    if (wild && pick(3) == 0) v = hostile[pick(sizeof hostile / sizeof *hostile)];
                    fx.param(kXFactor + i).u.fs_d.value = v;
                }
                const int32_t boxes[] = {0, 1, 0x10000, -1, 0x12345};
                fx.param(kCircular).u.bd.value = boxes[pick(5)];
                fx.param(kInvert).u.bd.value = boxes[pick(5)];
                PF_Pixel& colour = fx.param(kColor).u.cd.value;
                colour.red = uint8_t(pick(256));
                colour.green = uint8_t(pick(256));
                colour.blue = uint8_t(pick(256));

                // Centre: inside, on an edge, fractional, far outside, a 16.16 extreme, or the
                // frame middle (where the rows mirrored about it are those about the middle).
                PF_Fixed cx, cy;
                switch (pick(7)) {
                    case 6: cx = Fixed(shape.w / 2); cy = Fixed(shape.h / 2); break;
                    case 0: cx = Fixed(pick(std::max(shape.w, 1))); cy = Fixed(pick(shape.h)); break;
                    case 1: cx = 0; cy = Fixed(shape.h - 1); break;
                    case 2: cx = Fixed(uniform(-2, shape.w + 2)); cy = Fixed(uniform(-2, shape.h + 2)); break;
                    case 3: cx = Fixed(30000 + pick(2000)); cy = Fixed(-20000 - pick(9000)); break;
                    case 4: cx = INT32_MIN; cy = INT32_MAX; break;
                    default: cx = INT32_MAX; cy = INT32_MIN + pick(1 << 20); break;
                }
                fx.param(kCenter).u.td.x_value = cx;
                fx.param(kCenter).u.td.y_value = cy;

                vltest::ProcessGenerator().Seed(uint32_t(trial) * 2654435761u);
                const World fast = RenderWith(&Render, fx, input, shape);
                const uint32_t after = vltest::ProcessGenerator().state;
                vltest::ProcessGenerator().Seed(uint32_t(trial) * 2654435761u);
                const World plain = RenderWith(&RenderReference, fx, input, shape);
                EXPECT_EQ(vltest::ProcessGenerator().state, after) << "trial " << trial;
                ASSERT_EQ(vltest::FirstDifference(fast, plain), "")
                    << "trial " << trial << " popup " << fx.param(kEffect).u.pd.value << " shape " << shape.w << "x"
                    << shape.h << " X " << fx.param(kXFactor).u.fs_d.value << " Y " << fx.param(kYFactor).u.fs_d.value
                    << " I " << fx.param(kIntensity).u.fs_d.value << " F3 " << fx.param(kFactor3).u.fs_d.value << " F4 "
                    << fx.param(kFactor4).u.fs_d.value << " Wd " << fx.param(kWidth).u.fs_d.value << " Ht "
                    << fx.param(kHeight).u.fs_d.value << " centre " << cx << "," << cy;
            }
        }
    }
}

// The circle's test decides most pixels from the squared distance and the row's least and
// greatest offsets: every mode, radii from 0 to the largest, weak and strong offsets, centres
// inside and far outside (squares that wrap below 0), and rows whose offsets are not numbers.
TEST(EdgeTool, CircleMaskMatchesThePlainEvaluationNearAndFarFromItsBorder) {
    std::mt19937 rng(20261223);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const Shape shape{90, 70, 2, 92, 70};
    World input = vltest::RandomWorld(shape.inRowPixels, shape.inRows, 0, 77);
    for (size_t i = 0; i < input.bytes.size(); i += 12) input.bytes[i] = 255;
    for (int trial = 0; trial < 14 * 8; ++trial) {
        vltest::Effect fx;
        fx.SetMode(1 + trial % 14);
        fx.Set("Circular", "on");
        fx.param(kInvert).u.bd.value = trial % 3 == 0;
        fx.param(kXFactor).u.fs_d.value = std::floor(uniform(0, 128));
        fx.param(kYFactor).u.fs_d.value = std::floor(uniform(0, 128));
        fx.param(kIntensity).u.fs_d.value = trial % 2 ? std::floor(uniform(1, 8)) : std::floor(uniform(56, 64));
        fx.param(kFactor3).u.fs_d.value = trial % 7 == 3 ? 0 : std::floor(uniform(0, 255));  // 0: constant offsets
        fx.param(kFactor4).u.fs_d.value = trial % 7 == 5 ? 0 : std::floor(uniform(0, 255));
        fx.param(kWidth).u.fs_d.value = (trial / 14) % 4 == 0 ? 0 : (trial / 14) % 4 == 1 ? 511 : std::floor(uniform(0, 511));
        const int where = (trial / 3) % 4;
        const PF_Fixed cx = where == 3 ? INT32_MIN : Fixed(where == 2 ? uniform(-400, 500) : uniform(0, shape.w));
        const PF_Fixed cy = where == 3 ? INT32_MAX : Fixed(where == 2 ? uniform(-400, 500) : uniform(0, shape.h));
        fx.param(kCenter).u.td.x_value = cx;
        fx.param(kCenter).u.td.y_value = cy;
        vltest::ProcessGenerator().Seed(uint32_t(trial) * 40503u);
        const World fast = RenderWith(&Render, fx, input, shape);
        vltest::ProcessGenerator().Seed(uint32_t(trial) * 40503u);
        const World plain = RenderWith(&RenderReference, fx, input, shape);
        ASSERT_EQ(vltest::FirstDifference(fast, plain), "")
            << "trial " << trial << " popup " << fx.param(kEffect).u.pd.value << " centre " << cx << "," << cy;
    }
}

// "Curved Edge" on frames wide enough for its tables: rows at the same distance from the
// middle share their distances, and the table reads run in the columns' sorted order.
TEST(EdgeTool, CurvedEdgeOnTabledFramesMatchesThePlainEvaluation) {
    const Shape shapes[] = {
        {600, 41, 0, 600, 41},     // odd rows: the middle row has no partner
        {611, 32, 3, 614, 32},     // odd width, padding columns
        {700, 24, -150, 700, 24},  // rows shorter than the width: the middle lies past the last column
        {520, 3, 1, 521, 3},
    };
    std::mt19937 rng(20261222);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int trial = 0;
    for (const Shape& shape : shapes) {
        World input = vltest::RandomWorld(shape.inRowPixels, shape.inRows, 0, uint32_t(40 + trial));
        for (size_t i = 0; i < input.bytes.size(); i += 8) input.bytes[i] = 255;
        for (int round = 0; round < 6; ++round, ++trial) {
            vltest::Effect fx;
            fx.SetMode(14);
            const struct { float lo, hi; } range[] = {{0, 128}, {0, 128}, {1, 64}, {0, 255}, {0, 255}, {0, 511}, {0, 511}};
            for (int i = 0; i < 7; ++i) fx.param(kXFactor + i).u.fs_d.value = std::floor(uniform(range[i].lo, range[i].hi));
            // A strong Intensity: offsets of hundreds of pixels, so that most pixels are near the border.
            fx.param(kIntensity).u.fs_d.value = std::floor(uniform(56, 64));
            fx.param(kCircular).u.bd.value = round % 2;
            fx.param(kInvert).u.bd.value = round / 3;
            // The frame middle, a point beside it, or one far away.
            const double cx = round < 2 ? shape.w / 2 : round < 4 ? uniform(0, shape.w) : uniform(-900, 900);
            const double cy = round < 2 ? shape.h / 2 : round < 4 ? uniform(0, shape.h) : uniform(-900, 900);
            fx.param(kCenter).u.td.x_value = Fixed(cx);
            fx.param(kCenter).u.td.y_value = Fixed(cy);
            const World fast = RenderWith(&Render, fx, input, shape);
            const World plain = RenderWith(&RenderReference, fx, input, shape);
            ASSERT_EQ(vltest::FirstDifference(fast, plain), "")
                << "trial " << trial << " shape " << shape.w << "x" << shape.h << " centre " << cx << "," << cy;
        }
    }
}

// "Curved Edge" takes Sin1024(n x X) for negative n as minus that of -n.
TEST(EdgeTool, SineOfTheScaledTermsIsOdd) {
    for (const int32_t factor : {1, 61, 110, 128, 1800, -7})
        for (int32_t n = 0; n <= 512 * 2160; n += 97) {
            const float t = static_cast<float>(n * factor);
            ASSERT_EQ(vl::Sin1024(-t), -vl::Sin1024(t)) << "n " << n << " factor " << factor;
        }
}

// "Curved Edge" on tall frames: the rows past the tables' reach (577 rows) take the
// library's sines for the scaled terms beyond it.
TEST(EdgeTool, CurvedEdgeMatchesThePlainEvaluationAtTheTableBound) {
    for (const int32_t rows : {2161, 2162}) {
        const Shape shape{520, rows, 1, 521, rows};
        World input = vltest::RandomWorld(shape.inRowPixels, shape.inRows, 0, uint32_t(rows));
        vltest::Effect fx;
        fx.SetMode(14);
        fx.Set("Circular", rows % 2 ? "on" : "off");
        fx.param(kCenter).u.td.x_value = Fixed(260);
        fx.param(kCenter).u.td.y_value = Fixed(rows / 3);
        const World fast = RenderWith(&Render, fx, input, shape);
        const World plain = RenderWith(&RenderReference, fx, input, shape);
        ASSERT_EQ(vltest::FirstDifference(fast, plain), "") << rows << " rows";
    }
}

// ---- Instances: tables sized for every frame, kept and refilled per instance ----

// Renders with render(params, output) on the effect's values, input as parameter 0, into
// an output of shape s whose bytes start from the fixed pattern.
template <typename RenderFn>
World RenderShaped(vltest::Effect& fx, World& input, const Shape& s, RenderFn&& render) {
    World out(s.w, s.h, 4 * (s.w + s.outPad));
    for (size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] = uint8_t(i * 7);
    vltest::CallWithValues(fx, input, out, render);
    return out;
}

// Through an instance of its own (as the entry point renders through the process's).
World RenderOn(EffectInstance& instance, vltest::Effect& fx, World& input, const Shape& s) {
    return RenderShaped(fx, input, s, [&](PF_ParamDef** params, PF_LayerDef* output) {
        RenderInstance(instance, params, output);
    });
}

// The plain evaluation, drawing from generator.
World RenderPlainOn(vl::Generator& generator, vltest::Effect& fx, World& input, const Shape& s) {
    return RenderShaped(fx, input, s, [&](PF_ParamDef** params, PF_LayerDef* output) {
        RenderPlain(generator, params, output);
    });
}

using vltest::Instance;

Instance NewInstance() {
    Instance instance = vltest::NewInstance();
    EXPECT_NE(instance, nullptr);
    return instance;
}

// The sliders of one setting: X, Y, Intensity, 3 Factor, 4 Factor, Width, Height.
struct Sliders {
    double v[7];
};

void SetSliders(vltest::Effect& fx, const Sliders& s) {
    for (int i = 0; i < 7; ++i) fx.param(kXFactor + i).u.fs_d.value = s.v[i];
}

World InputFor(const Shape& shape, uint32_t seed) {
    World input = vltest::RandomWorld(shape.inRowPixels, shape.inRows, 0, seed);
    for (size_t i = 0; i < input.bytes.size(); i += 12) input.bytes[i] = 255;
    return input;
}

// Frames the former fixed tables did not serve: taller than "Curved Edge"'s table reach,
// rows of the widest and columns of the tallest frame, with padding.
TEST(EdgeTool, FramesUpToTheLargestSideMatchThePlainEvaluation) {
    struct Case {
        Shape shape;
        std::vector<int> modes;
    } cases[] = {
        {{8192, 4, 0, 8192, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {{8190, 3, 2, 8192, 3}, {3, 7, 10, 13, 14}},
        {{4, 8192, 3, 7, 8192}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {{640, 1400, 3, 643, 1400}, {3, 7, 13, 14}},  // rows whose |n| pass the curve tables' reach
        {{4096, 2160, 5, 4101, 2160}, {14}},
    };
    const Sliders settings[] = {{{61, 110, 48, 200, 97, 400, 400}}, {{128, 7, 60, 255, 200, 250, 470}}};
    for (const Case& c : cases) {
        World input = InputFor(c.shape, uint32_t(c.shape.w * 31 + c.shape.h));
        for (const int mode : c.modes)
            for (int k = 0; k < 2; ++k) {
                if (c.shape.w * c.shape.h > 1000000 && k == 1) continue;  // one setting for the largest
                vltest::Effect fx;
                fx.SetMode(mode);
                SetSliders(fx, settings[k]);
                fx.param(kCircular).u.bd.value = k;
                fx.param(kCenter).u.td.x_value = Fixed(c.shape.w / 3);
                fx.param(kCenter).u.td.y_value = Fixed(c.shape.h / 2 + k);
                Instance instance = NewInstance();
                GeneratorOf(*instance).Seed(99);
                vl::Generator generator;
                generator.Seed(99);
                const World fast = RenderOn(*instance, fx, input, c.shape);
                const World plain = RenderPlainOn(generator, fx, input, c.shape);
                EXPECT_EQ(GeneratorOf(*instance).state, generator.state);
                ASSERT_EQ(vltest::FirstDifference(fast, plain), "")
                    << "mode " << mode << " setting " << k << " shape " << c.shape.w << "x" << c.shape.h;
            }
    }
}

// One instance through a run of frames, each changing one value a table may depend on
// (a slider, or the frame size) from the frame before: every frame renders as on a fresh
// instance.
TEST(EdgeTool, TablesFollowTheValuesTheyDependOnFromFrameToFrame) {
    const Shape small{600, 41, 2, 602, 41}, tall{260, 1300, 0, 260, 1300};
    // Near greys: "Woodcut Edge"'s offsets stay within the frame.
    auto greys = [](const Shape& shape) {
        return vltest::MakeWorld(shape.w, shape.h, shape.inRowPixels, [](int32_t x, int32_t y, int c) {
            return uint8_t(c == 0 ? 255 : 120 + (x * 7 + y * 13 + c * 5) % 24);
        });
    };
    World smallInput = greys(small), tallInput = greys(tall);
    // "Height" 505: a margin of 7 px, which the offsets move across the short frame.
    const Sliders base{{61, 110, 48, 200, 97, 400, 505}};
    struct Step {
        int slider;  // -1: none
        double value;
        const Shape* shape;
    } steps[] = {{-1, 0, &small}, {0, 17, &small}, {1, 93, &small}, {2, 12, &small}, {3, 37, &small},
                 {4, 230, &small}, {4, 20, &small}, {-1, 0, &tall}, {-1, 0, &small}, {3, 0, &tall}, {-1, 0, &small}};
    for (int mode = 1; mode <= 14; ++mode) {
        Instance kept = NewInstance();
        Sliders sliders = base;
        int index = 0;
        for (const Step& step : steps) {
            vltest::Effect fx;
            fx.SetMode(mode);
            if (step.slider >= 0) sliders.v[step.slider] = step.value;
            SetSliders(fx, sliders);
            World& input = step.shape == &small ? smallInput : tallInput;
            Instance fresh = NewInstance();
            GeneratorOf(*kept).Seed(uint32_t(index + 3));
            GeneratorOf(*fresh).Seed(uint32_t(index + 3));
            const World again = RenderOn(*kept, fx, input, *step.shape);
            const World first = RenderOn(*fresh, fx, input, *step.shape);
            ASSERT_EQ(vltest::FirstDifference(again, first), "") << "mode " << mode << " step " << index;
            ++index;
        }
    }
}

// Two instances of different frame sizes and settings, frames interleaved: each renders
// as the plain evaluation does.
TEST(EdgeTool, InstancesOfDifferentSizesInterleaved) {
    const Shape wide{1900, 40, 4, 1904, 40}, narrow{90, 700, 1, 91, 700};
    World wideInput = InputFor(wide, 8), narrowInput = InputFor(narrow, 9);
    for (const int mode : {3, 7, 9, 10, 11, 13, 14}) {
        Instance one = NewInstance(), two = NewInstance();
        vl::Generator plainOne, plainTwo;
        vltest::Effect fxOne, fxTwo;
        fxOne.SetMode(mode);
        fxTwo.SetMode(mode);
        SetSliders(fxTwo, {{100, 20, 30, 150, 180, 500, 200}});
        fxTwo.Set("Circular", "on");
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(vltest::FirstDifference(RenderOn(*one, fxOne, wideInput, wide),
                                              RenderPlainOn(plainOne, fxOne, wideInput, wide)), "")
                << "mode " << mode << " frame " << frame << " wide";
            ASSERT_EQ(vltest::FirstDifference(RenderOn(*two, fxTwo, narrowInput, narrow),
                                              RenderPlainOn(plainTwo, fxTwo, narrowInput, narrow)), "")
                << "mode " << mode << " frame " << frame << " narrow";
        }
        EXPECT_EQ(GeneratorOf(*one).state, plainOne.state);
        EXPECT_EQ(GeneratorOf(*two).state, plainTwo.state);
    }
}

}  // namespace
