// The angle-step tables against direct evaluation: every pixel offset of several frame
// shapes, two step functions the effects use, and how rarely the guard bands fall back
// to the arctangent.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "atan_steps.h"
#include "vlmath.h"

namespace {

// The 1024-step circle: trunc(PointAngle * 1024 / 360) in double precision.
struct CircleSteps {
    int32_t operator()(double degrees) const { return vl::ToInt(degrees * 1024.0 / 360.0); }
};
// The same held as a float first, its magnitude truncated.
struct FloatCircleSteps {
    int32_t operator()(double degrees) const {
        const float alpha = static_cast<float>(degrees * 1024.0 / 360.0);
        return vl::ToInt(std::fabs(static_cast<double>(alpha)));
    }
};

uint64_t Bits(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

template <typename Step>
vl::AtanSteps<Step>& Prepared() {
    static vl::AtanSteps<Step> steps;
    EXPECT_TRUE(steps.Prepare());
    return steps;
}

TEST(AtanSteps, BranchAndQuotientGivePointAngleBitForBit) {
    std::mt19937 rng(8);
    for (int i = 0; i < 200000; ++i) {
        const int32_t cx = int32_t(rng() % 9000), cy = int32_t(rng() % 9000);
        const int32_t span = (i & 1) ? 9000 : 6;
        const int32_t x = cx + int32_t(rng() % (2 * span + 1)) - span;
        const int32_t y = cy + int32_t(rng() % (2 * span + 1)) - span;
        const double expected = vl::PointAngle(float(x), float(y), float(cx), float(cy));
        const double got = vl::PointAngleFromAtan(vl::QuadrantOf(x - cx, y - cy),
                                                  std::atan(vl::OffsetQuotient(x - cx, y - cy)));
        ASSERT_EQ(Bits(got), Bits(expected)) << x << "," << y << " about " << cx << "," << cy;
    }
}

// Every offset (+-a, +-d) with a <= maxA, d <= maxD, row by row and per pixel.
template <typename Step>
void ExpectRowsMatch(int32_t maxA, int32_t maxD, int64_t* pixels, int64_t* direct) {
    vl::AtanSteps<Step>& steps = Prepared<Step>();
    std::vector<int32_t> ul(maxA + 1), ur(maxA + 1), lr(maxA + 1), ll(maxA + 1);
    for (int32_t d = 0; d <= maxD; ++d) {
        *direct += steps.FillRow(d, maxA, ul.data(), ur.data(), lr.data(), ll.data());
        *pixels += 4 * int64_t(maxA + 1);
        for (int32_t a = 0; a <= maxA; ++a) {
            ASSERT_EQ(ul[a], steps.Direct(-a, -d)) << "upper left " << a << ", " << d;
            ASSERT_EQ(ur[a], steps.Direct(a, -d)) << "upper right " << a << ", " << d;
            ASSERT_EQ(lr[a], steps.Direct(a, d)) << "lower right " << a << ", " << d;
            ASSERT_EQ(ll[a], steps.Direct(-a, d)) << "lower left " << a << ", " << d;
        }
    }
}

template <typename Step>
void ExpectFramesMatch() {
    // (largest |dx|, largest |dy|): the shapes of 8192 x 300, 300 x 8192, 1920 x 1080
    // frames about their middles, the tables' limits, and tiny frames.
    const struct { int32_t a, d; } shapes[] = {
        {4096, 150}, {150, 4096}, {960, 540}, {8192, 40}, {40, 8192},
        {16384, 2},  {2, 16384},  {0, 0},     {1, 0},     {0, 1},     {1, 1}, {3, 2},
    };
    int64_t pixels = 0, direct = 0;
    for (const auto& s : shapes) {
        ExpectRowsMatch<Step>(s.a, s.d, &pixels, &direct);
        if (testing::Test::HasFatalFailure()) return;
    }
    // The guard bands' fallback stays rare: well under one pixel in 10^5.
    EXPECT_LT(double(direct), 1e-5 * double(pixels)) << direct << " of " << pixels;
}

TEST(AtanSteps, RowsMatchDirectEvaluationOfTheCircleSteps) { ExpectFramesMatch<CircleSteps>(); }
TEST(AtanSteps, RowsMatchDirectEvaluationOfTheFloatCircleSteps) { ExpectFramesMatch<FloatCircleSteps>(); }

TEST(AtanSteps, SinglePixelsMatchDirectEvaluation) {
    vl::AtanSteps<CircleSteps>& circle = Prepared<CircleSteps>();
    vl::AtanSteps<FloatCircleSteps>& floatCircle = Prepared<FloatCircleSteps>();
    std::mt19937 rng(21);
    for (int i = 0; i < 400000; ++i) {
        const int32_t span = (i % 3 == 0) ? 16384 : (i % 3 == 1 ? 40 : 3);
        const int32_t dx = int32_t(rng() % (2 * span + 1)) - span;
        const int32_t dy = int32_t(rng() % (2 * span + 1)) - span;
        ASSERT_EQ(circle.At(dx, dy), circle.Direct(dx, dy)) << dx << ", " << dy;
        ASSERT_EQ(floatCircle.At(dx, dy), floatCircle.Direct(dx, dy)) << dx << ", " << dy;
    }
    // The axes and the centre: PointAngle's values there (0 at the centre from NaN).
    EXPECT_EQ(circle.At(0, 0), 0);
    EXPECT_EQ(circle.At(5, 0), 0);
    EXPECT_EQ(circle.At(-5, 0), 512);
    EXPECT_EQ(circle.At(0, 5), 255);  // 89.954 degrees, not 90
    EXPECT_EQ(circle.At(0, -5), 767);
    EXPECT_EQ(circle.At(-1, -1), circle.Direct(-1, -1));
}

// Guard bands wide enough to overlap near q = 1 (5%): many pixels take the direct path,
// merged bands keep the steps between them, and every result stays exact.
TEST(AtanSteps, WideGuardBandsFallBackExactly) {
    vl::AtanSteps<CircleSteps> steps(CircleSteps(), 0.05);
    ASSERT_TRUE(steps.Prepare());
    const int32_t maxA = 700, maxD = 500;
    std::vector<int32_t> ul(maxA + 1), ur(maxA + 1), lr(maxA + 1), ll(maxA + 1);
    int64_t direct = 0;
    for (int32_t d = 0; d <= maxD; ++d) {
        direct += steps.FillRow(d, maxA, ul.data(), ur.data(), lr.data(), ll.data());
        for (int32_t a = 0; a <= maxA; ++a) {
            ASSERT_EQ(ul[a], steps.Direct(-a, -d)) << a << ", " << d;
            ASSERT_EQ(ur[a], steps.Direct(a, -d)) << a << ", " << d;
            ASSERT_EQ(lr[a], steps.Direct(a, d)) << a << ", " << d;
            ASSERT_EQ(ll[a], steps.Direct(-a, d)) << a << ", " << d;
            ASSERT_EQ(steps.At(a, -d), steps.Direct(a, -d)) << a << ", " << d;
        }
    }
    EXPECT_GT(direct, 4 * (maxA + 1) * (maxD + 1) / 2);
}

// A step function whose changes come closer than the tables hold: Prepare refuses and
// only direct evaluation serves.
struct FineSteps {
    int32_t operator()(double degrees) const { return vl::ToInt(degrees * 100.0); }
};
TEST(AtanSteps, RefusesStepFunctionsWithTooManyChanges) {
    vl::AtanSteps<FineSteps> steps;
    EXPECT_FALSE(steps.Prepare());
    EXPECT_FALSE(steps.Ready());
    EXPECT_EQ(steps.Direct(3, 4), FineSteps()(vl::PointAngle(3, 4, 0, 0)));
}

}  // namespace
