// "Feedback": the registered table, hand-derived sample positions per mode, the
// alpha mix, clamping of far samples, and the fast render held byte for byte against
// the plain per-pixel evaluation over random frames and hostile values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "echoloop.h"
#include "harness.h"
#include "near_trig.h"

namespace {

using vltest::At;
using vltest::World;

constexpr int kModes = 7;

// Opaque input whose colour names its own linear index (red low byte, green high
// byte), so an opaque output pixel tells which input pixel it sampled.
World IndexWorld(int32_t width, int32_t height, int32_t rowPixels) {
    return vltest::MakeWorld(width, height, rowPixels, [=](int32_t x, int32_t y, int c) {
        const int32_t i = y * rowPixels + x;
        const uint8_t bytes[4] = {255, uint8_t(i & 255), uint8_t(i >> 8), uint8_t(i * 7 + 3)};
        return bytes[c];
    });
}
int SampledIndex(const World& out, int32_t x, int32_t y) { return At(out, x, y, 1) | At(out, x, y, 2) << 8; }

// Renders with the given hook into an output of its own shape, pre-filled with 0xCD so
// that bytes left unwritten compare too.
using Hook = vltest::RenderHook;
World RenderWith(vltest::Effect& fx, Hook hook, World& input, int32_t width, int32_t height, int32_t rowbytes) {
    World output(width, height, rowbytes);
    std::memset(output.bytes.data(), 0xCD, output.bytes.size());
    vltest::CallRender(hook, fx, input, output);
    return output;
}

TEST(Feedback, RegistersItsTable) {
    vltest::Effect fx;
    vltest::ExpectRegisteredTable(fx.host(), {
        vl::Popup("Effect", "Simple Feedback|Sinus Feedback|Cosinus Feedback|Tangens Feedback|Special Feedback|"
                            "Quad Feedback|Tunnel Feedback"),
        vl::Point("Center"),
        vl::FloatSlider("Feedback", 0, 511, 441, 0),  vl::FloatSlider("Vortex", 0, 511, 152, 0),
        vl::FloatSlider("Zoom", 0, 511, 221, 0),      vl::FloatSlider("Angulate", -511, 512, -352, 0),
        vl::Checkbox("Angulate"), vl::Checkbox("Radiate"),
    });
    // Two parameters share the name, so only their indices address them.
    std::string error;
    EXPECT_LT(fx.host().FindParam("Angulate", &error), 1);
    EXPECT_NE(error, "");
}

// At the angle's centre the angle is not a number, so both offsets are 0 and the pixel
// samples T(cy x W4 + cx), the centre's fractions included. With "Feedback" at 511 and
// "Zoom" at 0 the radius is 0, so every pixel of modes 0, 1, 2, 3 and 5 samples there.
TEST(Feedback, SamplesTheCentreIndexWhereTheRadiusOrTheAngleVanishes) {
    for (int mode = 1; mode <= kModes; ++mode) {
        vltest::Effect fx;
        fx.SetMode(mode);
        fx.Set("Center", "1.75,2.5");
        World in = IndexWorld(6, 5, 8);
        World out = fx.Render(in);
        // (3, 2) is the frame middle; 2.5 x 8 + 1.75 = 21.75 is index 21, a padding pixel.
        EXPECT_EQ(SampledIndex(out, 3, 2), 21) << "mode " << mode;

        if (mode == 5 || mode == 7) continue;
        fx.Set("Feedback", "511");
        fx.Set("Zoom", "0");
        out = fx.Render(in);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(SampledIndex(out, x, y), 21) << "mode " << mode << " " << x << "," << y;
    }
}

// A 4 x 4 layer, "Center" at its middle (2, 2), "Feedback" 511 and "Zoom" 511: every
// radius is -zB = -Dg = -sqrt(8). With "Angulate" 0 a pixel right of the centre looks
// along 0 degrees and samples (2 + T(-2.83), 2) = (0, 2), index 8; one left of it looks
// along 180 (3.14 radians) and lands on (4, 2), which as a linear index is (0, 3).
TEST(Feedback, FullFeedbackLeavesTheRadiusMinusZoom) {
    struct Case {
        int mode;
        int right, left;  // indices sampled by (3, 2) and (1, 2)
    } cases[] = {{1, 8, 12}, {2, 8, 8}, {3, 12, 12}, {4, 8, 8}, {6, 8, 8}};
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.mode);
        fx.Set("Feedback", "511");
        fx.Set("Zoom", "511");
        fx.Set("6", "0");
        World in = IndexWorld(4, 4, 4);
        const World out = fx.Render(in);
        EXPECT_EQ(SampledIndex(out, 3, 2), c.right) << "mode " << c.mode;
        EXPECT_EQ(SampledIndex(out, 1, 2), c.left) << "mode " << c.mode;
    }
}

// A one-row strip of 9 pixels plus 2 padding columns, centre (4, 0), Dg = 4, "Angulate" 0:
// right of the centre the direction is 0 degrees, left of it 180 (cos 3.14 = -0.9999987,
// so a radius of 3 reaches only 2 pixels). Simple and Special share the direction and
// differ in the radius only; the padding columns use their own distances 5 and 6.
TEST(Feedback, StripShowsDirectionAndRadiusPerMode) {
    struct Case {
        int mode;
        const char *feedback, *vortex, *zoom, *angulate;
        int sampled[11];
    } cases[] = {
        // R = T(4 - d) rem 4: the remainder keeps the dividend's sign in the padding.
        {1, "0", "511", "0", "0", {4, 4, 3, 2, 4, 7, 6, 5, 4, 3, 2}},
        // R = d: the pixel itself to the right, one nearer the centre to the left.
        {5, "511", "0", "255.5", "0", {1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10}},
        // R = d, w = ang + 256 and theta adds 256 again: half a turn to the right.
        {7, "0", "0", "0", "256", {7, 6, 5, 4, 4, 4, 3, 2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.mode);
        fx.Set("Feedback", c.feedback);
        fx.Set("Vortex", c.vortex);
        fx.Set("Zoom", c.zoom);
        fx.Set("6", c.angulate);
        fx.Set("Center", "4,0");
        World in = IndexWorld(9, 1, 11);
        const World out = fx.Render(in);
        for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(SampledIndex(out, x, 0), c.sampled[x]) << "mode " << c.mode << " x " << x;
    }
}

// The output is the float mix T((255 - a) x r / 255 + T(nr x a / 255)): a transparent
// pixel keeps its colour, an opaque one takes the sample's, alpha stays.
TEST(Feedback, MixesTheSampleByTheInputAlpha) {
    for (int mode = 1; mode <= kModes; ++mode) {
        vltest::Effect fx;
        fx.SetMode(mode);
        World in = vltest::RandomWorld(7, 5, 3, 11 + mode);
        for (size_t i = 0; i < in.bytes.size(); i += 4) in.bytes[i] = 0;
        EXPECT_EQ(vltest::FirstDifference(fx.Render(in), in), "") << "mode " << mode;

        // A uniform half-transparent layer samples its own colour: 127 x 100 / 255 =
        // 49.80 plus T(100 x 128 / 255) = 50 gives 99; 127 x 30 / 255 + 15 = 29.9 gives 29.
        World half = vltest::UniformWorld(5, 4, 128, 100, 30, 255, 1);
        const World out = fx.Render(half);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                EXPECT_EQ(At(out, x, y, 0), 128);
                EXPECT_EQ(At(out, x, y, 1), 99) << "mode " << mode;
                EXPECT_EQ(At(out, x, y, 2), 29) << "mode " << mode;
                EXPECT_EQ(At(out, x, y, 3), 255) << "mode " << mode;
            }
    }
}

TEST(Feedback, FarCentreClampsToTheFirstPixelOrTheLastRow) {
    struct Case {
        const char* center;
        int sampled;
    } cases[] = {{"-20000,-20000", 0}, {"20000,20000", 6 * 9}, {"32767.9,5", 6 * 9}, {"-32767,5", 0}};
    for (int mode = 1; mode <= kModes; ++mode)
        for (const Case& c : cases) {
            vltest::Effect fx;
            fx.SetMode(mode);
            fx.Set("Center", c.center);
            World in = IndexWorld(8, 7, 9);
            const World out = fx.Render(in);
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 9; ++x)
                    ASSERT_EQ(SampledIndex(out, x, y), c.sampled) << "mode " << mode << " centre " << c.center;
        }
}

// A popup value no choice names leaves every pixel's colour to the alpha mix with itself.
TEST(Feedback, UnnamedModesPassThePixelThrough) {
    for (int value : {0, -1, 8, 1000, 65536}) {
        vltest::Effect fx;
        fx.SetMode(value);
        World in = vltest::RandomWorld(6, 4, 2, 5, true);
        EXPECT_EQ(vltest::FirstDifference(fx.Render(in), in), "") << "popup " << value;
    }
    // Only the low 16 bits count: 65536 + 1 is "Simple Feedback".
    vltest::Effect fx;
    World in = vltest::RandomWorld(6, 4, 2, 5, true);
    const World one = fx.Render(in);
    fx.SetMode(65536 + 1);
    EXPECT_EQ(vltest::FirstDifference(fx.Render(in), one), "");
}

TEST(Feedback, LoopBoundsAreSixteenBit) {
    vltest::Effect fx;
    World in = vltest::RandomWorld(2, 3, 0, 3, true);
    // 40000 rows are -25536 as a 16-bit count: nothing is written.
    const World tall = RenderWith(fx, &Render, in, 1, 40000, 4);
    for (uint8_t b : tall.bytes) ASSERT_EQ(b, 0xCD);
    // 65537 columns are 1 as a 16-bit count: only the first pixel of the row is written.
    const World wide = RenderWith(fx, &Render, in, 2, 1, 4 * 65537);
    EXPECT_NE(At(wide, 0, 0, 0), 0xCD);
    for (size_t i = 4; i < wide.bytes.size(); ++i) ASSERT_EQ(wide.bytes[i], 0xCD) << i;
    EXPECT_EQ(vltest::FirstDifference(wide, RenderWith(fx, &RenderReference, in, 2, 1, 4 * 65537)), "");
}

// Deterministic draws for the comparison table.
struct Draw {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint32_t(hi - lo + 1)); }
    double Unit() { return Next() / double(1 << 24); }
};

// "Feedback", "Vortex", "Zoom" and the slider "Angulate": their ranges, and a draw of
// each uniform over it.
constexpr double kSliderLo[] = {0, 0, 0, -511}, kSliderHi[] = {511, 511, 511, 512};
void DrawSliders(vltest::Effect& fx, Draw& draw) {
    for (int k = 0; k < 4; ++k)
        fx.param(echoloop::kFeedback + k).u.fs_d.value = kSliderLo[k] + draw.Unit() * (kSliderHi[k] - kSliderLo[k]);
}

// The fast render against the plain evaluation on the same input and output shape: the
// first difference, or "" when every byte agrees.
std::string FastAgainstPlain(vltest::Effect& fx, World& in, int32_t width, int32_t height, int32_t rowbytes) {
    const World fast = RenderWith(fx, &Render, in, width, height, rowbytes);
    const World plain = RenderWith(fx, &RenderReference, in, width, height, rowbytes);
    return vltest::FirstDifference(fast, plain);
}

TEST(Feedback, FastRenderMatchesThePlainEvaluation) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double hostile[] = {nan, inf, -inf, 1e30, -1e30, 1e300, -4000, 100000, -0.0, 511.5, -511.75, 2147483648.0};
    const int32_t centres[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 0x7FFF0000, int32_t(0x80010000), 3 << 16,
                               (5 << 16) + 0x8000, 0x00014000, 1000000 << 8, -(300 << 16)};
    const int popups[] = {0, -3, 8, 32767, -32768, 65536 + 3};
    Draw draw{12345};
    for (int run = 0; run < 1500; ++run) {
        vltest::Effect fx;
        const bool large = run % 100 == 0;
        const int32_t width = large ? draw.Range(150, 320) : draw.Range(1, 24);
        const int32_t height = large ? draw.Range(100, 200) : draw.Range(1, 18);
        const int32_t outRow = width + draw.Range(0, 3);
        // Input rows as long, shorter or longer; as many rows or fewer (even none).
        const int32_t shape = draw.Range(0, 5);
        const int32_t inRow = shape == 1 ? draw.Range(0, outRow) : shape == 2 ? outRow + draw.Range(1, 4) : outRow;
        const int32_t inRows = shape == 3 ? draw.Range(0, height) : height;
        World in = vltest::RandomWorld(std::min(width, inRow), inRows, inRow - std::min(width, inRow), uint32_t(run), run % 3 == 0);
        if (shape == 4) in.rowbytes = 4 * inRow + draw.Range(1, 3);  // a stride not a multiple of 4
        in.bytes.resize(size_t(in.rowbytes) * size_t(inRows));

        const int mode = draw.Range(0, 9) == 0 ? popups[draw.Range(0, 5)] : 1 + run % kModes;
        fx.SetMode(mode);
        PF_ParamDef& center = fx.param(echoloop::kCenter);
        switch (draw.Range(0, 4)) {
            case 0:  // a pixel of the layer, exactly
                center.u.td.x_value = draw.Range(0, width - 1) << 16;
                center.u.td.y_value = draw.Range(0, height - 1) << 16;
                break;
            case 1:  // the frame middle, where the angle's centre can coincide
                center.u.td.x_value = (width / 2) << 16;
                center.u.td.y_value = (height / 2) << 16;
                break;
            case 2:  // anywhere near, fractions included
                center.u.td.x_value = draw.Range(-width * 65536, 2 * width * 65536);
                center.u.td.y_value = draw.Range(-height * 65536, 2 * height * 65536);
                break;
            default:
                center.u.td.x_value = centres[draw.Range(0, 11)];
                center.u.td.y_value = centres[draw.Range(0, 11)];
        }
        for (int k = 0; k < 4; ++k) {
            double v = kSliderLo[k] + draw.Unit() * (kSliderHi[k] - kSliderLo[k]);
            const int pick = draw.Range(0, 11);
            if (pick == 0) v = hostile[draw.Range(0, 11)];
            else if (pick == 1) v = draw.Range(0, 1) ? kSliderLo[k] : kSliderHi[k];
            else if (pick == 2) v = std::floor(v);
            fx.param(echoloop::kFeedback + k).u.fs_d.value = v;
        }
        const int32_t boxValues[] = {0, 1, 0x10000, -1, 0, 0};
        fx.param(echoloop::kAngulateCheckbox).u.bd.value = boxValues[draw.Range(0, 5)];
        fx.param(echoloop::kRadiate).u.bd.value = boxValues[draw.Range(0, 5)];

        ASSERT_EQ(FastAgainstPlain(fx, in, width, height, 4 * outRow), "")
            << "run " << run << " mode " << mode << " " << width << "x" << height << " out row " << outRow
            << " in row " << inRow << " in rows " << inRows << " centre " << center.u.td.x_value << ","
            << center.u.td.y_value << " sliders " << fx.param(echoloop::kFeedback).u.fs_d.value << " " << fx.param(echoloop::kVortex).u.fs_d.value
            << " " << fx.param(echoloop::kZoom).u.fs_d.value << " " << fx.param(echoloop::kAngulateSlider).u.fs_d.value << " boxes "
            << fx.param(echoloop::kAngulateCheckbox).u.bd.value << " " << fx.param(echoloop::kRadiate).u.bd.value;
    }
}

// The fast render shares one atan between pixels equally far from the angle's centre
// (mirrored columns and rows), so the centres that allow it get a table of their own:
// integer and half-integer positions, on and off the layer, about the middle or
// "Center", with mirror partners that fall outside the frame on one side.
TEST(Feedback, MirroredCentresMatchThePlainEvaluation) {
    struct Case {
        int32_t width, height, pad;  // pad: output padding pixels
        double cx, cy;               // "Center", layer pixels
        int32_t angulate, radiate;
    } cases[] = {
        {40, 30, 0, 20, 15, 0, 0},     {41, 31, 3, 20.5, 15.5, 1, 1},  {37, 22, 2, 3, 19, 1, 1},
        {37, 22, 1, 33.5, 2, 0, 1},    {64, 9, 0, 64, 9, 1, 1},        {16, 48, 2, -3.5, 50, 1, 1},
        {50, 40, 1, 25.5, 10.25, 1, 1}, {50, 40, 1, 12.75, 20, 0, 1},  {23, 17, 0, 11, 8, 1, 0},
        {23, 17, 3, 5, 5, 1, 1},       {200, 120, 2, 100, 60, 0, 0},  {201, 121, 0, 150.5, 20, 1, 1},
        {1, 1, 0, 0, 0, 1, 1},         {2, 2, 1, 0.5, 0.5, 1, 1},     {30, 20, 0, 1000, -1000, 1, 1},
    };
    Draw draw{777};
    for (const Case& c : cases)
        for (int mode = 1; mode <= kModes; ++mode) {
            vltest::Effect fx;
            fx.SetMode(mode);
            fx.param(echoloop::kCenter).u.td.x_value = int32_t(c.cx * 65536);
            fx.param(echoloop::kCenter).u.td.y_value = int32_t(c.cy * 65536);
            fx.param(echoloop::kAngulateCheckbox).u.bd.value = c.angulate;
            fx.param(echoloop::kRadiate).u.bd.value = c.radiate;
            DrawSliders(fx, draw);
            World in = vltest::RandomWorld(c.width, c.height, c.pad, draw.Next(), mode % 2 == 0);
            const int32_t rowbytes = 4 * (c.width + c.pad);
            ASSERT_EQ(FastAgainstPlain(fx, in, c.width, c.height, rowbytes), "")
                << "mode " << mode << " " << c.width << "x" << c.height << " centre " << c.cx << "," << c.cy;
        }
}

// A host that hands the same buffer as input and output sees every read of a plain
// pass in order: rows already written feed the later samples.
TEST(Feedback, RenderingInPlaceMatchesThePlainEvaluation) {
    for (int mode = 1; mode <= kModes; ++mode) {
        vltest::Effect fx;
        fx.SetMode(mode);
        fx.Set("Center", "12,9");
        World fast = vltest::RandomWorld(24, 18, 1, 40 + mode);
        World plain = fast;
        for (World* w : {&fast, &plain}) vltest::CallRender(w == &fast ? &Render : &RenderReference, fx, *w, *w);
        EXPECT_EQ(vltest::FirstDifference(fast, plain), "") << "mode " << mode;
    }
}

}  // namespace

namespace {

// With the angle's centre on a whole pixel of the frame, pixels whose offsets from it
// are proportional share one direction, taken from the nearer pixel of the same ray
// (through a table kept per side of the centre, which a big frame outgrows). Centres on
// corners, edges and padding columns, thin and 1-pixel frames, frames beyond the table.
TEST(Feedback, RaysFromAWholePixelCentreMatchThePlainEvaluation) {
    struct Case {
        int32_t width, height, pad;  // pad: output padding pixels
        int32_t cx, cy;              // "Center" (used for the angle with "Radiate" on)
        int32_t radiate;
        int modes;                   // 0: all modes, else just this one
    } cases[] = {
        {1, 1, 0, 0, 0, 1, 0},         {1, 1, 2, 2, 0, 1, 0},         {1, 40, 0, 0, 17, 1, 0},
        {40, 1, 1, 39, 0, 1, 0},       {2, 3, 0, 0, 0, 0, 0},         {31, 17, 0, 0, 0, 1, 0},
        {31, 17, 2, 32, 16, 1, 0},     {31, 17, 3, 31, 8, 1, 0},      {60, 45, 1, 59, 0, 1, 0},
        {97, 61, 0, 12, 50, 1, 0},     {97, 61, 1, 48, 30, 0, 0},     {64, 64, 0, 32, 32, 1, 0},
        {1600, 1400, 1, 800, 700, 0, 4},  // beyond the table: it keeps the nearer part
        {1601, 1401, 0, 3, 1390, 1, 7},   // beyond, centre near a corner
        {4000, 300, 2, 4001, 150, 1, 6},  // wide, centre in the padding
    };
    Draw draw{4242};
    for (const Case& c : cases)
        for (int mode = 1; mode <= kModes; ++mode) {
            if (c.modes && mode != c.modes) continue;
            vltest::Effect fx;
            fx.SetMode(mode);
            fx.param(echoloop::kCenter).u.td.x_value = c.cx << 16;
            fx.param(echoloop::kCenter).u.td.y_value = c.cy << 16;
            fx.param(echoloop::kAngulateCheckbox).u.bd.value = draw.Range(0, 1);
            fx.param(echoloop::kRadiate).u.bd.value = c.radiate;
            DrawSliders(fx, draw);
            World in = vltest::RandomWorld(c.width, c.height, c.pad, draw.Next(), mode % 2 == 0);
            const int32_t rowbytes = 4 * (c.width + c.pad);
            ASSERT_EQ(FastAgainstPlain(fx, in, c.width, c.height, rowbytes), "")
                << "mode " << mode << " " << c.width << "x" << c.height << " centre " << c.cx << "," << c.cy;
        }
}

// A layer without input pixels (no buffer at all) reads zeros on the ray path too,
// the pending row included.
TEST(Feedback, RaysWithoutInputPixelsMatchThePlainEvaluation) {
    Draw draw{777};
    for (int mode = 1; mode <= kModes; ++mode) {
        vltest::Effect fx;
        fx.SetMode(mode);
        fx.param(echoloop::kCenter).u.td.x_value = 5 << 16;
        fx.param(echoloop::kCenter).u.td.y_value = 3 << 16;
        fx.param(echoloop::kRadiate).u.bd.value = 1;
        DrawSliders(fx, draw);
        World none(13, 0, 4 * 13);
        ASSERT_EQ(FastAgainstPlain(fx, none, 13, 9, 4 * 13), "") << "mode " << mode;
    }
}

}  // namespace

namespace {

// The row loops work two or four pixels at a time (distances, theta, sample indices,
// shading) and fall back to single pixels where a lane is not a number or too big to
// truncate; radii are shared by columns mirrored about a whole or half-integer
// distance centre. Random frames of every width remainder, input strides, distance
// centres apart from the angle's, and centres so far out that some lanes overflow.
TEST(Feedback, RowLoopsMatchThePlainEvaluationOverRandomFrames) {
    Draw draw{9090};
    for (int run = 0; run < 300; ++run) {
        vltest::Effect fx;
        const int mode = 1 + run % kModes;
        fx.SetMode(mode);
        const int32_t width = draw.Range(1, 70), height = draw.Range(1, 40);
        const int32_t pad = draw.Range(0, 5), inPad = draw.Range(0, 6);
        // Centre: whole, half or quarter pixels, inside, near or far off (lanes overflow).
        const int32_t unit = 65536 >> draw.Range(0, 2);
        const int32_t reach = draw.Range(0, 3) == 0 ? 30000 : 2;
        PF_ParamDef& center = fx.param(echoloop::kCenter);
        auto fixed = [&](int32_t steps) {  // half as many units, in 16.16, held within 32 bits
            const int64_t v = int64_t(steps) / 2 * unit;
            return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
        };
        center.u.td.x_value = fixed(draw.Range(-reach * width, (reach + 1) * width));
        center.u.td.y_value = fixed(draw.Range(-reach * height, (reach + 1) * height));
        for (int k = 0; k < 4; ++k) {
            double v = kSliderLo[k] + draw.Unit() * (kSliderHi[k] - kSliderLo[k]);
            if (draw.Range(0, 15) == 0) v = std::numeric_limits<double>::quiet_NaN();
            fx.param(echoloop::kFeedback + k).u.fs_d.value = v;
        }
        fx.param(echoloop::kAngulateCheckbox).u.bd.value = draw.Range(0, 1);  // distance about "Center"
        fx.param(echoloop::kRadiate).u.bd.value = draw.Range(0, 1);  // angle about "Center"
        World in = vltest::RandomWorld(width + pad + inPad, height, 0, draw.Next(), run % 4 == 0);
        const int32_t rowbytes = 4 * (width + pad);
        ASSERT_EQ(FastAgainstPlain(fx, in, width, height, rowbytes), "")
            << "run " << run << " mode " << mode << " " << width << "x" << height << " pad " << pad << " in pad "
            << inPad << " centre " << center.u.td.x_value << "," << center.u.td.y_value << " boxes "
            << fx.param(echoloop::kAngulateCheckbox).u.bd.value << " " << fx.param(echoloop::kRadiate).u.bd.value;
    }
}

// With "Center" on whole pixels the sample index is worked out in 32-bit integers while
// every step stays exact; near the bound (cy x stride close to 2^31) it must fall back.
// Wide input strides and centres far up or down put cases on both sides of the bound.
TEST(Feedback, WholeCentresNearThe32BitBoundMatchThePlainEvaluation) {
    Draw draw{7171};
    for (int run = 0; run < 120; ++run) {
        vltest::Effect fx;
        const int mode = 1 + run % kModes;
        fx.SetMode(mode);
        const int32_t width = draw.Range(1, 300), height = draw.Range(1, 3), pad = draw.Range(0, 3);
        const int32_t inWidth = draw.Range(65540, 70000), inHeight = draw.Range(1, 4);
        const int32_t near = static_cast<int32_t>(2147483648.0 / inWidth) + draw.Range(-3, 3);
        const int32_t cy = std::min<int32_t>(32767, draw.Range(0, 3) == 0 ? draw.Range(0, 32767) : near);
        const int32_t cx = draw.Range(-32767, 32767);
        fx.param(echoloop::kCenter).u.td.x_value = cx * 65536;
        fx.param(echoloop::kCenter).u.td.y_value = (draw.Range(0, 1) ? cy : -cy) * 65536;
        DrawSliders(fx, draw);
        fx.param(echoloop::kAngulateCheckbox).u.bd.value = draw.Range(0, 1);
        fx.param(echoloop::kRadiate).u.bd.value = draw.Range(0, 1);
        World in = vltest::RandomWorld(inWidth, inHeight, 0, draw.Next(), run % 3 == 0);
        const int32_t rowbytes = 4 * (width + pad);
        ASSERT_EQ(FastAgainstPlain(fx, in, width, height, rowbytes), "")
            << "run " << run << " mode " << mode << " " << width << "x" << height << " input " << inWidth << "x"
            << inHeight << " centre " << fx.param(echoloop::kCenter).u.td.x_value / 65536 << "," << fx.param(echoloop::kCenter).u.td.y_value / 65536;
    }
}

}  // namespace

namespace {

// Directions come from estimates, checked where they decide a float or a truncation.
// Margins wider than the render's send some of the arctangents and direction values
// (2^-28), some of the samples (2^-9) or all of them (1) to the library: the bytes stay
// the plain evaluation's, on the ray path (whole centres) and the rows' path.
TEST(Feedback, EstimatedDirectionsFallBackToTheLibraryExactly) {
    struct Margin {
        double kept = vl::g_nearMargin;
        ~Margin() { vl::g_nearMargin = kept; }
    } restore;
    Draw draw{2468};
    for (double margin : {0x1p-28, 0x1p-9, 1.0})
        for (int run = 0; run < 70; ++run) {
            vl::g_nearMargin = margin;
            vltest::Effect fx;
            const int mode = 1 + run % kModes;
            fx.SetMode(mode);
            const int32_t width = draw.Range(1, 90), height = draw.Range(1, 60), pad = draw.Range(0, 3);
            PF_ParamDef& center = fx.param(echoloop::kCenter);
            if (run % 2) {
                center.u.td.x_value = draw.Range(0, width - 1) << 16;
                center.u.td.y_value = draw.Range(0, height - 1) << 16;
            } else {
                center.u.td.x_value = draw.Range(0, width * 65536);
                center.u.td.y_value = draw.Range(0, height * 65536);
            }
            DrawSliders(fx, draw);
            fx.param(echoloop::kAngulateCheckbox).u.bd.value = draw.Range(0, 1);
            fx.param(echoloop::kRadiate).u.bd.value = draw.Range(0, 1);
            World in = vltest::RandomWorld(width, height, pad, draw.Next(), run % 4 == 0);
            ASSERT_EQ(FastAgainstPlain(fx, in, width, height, 4 * (width + pad)), "")
                << "margin " << margin << " run " << run << " mode " << mode << " " << width << "x" << height
                << " centre " << center.u.td.x_value << "," << center.u.td.y_value;
        }
}

}  // namespace

namespace {

// Frames up to 8192 pixels on a side take the fast path whatever their shape: far
// beyond 1920 x 1080 (where the direction table keeps only its nearer part), strips
// as wide or as tall as the largest side, with padding; rows longer than the arrays
// serve take the per-pixel form. Whole centres go along rays, others by rows.
TEST(Feedback, FramesUpToTheLargestSideMatchThePlainEvaluation) {
    struct Case {
        int32_t width, height, pad;
        const char* center;
        int32_t radiate;
        int mode;
    } cases[] = {
        {4096, 2160, 3, "2048,1080", 0, 2},      {4096, 2160, 1, "1000.5,700.25", 1, 6},
        {8192, 4, 5, "4096,2", 1, 1},            {8192, 4, 64, "100.5,1", 1, 4},
        {4, 8192, 2, "2,4096", 1, 7},            {4, 8192, 0, "1.5,5000.5", 1, 5},
        {8300, 3, 2, "4150,1", 1, 3},            {8300, 2, 0, "17.25,0.5", 1, 8},
    };
    Draw draw{8192};
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.mode);
        fx.Set("Center", c.center);
        fx.param(echoloop::kAngulateCheckbox).u.bd.value = draw.Range(0, 1);
        fx.param(echoloop::kRadiate).u.bd.value = c.radiate;
        DrawSliders(fx, draw);
        World in = vltest::RandomWorld(c.width, c.height, c.pad, draw.Next(), c.mode % 2 == 0);
        ASSERT_EQ(FastAgainstPlain(fx, in, c.width, c.height, 4 * (c.width + c.pad)), "")
            << "mode " << c.mode << " " << c.width << "x" << c.height << " pad " << c.pad << " centre " << c.center;
    }
}

// One instance keeps its tables from frame to frame and fills them again when a value
// they depend on changes: frames A, B, A on one instance give the bytes of fresh
// instances, for changes of the mode, the sliders the remainders divide by, the
// centres and the frame's size.
TEST(Feedback, AnInstanceRendersEachFrameAsAFreshOneWould) {
    struct Frame {
        int mode;
        const char *center, *feedback, *vortex;
        int32_t angulate, radiate;
        int32_t width, height, pad;
    } frames[] = {
        {1, "30,20", "441", "152", 0, 1, 61, 41, 1},    {5, "30,20", "441", "152", 0, 1, 61, 41, 1},
        {1, "30,20", "100", "152", 0, 1, 61, 41, 1},    {1, "30,20", "441", "400", 0, 1, 61, 41, 1},
        {1, "12.5,20", "441", "152", 1, 0, 61, 41, 1},  {1, "12.5,20", "441", "152", 1, 1, 61, 41, 1},
        {7, "30,20", "441", "152", 0, 1, 61, 41, 1},    {1, "30,20", "441", "152", 0, 1, 90, 13, 3},
        {1, "30,20", "441", "152", 0, 1, 61, 41, 1},    {4, "10,5", "300", "20", 1, 1, 33, 70, 0},
    };
    auto setFrame = [](vltest::Effect& fx, const Frame& f) {
        fx.SetMode(f.mode);
        fx.Set("Center", f.center);
        fx.Set("Feedback", f.feedback);
        fx.Set("Vortex", f.vortex);
        fx.param(echoloop::kAngulateCheckbox).u.bd.value = f.angulate;
        fx.param(echoloop::kRadiate).u.bd.value = f.radiate;
    };
    vltest::Instance kept = vltest::NewInstance();
    ASSERT_NE(kept, nullptr);
    const Frame& a = frames[0];
    for (const Frame& b : frames)
        for (const Frame* f : {&a, &b, &a}) {
            vltest::Effect fx;
            setFrame(fx, *f);
            World in = vltest::RandomWorld(f->width, f->height, f->pad, uint32_t(f->width * 31 + f->mode), false);
            ASSERT_EQ(vltest::KeptInstanceAgainstFresh(*kept, fx, in), "")
                << "mode " << f->mode << " centre " << f->center << " after mode " << b.mode << " " << b.width << "x"
                << b.height;
        }
}

// Instances hold nothing in common: two of them, rendering frames of different sizes
// and values in turn, each give what it gives alone.
TEST(Feedback, InstancesRenderingInTurnDoNotDisturbEachOther) {
    vltest::Instance first = vltest::NewInstance(), second = vltest::NewInstance();
    ASSERT_TRUE(first && second);
    vltest::Effect big, small;
    big.SetMode(2);
    big.Set("Center", "150,100");
    small.SetMode(5);
    small.Set("Center", "7.5,3");
    small.param(echoloop::kRadiate).u.bd.value = 1;
    World bigIn = vltest::RandomWorld(300, 200, 2, 11, false), smallIn = vltest::RandomWorld(17, 9, 1, 12, true);
    const World bigAlone = vltest::RenderThrough(*vltest::NewInstance(), big, bigIn);
    const World smallAlone = vltest::RenderThrough(*vltest::NewInstance(), small, smallIn);
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_EQ(vltest::FirstDifference(vltest::RenderThrough(*first, big, bigIn), bigAlone), "") << turn;
        ASSERT_EQ(vltest::FirstDifference(vltest::RenderThrough(*second, small, smallIn), smallAlone), "") << turn;
        std::swap(first, second);
    }
}

}  // namespace
