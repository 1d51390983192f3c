// The whole parts of the 1024-step sine, cosine and tangent from the estimate against the
// helpers themselves: whole and fractional arguments over the range the effects use, the
// extremes of the circle, arguments the estimate refuses, and how rarely it must.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "trig_steps.h"
#include "vlmath.h"

namespace {

const vl::Trig1024Steps& Steps() {
    static vl::Trig1024Steps steps;
    steps.Prepare();
    return steps;
}

struct Misses {
    int64_t sin = 0, cos = 0, tan = 0, total = 0;
};

// Near t = 0 the cosine lies within the guard of 512 (about |t| < 0.01), so the count
// leaves out |t| < 16.
void ExpectExact(float t, Misses* m) {
    const vl::Trig1024Steps& steps = Steps();
    ASSERT_EQ(steps.TruncSin(t), vl::ToInt(vl::Sin1024(t))) << "sin " << t;
    ASSERT_EQ(steps.TruncCos(t), vl::ToInt(vl::Cos1024(t))) << "cos " << t;
    ASSERT_EQ(steps.TruncTan(t), vl::ToInt(vl::Tan1024(t))) << "tan " << t;
    int32_t v;
    if (std::fabs(t) < 16) return;
    m->sin += !steps.TrySin(t, v);
    m->cos += !steps.TryCos(t, v);
    m->tan += !steps.TryTan(t, v);
    ++m->total;
}

TEST(Trig1024Steps, WholeArgumentsMatchTheHelpers) {
    Misses m;
    // Every whole argument to 2^20 (the products x * y of the effects), and a stretch of
    // whole floats near 2^26, where floats are 4 apart.
    for (int32_t t = -1000; t <= (1 << 20); ++t) {
        ExpectExact(float(t), &m);
        if (HasFatalFailure()) return;
    }
    for (int32_t t = (1 << 26) - 400000; t <= (1 << 26); t += 4) {
        ExpectExact(float(t), &m);
        if (HasFatalFailure()) return;
    }
    EXPECT_LT(m.sin + m.cos, m.total / 10000) << m.sin << " + " << m.cos << " of " << m.total;
    EXPECT_LT(m.tan, m.total / 50) << m.tan << " of " << m.total;
}

TEST(Trig1024Steps, FractionalArgumentsMatchTheHelpers) {
    std::mt19937 rng(31);
    Misses m;
    for (int i = 0; i < 3000000; ++i) {
        // Distances times coordinates: up to 11586 * 8192, at every scale.
        const double magnitude = std::ldexp(1.0, int(rng() % 27));
        const float t = float(std::uniform_real_distribution<double>(-magnitude, magnitude)(rng));
        ExpectExact(t, &m);
        if (HasFatalFailure()) return;
    }
    EXPECT_LT(m.sin + m.cos, m.total / 10000) << m.sin << " + " << m.cos << " of " << m.total;
    EXPECT_LT(m.tan, m.total / 50) << m.tan << " of " << m.total;
}

TEST(Trig1024Steps, ExtremesAndRefusedArgumentsMatchTheHelpers) {
    Misses m;
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f, -0.0f, 256.0f, 512.0f, 768.0f, 1024.0f, 256.2597f, 1024.5195f,
                             std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, -3e38f,
                             3.5e8f, 3.4e8f, 3.3e8f, -3.4e8f, 1e-30f};
    for (float t : special) ExpectExact(t, &m);
    // Around the peaks and zeros of the circle, where the results approach whole numbers.
    for (int k = -40; k <= 40; ++k)
        for (int i = -2000; i <= 2000; ++i) {
            const double centre = k * 1024.5195 / 4.0;
            ExpectExact(float(centre + i * 1e-4), &m);
            if (HasFatalFailure()) return;
        }
}

// The row forms: sines and tangents of rows of arguments (odd lengths, refused lanes
// among them), cosines of the products x y of whole rows, across the limit of whole
// floats (2^24) and past a restart of the rotation.
TEST(Trig1024Steps, RowsMatchTheHelpers) {
    const vl::Trig1024Steps& steps = Steps();
    std::mt19937 rng(41);
    std::vector<float> t(1001);
    std::vector<int32_t> out(8193);
    for (int round = 0; round < 400; ++round) {
        const double magnitude = std::ldexp(1.0, int(rng() % 28));
        const int32_t n = int32_t(rng() % t.size());
        for (int32_t i = 0; i < n; ++i) {
            t[i] = float(std::uniform_real_distribution<double>(-magnitude, magnitude)(rng));
            if (rng() % 50 == 0) t[i] = (rng() & 1) ? std::numeric_limits<float>::infinity() : 1e30f;
        }
        steps.TruncSinRow(t.data(), n, out.data());
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], vl::ToInt(vl::Sin1024(t[i]))) << "sin " << t[i];
        steps.TruncTanRow(t.data(), n, out.data());
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], vl::ToInt(vl::Tan1024(t[i]))) << "tan " << t[i];
    }
    const int32_t rows[] = {0, 1, 2, 3, 7, 255, 540, 1079, 2047, 2048, 2049, 4095, 8191, 8192};
    const int32_t widths[] = {0, 1, 3, 4, 5, 259, 1920, 8193};
    for (int32_t y : rows)
        for (int32_t n : widths) {
            steps.TruncCosProducts(y, n, out.data());
            for (int32_t x = 0; x < n; ++x)
                ASSERT_EQ(out[x], vl::ToInt(vl::Cos1024(float(x * y)))) << x << " * " << y << " of " << n;
        }
}

}  // namespace
