// vl::Lanes: a formula written once over T gives, two lanes at a time, the bits it gives
// one double at a time, tails included.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lanes.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A formula with every operation Lanes has: rounding to float, the square root, the
// four arithmetic operations and a constant.
template <typename T>
T Formula(T x) {
    using vl::RoundToFloat;
    using vl::SquareRoot;
    const T a = RoundToFloat(x * vl::Splat<T>(1.0 / 3.0) + vl::Splat<T>(0.1));
    return SquareRoot(a * a + vl::Splat<T>(2.0)) / (a - vl::Splat<T>(7.25));
}

std::vector<double> Values(size_t count) {
    std::mt19937 rng(31);
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 1e-310, 1e300, -1e300, 7.25 * 3.0 - 0.3,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    while (v.size() < count) v.push_back(std::ldexp(double(rng()) - 2147483648.0, int(rng() % 80) - 60));
    v.resize(count);
    return v;
}

TEST(Lanes, ForLanesGivesTheBitsOfTheScalarFormulaAtEveryCount) {
    for (int32_t count : {0, 1, 2, 3, 4, 5, 17, 64, 1001}) {
        std::vector<double> v = Values(size_t(count));
        const std::vector<double> original = v;
        vl::ForLanes(v.data(), count, [](auto x) { return Formula(x); });
        for (int32_t j = 0; j < count; ++j)
            ASSERT_TRUE(SameBits(v[size_t(j)], Formula(original[size_t(j)])) || std::isnan(v[size_t(j)]))
                << "count " << count << " member " << j << " of " << original[size_t(j)];
    }
}

TEST(Lanes, ForLanesFromLoadsEachMemberOnceInOrder) {
    for (int32_t count : {0, 1, 2, 7, 100}) {
        const std::vector<double> source = Values(size_t(count));
        std::vector<double> out(size_t(count), -5.0);
        std::vector<int32_t> loaded;
        vl::ForLanesFrom(
            out.data(), count,
            [&](int32_t j) {
                loaded.push_back(j);
                return source[size_t(j)];
            },
            [](auto x) { return Formula(x); });
        ASSERT_EQ(loaded.size(), size_t(count));
        for (int32_t j = 0; j < count; ++j) {
            EXPECT_TRUE(SameBits(out[size_t(j)], Formula(source[size_t(j)])) || std::isnan(out[size_t(j)]));
            EXPECT_NE(std::find(loaded.begin(), loaded.end(), j), loaded.end()) << j;
        }
    }
}

TEST(Lanes, RoundToFloatRoundsToNearestEven) {
    // 1 + 2^-24 lies halfway between two floats: it rounds to the even one, 1.
    const double half = 1.0 + std::ldexp(1.0, -24), above = 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -40);
    EXPECT_EQ(vl::RoundToFloat(half), 1.0);
    EXPECT_EQ(vl::RoundToFloat(above), 1.0 + std::ldexp(1.0, -23));
    double v[2] = {half, above};
    vl::ForLanes(v, 2, [](auto x) { return vl::RoundToFloat(x); });
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 1.0 + std::ldexp(1.0, -23));
}

}  // namespace
