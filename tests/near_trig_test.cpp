// The cosine, sine and arctangent estimates: within their bound of the library's
// values over the ranges they serve (both the single and the four-lane forms), the
// library itself outside them, and angle-helper arctangents that round to the library's
// float in every quadrant.
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "near_trig.h"

namespace {

// The estimate's bound (2^-50) plus an ulp or two of the library's own.
constexpr double kAgainstLibrary = 0x1p-49;

struct Draw {
    uint64_t state;
    double Unit() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53;
    }
};

std::vector<float> Angles() {
    std::vector<float> angles = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-7f, 0.7853982f, -0.7853982f, 4096.0f, -4096.0f};
    // Floats nearest the multiples of pi/2 (where the reduction cancels most) and of pi/4.
    for (int k = -2608; k <= 2608; ++k)
        for (double at : {k * 1.5707963267948966, (k + 0.5) * 1.5707963267948966}) {
            const float f = static_cast<float>(at);
            if (std::fabs(f) >= 4096.0f) continue;
            angles.insert(angles.end(), {std::nextafter(f, -1e9f), f, std::nextafter(f, 1e9f)});
        }
    Draw draw{7};
    for (int i = 0; i < 400000; ++i) angles.push_back(static_cast<float>((draw.Unit() * 2 - 1) * 4096.0));
    for (int i = 0; i < 100000; ++i) angles.push_back(static_cast<float>((draw.Unit() * 2 - 1) * 8.0));
    return angles;
}

TEST(NearTrig, CosinesAndSinesLieWithinTheirBoundOfTheLibrarys) {
    const std::vector<float> angles = Angles();
    std::vector<double> c(angles.size()), s(angles.size());
    vl::NearCosSins(angles.data(), c.data(), s.data(), static_cast<int32_t>(angles.size()));
    for (size_t i = 0; i < angles.size(); ++i) {
        const double x = angles[i];
        double c1, s1;
        vl::NearCosSin(x, &c1, &s1);
        ASSERT_EQ(c1, c[i]) << "x " << x;  // one and four at a time alike
        ASSERT_EQ(s1, s[i]) << "x " << x;
        ASSERT_LE(std::fabs(c[i] - std::cos(x)), kAgainstLibrary) << "x " << x;
        ASSERT_LE(std::fabs(s[i] - std::sin(x)), kAgainstLibrary) << "x " << x;
    }
}

TEST(NearTrig, AnglesBeyondReachOrNotFiniteGetTheLibrarysValues) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> angles = {4096.001f, -4100.0f, 1e6f, -3e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    angles.insert(angles.end(), angles.begin(), angles.end());  // both the four-lane and the single form
    angles.push_back(0.5f);
    std::vector<double> c(angles.size()), s(angles.size());
    vl::NearCosSins(angles.data(), c.data(), s.data(), static_cast<int32_t>(angles.size()));
    for (size_t i = 0; i + 1 < angles.size(); ++i) {
        const double x = angles[i];
        if (std::isnan(std::cos(x))) {
            EXPECT_TRUE(std::isnan(c[i]) && std::isnan(s[i])) << "x " << x;
            continue;
        }
        EXPECT_EQ(c[i], std::cos(x)) << "x " << x;
        EXPECT_EQ(s[i], std::sin(x)) << "x " << x;
    }
}

// Distances from the angle centre as the angle helper divides them, |dy| / |dx|: whole
// and fractional offsets, 0, the largest, and random ones across the sizes.
std::vector<double> Distances() {
    std::vector<double> d = {0.0, 0.25, 0.5, 1.0, 1.5, 31.0, 32.0, 33.0, 1000.5, 32767.0, 65535.0, 1e-30, 1e30};
    for (int a = 1; a <= 300; ++a) d.push_back(a);
    Draw draw{11};
    for (int i = 0; i < 3000; ++i) {
        const double u = draw.Unit();
        d.push_back(i % 2 ? std::floor(u * 2000 * 4) / 4 : std::exp((u - 0.5) * 40));
    }
    return d;
}
std::vector<double> Downs() { return {0.0, 0.25, 1.0, 2.0, 3.0, 7.5, 16.0, 17.75, 100.0, 299.0, 1000.5, 32767.0, 1e-20, 1e20}; }

#if defined(VL_HAS_AVX2)
VL_AVX2 void NearAtans4(double down, const double* across, double* a) {
    _mm256_storeu_pd(a, vl::NearAtan4(_mm256_set1_pd(down), _mm256_loadu_pd(across)));
}
#endif

// The estimates round without the C library: bit for bit its nearbyint, ties and signs of
// zero included, over the whole range they use it for.
TEST(NearTrig, NearestWholeIsTheLibrarysNearbyint) {
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, 1e-300,
                                  -1e-300, 2607.5, -2607.5, 0x1p51 - 0.5, -(0x1p51 - 0.5), 0x1p51 - 1, 16.0, 15.5};
    uint64_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double unit = double(state >> 11) * 0x1p-53;  // [0, 1)
        values.push_back((unit - 0.5) * std::ldexp(1.0, i % 52));
    }
    for (double v : values) {
        const double got = vl::near_trig::NearestWhole(v), want = std::nearbyint(v);
        ASSERT_TRUE(std::memcmp(&got, &want, sizeof got) == 0) << v << ": " << got << " against " << want;
    }
}

TEST(NearTrig, ArctangentsLieWithinTheirBoundOfTheLibrarys) {
    std::vector<double> across = Distances();
    across.resize(across.size() / 4 * 4);
    for (double down : Downs()) {
        std::vector<double> four(across.size());
#if defined(VL_HAS_AVX2)
        if (vl::CpuHasAvx2())
            for (size_t i = 0; i < across.size(); i += 4) NearAtans4(down, &across[i], &four[i]);
#endif
        for (size_t i = 0; i < across.size(); ++i) {
            const double a = vl::NearAtan(down, across[i]), lib = std::atan(down / across[i]);
            if (std::isnan(lib)) {
                ASSERT_TRUE(std::isnan(a));
                continue;
            }
            ASSERT_LE(std::fabs(a - lib), std::min(kAgainstLibrary, 0x1p-47 * lib)) << down << " / " << across[i];
#if defined(VL_HAS_AVX2)
            if (vl::CpuHasAvx2()) {
                ASSERT_TRUE(four[i] == a) << down << " / " << across[i];
            }
#endif
        }
    }
}

// Every quadrant of the sides asked for, where the angle helper places an arctangent,
// rounds to the library's float: for the estimates kept and the library values put in
// their place. A margin of 1 sends every quotient to the library.
TEST(NearTrig, AngleArctangentsRoundToTheLibrarysFloatInTheirQuadrants) {
    struct Margin {
        double kept = vl::g_nearMargin;
        ~Margin() { vl::g_nearMargin = kept; }
    } restore;
    const std::vector<double> across = Distances();  // 0 / 0 (not a number) included
    const int32_t n = static_cast<int32_t>(across.size());
    for (double margin : {restore.kept, 1.0})
        for (vl::AngleSides sides : {vl::kAbove, vl::kBelow, vl::kBothSides})
            for (double down : Downs()) {
                vl::g_nearMargin = margin;
                std::vector<double> atans(across.size());
                vl::PointAngleAtans(down, across.data(), atans.data(), n, sides);
                for (int32_t i = 0; i < n; ++i) {
                    const double lib = std::atan(down / across[i]);
                    if (std::isnan(lib)) {
                        ASSERT_TRUE(std::isnan(atans[i]));
                        continue;
                    }
                    if (margin == 1.0 && lib != 0) {
                        ASSERT_EQ(atans[i], lib);  // all from the library
                    }
                    const double a = atans[i];
                    // Below the centre a and 3.14 - a, above it 3.14 + a and 6.28 - a.
                    const float placed[4] = {float(a), float(vl::kPi314 - a), float(vl::kPi314 + a), float(vl::kTwoPi628 - a)};
                    const float want[4] = {float(lib), float(vl::kPi314 - lib), float(vl::kPi314 + lib), float(vl::kTwoPi628 - lib)};
                    for (int k = 0; k < 4; ++k)
                        if (sides & (k < 2 ? vl::kBelow : vl::kAbove)) {
                            ASSERT_EQ(placed[k], want[k]) << down << " / " << across[i] << " quadrant " << k << " sides " << sides;
                        }
                }
            }
}

}  // namespace
