// "Smokel": the registered table, golden values per mode over uniform areas, the
// clamped linear sampling at the frame's edges, the worked polar taps, and the fast
// routine held byte for byte to the plain evaluation over random frames and values.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "near_trig.h"
#include "smokel.h"

namespace {

using vltest::At;
using vltest::World;

// Popup values: the mode index plus 1.
enum {
    kRadialShift = smokel::kRadialShift + 1, kZoomShift, kMaxShift, kCrossShift, kLsdShift, kHorizontalBlur,
    kVerticalBlur, kSquareBlur, kRadialBlur, kZoomBlur, kOutburstBlur,
};
static_assert(kOutburstBlur == smokel::kOutburstBlur + 1, "one popup value per mode");

TEST(Smokel, RegistersEffectPopupAndIntensity) {
    vltest::Effect fx;
    vltest::ExpectRegisteredTable(fx.host(), {
        vl::Popup("Effect", "Radial Shift|Zoom Shift|Max Shift|Cross Shift|LSD Shift|Horizontal Blur|Vertical Blur|"
                            "Square Blur|Radial Blur|Zoom Blur|Outburst Blur"),
        vl::FloatSlider("Intensity", 0, 32, 4, 0),
    });
}

// Over a uniform layer every tap reads the same colour, so each mode's result follows
// from its tap count and divisor alone. The padding pixel is computed like the rest.
TEST(Smokel, UniformAreas) {
    struct Case {
        int mode;
        const char* intensity;
        uint8_t alpha, value, expected;
    } cases[] = {
        {kMaxShift, "4", 255, 200, 196},       {kMaxShift, "4", 255, 3, 0},
        {kMaxShift, "0", 128, 100, 99},        // value kept, then the two truncations of the mix
        {kMaxShift, "2.5", 255, 100, 97},      // 97.5 truncated
        {kCrossShift, "4", 255, 77, 77},       {kRadialShift, "4", 255, 77, 77},
        {kZoomShift, "4", 255, 77, 77},        {kLsdShift, "4", 255, 77, 77},
        {kHorizontalBlur, "4", 255, 200, 225}, {kVerticalBlur, "4", 255, 200, 225},
        {kSquareBlur, "4", 255, 200, 212},     {kHorizontalBlur, "4", 255, 240, 255},
        {kRadialBlur, "4", 255, 200, 200},     {kZoomBlur, "4", 255, 200, 200},
        {kOutburstBlur, "4", 255, 200, 200},
        // Intensity 0: the line blurs divide by 0 and give 0, the polar blurs take no taps.
        {kHorizontalBlur, "0", 255, 200, 0},   {kVerticalBlur, "0", 255, 200, 0},
        {kSquareBlur, "0", 255, 200, 0},       {kSquareBlur, "0", 51, 200, 160},  // 204 * 200 / 255
        {kRadialBlur, "0", 255, 200, 200},     {kOutburstBlur, "0", 255, 200, 200},
        // Intensity 0.5: one pass of the line blurs, no polar taps but a divisor of 2.
        {kHorizontalBlur, "0.5", 255, 50, 150}, {kHorizontalBlur, "0.5", 255, 100, 255},
        {kRadialBlur, "0.5", 255, 100, 50},
        // Intensity 4.5: five passes over 9 (18), four polar taps each way over 10 (19).
        {kHorizontalBlur, "4.5", 255, 100, 122}, {kVerticalBlur, "4.5", 255, 100, 122},
        {kSquareBlur, "4.5", 255, 100, 116},    {kRadialBlur, "4.5", 255, 100, 90},
        {kZoomBlur, "4.5", 255, 100, 90},       {kOutburstBlur, "4.5", 255, 100, 89},
        // Transparent pixels keep their colour in every mode.
        {kHorizontalBlur, "4", 0, 200, 200},    {kMaxShift, "4", 0, 3, 3},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.mode);
        fx.Set("Intensity", c.intensity);
        World in = vltest::UniformWorld(9, 7, c.alpha, c.value, c.value, c.value, 2);
        const World out = fx.Render(in);
        for (auto [x, y] : {std::pair{4, 3}, std::pair{0, 0}, std::pair{10, 6}}) {
            EXPECT_EQ(At(out, x, y, 0), c.alpha);
            for (int ch = 1; ch <= 3; ++ch)
                EXPECT_EQ(At(out, x, y, ch), c.expected)
                    << "mode " << c.mode << " I=" << c.intensity << " at (" << x << ", " << y << ")";
        }
    }
}

// Intensity 0 in the axis shifts samples the pixel itself: opaque layers come back as they were.
TEST(Smokel, AxisShiftsAtIntensityZeroReproduceTheLayer) {
    for (int mode : {kMaxShift, kCrossShift}) {
        vltest::Effect fx;
        fx.SetMode(mode);
        fx.Set("Intensity", "0");
        World in = vltest::RandomWorld(13, 8, 3, 5, true);
        EXPECT_EQ(vltest::FirstDifference(fx.Render(in), in), "") << "mode " << mode;
    }
}

// One bright pixel on black under "Max Shift" with Intensity 2.5 (offsets +2 and -3
// for columns and rows from 3 on): the pixels that see it show 252, every other one
// 0. The column offsets run on into the neighbouring row; positions before the first
// pixel read pixel 0, positions past the end the first pixel of the last row.
TEST(Smokel, MaxShiftFollowsTheLinearIndex) {
    constexpr int W = 12, H = 10;
    // Every pixel of rows first..last, then the extra ones.
    auto Rows = [](int first, int last, std::vector<std::pair<int, int>> extra) {
        for (int y = first; y <= last; ++y)
            for (int x = 0; x < W; ++x) extra.push_back({x, y});
        return extra;
    };
    struct Case {
        int bx, by;
        std::vector<std::pair<int, int>> lit;
    } cases[] = {
        // right edge: column 1 of the next row reaches back to column -1 (trunc(-1.5))
        {11, 4, {{11, 4}, {9, 4}, {1, 5}, {11, 2}, {11, 7}}},
        // the top-left pixel: rows 0 and 1 reach above the layer (index <= 0); column
        // 0 of rows 2 and 3 reaches row 0 exactly.
        {0, 0, Rows(0, 1, {{0, 2}, {0, 3}})},
        // the first pixel of the last row: rows 8 and 9 reach past the end whatever
        // their column; (0, 7) reaches it exactly two rows down.
        {0, 9, Rows(8, 9, {{0, 7}})},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(kMaxShift);
        fx.Set("Intensity", "2.5");
        World in = vltest::MakeWorld(W, H, W, [&](int32_t x, int32_t y, int ch) {
            return uint8_t(ch == 0 || (x == c.bx && y == c.by) ? 255 : 0);
        });
        const World out = fx.Render(in);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool lit = false;
                for (auto [lx, ly] : c.lit) lit = lit || (lx == x && ly == y);
                EXPECT_EQ(At(out, x, y, 2), lit ? 252 : 0) << "bright (" << c.bx << ", " << c.by << ") at (" << x
                                                           << ", " << y << ")";
            }
    }
}

// The pixel's own value C0 plus the listed input pixels, divided as the mode does.
int Expected(const World& in, int x, int y, int ch, const std::vector<std::pair<int, int>>& taps, double divisor) {
    int sum = At(in, x, y, ch);
    for (auto [tx, ty] : taps) sum += At(in, tx, ty, ch);
    return std::min(255, int(float(sum / divisor)));
}

// The worked polar taps: a 400 x 400 frame, Intensity 4, pixel (300, 200); the middle
// pixel itself; and "Radial Shift" at Intensity 0 ten columns left of the middle.
TEST(Smokel, PolarTapsLandOnTheWorkedPixels) {
    World in = vltest::RandomWorld(400, 400, 0, 11, true);
    const std::vector<std::pair<int, int>> ray = {{296, 200}, {297, 200}, {298, 200}, {299, 200},
                                                  {300, 200}, {301, 200}, {302, 200}, {303, 200}};
    // offsets (99, -3), (99, -2), (99, -2), (99, -1), (100, 0), (99, 0), (99, 1), (99, 1)
    const std::vector<std::pair<int, int>> circle = {{299, 197}, {299, 198}, {299, 198}, {299, 199},
                                                     {300, 200}, {299, 200}, {299, 201}, {299, 201}};
    std::vector<std::pair<int, int>> both = ray;
    both.insert(both.end(), circle.begin(), circle.end());
    const std::vector<std::pair<int, int>> middleRow = {{196, 200}, {197, 200}, {198, 200}, {199, 200},
                                                        {200, 200}, {201, 200}, {202, 200}, {203, 200}};
    const std::vector<std::pair<int, int>> middle(8, {200, 200});
    struct Case {
        int mode, x, y;
        const std::vector<std::pair<int, int>>* taps;
        double divisor;
    } cases[] = {
        {kZoomBlur, 300, 200, &ray, 9},         {kRadialBlur, 300, 200, &circle, 9},
        {kOutburstBlur, 300, 200, &both, 17},   {kZoomBlur, 200, 200, &middleRow, 9},
        {kRadialBlur, 200, 200, &middle, 9},
    };
    for (const Case& c : cases) {
        vltest::Effect fx;
        fx.SetMode(c.mode);
        const World out = fx.Render(in);
        for (int ch = 1; ch <= 3; ++ch)
            EXPECT_EQ(At(out, c.x, c.y, ch), Expected(in, c.x, c.y, ch, *c.taps, c.divisor)) << "mode " << c.mode;
    }
    // The middle pixel keeps its value in the polar shifts: every sample is the middle.
    for (int mode : {kRadialShift, kZoomShift, kLsdShift}) {
        vltest::Effect fx;
        fx.SetMode(mode);
        const World out = fx.Render(in);
        for (int ch = 0; ch <= 3; ++ch) EXPECT_EQ(At(out, 200, 200, ch), At(in, 200, 200, ch)) << "mode " << mode;
    }
    // cos(3.14) * 10 lies just above -10: both samples are (cx - 9, cy).
    vltest::Effect fx;
    fx.SetMode(kRadialShift);
    fx.Set("Intensity", "0");
    const World out = fx.Render(in);
    for (int ch = 1; ch <= 3; ++ch)
        EXPECT_EQ(At(out, 190, 200, ch), Expected(in, 190, 200, ch, {{191, 200}, {191, 200}}, 3));
}

// Renders with Render and with RenderReference into outputs of the given shape, the
// input being whatever layer is passed (it may be smaller than the output).
std::string CompareWithReference(vltest::Effect& fx, World& in, int32_t w, int32_t h, int32_t outRowbytes) {
    World fast(w, h, outRowbytes), plain(w, h, outRowbytes);
    for (size_t i = 0; i < fast.bytes.size(); ++i) fast.bytes[i] = plain.bytes[i] = uint8_t(i * 7 + 1);
    vltest::CallRender(&Render, fx, in, fast);
    vltest::CallRender(&RenderReference, fx, in, plain);
    return vltest::FirstDifference(fast, plain);
}

TEST(Smokel, FastRenderMatchesPlainEvaluation) {
    struct Shape {
        int32_t w, h, pad;       // output
        int32_t inW, inH, inPad;  // input; a row stride of inW + inPad pixels
        int32_t rowbytesExtra;   // bytes beyond whole pixels in both strides
    } shapes[] = {
        {1, 1, 0, 1, 1, 0, 0},    {2, 3, 0, 2, 3, 0, 0},  {7, 5, 3, 7, 5, 3, 0},    {16, 9, 1, 16, 9, 1, 0},
        {33, 17, 0, 33, 17, 0, 2}, {21, 14, 2, 21, 9, 2, 0}, {19, 11, 4, 12, 11, 0, 0}, {9, 6, 0, 4, 2, 0, 3},
        {40, 31, 5, 40, 31, 5, 0}, {5, 4, 0, 5, 0, 0, 0},   {3, 3, 0, 0, 3, 0, 2},
        // an output stride shorter than its width: the columns end left of the middle
        {40, 6, -30, 40, 6, 0, 0},
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double intensities[] = {0, 0.5, 1, 2.5, 4, 4.5, 7.3, 17, 31.9, 32, 40, -0.5, -3, 1e6, 3e9, 1e30, nan, inf, -inf};
    const int popups[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, -1, 12, 65537};
    uint32_t seed = 1;
    for (const Shape& sh : shapes) {
        World in(sh.inW, sh.inH, 4 * (sh.inW + sh.inPad) + sh.rowbytesExtra);
        uint32_t state = seed++ * 2654435761u;
        for (uint8_t& b : in.bytes) b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        const int32_t outRowbytes = 4 * (sh.w + sh.pad) + sh.rowbytesExtra;
        for (int popup : popups)
            for (double I : intensities) {
                vltest::Effect fx;
                fx.SetMode(popup);
                fx.param(smokel::kIntensityParam).u.fs_d.value = I;
                ASSERT_EQ(CompareWithReference(fx, in, sh.w, sh.h, outRowbytes), "")
                    << "popup " << popup << " I=" << I << " output " << sh.w << "x" << sh.h << "+" << sh.pad
                    << " input " << sh.inW << "x" << sh.inH << "+" << sh.inPad;
            }
    }
}

// Long rows and columns: distances from the middle over several bands of the polar
// blurs' sum tables, rows longer than the column tables serve (8300 columns: the direct
// paths), over a whole input and over one with fewer rows (whose reads past its end
// give zeros).
TEST(Smokel, LargeFramesMatchPlainEvaluation) {
    struct Shape {
        int32_t w, h, inH;
    } shapes[] = {{8200, 3, 3}, {2500, 5, 5}, {2500, 7, 4}, {3, 2600, 2600}, {2600, 1, 1}, {8300, 2, 2}};
    for (const Shape& sh : shapes) {
        World in = vltest::RandomWorld(sh.w, sh.inH, 1, 3);
        for (int popup = kRadialShift; popup <= kOutburstBlur; ++popup)
            for (double I : {0.5, 2.5, 4.5, 32.0}) {
                vltest::Effect fx;
                fx.SetMode(popup);
                fx.param(smokel::kIntensityParam).u.fs_d.value = I;
                EXPECT_EQ(CompareWithReference(fx, in, sh.w, sh.h, in.rowbytes), "")
                    << "popup " << popup << " I=" << I << " " << sh.w << "x" << sh.h << " input rows " << sh.inH;
            }
    }
}

// Random cases per mode: sizes, paddings, odd strides, smaller inputs and Intensities
// drawn at random, so that every table path meets middles, edges and tap counts of
// every kind.
TEST(Smokel, RandomFramesMatchPlainEvaluation) {
    uint32_t state = 20261222u;
    auto Next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % n);
    };
    for (int popup = kRadialShift; popup <= kOutburstBlur; ++popup)
        for (int trial = 0; trial < 10; ++trial) {
            const int32_t w = 1 + Next(240), h = 1 + Next(160);
            const int32_t pad = Next(4), extra = Next(3) == 0 ? 1 + Next(3) : 0;
            const bool smaller = Next(4) == 0;
            const int32_t inW = smaller ? 1 + Next(w) : w, inH = smaller ? Next(h + 1) : h;
            World in(inW, inH, 4 * (inW + pad) + extra);
            for (uint8_t& b : in.bytes) b = uint8_t(Next(256));
            // Whole Intensities first, then hundredths over the slider's range.
            const double I = trial < 3 ? Next(33) : Next(3201) / 100.0;
            vltest::Effect fx;
            fx.SetMode(popup);
            fx.param(smokel::kIntensityParam).u.fs_d.value = I;
            ASSERT_EQ(CompareWithReference(fx, in, w, h, 4 * (w + pad) + extra), "")
                << "popup " << popup << " I=" << I << " output " << w << "x" << h << "+" << pad << " input " << inW
                << "x" << inH;
        }
}

}  // namespace

// ---------------------------------------------------------------------------------
// The polar shifts by direction: pixels whose offsets from the middle share a divisor
// reuse the cosines and sines of the divided offsets, kept per row pair. Random frames
// of every small shape (single rows and columns, odd sizes, padding columns, strides
// with spare bytes), Intensities from 0 through fractions to the edges of the path.
namespace shift_directions {

TEST(SmokelShiftDirections, RandomFramesMatchPlainEvaluation) {
    uint32_t state = 4711u;
    auto Next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % n);
    };
    const double hostile[] = {0, 4096, -4096, 4097, -4000.5, 1e5, 0.001, -0.5, 359.9, 720};
    for (int popup : {kRadialShift, kZoomShift, kLsdShift})
        for (int trial = 0; trial < 60; ++trial) {
            // A third of the frames one row or one column (or both) wide.
            const int32_t kind = Next(6);
            const int32_t w = kind == 0 ? 1 : 1 + Next(kind == 1 ? 5 : 130);
            const int32_t h = kind == 2 ? 1 : 1 + Next(kind == 3 ? 5 : 90);
            const int32_t pad = Next(3) == 0 ? Next(5) : 0, extra = Next(4) == 0 ? 1 + Next(3) : 0;
            World in(w, h, 4 * (w + pad) + extra);
            for (uint8_t& b : in.bytes) b = uint8_t(Next(256));
            // Some pixels opaque, some transparent, most in between.
            for (size_t i = 0; i + 3 < in.bytes.size(); i += 4)
                if (Next(3) == 0) in.bytes[i] = Next(2) ? 255 : 0;
            const double I = trial < 10 ? hostile[trial] : (trial < 20 ? Next(33) : Next(3201) / 100.0 - (Next(5) == 0 ? 16 : 0));
            vltest::Effect fx;
            fx.SetMode(popup);
            fx.param(smokel::kIntensityParam).u.fs_d.value = I;
            ASSERT_EQ(CompareWithReference(fx, in, w, h, 4 * (w + pad) + extra), "")
                << "popup " << popup << " I=" << I << " frame " << w << "x" << h << "+" << pad << " extra " << extra;
        }
}

// A frame wider than a 1080p one, with the middle off the centre of the stride.
TEST(SmokelShiftDirections, FrameBeyondTheKeptDirectionsMatchesPlainEvaluation) {
    World in = vltest::RandomWorld(2100, 1040, 7, 1);
    for (int popup : {kZoomShift, kRadialShift}) {
        vltest::Effect fx;
        fx.SetMode(popup);
        fx.param(smokel::kIntensityParam).u.fs_d.value = 4.5;
        EXPECT_EQ(CompareWithReference(fx, in, in.width, in.height, in.rowbytes), "") << "popup " << popup;
    }
}

}  // namespace shift_directions

namespace shift_directions_edges {

// Rows of 8192 columns, with the middle at the centre or near the left end (an output
// stride far wider than the width).
TEST(SmokelShiftDirections, WidestRowsMatchPlainEvaluation) {
    struct Shape {
        int32_t w, h, cols;  // output width, height and columns of its stride
    } shapes[] = {{8192, 2, 8192}, {8191, 3, 8191}, {3, 2, 8192}, {2, 3, 8191}, {1, 2, 8192}};
    for (const Shape& sh : shapes) {
        World in = vltest::RandomWorld(sh.cols, sh.h, 5, 2);
        for (int popup : {kRadialShift, kZoomShift, kLsdShift})
            for (double I : {0.0, 4.5, 32.0}) {
                vltest::Effect fx;
                fx.SetMode(popup);
                fx.param(smokel::kIntensityParam).u.fs_d.value = I;
                EXPECT_EQ(CompareWithReference(fx, in, sh.w, sh.h, 4 * sh.cols), "")
                    << "popup " << popup << " I=" << I << " " << sh.w << "x" << sh.h << " columns " << sh.cols;
            }
    }
}

}  // namespace shift_directions_edges

// ---------------------------------------------------------------------------------
// Instances: each holds its own tables, serves every frame up to 8192 on a side, and
// rebuilds a table when what it depends on changes.
namespace instances {

using vltest::Instance;

Instance MakeInstance() {
    Instance instance = vltest::NewInstance();
    EXPECT_NE(instance, nullptr);
    return instance;
}

World RenderPlainOf(vltest::Effect& fx, World& in) {
    vl::Generator generator;
    return vltest::RenderPlainly(generator, fx, in);
}

// Frames past every size the tables stopped at before (8192 columns, 1200 distances
// from the middle, the directions kept for 1920 x 1080): strips 8192 long either way,
// a row stride padded past 8192 columns, a 4096-wide band; each mode at a whole and a
// fractional Intensity.
TEST(SmokelInstances, FramesUpToTheLargestSideMatchPlainEvaluation) {
    struct Shape {
        int32_t w, h, pad;
    } shapes[] = {{8192, 4, 3}, {4, 8192, 5}, {8192, 3, 64}, {4096, 40, 1}};
    for (const Shape& sh : shapes) {
        World in = vltest::RandomWorld(sh.w, sh.h, sh.pad, 9);
        Instance instance = MakeInstance();
        for (int popup = kRadialShift; popup <= kOutburstBlur; ++popup)
            for (double I : {4.0, 4.5}) {
                vltest::Effect fx;
                fx.SetMode(popup);
                fx.param(smokel::kIntensityParam).u.fs_d.value = I;
                vl::Generator plain;
                EXPECT_EQ(vltest::InstanceAgainstPlain(*instance, plain, fx, in), "")
                    << "popup " << popup << " I=" << I << " " << sh.w << "x" << sh.h << "+" << sh.pad;
            }
    }
}

// One instance through frames whose tables differ (sizes, Intensities and so divisors,
// modes of the other families in between) gives what a fresh instance gives each frame.
TEST(SmokelInstances, TablesFollowTheFrameAndTheIntensity) {
    World small = vltest::RandomWorld(37, 23, 2, 4);
    World wide = vltest::RandomWorld(61, 17, 0, 5);
    struct Frame {
        World* in;
        int popup;
        double intensity;
    };
    for (int popup = kRadialShift; popup <= kOutburstBlur; ++popup) {
        const int other = popup == kRadialBlur ? kMaxShift : kRadialBlur;
        const Frame frames[] = {{&small, popup, 4.5}, {&wide, popup, 2}, {&small, popup, 4.5},
                                {&small, other, 7}, {&small, popup, 4.5}, {&small, popup, 31}};
        Instance kept = MakeInstance();
        for (const Frame& frame : frames) {
            vltest::Effect fx;
            fx.SetMode(frame.popup);
            fx.param(smokel::kIntensityParam).u.fs_d.value = frame.intensity;
            EXPECT_EQ(vltest::KeptInstanceAgainstFresh(*kept, fx, *frame.in), "")
                << "popup " << frame.popup << " I=" << frame.intensity << " after popup " << popup;
        }
    }
}

// Two instances of different frame sizes, interleaved on one thread and then rendering
// at once on two, each give the bytes of rendering alone.
TEST(SmokelInstances, InstancesOfDifferentSizesDoNotShareTables) {
    World a = vltest::RandomWorld(300, 170, 1, 6), b = vltest::RandomWorld(131, 250, 0, 7);
    for (int popup : {kRadialShift, kLsdShift, kMaxShift, kVerticalBlur, kRadialBlur, kOutburstBlur}) {
        vltest::Effect fxA, fxB;
        fxA.SetMode(popup);
        fxB.SetMode(popup);
        fxB.param(smokel::kIntensityParam).u.fs_d.value = 9.5;
        Instance alone = MakeInstance();
        const World expectedA = vltest::RenderThrough(*alone, fxA, a);
        const World expectedB = vltest::RenderThrough(*alone, fxB, b);
        Instance first = MakeInstance(), second = MakeInstance();
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(vltest::FirstDifference(vltest::RenderThrough(*first, fxA, a), expectedA), "") << "popup " << popup;
            EXPECT_EQ(vltest::FirstDifference(vltest::RenderThrough(*second, fxB, b), expectedB), "") << "popup " << popup;
        }
        World outA, outB;
        // The effects' parameter records are each thread's own.
        std::thread threadA([&] { outA = vltest::RenderThrough(*first, fxA, a); });
        std::thread threadB([&] { outB = vltest::RenderThrough(*second, fxB, b); });
        threadA.join();
        threadB.join();
        EXPECT_EQ(vltest::FirstDifference(outA, expectedA), "") << "popup " << popup << " on two threads";
        EXPECT_EQ(vltest::FirstDifference(outB, expectedB), "") << "popup " << popup << " on two threads";
    }
}

// The polar shifts' estimated cosines and sines: with a margin wide enough to send every
// direction (and arctangent) to the library, the bytes are the same.
TEST(SmokelInstances, PolarShiftsMatchWithEveryValueFromTheLibrary) {
    struct Margin {
        double kept = vl::g_nearMargin;
        ~Margin() { vl::g_nearMargin = kept; }
    } restore;
    World in = vltest::RandomWorld(97, 61, 3, 8);
    for (int popup : {kRadialShift, kZoomShift, kLsdShift})
        for (double I : {0.0, 4.5, 17.0}) {
            vltest::Effect fx;
            fx.SetMode(popup);
            fx.param(smokel::kIntensityParam).u.fs_d.value = I;
            vl::g_nearMargin = restore.kept;
            Instance estimated = MakeInstance();
            const World fromEstimates = vltest::RenderThrough(*estimated, fx, in);
            vl::g_nearMargin = 1.0;
            Instance library = MakeInstance();
            EXPECT_EQ(vltest::FirstDifference(fromEstimates, vltest::RenderThrough(*library, fx, in)), "")
                << "popup " << popup << " I=" << I;
            EXPECT_EQ(vltest::FirstDifference(fromEstimates, RenderPlainOf(fx, in)), "") << "popup " << popup;
        }
}

}  // namespace instances
