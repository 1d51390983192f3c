// "Feedback": every output pixel takes its colour from the input pixel found by
// walking a radius R from "Center" in a direction theta. theta is the pixel's own
// angle about a centre, reshaped per mode; R is its distance to a centre folded by an
// integer remainder, so rings of the image repeat like a video feedback loop.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <type_traits>
// On Linux the scattered look-ups (samples, directions) go to memory in 2 MB pages.
#if defined(__linux__) && defined(__SSE2__)
#include <sys/mman.h>
#define VL_ECHOLOOP_HUGE 1
#define VL_HUGE_ALIGN alignas(1 << 21)
#else
#define VL_HUGE_ALIGN
#endif

#include <new>

#include "effect.h"
#include "frame.h"
#include "mix_simd.h"
#include "near_trig.h"
#include "params.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The widest loops also have AVX2 forms (four doubles at a time), chosen per frame.
#include "avx2.h"

namespace {

using vl::MapRange;
using vl::ToInt;

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Simple Feedback|Sinus Feedback|Cosinus Feedback|Tangens Feedback|Special Feedback|"
              "Quad Feedback|Tunnel Feedback"),
    vl::Point("Center"),
    vl::FloatSlider("Feedback", 0, 511, 441, 0),
    vl::FloatSlider("Vortex", 0, 511, 152, 0),
    vl::FloatSlider("Zoom", 0, 511, 221, 0),
    vl::FloatSlider("Angulate", -511, 512, -352, 0),
    vl::Checkbox("Angulate"),
    vl::Checkbox("Radiate"),
};

enum Mode {
    kSimple,
    kSinus,
    kCosinus,
    kTangens,
    kSpecial,
    kQuad,
    kTunnel,
};
// A popup value no choice names (a damaged project): each pixel "samples" itself and
// passes through the alpha mix.
constexpr int kPassThrough = -1;

// Per-frame values; floats unless a comment says otherwise.
struct Setup {
    float cx, cy;          // "Center" in layer pixels
    float AN;              // the slider "Angulate", added to every direction (1024 units a turn)
    float angX, angY;      // centre of the pixel's angle: the frame middle, or "Center" with "Radiate"
    float distX, distY;    // centre of the pixel's distance: the middle, or "Center" with the checkbox
    float zA, voA, zB;
    int32_t fbAInt, fbBInt;     // the remainders' divisors (0 counts as 1)
    int32_t tunnelDividend;     // T(MapRange(FB, 0, 511, 0, Dg))
    double tunnelZoom;          // MapRange(ZO, 0, 511, 0, -Dg), kept double
    double tunnelTwist;         // MapRange(VO, 0, 511, 1, 32), kept double
    int32_t W4;                 // input pixels per row, padding included
    int32_t limit, lastRow;     // W4 x H and (H - 1) x W4, 32-bit
    int64_t inPixels;           // whole input pixels in the buffer
    // With "Center" on whole pixels: |R| below wholeRadius keeps every step of the sample
    // index exact in integers (0: not so).
    float wholeRadius;
    int32_t centreIndex;        // cy x W4 + cx then
    int32_t remLo, remCount;    // g_rem holds the radius remainder of the integers remLo ..
    bool vectorRows;            // rows may be shaded four pixels at once (input and output apart)
    // Every clamped sample index lies in the input buffer (the last row's first pixel and
    // 0 .. W4 x H - 1 do): no index of -1 arises.
    bool samplesInside;
    int32_t mirrorLo, mirrorHi;  // columns whose distance is that of column mirrorSum - x
    int32_t mirrorSum;           // (2 x the distance centre; an empty range when not whole)
};

// The radius's integer remainder for a frame's range of its integer argument (T(dist),
// or T(voA - dist)), so that no pixel divides; arguments outside it divide directly.
constexpr int32_t kRemEntries = 1 << 16;
int32_t g_rem[kRemEntries];

// The cosine and sine of one angle, straight into their arrays. With the GNU C library
// its sincos (the compiler pairs the two calls into it anyway, and it gives the same
// two results), so that they are not copied out of a stack slot after every call.
inline void CosSin(double v, double* c, double* s) {
#if defined(__GLIBC__)
    sincos(v, s, c);
#else
    *c = std::cos(v);
    *s = std::sin(v);
#endif
}

// Per column, filled once per frame (columns and rows are 16-bit counts, so these
// always suffice). The angle helper divides |y - centre| by |x - centre| in every
// quadrant and only then places the arctangent (radians) in its quadrant, so one atan
// serves every pixel at the same two distances from the angle centre.
constexpr int32_t kMaxCols = 32768;
double g_across[kMaxCols];       // |x - angle centre| of the columns in g_atanColumns, in order
double g_distSq[kMaxCols];       // (x - distance centre)^2
double g_base[2][kMaxCols];      // radians = base + sign x atan; [0] rows above the angle
double g_sign[2][kMaxCols];      // centre, [1] rows at or below it
// Columns twinLo .. twinHi - 1 have an earlier twin at the same |x - angle centre|,
// column twinSum - x (with the centre on a whole or half pixel; else none).
int32_t g_twinLo, g_twinHi, g_twinSum;
int32_t g_atanColumns[kMaxCols];  // the columns that are their own twin, in order
int32_t g_atanCount;

// Per column of the row being worked out; each step of a pixel is a loop of its own:
// short loops keep many pixels' steps in flight.
double g_atan[kMaxCols];         // atan(|dy| / |dx|)
float g_ang[kMaxCols];           // theta in radians, per column (ray path: per pixel worked out)
float g_dist[kMaxCols];          // the pixel's distance
// R: the rows' radii are kept for the last kRadiusRows distinct distances from the
// distance centre (the ray path works out up to eight rows above it, then the same
// distances below); g_radius points at the current row's.
constexpr int kRadiusRows = 8;
float g_radiusRows[kRadiusRows][kMaxCols];
float* g_radius = g_radiusRows[0];
double g_cos[kMaxCols], g_sin[kMaxCols];
// Per pixel of a row (pair), the input pixel index it samples, or -1 where that pixel
// lies outside the input buffer (reads as zeros).
int32_t g_samples[2][kMaxCols];

void FillColumns(const Setup& s, int32_t cols) {
    const double twice = 2.0 * static_cast<double>(s.angX);
    const bool mirrored = twice == std::floor(twice);  // x and twice - x lie equally far
    g_atanCount = 0;
    g_twinLo = g_twinHi = g_twinSum = 0;
    for (int32_t x = 0; x < cols; ++x) {
        const double fromDist = static_cast<double>(x) - s.distX;
        g_distSq[x] = fromDist * fromDist;
        // Above: left of the centre atan + 3.14, else 6.28 - atan. At or below: right of
        // it atan, else 3.14 - atan. Multiplying by +-1 and adding 0 are exact.
        const bool left = static_cast<float>(x) < s.angX, right = static_cast<float>(x) > s.angX;
        g_base[0][x] = left ? vl::kPi314 : vl::kTwoPi628;
        g_sign[0][x] = left ? 1.0 : -1.0;
        g_base[1][x] = right ? 0.0 : vl::kPi314;
        g_sign[1][x] = right ? 1.0 : -1.0;
        const double other = twice - x;
        if (mirrored && other >= 0 && other < x) {
            if (g_twinHi == g_twinLo) g_twinLo = x, g_twinSum = static_cast<int32_t>(twice);
            g_twinHi = x + 1;
        } else {
            g_across[g_atanCount] = std::fabs(static_cast<double>(x) - s.angX);
            g_atanColumns[g_atanCount++] = x;
        }
    }
}

double g_listAtan[kMaxCols];     // the atans of the columns in g_atanColumns, in order

// The atans of row y: worked out for the columns without an earlier twin, copied for
// the others; sure as floats for the rows of the given sides.
void FillRowAtan(const Setup& s, int32_t y, vl::AngleSides sides) {
    vl::PointAngleAtans(std::fabs(static_cast<double>(y) - s.angY), g_across, g_listAtan, g_atanCount, sides);
    for (int32_t k = 0; k < g_atanCount; ++k) g_atan[g_atanColumns[k]] = g_listAtan[k];
    for (int32_t x = g_twinLo; x < g_twinHi; ++x) g_atan[x] = g_atan[g_twinSum - x];
}

// One output channel. The float form T((255 - a) x own / 255 + T(sampled x a / 255))
// equals this integer form for every byte value: the products are exact in a float and
// no quotient's rounding reaches the next integer.
inline uint8_t Mix(int a, int own, int sampled) {
    return static_cast<uint8_t>((255 - a) * own / 255 + sampled * a / 255);
}

// The direction value w from the angle on the 1024-unit circle, by mode.
template <int M>
inline float DirectionValue(const Setup& s, float ang) {
    if constexpr (M == kSimple || M == kSpecial) return ang;
    else if constexpr (M == kSinus) return static_cast<float>(vl::Sin1024(ang));
    else if constexpr (M == kCosinus) return static_cast<float>(vl::Cos1024(ang));
    else if constexpr (M == kTangens) return static_cast<float>(vl::Tan1024(ang));
    else if constexpr (M == kQuad) {
        const float tangent = static_cast<float>(vl::Tan1024(static_cast<float>(static_cast<double>(ang) + 1.0)));
        return static_cast<float>(std::sqrt(std::fabs(vl::Cos1024(ang) * tangent)));
    } else
        return static_cast<float>(s.tunnelTwist * ang + s.AN);
}

// The direction value from estimates of the helpers' 512 sin and 512 cos (errors,
// the library's included, below 512 x 2^-44), where every value within the margin of
// the estimate rounds to the same float; else from the library. The margins, from the
// errors as the helpers' products and quotient pass them on: 512 x g_nearMargin for
// Sinus and Cosinus; for the tangent 512 s / c the relative error over both terms; for
// Quad's sqrt(|512 cos x tangent|) (the tangent at ang + 1, itself sure as a float)
// 512 |tangent| g_nearMargin / w, as the square root takes a change d of its argument
// P to at most d / sqrt(P).
inline bool FloatSure(double v, double margin) { return static_cast<float>(v - margin) == static_cast<float>(v + margin); }

// The helpers' angle for ang on the 1024-unit circle (radians) within the estimates' reach.
constexpr float kNearAngle = 600000.0f;
static_assert(kNearAngle * (vl::kTwoPi628 / 1024.0) < vl::kNearTrigReach, "the helpers' angles stay within reach");

inline void Near512(float ang, double* sin512, double* cos512) {
    double c, sn;
    vl::NearCosSin(static_cast<double>(ang) * vl::kTwoPi628 / 1024.0, &c, &sn);
    *sin512 = 512.0 * sn;
    *cos512 = 512.0 * c;
}

// 512 s / c (Tan1024) from the estimates, and whether its float is sure.
inline bool NearTan1024(float ang, double margin, double* tangent) {
    double sin512, cos512;
    Near512(ang, &sin512, &cos512);
    *tangent = sin512 * 512.0 / cos512;
    return FloatSure(*tangent, std::fabs(*tangent) * margin * (512.0 / std::fabs(sin512) + 512.0 / std::fabs(cos512) + 1.0));
}

template <int M>
inline float EstimatedDirection(const Setup& s, float ang) {
    if constexpr (M == kSinus || M == kCosinus || M == kTangens || M == kQuad) {
        const double margin = vl::g_nearMargin;
        if (std::fabs(ang) <= kNearAngle) {
            double sin512, cos512;
            if constexpr (M == kSinus || M == kCosinus) {
                Near512(ang, &sin512, &cos512);
                const double w = M == kSinus ? sin512 : cos512;
                if (FloatSure(w, 512.0 * margin)) return static_cast<float>(w);
            } else if constexpr (M == kTangens) {
                double w;
                if (NearTan1024(ang, margin, &w)) return static_cast<float>(w);
            } else {
                const float shifted = static_cast<float>(static_cast<double>(ang) + 1.0);
                double tangent;
                if (std::fabs(shifted) <= kNearAngle && NearTan1024(shifted, margin, &tangent)) {
                    const float tangentF = static_cast<float>(tangent);
                    Near512(ang, &sin512, &cos512);
                    const double w = std::sqrt(std::fabs(cos512 * tangentF));
                    const double size = std::fabs(static_cast<double>(tangentF));
                    if (FloatSure(w, (512.0 * size / w + w) * margin)) return static_cast<float>(w);
                }
            }
        }
    }
    return DirectionValue<M>(s, ang);
}

// The pixel's angle in degrees to theta in radians: its angle on the 1024-unit circle,
// the direction value w by mode (from estimates, or with kLibrary as the helpers give
// it), theta.
template <int M, bool kLibrary = false>
inline float ThetaFromDegrees(const Setup& s, float degrees) {
    const float ang = static_cast<float>(static_cast<double>(degrees) * (1024.0 / 360.0));
    const float w = kLibrary ? DirectionValue<M>(s, ang) : EstimatedDirection<M>(s, ang);
    const float theta = static_cast<float>((static_cast<double>(w) + s.AN) / 1024.0 * 360.0);
    return static_cast<float>(static_cast<double>(theta) * vl::kPi314 / 180.0);
}

// The same from the angle's radians t, before their rounding to float.
template <int M>
inline float ThetaRadians(const Setup& s, double t) {
    return ThetaFromDegrees<M>(s, static_cast<float>(static_cast<double>(static_cast<float>(t)) * 180.0 / vl::kPi314));
}

#if defined(VL_HAS_AVX2)
bool g_avx2;             // the processor runs AVX2 (set per frame)
#endif
double g_t[kMaxCols];   // the angles' radians of the pixels worked out, in order
float g_w[kMaxCols];    // their angles on the 1024-unit circle, then their w

#if defined(VL_HAS_AVX2)
VL_AVX2 inline __m256d ToFloat4(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
// |v| < 2^31 - 1 (false for not-a-number): truncation then matches ToInt.
VL_AVX2 inline __m256d Safe4(__m256d v) {
    const __m256d noSign = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    return _mm256_cmp_pd(_mm256_and_pd(v, noSign), _mm256_set1_pd(2147483647.0), _CMP_LT_OQ);
}
#endif

#if defined(VL_HAS_AVX2)
// EstimatedDirection four at a time with AVX2.
VL_AVX2 inline __m256d HelperAngle4(__m256d ang) {
    return _mm256_mul_pd(_mm256_mul_pd(ang, _mm256_set1_pd(vl::kTwoPi628)), _mm256_set1_pd(1.0 / 1024.0));
}

VL_AVX2 inline __m128 FloatSure4(__m256d v, __m256d margin) {
    return _mm_cmpeq_ps(_mm256_cvtpd_ps(_mm256_sub_pd(v, margin)), _mm256_cvtpd_ps(_mm256_add_pd(v, margin)));
}

VL_AVX2 inline __m256d Abs4(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// 512 s / c from sin and cos (through 1 / c: one more rounding, inside the margin),
// and whether its float is sure: the margin relative to it (1 / |s| + 1 / |c| + 1),
// times |512 s / c|, is 512 (|s| + |c|) / c^2 + |512 s / c|.
VL_AVX2 inline __m256d Tan1024x4(__m256d sn, __m256d c, __m256d margin, __m128* sure) {
    const __m256d c512 = _mm256_set1_pd(512.0), inverse = _mm256_div_pd(_mm256_set1_pd(1.0), c);
    const __m256d tangent = _mm256_mul_pd(_mm256_mul_pd(c512, sn), inverse);
    const __m256d terms = _mm256_mul_pd(_mm256_mul_pd(c512, _mm256_add_pd(Abs4(sn), Abs4(c))), _mm256_mul_pd(inverse, inverse));
    const __m256d spread = _mm256_mul_pd(_mm256_add_pd(terms, Abs4(tangent)), margin);
    *sure = FloatSure4(tangent, spread);
    return tangent;
}

double g_dirCos[kMaxCols], g_dirSin[kMaxCols];  // cos and sin of the helpers' angles of g_w
float g_tangent[kMaxCols];                      // Quad's tangents at ang + 1, as floats
int8_t g_sure[kMaxCols / 4];                    // and the lanes whose tangent is sure

// The angles at w become their direction values, four at a time, in short passes (they
// keep more of the work in flight): the estimates, Quad's tangents, then w.
template <int M>
VL_AVX2 void EstimatedDirections4(const Setup& s, float* w, int32_t quads) {
    for (int32_t j = 0; j < quads; j += 4) {
        __m256d c, sn;
        vl::NearCosSin4(HelperAngle4(_mm256_cvtps_pd(_mm_loadu_ps(w + j))), &c, &sn);
        _mm256_storeu_pd(g_dirCos + j, c);
        _mm256_storeu_pd(g_dirSin + j, sn);
    }
    const __m256d margin = _mm256_set1_pd(vl::g_nearMargin), c512 = _mm256_set1_pd(512.0);
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX)), nearAngle = _mm_set1_ps(kNearAngle);
    if constexpr (M == kQuad) {
        // The tangent's angle a1 (at ang + 1, rounded to float) lies about 2 pi / 1024
        // past a0: its sine and cosine by the angle sum, with series of d = a1 - a0
        // (exact; remainders below 1e-20). Within 2^-49, well inside the margin.
        for (int32_t j = 0; j < quads; j += 4) {
            const __m256d ang = _mm256_cvtps_pd(_mm_loadu_ps(w + j));
            const __m256d c = _mm256_loadu_pd(g_dirCos + j), sn = _mm256_loadu_pd(g_dirSin + j);
            const __m128 shifted = _mm256_cvtpd_ps(_mm256_add_pd(ang, _mm256_set1_pd(1.0)));
            const __m256d d = _mm256_sub_pd(HelperAngle4(_mm256_cvtps_pd(shifted)), HelperAngle4(ang)), d2 = _mm256_mul_pd(d, d);
            const __m256d sinD = _mm256_add_pd(
                d, _mm256_mul_pd(_mm256_mul_pd(d, d2), _mm256_add_pd(_mm256_set1_pd(-1.0 / 6), _mm256_mul_pd(d2, _mm256_set1_pd(1.0 / 120)))));
            const __m256d cosD = _mm256_add_pd(
                _mm256_set1_pd(1.0),
                _mm256_mul_pd(d2, _mm256_add_pd(_mm256_set1_pd(-0.5),
                                                _mm256_mul_pd(d2, _mm256_add_pd(_mm256_set1_pd(1.0 / 24), _mm256_mul_pd(d2, _mm256_set1_pd(-1.0 / 720)))))));
            const __m256d sinShifted = _mm256_add_pd(_mm256_mul_pd(sn, cosD), _mm256_mul_pd(c, sinD));
            const __m256d cosShifted = _mm256_sub_pd(_mm256_mul_pd(c, cosD), _mm256_mul_pd(sn, sinD));
            __m128 tangentSure;
            _mm_storeu_ps(g_tangent + j, _mm256_cvtpd_ps(Tan1024x4(sinShifted, cosShifted, margin, &tangentSure)));
            g_sure[j / 4] = static_cast<int8_t>(_mm_movemask_ps(_mm_and_ps(tangentSure, _mm_cmple_ps(_mm_and_ps(shifted, noSign), nearAngle))));
        }
    }
    for (int32_t j = 0; j < quads; j += 4) {
        const __m128 angF = _mm_loadu_ps(w + j);
        const __m256d c = _mm256_loadu_pd(g_dirCos + j), sn = _mm256_loadu_pd(g_dirSin + j);
        __m128 sure = _mm_cmple_ps(_mm_and_ps(angF, noSign), nearAngle);  // false for not a number
        __m256d value;
        if constexpr (M == kSinus || M == kCosinus) {
            value = _mm256_mul_pd(c512, M == kSinus ? sn : c);
            sure = _mm_and_ps(sure, FloatSure4(value, _mm256_mul_pd(c512, margin)));
        } else if constexpr (M == kTangens) {
            __m128 tangentSure;
            value = Tan1024x4(sn, c, margin, &tangentSure);
            sure = _mm_and_ps(sure, tangentSure);
        } else {
            const __m256d cos512 = _mm256_mul_pd(c512, c);
            value = _mm256_sqrt_pd(Abs4(_mm256_mul_pd(cos512, _mm256_cvtps_pd(_mm_loadu_ps(g_tangent + j)))));
            // Relative to w: (512 / |512 cos| + 1) x margin.
            const __m256d spread = _mm256_mul_pd(
                _mm256_mul_pd(value, _mm256_add_pd(_mm256_div_pd(c512, Abs4(cos512)), _mm256_set1_pd(1.0))), margin);
            sure = _mm_and_ps(sure, FloatSure4(value, spread));
        }
        _mm_storeu_ps(w + j, _mm256_cvtpd_ps(value));
        int lanes = _mm_movemask_ps(sure);
        if constexpr (M == kQuad) lanes &= g_sure[j / 4];
        if (lanes != 15) {
            alignas(16) float angles[4];
            _mm_store_ps(angles, angF);
            for (int k = 0; k < 4; ++k)
                if (!(lanes >> k & 1)) w[j + k] = DirectionValue<M>(s, angles[k]);
        }
    }
}

// ThetaRadiansRow four at a time with AVX2; the same operations in the same order.
template <int M>
VL_AVX2 int32_t ThetaRadiansQuads(const Setup& s, const double* t, float* theta, int32_t n) {
    constexpr bool kLinear = M == kSimple || M == kSpecial || M == kTunnel;
    const __m256d c180 = _mm256_set1_pd(180.0), c314 = _mm256_set1_pd(vl::kPi314);
    const __m256d turn = _mm256_set1_pd(1024.0 / 360.0), perTurn = _mm256_set1_pd(1.0 / 1024.0);
    const __m256d c360 = _mm256_set1_pd(360.0), an = _mm256_set1_pd(s.AN), twist = _mm256_set1_pd(s.tunnelTwist);
#define VL_ANGLE4(tv) ToFloat4(_mm256_mul_pd(ToFloat4(_mm256_div_pd(_mm256_mul_pd(ToFloat4(tv), c180), c314)), turn))
#define VL_RADIANS4(w)                                                                          \
    _mm256_cvtpd_ps(_mm256_div_pd(                                                              \
        _mm256_mul_pd(ToFloat4(_mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(w, an), perTurn), c360)), c314), c180))
    const int32_t quads = n & ~3;
    if constexpr (kLinear) {
        for (int32_t k = 0; k < quads; k += 4) {
            __m256d w = VL_ANGLE4(_mm256_loadu_pd(t + k));
            if constexpr (M == kTunnel) w = ToFloat4(_mm256_add_pd(_mm256_mul_pd(twist, w), an));
            _mm_storeu_ps(theta + k, VL_RADIANS4(w));
        }
    } else {
        for (int32_t j = 0; j < quads; j += 4) _mm_storeu_ps(g_w + j, _mm256_cvtpd_ps(VL_ANGLE4(_mm256_loadu_pd(t + j))));
        EstimatedDirections4<M>(s, g_w, quads);
        for (int32_t k = 0; k < quads; k += 4) _mm_storeu_ps(theta + k, VL_RADIANS4(_mm256_cvtps_pd(_mm_loadu_ps(g_w + k))));
    }
#undef VL_ANGLE4
#undef VL_RADIANS4
    return quads;
}
#endif

// ThetaRadians of n angles t into theta. With SSE2 two at a time: the same divisions,
// products and roundings to float; w from its estimates in a loop of their own.
template <int M>
void ThetaRadiansRow(const Setup& s, const double* t, float* theta, int32_t n) {
    int32_t k = 0;
#if defined(VL_HAS_AVX2)
    if (g_avx2) {
        k = ThetaRadiansQuads<M>(s, t, theta, n);
        for (; k < n; ++k) theta[k] = ThetaRadians<M>(s, t[k]);
        return;
    }
#endif
#if defined(__SSE2__)
    constexpr bool kLinear = M == kSimple || M == kSpecial || M == kTunnel;
    const __m128d c180 = _mm_set1_pd(180.0), c314 = _mm_set1_pd(vl::kPi314), turn = _mm_set1_pd(1024.0 / 360.0);
    // Dividing by 1024 and multiplying by 2^-10 round the same real number: equal.
    const __m128d perTurn = _mm_set1_pd(1.0 / 1024.0), c360 = _mm_set1_pd(360.0), an = _mm_set1_pd(s.AN);
    const __m128d twist = _mm_set1_pd(s.tunnelTwist);
    auto toFloat = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
    auto angle = [&](__m128d tv) {  // the angle on the 1024-unit circle, as a float
        const __m128d degrees = toFloat(_mm_div_pd(_mm_mul_pd(toFloat(tv), c180), c314));
        return toFloat(_mm_mul_pd(degrees, turn));
    };
    auto radians = [&](__m128d w) {  // theta in radians from w
        const __m128d deg = toFloat(_mm_mul_pd(_mm_mul_pd(_mm_add_pd(w, an), perTurn), c360));
        return _mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(deg, c314), c180));
    };
    auto store2 = [](float* to, __m128 v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(v)); };
    auto load2 = [](const float* from) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
    };
    const int32_t pairs = n & ~1;
    if constexpr (kLinear) {
        for (; k < pairs; k += 2) {
            __m128d w = angle(_mm_loadu_pd(t + k));
            if constexpr (M == kTunnel) w = toFloat(_mm_add_pd(_mm_mul_pd(twist, w), an));
            store2(theta + k, radians(w));
        }
    } else {
        for (int32_t j = 0; j < pairs; j += 2) store2(g_w + j, _mm_cvtpd_ps(angle(_mm_loadu_pd(t + j))));
        for (int32_t j = 0; j < pairs; ++j) g_w[j] = EstimatedDirection<M>(s, g_w[j]);
        for (; k < pairs; k += 2) store2(theta + k, radians(load2(g_w + k)));
    }
#endif
    for (; k < n; ++k) theta[k] = ThetaRadians<M>(s, t[k]);
}

// The remainder of the radius formula for its integer argument v.
template <int M>
inline int32_t RadiusRemainder(const Setup& s, int32_t v) {
    if constexpr (M == kSpecial) return vl::SafeMod(v, s.fbAInt);             // T(dist) rem T(fbA)
    else if constexpr (M == kTunnel) return vl::SafeMod(s.tunnelDividend, v);  // C rem T(dist)
    else return vl::SafeMod(v, s.fbBInt);                                      // T(voA - dist) rem T(fbB)
}

template <int M>
inline int32_t TableRemainder(const Setup& s, int32_t v) {
    const uint32_t index = static_cast<uint32_t>(v) - static_cast<uint32_t>(s.remLo);
    return index < static_cast<uint32_t>(s.remCount) ? g_rem[index] : RadiusRemainder<M>(s, v);
}

// R from the pixel's distance.
template <int M>
inline float Radius(const Setup& s, float dist) {
    if constexpr (M == kSpecial)
        return static_cast<float>(static_cast<double>(TableRemainder<M>(s, ToInt(dist))) + dist + s.zA);
    else if constexpr (M == kTunnel)
        return static_cast<float>((static_cast<double>(dist) - TableRemainder<M>(s, ToInt(dist))) + s.tunnelZoom);
    else
        return static_cast<float>(
            static_cast<double>(TableRemainder<M>(s, ToInt(static_cast<double>(s.voA) - dist))) - s.zB);
}

// The table of remainders for the distances this frame has (from the distance centre
// to the farthest corner of the rows and columns walked).
template <int M>
void FillRemainders(const vl::Frame& frame, Setup& s) {
    double far = 0;
    for (const double x : {0.0, static_cast<double>(frame.cols - 1)})
        for (const double y : {0.0, static_cast<double>(frame.height - 1)}) {
            const double dx = x - s.distX, dy = y - s.distY;
            far = std::max(far, std::sqrt(dx * dx + dy * dy));
        }
    const int32_t reach = static_cast<int32_t>(std::min(far + 2.0, static_cast<double>(kRemEntries - 2)));
    s.remLo = 0;
    s.remCount = reach + 1;
    if constexpr (M != kSpecial && M != kTunnel) {
        // T(voA - dist) for dist in 0 .. far; voA lies in 0 .. Dg (or is not a number: 0).
        const int32_t top = ToInt(s.voA);
        s.remLo = vl::WrapSub(top, reach);
        s.remCount = reach + 2;
    }
    for (int32_t k = 0; k < s.remCount; ++k) g_rem[k] = RadiusRemainder<M>(s, vl::WrapAdd(s.remLo, k));
}

// The radii of row y. Rows equally far from the distance centre (above and below it)
// have the same distances, column for column: the last row's radii serve again.
int g_radiiKept;                        // slots of g_radiusRows in use (reset per frame)
int g_radiiNext;                        // the slot to fill next
double g_radiiRowDistSq[kRadiusRows];   // (y - distance centre)^2 of each slot's row
bool g_radiiFit[kRadiusRows];           // every |R| of the slot's row below Setup::wholeRadius
bool g_radiusFits;                      // that of the current row

// R along theta from "Center", the centre's fractions kept until the single truncation
// of the linear index, then clamped as one index: the input pixel sampled, or -1 where
// it lies outside the input buffer (reads as zeros).
inline int32_t SampleIndex(const Setup& s, double R, double c, double sn) {
    const float sx = static_cast<float>(static_cast<double>(ToInt(R * c)) + s.cx);
    const float sy = static_cast<float>(static_cast<double>(ToInt(R * sn)) + s.cy);
    int32_t i = ToInt(static_cast<double>(sy) * s.W4 + sx);
    if (i >= s.limit)
        i = s.lastRow;
    else if (i <= 0)
        i = 0;
    return i >= 0 && i < s.inPixels ? i : -1;
}

#if defined(__SSE2__)
// SampleIndex's clamp on four truncated indices: i >= limit takes the last row's first
// pixel, else i <= 0 pixel 0; an index still outside the buffer (a wrapped last row, or
// fewer input rows) becomes -1.
inline __m128i ClampSamples(__m128i i, __m128i limit, __m128i lastRow, __m128i pixels) {
    const __m128i zero = _mm_setzero_si128(), minusOne = _mm_set1_epi32(-1);
    const __m128i past = _mm_xor_si128(_mm_cmpgt_epi32(limit, i), minusOne);
    i = _mm_andnot_si128(_mm_cmpgt_epi32(zero, i), i);
    i = _mm_or_si128(_mm_and_si128(past, lastRow), _mm_andnot_si128(past, i));
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(zero, i), _mm_xor_si128(_mm_cmpgt_epi32(pixels, i), minusOne));
    return _mm_or_si128(i, outside);
}
#endif

#if defined(VL_HAS_AVX2)
// SampleRow four at a time with AVX2 from column x on; returns the first column left.
VL_AVX2 int32_t SampleQuads(const Setup& s, int32_t x, int32_t cols, int32_t* samples) {
    const __m256d cx = _mm256_set1_pd(s.cx), cy = _mm256_set1_pd(s.cy);
    const __m256d w4 = _mm256_set1_pd(static_cast<double>(s.W4));
    const __m128i limit = _mm_set1_epi32(s.limit), lastRow = _mm_set1_epi32(s.lastRow);
    const __m128i pixels = _mm_set1_epi32(static_cast<int32_t>(s.inPixels));
    if (s.wholeRadius > 0) {
        // "Center" on whole pixels: the index in integers wherever |R| < wholeRadius and
        // neither offset is not a number (its truncation alone reads INT32_MIN then).
        const __m128 noSignF = _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX)), bound = _mm_set1_ps(s.wholeRadius);
        const __m128i w4i = _mm_set1_epi32(s.W4), centre = _mm_set1_epi32(s.centreIndex);
        const __m128i nan = _mm_set1_epi32(INT32_MIN);
        if (g_radiusFits && s.samplesInside) {
            // No R out of bounds and no index outside the buffer: then the angle centre's
            // not-a-number offsets alone truncate to INT32_MIN, which ToInt makes 0, and
            // the clamp is i >= limit: the last row, else at least 0.
            for (; x + 4 <= cols; x += 4) {
                const __m256d R = _mm256_cvtps_pd(_mm_loadu_ps(g_radius + x));
                __m128i tx = _mm256_cvttpd_epi32(_mm256_mul_pd(R, _mm256_loadu_pd(g_cos + x)));
                __m128i ty = _mm256_cvttpd_epi32(_mm256_mul_pd(R, _mm256_loadu_pd(g_sin + x)));
                tx = _mm_andnot_si128(_mm_cmpeq_epi32(tx, nan), tx);
                ty = _mm_andnot_si128(_mm_cmpeq_epi32(ty, nan), ty);
                const __m128i i = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(ty, w4i), tx), centre);
                const __m128i clamped = _mm_blendv_epi8(lastRow, _mm_max_epi32(i, _mm_setzero_si128()), _mm_cmpgt_epi32(limit, i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + x), clamped);
            }
            return x;
        }
        for (; x + 4 <= cols; x += 4) {
            const __m128 Rf = _mm_loadu_ps(g_radius + x);
            const __m256d R = _mm256_cvtps_pd(Rf);
            const __m128i tx = _mm256_cvttpd_epi32(_mm256_mul_pd(R, _mm256_loadu_pd(g_cos + x)));
            const __m128i ty = _mm256_cvttpd_epi32(_mm256_mul_pd(R, _mm256_loadu_pd(g_sin + x)));
            const __m128i bad = _mm_or_si128(_mm_cmpeq_epi32(tx, nan), _mm_cmpeq_epi32(ty, nan));
            if (_mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(Rf, noSignF), bound)) != 15 || _mm_movemask_epi8(bad)) {
                for (int k = 0; k < 4; ++k) samples[x + k] = SampleIndex(s, g_radius[x + k], g_cos[x + k], g_sin[x + k]);
                continue;
            }
            const __m128i i = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(ty, w4i), tx), centre);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + x), ClampSamples(i, limit, lastRow, pixels));
        }
        return x;
    }
    for (; x + 4 <= cols; x += 4) {
        const __m256d R = _mm256_cvtps_pd(_mm_loadu_ps(g_radius + x));
        const __m256d ox = _mm256_mul_pd(R, _mm256_loadu_pd(g_cos + x));
        const __m256d oy = _mm256_mul_pd(R, _mm256_loadu_pd(g_sin + x));
        __m256d linear = _mm256_setzero_pd();
        bool fine = _mm256_movemask_pd(_mm256_and_pd(Safe4(ox), Safe4(oy))) == 15;
        if (fine) {
            const __m256d sx = ToFloat4(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(ox)), cx));
            const __m256d sy = ToFloat4(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(oy)), cy));
            linear = _mm256_add_pd(_mm256_mul_pd(sy, w4), sx);
            fine = _mm256_movemask_pd(Safe4(linear)) == 15;
        }
        if (!fine) {
            for (int k = 0; k < 4; ++k) samples[x + k] = SampleIndex(s, g_radius[x + k], g_cos[x + k], g_sin[x + k]);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + x),
                         ClampSamples(_mm256_cvttpd_epi32(linear), limit, lastRow, pixels));
    }
    return x;
}
#endif

// SampleIndex for a row's pixels. Two at a time with SSE2 (the same IEEE operations:
// products, truncations, the roundings to float), wherever both truncations stay well
// inside 32 bits; other pixels (the angle centre's not-a-number, huge values) go singly.
void SampleRow(const Setup& s, int32_t cols, int32_t* samples) {
    int32_t x = 0;
#if defined(VL_HAS_AVX2)
    if (g_avx2 && s.inPixels <= INT32_MAX) x = SampleQuads(s, x, cols, samples);
#endif
#if defined(__SSE2__)
    if (s.inPixels <= INT32_MAX) {
        const __m128d safe = _mm_set1_pd(2147483647.0), cx = _mm_set1_pd(s.cx), cy = _mm_set1_pd(s.cy);
        const __m128d w4 = _mm_set1_pd(static_cast<double>(s.W4));
        const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
        const __m128i limit = _mm_set1_epi32(s.limit), lastRow = _mm_set1_epi32(s.lastRow);
        const __m128i pixels = _mm_set1_epi32(static_cast<int32_t>(s.inPixels));
        auto inRange = [&](__m128d v) { return _mm_cmplt_pd(_mm_and_pd(v, noSign), safe); };
        for (; x + 2 <= cols; x += 2) {
            const __m128d R = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g_radius + x))));
            const __m128d ox = _mm_mul_pd(R, _mm_loadu_pd(g_cos + x)), oy = _mm_mul_pd(R, _mm_loadu_pd(g_sin + x));
            if (_mm_movemask_pd(_mm_and_pd(inRange(ox), inRange(oy))) != 3) {
                samples[x] = SampleIndex(s, g_radius[x], g_cos[x], g_sin[x]);
                samples[x + 1] = SampleIndex(s, g_radius[x + 1], g_cos[x + 1], g_sin[x + 1]);
                continue;
            }
            const __m128d sx = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(ox)), cx)));
            const __m128d sy = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(oy)), cy)));
            const __m128d linear = _mm_add_pd(_mm_mul_pd(sy, w4), sx);
            if (_mm_movemask_pd(inRange(linear)) != 3) {
                samples[x] = SampleIndex(s, g_radius[x], g_cos[x], g_sin[x]);
                samples[x + 1] = SampleIndex(s, g_radius[x + 1], g_cos[x + 1], g_sin[x + 1]);
                continue;
            }
            // Two lanes in use: the upper two of the truncation are zero and not stored.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + x),
                             ClampSamples(_mm_cvttpd_epi32(linear), limit, lastRow, pixels));
        }
    }
#endif
    for (; x < cols; ++x) samples[x] = SampleIndex(s, g_radius[x], g_cos[x], g_sin[x]);
}

#if defined(VL_HAS_AVX2)
// RowSpanRadii four at a time with AVX2, distance and radius in one pass; the same
// operations. Returns the first column left.
template <int M>
VL_AVX2 int32_t RowSpanRadiiQuads(const Setup& s, double rowDistSq, int32_t x, int32_t hi) {
    const __m256d row = _mm256_set1_pd(rowDistSq);
    const __m256d voA = _mm256_set1_pd(s.voA), zB = _mm256_set1_pd(s.zB), zA = _mm256_set1_pd(s.zA);
    const __m256d zoom = _mm256_set1_pd(s.tunnelZoom);
    const __m128i remLo = _mm_set1_epi32(s.remLo), flip = _mm_set1_epi32(INT32_MIN);
    const __m128i count = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(s.remCount) ^ 0x80000000u));
    for (; x + 4 <= hi; x += 4) {
        const __m128 distance = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_loadu_pd(g_distSq + x), row)));
        _mm_storeu_ps(g_dist + x, distance);
        const __m256d d = _mm256_cvtps_pd(distance);
        const __m256d arg = M == kSpecial || M == kTunnel ? d : _mm256_sub_pd(voA, d);
        const __m128i index = _mm_sub_epi32(_mm256_cvttpd_epi32(arg), remLo);
        // index < remCount as unsigned, in all lanes, and |arg| < 2^31 - 1.
        const __m128i inTable = _mm_cmpgt_epi32(count, _mm_xor_si128(index, flip));
        if (_mm_movemask_epi8(inTable) != 0xFFFF || _mm256_movemask_pd(Safe4(arg)) != 15) {
            for (int k = 0; k < 4; ++k) g_radius[x + k] = Radius<M>(s, g_dist[x + k]);
            continue;
        }
        const __m256d rem = _mm256_cvtepi32_pd(_mm_setr_epi32(g_rem[_mm_cvtsi128_si32(index)], g_rem[_mm_extract_epi32(index, 1)],
                                                              g_rem[_mm_extract_epi32(index, 2)], g_rem[_mm_extract_epi32(index, 3)]));
        __m256d R;
        if constexpr (M == kSpecial) R = _mm256_add_pd(_mm256_add_pd(rem, d), zA);
        else if constexpr (M == kTunnel) R = _mm256_add_pd(_mm256_sub_pd(d, rem), zoom);
        else R = _mm256_sub_pd(rem, zB);
        _mm_storeu_ps(g_radius + x, _mm256_cvtpd_ps(R));
    }
    return x;
}
#endif

// The pixels' distances from the distance centre for row y, columns lo .. hi - 1
// (square roots of exact doubles, two at a time with SSE2), and their radii.
template <int M>
void RowSpanRadii(const Setup& s, double rowDistSq, int32_t lo, int32_t hi) {
#if defined(VL_HAS_AVX2)
    if (g_avx2) lo = RowSpanRadiiQuads<M>(s, rowDistSq, lo, hi);
#endif
    int32_t x = lo;
#if defined(__SSE2__)
    const __m128d row = _mm_set1_pd(rowDistSq);
    for (; x + 2 <= hi; x += 2) {
        const __m128 d = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(g_distSq + x), row)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(g_dist + x), _mm_castps_si128(d));
    }
#endif
    for (; x < hi; ++x) g_dist[x] = static_cast<float>(std::sqrt(g_distSq[x] + rowDistSq));
    x = lo;
#if defined(__SSE2__)
    // Two at a time where both remainders' arguments truncate exactly and lie in the table.
    const __m128d voA = _mm_set1_pd(s.voA), zB = _mm_set1_pd(s.zB), zA = _mm_set1_pd(s.zA);
    const __m128d zoom = _mm_set1_pd(s.tunnelZoom), safe = _mm_set1_pd(2147483647.0);
    const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    const __m128i remLo = _mm_set1_epi32(s.remLo), flip = _mm_set1_epi32(INT32_MIN);
    const __m128i count = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(s.remCount) ^ 0x80000000u));
    for (; x + 2 <= hi; x += 2) {
        const __m128d d = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g_dist + x))));
        const __m128d arg = M == kSpecial || M == kTunnel ? d : _mm_sub_pd(voA, d);
        const __m128i index = _mm_sub_epi32(_mm_cvttpd_epi32(arg), remLo);
        // index < remCount as unsigned, for both lanes, and |arg| < 2^31 - 1.
        const __m128i inTable = _mm_cmpgt_epi32(count, _mm_xor_si128(index, flip));
        if ((_mm_movemask_epi8(inTable) & 0xFF) != 0xFF ||
            _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(arg, noSign), safe)) != 3) {
            g_radius[x] = Radius<M>(s, g_dist[x]);
            g_radius[x + 1] = Radius<M>(s, g_dist[x + 1]);
            continue;
        }
        const __m128d rem = _mm_cvtepi32_pd(_mm_setr_epi32(g_rem[_mm_cvtsi128_si32(index)],
                                                           g_rem[_mm_cvtsi128_si32(_mm_srli_si128(index, 4))], 0, 0));
        __m128d R;
        if constexpr (M == kSpecial) R = _mm_add_pd(_mm_add_pd(rem, d), zA);
        else if constexpr (M == kTunnel) R = _mm_add_pd(_mm_sub_pd(d, rem), zoom);
        else R = _mm_sub_pd(rem, zB);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(g_radius + x), _mm_castps_si128(_mm_cvtpd_ps(R)));
    }
#endif
    for (; x < hi; ++x) g_radius[x] = Radius<M>(s, g_dist[x]);
}

// The radii of row y. Columns mirrored about a whole or half-integer distance centre
// (x - c and c - x are exact negatives) share their radius, and so do rows equally far
// above and below it: the radii of the last eight distinct row distances are kept.
template <int M>
void RowRadii(const Setup& s, int32_t y, int32_t cols) {
    const double fromDist = static_cast<double>(y) - s.distY;
    const double rowDistSq = fromDist * fromDist;
    for (int k = 0; k < g_radiiKept; ++k)
        if (g_radiiRowDistSq[k] == rowDistSq) {
            g_radius = g_radiusRows[k];
            g_radiusFits = g_radiiFit[k];
            return;
        }
    const int slot = g_radiiNext;
    g_radiiNext = (slot + 1) % kRadiusRows;
    g_radiiKept = std::max(g_radiiKept, slot + 1);
    g_radius = g_radiusRows[slot];
    RowSpanRadii<M>(s, rowDistSq, 0, s.mirrorLo);
    RowSpanRadii<M>(s, rowDistSq, s.mirrorHi + 1, cols);
    int32_t x = s.mirrorLo;
#if defined(__SSE2__)
    for (; x + 4 <= s.mirrorHi + 1; x += 4) {
        const __m128 mirrored = _mm_loadu_ps(g_radius + (s.mirrorSum - x - 3));
        _mm_storeu_ps(g_radius + x, _mm_shuffle_ps(mirrored, mirrored, _MM_SHUFFLE(0, 1, 2, 3)));
    }
#endif
    for (; x <= s.mirrorHi; ++x) g_radius[x] = g_radius[s.mirrorSum - x];
    g_radiiRowDistSq[slot] = rowDistSq;
    // Whether all of them lie below the bound (not a number does not): the mirrored
    // columns copy the others. Only the light sample clamp asks, and only where it can
    // apply.
    bool fit = s.wholeRadius > 0 && s.samplesInside;
    auto below = [&](int32_t lo, int32_t hi) {
        int32_t at = lo;
#if defined(__SSE2__)
        const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX)), bound = _mm_set1_ps(s.wholeRadius);
        __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (; at + 4 <= hi; at += 4) all = _mm_and_ps(all, _mm_cmplt_ps(_mm_and_ps(_mm_loadu_ps(g_radius + at), noSign), bound));
        fit &= _mm_movemask_ps(all) == 15;
#endif
        for (; at < hi; ++at) fit &= std::fabs(g_radius[at]) < s.wholeRadius;
    };
    if (fit) {
        below(0, s.mirrorLo);
        below(s.mirrorHi + 1, cols);
    }
    g_radiiFit[slot] = g_radiusFits = fit;
}

// With estimated directions a sample rests on the truncations of R cos and R sin. The
// estimates and the library's values, times R and rounded, lie within 2^-44 |R| of
// each other; so where neither product lies within |R| x g_nearMargin of a whole
// number (0 apart: all of (-1, 1) truncates to 0), and |R| < 2^24, the sample is the
// plain evaluation's. Elsewhere the pixel's direction comes from the library again.
template <int M>
void ExactSample(const Setup& s, int32_t x, int32_t y, int32_t* samples) {
    const float degrees = static_cast<float>(vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.angX, s.angY));
    double c, sn;
    CosSin(static_cast<double>(ThetaFromDegrees<M, true>(s, degrees)), &c, &sn);
    samples[x] = SampleIndex(s, g_radius[x], c, sn);
}

inline bool TruncationSure(double R, double v, double margin) {
    const double size = std::fabs(R);
    if (!(size < 0x1p24)) return false;
    const double product = R * v;
    const double whole = (product + 0x1.8p52) - 0x1.8p52;  // the nearest whole number (|product| < 2^51)
    return !(std::fabs(product - whole) < size * margin);
}

#if defined(VL_HAS_AVX2)
// |v - the nearest whole number|.
VL_AVX2 inline __m256d OffWhole4(__m256d v, __m256d noSign) {
    return _mm256_and_pd(_mm256_sub_pd(v, _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)), noSign);
}

// CheckSamples four at a time with AVX2 from column 0; returns the first column left.
template <int M>
VL_AVX2 int32_t CheckQuads(const Setup& s, int32_t y, int32_t cols, int32_t* samples, double margin) {
    const __m256d noSign = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d m = _mm256_set1_pd(margin), largest = _mm256_set1_pd(0x1p24);
    int32_t x = 0;
    for (; x + 4 <= cols; x += 4) {
        const __m256d R = _mm256_cvtps_pd(_mm_loadu_ps(g_radius + x));
        const __m256d size = _mm256_and_pd(R, noSign), near = _mm256_mul_pd(size, m);
        const __m256d ox = _mm256_mul_pd(R, _mm256_loadu_pd(g_cos + x)), oy = _mm256_mul_pd(R, _mm256_loadu_pd(g_sin + x));
        const __m256d unsure = _mm256_or_pd(_mm256_cmp_pd(size, largest, _CMP_NLT_UQ),
                                            _mm256_or_pd(_mm256_cmp_pd(OffWhole4(ox, noSign), near, _CMP_LT_OQ),
                                                         _mm256_cmp_pd(OffWhole4(oy, noSign), near, _CMP_LT_OQ)));
        const int lanes = _mm256_movemask_pd(unsure);
        if (lanes)
            for (int k = 0; k < 4; ++k)
                if (lanes >> k & 1) ExactSample<M>(s, x + k, y, samples);
    }
    return x;
}
#endif

template <int M>
void CheckSamples(const Setup& s, int32_t y, int32_t cols, int32_t* samples) {
    const double margin = vl::g_nearMargin;
    int32_t x = 0;
#if defined(VL_HAS_AVX2)
    if (g_avx2) x = CheckQuads<M>(s, y, cols, samples, margin);
#endif
    for (; x < cols; ++x)
        if (!TruncationSure(g_radius[x], g_cos[x], margin) || !TruncationSure(g_radius[x], g_sin[x], margin))
            ExactSample<M>(s, x, y, samples);
}

// The sample of every pixel of row y, from the row's atans. The samples scatter over
// the whole input: those of the row worked out before (pending, may be null) are
// prefetched while this row is worked out, so that they arrive before that row is
// shaded.
template <int M>
void FindSamples(const vl::Frame& frame, const Setup& s, int32_t y, int32_t* samples, const int32_t* pending) {
    const int32_t cols = frame.cols;
    const int side = static_cast<float>(y) < s.angY ? 0 : 1;
    const double* base = g_base[side];
    const double* sign = g_sign[side];

    RowRadii<M>(s, y, cols);
    // theta in radians, then its cosine and sine.
    for (int32_t x = 0; x < cols; ++x) g_t[x] = base[x] + sign[x] * g_atan[x];
    ThetaRadiansRow<M>(s, g_t, g_ang, cols);
    vl::NearCosSins(g_ang, g_cos, g_sin, cols);
    // No test: a prefetch never faults, so an index of -1 needs none.
    const uintptr_t inBase = reinterpret_cast<uintptr_t>(frame.in);
    if (pending)
        for (int32_t x = 0; x < cols; ++x)
            __builtin_prefetch(reinterpret_cast<const void*>(inBase + 4 * static_cast<uintptr_t>(static_cast<intptr_t>(pending[x]))));
    SampleRow(s, cols, samples);
    CheckSamples<M>(s, y, cols, samples);
}

template <int M>
inline void ShadePixel(const vl::Pixel& p, int32_t sample, const uint8_t* in, uint8_t* out) {
    int nr = p.r, ng = p.g, nb = p.b;
    if constexpr (M != kPassThrough) {
        if (sample >= 0) {
            const uint8_t* q = in + 4 * static_cast<size_t>(sample);
            nr = q[1], ng = q[2], nb = q[3];
        } else {
            nr = ng = nb = 0;
        }
    }
    vl::StorePixel(out, p.a, Mix(p.a, p.r, nr), Mix(p.a, p.g, ng), Mix(p.a, p.b, nb));
}

#if defined(__SSE2__)
// Four pixels of a row whose input lies in the buffer, own bytes at own, their samples'
// indices at samples. Only when the output is not the input, since a sample may be a
// pixel of the same four just written.
template <bool kInside>
inline void ShadeQuad(const uint8_t* in, const uint8_t* ownBytes, const int32_t* samples, uint8_t* out) {
    const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ownBytes));
    // Four clear pixels keep their own bytes; four opaque ones take the sampled colour
    // whole (the mix's weights are 0 and 255 then).
    const __m128i alphaByte = _mm_set1_epi32(0xFF);
    const __m128i alpha = _mm_and_si128(own, alphaByte);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), own);
        return;
    }
    // Built in registers: four stores read back as one would stall.
    auto fetch = [&](int32_t i) {
        int32_t v = 0;
        if (kInside || i >= 0) std::memcpy(&v, in + 4 * static_cast<size_t>(i), 4);
        return v;
    };
    const __m128i sampled = _mm_set_epi32(fetch(samples[3]), fetch(samples[2]), fetch(samples[1]), fetch(samples[0]));
    const __m128i mixed = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaByte)) == 0xFFFF ? _mm_or_si128(sampled, alphaByte)
                                                                                         : vl::MixFour(own, sampled);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), mixed);
}
#endif

// True when row y's input pixels all lie in the buffer.
inline bool RowInBuffer(const vl::Frame& frame, int32_t y) {
    const int64_t rowStart = static_cast<int64_t>(y) * frame.inRowbytes;
    return rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(frame.cols) <= frame.inBytes;
}

// Row y from column from on (a multiple of four: the columns before it are shaded).
template <int M>
void ShadeRow(const vl::Frame& frame, int32_t y, const int32_t* samples, bool vectorRows, bool inside, int32_t from = 0) {
    uint8_t* outRow = frame.out + static_cast<int64_t>(y) * frame.outRowbytes;
    if (RowInBuffer(frame, y)) {
        const uint8_t* inRow = frame.in + static_cast<int64_t>(y) * frame.inRowbytes;
        int32_t x = from;
#if defined(__SSE2__)
        if constexpr (M != kPassThrough)
            if (vectorRows) {
                if (inside)
                    for (; x + 4 <= frame.cols; x += 4) ShadeQuad<true>(frame.in, inRow + 4 * x, samples + x, outRow + 4 * x);
                else
                    for (; x + 4 <= frame.cols; x += 4) ShadeQuad<false>(frame.in, inRow + 4 * x, samples + x, outRow + 4 * x);
            }
#endif
        for (; x < frame.cols; ++x) {
            const uint8_t* p = inRow + 4 * x;
            ShadePixel<M>(vl::Pixel{p[0], p[1], p[2], p[3]}, samples[x], frame.in, outRow + 4 * x);
        }
    } else {
        for (int32_t x = from; x < frame.cols; ++x)
            ShadePixel<M>(vl::ReadInput(frame, x, y), samples[x], frame.in, outRow + 4 * x);
    }
}

// True when the output bytes overlap the input's: then the rows go strictly in order,
// so every read sees what a plain pass would.
bool SharesBuffer(const vl::Frame& frame) {
    if (!frame.in || frame.inBytes <= 0) return false;
    const uintptr_t inLo = reinterpret_cast<uintptr_t>(frame.in);
    const uintptr_t inHi = inLo + static_cast<uintptr_t>(frame.inBytes);
    const int64_t outBytes = static_cast<int64_t>(frame.height) * frame.outRowbytes;
    const uintptr_t outLo = reinterpret_cast<uintptr_t>(frame.out);
    const uintptr_t outHi = outLo + static_cast<uintptr_t>(outBytes);
    return outLo < inHi && inLo < outHi;
}

// Rays, for an angle centre on a whole pixel of the frame. The angle helper's quotient
// |dy| / |dx| is the same double for the offsets (k a, k b) as for (a, b): integers
// divided once. So a pixel whose offsets share a prime factor p has the direction
// (theta's cosine and sine) of the pixel at (dx / p, dy / p) on its side of the centre,
// |dy| / p rows nearer to it. Each side's rows are worked out in order of |dy|, each
// kept in a table (per side: rows by |dy|, columns by dx); only the primitive offsets (gcd 1, about 61%
// of the pixels) and pixels beyond the table work out their own. The atan of |dy| / |dx|
// serves all four quadrants. Radius and sample stay per pixel.
constexpr int32_t kDirectionEntries = 1 << 19;  // cosine and sine: 8 MB, a 1920 x 1080 frame in full
struct Direction {
    double cosine, sine;  // together: one cache line per look-up
};
VL_HUGE_ALIGN Direction g_direction[kDirectionEntries];

struct DirectionTable {
    int32_t ax, ay;    // the angle centre, a pixel of the frame
    int32_t reach;     // columns ax - reach .. ax + reach are kept
    int32_t rows;      // |dy| = 0 .. rows - 1 are kept, per side
    // Entries per row, 2 (reach + 1): dx = j at 2 j and dx = -j beside it at 2 j + 1, so
    // that the pixels either side of the centre read one neighbourhood.
    int32_t width;
};

// Rows go in blocks of kRayBlock distances |dy|: first those above the centre, then
// those below, so that consecutive rows sample neighbouring parts of the input.
constexpr int32_t kRayBlock = 8;
constexpr int32_t kShadeLag = 64;  // pixels between a sample's prefetch and its shading while directions are placed
// Per |dy| of the block, the columns' |dx| = a from 1 up, in two ascending lists: those
// whose direction the table holds (with the entry of dx = a; dx = -a's is the next one)
// and those that work out their own (with the atan of |dy| / a, which serves all four
// quadrants); the centre column apart. Each row then copies and works out by list.
struct RayRow {
    int32_t hitsLeft, ownLeft;        // how many of them lie left of the centre (a <= ax)
    int32_t hitsRight, ownRight;      // and right of it (a <= cols - 1 - ax)
    int32_t centreSource;             // the centre column's table entry, or -1
    double centreAtan;                // its atan when it has none
};
RayRow g_rayRows[kRayBlock];
int32_t g_hitA[kRayBlock][kMaxCols], g_hitSource[kRayBlock][kMaxCols];  // entry of dx = a (dx = -a: one on)
int32_t g_ownA[kRayBlock][kMaxCols];
double g_ownAcross[kMaxCols];  // one |dy|'s own-direction columns a, as doubles
double g_ownAtan[kRayBlock][kMaxCols];
int32_t g_source[kMaxCols];  // one |dy|'s table entries of dx = a, or -1
int32_t g_computed[kMaxCols];    // the columns of the row that work out their own direction
double g_ownCos[kMaxCols], g_ownSin[kMaxCols];  // their estimated cosines and sines, in order

#if defined(VL_HAS_AVX2)
// The lists of one |dy| eight columns a at a time from a on, while a + 8 <= end: the
// columns with a table entry (and the entry), and those without. Each store ends
// within the lists (their lengths stay below a). Returns the first column left.
VL_AVX2 int32_t SplitColumns(const int32_t* source, int32_t a, int32_t end, int32_t* hitA, int32_t* hitSource,
                             int32_t* ownA, int32_t& hits, int32_t& ownCount) {
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (; a + 8 <= end; a += 8) {
        const __m256i sources = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + a));
        const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(a), step);
        const unsigned none = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(sources)));  // sign: -1
        const unsigned some = ~none & 0xFF;
        const __m256i hitLanes = vl::CompressLanes8(some), ownLanes = vl::CompressLanes8(none);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hitA + hits), _mm256_permutevar8x32_epi32(columns, hitLanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hitSource + hits), _mm256_permutevar8x32_epi32(sources, hitLanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ownA + ownCount), _mm256_permutevar8x32_epi32(columns, ownLanes));
        hits += __builtin_popcount(some);  // not the table's count: no load in the chain of stores
        ownCount += __builtin_popcount(none);
    }
    return a;
}
#endif

// The distinct prime factors of b (at most 6 below 32768).
int PrimeFactors(int32_t b, int32_t* primes) {
    int n = 0;
    for (int32_t p = 2; p * p <= b; ++p) {
        if (b % p) continue;
        primes[n++] = p;
        while (b % p == 0) b /= p;
    }
    if (b > 1) primes[n++] = b;
    return n;
}

inline size_t TableRow(const DirectionTable& t, int side, int32_t b) {
    return (static_cast<size_t>(side) * t.rows + b) * t.width;
}

#if defined(VL_HAS_AVX2)
// A table row's entries of dx = j and -j for j = 1 .. up, four j at a time; returns the
// first j left.
VL_AVX2 int32_t StoreTablePairs(Direction* row, int32_t ax, int32_t up) {
    int32_t j = 1;
    for (; j + 3 <= up; j += 4) {
        const __m256d cosRight = _mm256_loadu_pd(g_cos + ax + j), sinRight = _mm256_loadu_pd(g_sin + ax + j);
        const __m256d cosLeft = _mm256_permute4x64_pd(_mm256_loadu_pd(g_cos + ax - j - 3), 0x1B);
        const __m256d sinLeft = _mm256_permute4x64_pd(_mm256_loadu_pd(g_sin + ax - j - 3), 0x1B);
        const __m256d right02 = _mm256_unpacklo_pd(cosRight, sinRight), right13 = _mm256_unpackhi_pd(cosRight, sinRight);
        const __m256d left02 = _mm256_unpacklo_pd(cosLeft, sinLeft), left13 = _mm256_unpackhi_pd(cosLeft, sinLeft);
        double* at = &row[2 * j].cosine;
        _mm256_storeu_pd(at, _mm256_permute2f128_pd(right02, left02, 0x20));
        _mm256_storeu_pd(at + 4, _mm256_permute2f128_pd(right13, left13, 0x20));
        _mm256_storeu_pd(at + 8, _mm256_permute2f128_pd(right02, left02, 0x31));
        _mm256_storeu_pd(at + 12, _mm256_permute2f128_pd(right13, left13, 0x31));
    }
    return j;
}
#endif

template <int M>
void FindSamplesByRay(const vl::Frame& frame, const Setup& s, const DirectionTable& t, int32_t y, int32_t b,
                      int block, int32_t* samples, const int32_t* pending, int32_t pendingRow) {
    const int32_t cols = frame.cols, ax = t.ax;
    const int side = y < t.ay ? 0 : 1;
    const double* base = g_base[side];
    const double* sign = g_sign[side];
    const RayRow& ray = g_rayRows[block];
    const int32_t* hitA = g_hitA[block];
    const int32_t* ownA = g_ownA[block];
    const double* ownAtan = g_ownAtan[block];
    const Direction* entries = g_direction + TableRow(t, side, 0);  // the side's table

    RowRadii<M>(s, y, cols);

    // The pixels whose direction the table holds copy it; the others are listed with
    // their angle's radians. The angle's base and sign are the same left of the centre
    // column and right of it (the column itself has its own).
    int32_t n = 0;
    auto copy = [&](int32_t x, int32_t source) {
        g_cos[x] = entries[source].cosine;
        g_sin[x] = entries[source].sine;
    };
    auto list = [&](int32_t count, int32_t centre, int32_t step, double rowBase, double rowSign) {
        for (int32_t k = 0; k < count; ++k) {
            g_computed[n + k] = centre + step * ownA[k];
            g_t[n + k] = rowBase + rowSign * ownAtan[k];
        }
        n += count;
    };
    if (ax > 0) list(ray.ownLeft, ax, -1, base[0], sign[0]);
    if (ray.centreSource >= 0) {
        copy(ax, ray.centreSource);
    } else {
        g_computed[n] = ax;
        g_t[n++] = base[ax] + sign[ax] * ray.centreAtan;
    }
    if (ax + 1 < cols) list(ray.ownRight, ax, 1, base[ax + 1], sign[ax + 1]);
    // Both sides' copies together (their entries are neighbours), then the longer side's rest.
    const int32_t* sources = g_hitSource[block];
    const int32_t both = std::min(ray.hitsLeft, ray.hitsRight);
    int32_t h = 0;
    for (; h < both; ++h) {
        copy(ax + hitA[h], sources[h]);
        copy(ax - hitA[h], sources[h] + 1);
    }
    for (; h < ray.hitsRight; ++h) copy(ax + hitA[h], sources[h]);
    for (; h < ray.hitsLeft; ++h) copy(ax - hitA[h], sources[h] + 1);
    ThetaRadiansRow<M>(s, g_t, g_ang, n);  // g_ang by k here
    // The directions worked out go into place with the pending row's samples prefetched
    // in between, spread evenly: a fixed count per direction (no test: a prefetch never
    // faults, so an index of -1 needs none), the few left over after.
    vl::NearCosSins(g_ang, g_ownCos, g_ownSin, n);
    auto place = [&](int32_t k) {
        const int32_t x = g_computed[k];
        g_cos[x] = g_ownCos[k];
        g_sin[x] = g_ownSin[k];
    };
    const uintptr_t inBase = reinterpret_cast<uintptr_t>(frame.in);
    auto ahead = [&](int32_t i) {
        __builtin_prefetch(reinterpret_cast<const void*>(inBase + 4 * static_cast<uintptr_t>(static_cast<intptr_t>(i))));
    };
    int32_t k = 0;
    // The pending row is shaded a quad at a time in between too, kShadeLag pixels behind
    // its prefetches, so that its loads overlap the placing.
    int32_t shaded = 0;
#if defined(__SSE2__)
    const bool interleave = M != kPassThrough && pending && s.vectorRows && RowInBuffer(frame, pendingRow);
    // (Only then: without input pixels there is no buffer to point into.)
    const uint8_t* pendingIn = interleave ? frame.in + static_cast<int64_t>(pendingRow) * frame.inRowbytes : nullptr;
    uint8_t* pendingOut = interleave ? frame.out + static_cast<int64_t>(pendingRow) * frame.outRowbytes : nullptr;
#endif
    auto spread = [&](auto perPlaced, auto inside) {
        constexpr int32_t P = decltype(perPlaced)::value;
        for (const int32_t full = std::min(n, cols / P); k < full; ++k) {
            place(k);
            for (int32_t j = 0; j < P; ++j) ahead(pending[P * k + j]);
#if defined(__SSE2__)
            if (interleave && shaded + 4 + kShadeLag <= P * (k + 1)) {
                ShadeQuad<decltype(inside)::value>(frame.in, pendingIn + 4 * shaded, pending + shaded, pendingOut + 4 * shaded);
                shaded += 4;
            }
#endif
        }
        for (int32_t x = P * k; x < cols; ++x) ahead(pending[x]);
    };
    if (pending) {
        const int32_t perPlaced = n ? (cols + n - 1) / n : cols;
        auto spreadBy = [&](auto fixed) {
            if (s.samplesInside) spread(fixed, std::true_type{});
            else spread(fixed, std::false_type{});
        };
        if (perPlaced == 1) spreadBy(std::integral_constant<int32_t, 1>{});
        else if (perPlaced == 2) spreadBy(std::integral_constant<int32_t, 2>{});
        else if (perPlaced == 3) spreadBy(std::integral_constant<int32_t, 3>{});
        else if (perPlaced == 4) spreadBy(std::integral_constant<int32_t, 4>{});
        else {
            int32_t next = 0;
            for (; k < n; ++k) {
                place(k);
                for (const int32_t end = std::min(cols, next + perPlaced); next < end; ++next) ahead(pending[next]);
            }
            for (; next < cols; ++next) ahead(pending[next]);
        }
    }
    for (; k < n; ++k) place(k);

    if (b < t.rows) {
        Direction* row = g_direction + TableRow(t, side, b);
        const int32_t lo = std::min(t.reach, ax), hi = std::min(t.reach, cols - 1 - ax);
        row[0] = Direction{g_cos[ax], g_sin[ax]};
        int32_t j = 1;
#if defined(VL_HAS_AVX2)
        if (g_avx2) j = StoreTablePairs(row, ax, std::min(lo, hi));
#endif
        for (int32_t i = j; i <= hi; ++i) row[2 * i] = Direction{g_cos[ax + i], g_sin[ax + i]};
        for (int32_t i = j; i <= lo; ++i) row[2 * i + 1] = Direction{g_cos[ax - i], g_sin[ax - i]};
    }
    SampleRow(s, cols, samples);
    CheckSamples<M>(s, y, cols, samples);
    if (pending) ShadeRow<M>(frame, pendingRow, pending, s.vectorRows, s.samplesInside, shaded);
}

#if defined(VL_ECHOLOOP_HUGE)
// Every output pixel samples an input pixel far from its neighbours' samples, nearly
// each on a page of its own: in 4 KB pages the look-ups keep missing the address cache.
// A copy of the input in 2 MB pages (frames up to kCopyBytes) costs less than that.
constexpr size_t kCopyBytes = size_t{64} << 20;
VL_HUGE_ALIGN uint8_t g_inputCopy[kCopyBytes];

void UseHugePages() {
    static bool done = false;
    if (done) return;
    done = true;
    // Only advice: refused, the pages stay small and the bytes the same.
    (void)madvise(g_inputCopy, sizeof g_inputCopy, MADV_HUGEPAGE);
    (void)madvise(g_direction, sizeof g_direction, MADV_HUGEPAGE);
}
#endif

template <int M>
void RenderByRay(const vl::Frame& given, const Setup& s) {
    vl::Frame frame = given;
#if defined(VL_ECHOLOOP_HUGE)
    // The ray path never renders over its own input, so the copy reads the same bytes.
    if (frame.in && frame.inBytes > 0 && static_cast<uint64_t>(frame.inBytes) <= kCopyBytes) {
        UseHugePages();
        const size_t bytes = static_cast<size_t>(frame.inBytes);
        size_t k = 0;
        // Plain stores (a large memcpy may bypass the cache): the copy is read at once.
        for (; k + 64 <= bytes; k += 64)
            for (int j = 0; j < 64; j += 16)
                _mm_store_si128(reinterpret_cast<__m128i*>(g_inputCopy + k + j),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame.in + k + j)));
        std::memcpy(g_inputCopy + k, frame.in + k, bytes - k);
        frame.in = g_inputCopy;
    }
#endif
    DirectionTable t;
    t.ax = static_cast<int32_t>(s.angX);
    t.ay = static_cast<int32_t>(s.angY);
    // A pixel looks up |dx| / p, |dy| / p for a prime p >= 2: half the reach suffices.
    const int32_t reachA = std::max(t.ax, frame.cols - 1 - t.ax), reachB = std::max(t.ay, frame.height - 1 - t.ay);
    t.reach = reachA / 2;
    t.rows = reachB / 2 + 1;
    const double need = 2.0 * t.rows * (2.0 * t.reach + 2);
    if (need > kDirectionEntries) {  // a bigger frame: the table keeps the nearer part
        const double shrink = std::sqrt(kDirectionEntries / need);
        t.reach = static_cast<int32_t>(t.reach * shrink);
        t.rows = std::max(1, static_cast<int32_t>(t.rows * shrink));
        while (2.0 * t.rows * (2.0 * t.reach + 2) > kDirectionEntries) t.reach > 0 ? --t.reach : --t.rows;
    }
    t.width = 2 * t.reach + 2;

    int32_t pendingRow = -1;
    int current = 0;
    for (int32_t first = 0; first <= reachB; first += kRayBlock) {
        const int32_t last = std::min(reachB, first + kRayBlock - 1);
        for (int32_t b = first; b <= last; ++b) {
            int32_t primes[8];
            const int n = b >= 2 ? PrimeFactors(b, primes) : 0;
            // Per |dx| = a: the table entry (within a side) holding its direction, from the
            // first prime p shared with |dy| whose a / p and b / p the table keeps; else -1.
            int32_t* source = g_source;
            std::fill(source, source + reachA + 1, -1);
            for (int k = 0; k < n; ++k) {
                const int32_t p = primes[k];
                if (b / p >= t.rows) continue;
                const int32_t start = (b / p) * t.width;  // the entry of dx = 0
                for (int32_t a = 0, j = 0; a <= reachA && j <= t.reach; a += p, ++j)
                    if (source[a] < 0) source[a] = start + 2 * j;
            }
            const int block = b - first;
            RayRow& ray = g_rayRows[block];
            int32_t* hitA = g_hitA[block];
            int32_t* hitSource = g_hitSource[block];
            int32_t* ownA = g_ownA[block];
            int32_t hits = 0, ownCount = 0, a = 1;
#if defined(VL_HAS_AVX2)
            if (g_avx2) a = SplitColumns(source, a, reachA + 1, hitA, hitSource, ownA, hits, ownCount);
#endif
            for (; a <= reachA; ++a) {  // both lists written, one of them kept
                hitA[hits] = a, hitSource[hits] = source[a];
                ownA[ownCount] = a;
                hits += source[a] >= 0;
                ownCount += source[a] < 0;
            }
            const int32_t leftmost = t.ax, rightmost = frame.cols - 1 - t.ax;
            ray.hitsLeft = static_cast<int32_t>(std::upper_bound(hitA, hitA + hits, leftmost) - hitA);
            ray.hitsRight = static_cast<int32_t>(std::upper_bound(hitA, hitA + hits, rightmost) - hitA);
            ray.ownLeft = static_cast<int32_t>(std::upper_bound(ownA, ownA + ownCount, leftmost) - ownA);
            ray.ownRight = static_cast<int32_t>(std::upper_bound(ownA, ownA + ownCount, rightmost) - ownA);
            ray.centreSource = source[0];
            const double down = static_cast<double>(b), centre = 0.0;
            for (int32_t k = 0; k < ownCount; ++k) g_ownAcross[k] = static_cast<double>(ownA[k]);
            if (ray.centreSource < 0) vl::PointAngleAtans(down, &centre, &ray.centreAtan, 1);
            vl::PointAngleAtans(down, g_ownAcross, g_ownAtan[block], ownCount);
        }
        // Each side in order of |dy|: a row's table rows (|dy| / p, same side) come first.
        for (int side = 0; side < 2; ++side)
            for (int32_t b = first; b <= last; ++b) {
                const int32_t y = side ? t.ay + b : t.ay - b;
                if (y < 0 || y >= frame.height || (b == 0 && side == 0)) continue;
                int32_t* pending = pendingRow >= 0 ? g_samples[current ^ 1] : nullptr;
                FindSamplesByRay<M>(frame, s, t, y, b, b - first, g_samples[current], pending, pendingRow);
                pendingRow = y;
                current ^= 1;
            }
    }
    if (pendingRow >= 0) ShadeRow<M>(frame, pendingRow, g_samples[current ^ 1], s.vectorRows, s.samplesInside);
}

template <int M>
void RenderMode(const vl::Frame& frame, Setup s) {
    if constexpr (M == kPassThrough) {
        for (int32_t y = 0; y < frame.height; ++y) ShadeRow<M>(frame, y, g_samples[0], false, false);
        return;
    }
    FillColumns(s, frame.cols);
    FillRemainders<M>(frame, s);
    g_radiiKept = 0;
    g_radiiNext = 0;
    s.vectorRows = !SharesBuffer(frame);
    s.samplesInside = s.lastRow >= 0 && s.lastRow < s.inPixels && s.limit <= s.inPixels;
    // Columns x with distX < x <= 2 distX mirror column 2 distX - x (>= 0, computed first).
    s.mirrorLo = frame.cols, s.mirrorHi = frame.cols - 1, s.mirrorSum = 0;
    const double twiceDist = 2.0 * static_cast<double>(s.distX);
    if (twiceDist == std::floor(twiceDist) && twiceDist >= 1 && s.distX < static_cast<float>(frame.cols - 1)) {
        s.mirrorLo = static_cast<int32_t>(std::floor(s.distX)) + 1;
        s.mirrorHi = static_cast<int32_t>(std::min(twiceDist, static_cast<double>(frame.cols - 1)));
        s.mirrorSum = static_cast<int32_t>(twiceDist);
    }
    // An angle centre on a whole pixel of the frame: directions along rays. Rows go in
    // order of their distance from the centre, so not over the render's own input.
    if (s.angX == std::floor(s.angX) && s.angY == std::floor(s.angY) && s.angX >= 0 &&
        s.angX < static_cast<float>(frame.cols) && s.angY >= 0 && s.angY < static_cast<float>(frame.height) &&
        !SharesBuffer(frame))
        return RenderByRay<M>(frame, s);
    // Rows y and twice - y lie equally far above and below the angle centre and share
    // every atan: they are worked out together.
    const double twice = 2.0 * static_cast<double>(s.angY);
    const bool mirrored = twice == std::floor(twice) && !SharesBuffer(frame);
    // Each row is shaded once the next one has been worked out (its samples prefetched
    // meanwhile); rows are shaded in the order they were worked out.
    int32_t pendingRow = -1;
    int current = 0;
    auto work = [&](int32_t row) {
        int32_t* pending = pendingRow >= 0 ? g_samples[current ^ 1] : nullptr;
        FindSamples<M>(frame, s, row, g_samples[current], pending);
        if (pending) ShadeRow<M>(frame, pendingRow, pending, s.vectorRows, s.samplesInside);
        pendingRow = row;
        current ^= 1;
    };
    for (int32_t y = 0; y < frame.height; ++y) {
        int32_t partner = -1;
        if (mirrored) {
            const double other = twice - y;
            if (other < y && other >= 0) continue;  // done with its partner
            if (other > y && other < frame.height) partner = static_cast<int32_t>(other);
        }
        FillRowAtan(s, y, partner >= 0 ? vl::kBothSides : static_cast<float>(y) < s.angY ? vl::kAbove : vl::kBelow);
        work(y);
        if (partner >= 0) work(partner);
    }
    if (pendingRow >= 0) ShadeRow<M>(frame, pendingRow, g_samples[current ^ 1], s.vectorRows, s.samplesInside);
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

struct EffectInstance {
    vl::Generator generator;
};

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance&, PF_ParamDef* params[], PF_LayerDef* output) {
    vl::Frame frame = vl::MakeFrame(params, output);
    // Both loop bounds are 16-bit; a negative stride writes nothing.
    frame.height = static_cast<int16_t>(frame.height);
    frame.cols = output->rowbytes < 4 ? 0 : static_cast<int16_t>(output->rowbytes / 4);
    if (frame.height <= 0 || frame.cols <= 0) return;

    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    const float FB = slider(3), VO = slider(4), ZO = slider(5);
    const int32_t W = output->width, H = output->height;
    const int32_t hw = W / 2, hh = H / 2;
    const float Dg = static_cast<float>(
        std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh)))));
    const float halfDg = static_cast<float>(Dg / 2.0);
    const float mx = static_cast<float>(hw), my = static_cast<float>(hh);

    Setup s;
    s.cx = static_cast<float>(params[2]->u.td.x_value) / 65536.0f;
    s.cy = static_cast<float>(params[2]->u.td.y_value) / 65536.0f;
    s.AN = slider(6);
    const bool angulate = params[7]->u.bd.value != 0;
    const bool radiate = (params[8]->u.bd.value & 0xFFFF) != 0;
    s.angX = radiate ? s.cx : mx;
    s.angY = radiate ? s.cy : my;
    s.distX = angulate ? s.cx : mx;
    s.distY = angulate ? s.cy : my;
    const float fbA = static_cast<float>(MapRange(FB, 0, 511, halfDg, 0));
    s.zA = static_cast<float>(MapRange(ZO, 0, 511, static_cast<float>(-Dg / 2.0), halfDg));
    const float fbB = static_cast<float>(MapRange(FB, 0, 511, Dg, 0));
    s.voA = static_cast<float>(MapRange(VO, 0, 511, 0, Dg));
    s.zB = static_cast<float>(MapRange(ZO, 0, 511, 0, Dg));
    s.fbAInt = ToInt(fbA);
    s.fbBInt = ToInt(fbB);
    s.tunnelDividend = ToInt(MapRange(FB, 0, 511, 0, Dg));
    s.tunnelZoom = MapRange(ZO, 0, 511, 0, -Dg);
    s.tunnelTwist = MapRange(VO, 0, 511, 1, 32);
    s.W4 = frame.inRowPixels;
    s.limit = vl::WrapMul(s.W4, H);
    s.lastRow = vl::WrapMul(vl::WrapSub(H, 1), s.W4);
    s.inPixels = frame.inBytes / 4;
    // sx = T(R cos) + cx and sy likewise are whole floats below 2^24, and sy W4 + sx is
    // an exact double below 2^31 - 1: then the index is ty W4 + tx + (cy W4 + cx) in
    // 32-bit integers.
    s.wholeRadius = 0;
    s.centreIndex = 0;
    if (s.cx == std::floor(s.cx) && s.cy == std::floor(s.cy)) {
        const double ax = std::fabs(s.cx), ay = std::fabs(s.cy), w = std::fabs(static_cast<double>(s.W4));
        double lim = std::min((2147483646.0 - ay * w - ax) / (w + 1.0), 16777215.0 - std::max(ax, ay));
        lim = std::min(std::floor(lim), 1073741824.0);
        if (lim >= 1) {
            s.wholeRadius = static_cast<float>(lim) - 1.0f;
            s.centreIndex = static_cast<int32_t>(static_cast<double>(s.cy) * s.W4 + static_cast<double>(s.cx));
        }
    }

#if defined(VL_HAS_AVX2)
    g_avx2 = vl::CpuHasAvx2();
#endif
    switch (vl::ModeIndex(params[1])) {
        case kSimple: return RenderMode<kSimple>(frame, s);
        case kSinus: return RenderMode<kSinus>(frame, s);
        case kCosinus: return RenderMode<kCosinus>(frame, s);
        case kTangens: return RenderMode<kTangens>(frame, s);
        case kSpecial: return RenderMode<kSpecial>(frame, s);
        case kQuad: return RenderMode<kQuad>(frame, s);
        case kTunnel: return RenderMode<kTunnel>(frame, s);
        default: return RenderMode<kPassThrough>(frame, s);
    }
}
