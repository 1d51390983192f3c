// Prints the trigonometric helpers' results for a fixed spread of arguments, one line
// per argument: "function argument-bits result-bits truncated". Built for the build
// machine and for Windows, so the two C runtimes' sin, cos and atan can be compared.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "vlmath.h"

namespace {

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

void Line(const char* fn, int index, double v) {
    std::printf("%s %d %016" PRIx64 " %d\n", fn, index, Bits(v), vl::ToInt(v));
}

}  // namespace

int main() {
    // Angles on the 1024-step circle: whole steps, fractions and large multiples, as the
    // effects pass them (products of coordinates and slider values).
    for (int i = -30000; i <= 30000; ++i) {
        const float t = static_cast<float>(i) * 0.37f;
        Line("Sin1024", i, vl::Sin1024(t));
        Line("Cos1024", i, vl::Cos1024(t));
        Line("Tan1024", i, vl::Tan1024(t));
    }
    // Angles of every pixel of a 300 x 200 frame about an off-grid centre.
    int n = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x, ++n) {
            Line("PointAngle", n, vl::PointAngle(static_cast<float>(x), static_cast<float>(y), 151.5f, 97.25f));
            Line("AtanDegrees", n, vl::AtanDegrees(static_cast<float>(x - 150), static_cast<float>(y - 97)));
        }
    return 0;
}
