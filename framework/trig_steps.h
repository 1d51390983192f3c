// The whole parts of Sin1024, Cos1024 and Tan1024 (as ToInt gives them), exactly, with a
// library call only for the rare arguments whose result lies too close to a whole number.
//
// An estimate of 512 sin and 512 cos of the helpers' angle theta = t * 6.28 / 1024 (formed
// as the helpers form it) comes from a table of sin and cos at the 1024 points k pi / 512
// and short series about the nearest one: theta - j pi / 512 = h with pi / 512 in two
// parts (the first product exact), |h| <= 3.1e-3 rad, sin h = h - h^3/6 + h^5/120, cos h = 1 - h^2/2 + h^4/24
// (series errors below 1e-17). Its error against the true sin and cos is below 2e-15 for
// |theta| < 2^21 rad (table angles and values 6e-16, reduction 1e-16, the sums 3e-16), so
// 1e-12 on the helpers' scale of 512; the library's sin and cos are as close (about an ulp,
// 1e-16; even an x87 reduction with a 66-bit pi stays near 1e-14 at these angles). So
// when every value within kGuard = 1e-6 of the estimate truncates to the same integer, so
// does the helper's own result; otherwise the helper is called. The tangent 512 s / c is
// taken from the estimate only while |512 cos| >= 8: an error e in s and c moves it by at
// most 512 e (64 + 64^2) ~ 2e6 e, below kGuard for any e < 4e-13.
#pragma once

#include <cmath>
#include <cstdint>

#include "vlmath.h"

#include <emmintrin.h>

namespace vl {

class Trig1024Steps {
public:
    static constexpr double kGuard = 1e-6;  // in units of the helpers' results

    // The table: 2048 library calls, once.
    void Prepare() {
        if (ready_) return;
        for (int i = 0; i < 1024; ++i) {
            const double a = static_cast<double>(i) * 3.14159265358979323846 / 512.0;
            sin_[i] = 512.0 * std::sin(a);
            cos_[i] = 512.0 * std::cos(a);
        }
        cosOfZero_ = ToInt(Cos1024(0.0f));
        ready_ = true;
    }
    bool Ready() const { return ready_; }

    // ToInt(Sin1024(t)), ToInt(Cos1024(t)), ToInt(Tan1024(t)); Prepare() first.
    int32_t TruncSin(float t) const {
        int32_t v;
        return TrySin(t, v) ? v : ToInt(Sin1024(t));
    }
    int32_t TruncCos(float t) const {
        int32_t v;
        return TryCos(t, v) ? v : ToInt(Cos1024(t));
    }
    int32_t TruncTan(float t) const {
        int32_t v;
        return TryTan(t, v) ? v : ToInt(Tan1024(t));
    }

    // The same from the estimate alone; false where the helper must be called.
    bool TrySin(float t, int32_t& v) const {
        double s, c;
        return Estimate(t, s, c) && Whole(s, v);
    }
    bool TryCos(float t, int32_t& v) const {
        double s, c;
        return Estimate(t, s, c) && Whole(c, v);
    }
    bool TryTan(float t, int32_t& v) const {
        double s, c;
        return Estimate(t, s, c) && (c >= 8.0 || c <= -8.0) && Whole(s * 512.0 / c, v);  // |s 512 / c| <= 32768
    }

    // Rows of arguments: out[i] = ToInt(Sin1024(t[i])) / ToInt(Tan1024(t[i])), i < n.
    void TruncSinRow(const float* t, int32_t n, int32_t* out) const { Row<false>(t, n, out); }
    void TruncTanRow(const float* t, int32_t n, int32_t* out) const { Row<true>(t, n, out); }

    // out[x] = ToInt(Cos1024(float(x * y))) for x = 0 .. n - 1 (y >= 0, (n - 1) y < 2^31).
    // While x y <= 2^24 (whole floats) the angle x y 6.28 / 1024 grows by y 6.28 / 1024 per
    // column: the cosines come from rotating four columns at a time, restarted from the
    // estimate every kRestart columns. The helper's angle, fl(x y 6.28) / 1024, lies within
    // half an ulp of 1e5 rad (7.3e-12 rad) of x y (6.28 / 1024), and so does each seed's;
    // the kRestart / 4 = 64 rotations add at most 64 times the rotation's own error (its
    // cosine and sine are estimates within 2e-15, its angle within 1.4e-14), 1e-12: in all
    // the cosine stays within 2e-11, or 1e-8 on the scale of 512, far inside kGuard.
    void TruncCosProducts(int32_t y, int32_t n, int32_t* out) const {
        if (n <= 0) return;
        if (y <= 0) {
            for (int32_t x = 0; x < n; ++x) out[x] = y == 0 ? cosOfZero_ : TruncCos(static_cast<float>(WrapMul(x, y)));
            return;
        }
        const int32_t exact = (1 << 24) / y + 1;  // x y <= 2^24 for x < exact
        const int32_t end = n < exact ? n : exact;
        out[0] = cosOfZero_;
        int32_t x = 1;
        const double w = kRadiansPerUnit;
        double c4, s4;
        EstimateAngle(static_cast<double>(4 * static_cast<int64_t>(y)) * w, s4, c4);
        const __m128d C4 = _mm_set1_pd(c4 / 512.0), S4 = _mm_set1_pd(s4 / 512.0);
        while (x + 4 <= end) {
            double s0, c0, s1, c1, s2, c2, s3, c3;
            EstimateAngle(static_cast<double>(static_cast<int64_t>(x) * y) * w, s0, c0);
            EstimateAngle(static_cast<double>(static_cast<int64_t>(x + 1) * y) * w, s1, c1);
            EstimateAngle(static_cast<double>(static_cast<int64_t>(x + 2) * y) * w, s2, c2);
            EstimateAngle(static_cast<double>(static_cast<int64_t>(x + 3) * y) * w, s3, c3);
            __m128d cA = _mm_set_pd(c1, c0), sA = _mm_set_pd(s1, s0), cB = _mm_set_pd(c3, c2), sB = _mm_set_pd(s3, s2);
            const int32_t stop = end - x < kRestart ? end : x + kRestart;
            for (; x + 4 <= stop; x += 4) {
                const int okA = Whole2(cA, out + x);
                const int okB = Whole2(cB, out + x + 2);
                if ((okA & okB) != 3) {
                    for (int l = 0; l < 4; ++l)
                        if (!(((l < 2 ? okA : okB) >> (l & 1)) & 1)) out[x + l] = ToInt(Cos1024(static_cast<float>((x + l) * y)));
                }
                const __m128d cA2 = _mm_sub_pd(_mm_mul_pd(cA, C4), _mm_mul_pd(sA, S4));
                sA = _mm_add_pd(_mm_mul_pd(sA, C4), _mm_mul_pd(cA, S4));
                cA = cA2;
                const __m128d cB2 = _mm_sub_pd(_mm_mul_pd(cB, C4), _mm_mul_pd(sB, S4));
                sB = _mm_add_pd(_mm_mul_pd(sB, C4), _mm_mul_pd(cB, S4));
                cB = cB2;
            }
        }
        for (; x < n; ++x) out[x] = TruncCos(static_cast<float>(WrapMul(x, y)));
    }

private:
    // trunc(e) when every value within kGuard of e truncates alike (|e| < 2^31 - 1).
    static bool Whole(double e, int32_t& v) {
        const int32_t lo = static_cast<int32_t>(e - kGuard);
        v = lo;
        return lo == static_cast<int32_t>(e + kGuard);
    }

    static constexpr int32_t kRestart = 256;  // columns between restarts of the rotation

    // 512 sin(theta) and 512 cos(theta); false for |theta| >= 2^21 rad, infinities and NaN.
    bool Estimate(float t, double& s, double& c) const {
        const double theta = static_cast<double>(t) * kRadiansPerUnit;  // = t * 6.28 / 1024 exactly
        if (!(theta < 2097152.0 && theta > -2097152.0)) return false;
        EstimateAngle(theta, s, c);
        return true;
    }

    // 512 sin(theta) and 512 cos(theta) for |theta| < 2^21 rad.
    void EstimateAngle(double theta, double& s, double& c) const {
        constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to a whole number
        const double j = (theta * kInvStep + kRound) - kRound;  // nearest k of k pi / 512
        // pi / 512 in two parts; the first has 24 significant bits, so j times it is exact
        // for |j| < 2^29, and theta minus that product is exact (the two lie within a
        // factor of 2 of each other).
        const double h = (theta - j * kStep1) - j * kStep2;
        const double h2 = h * h;
        const double sh = h + h * h2 * (-1.0 / 6.0 + h2 * (1.0 / 120.0));
        const double ch = 1.0 + h2 * (-0.5 + h2 * (1.0 / 24.0));
        const int i = static_cast<int>(static_cast<int32_t>(j) & 1023);
        s = sin_[i] * ch + cos_[i] * sh;
        c = cos_[i] * ch - sin_[i] * sh;
    }

    // The helpers' angle per unit of t: fl(t 6.28) / 1024 = fl(t 6.28 / 1024), as scaling
    // by a power of 2 commutes with rounding.
    static constexpr double kRadiansPerUnit = kTwoPi628 / 1024.0;
    static constexpr double kInvStep = 162.97466172610083;  // 512 / pi
    static constexpr double kStep1 = 0x1.921fb40000000p-8;   // pi / 512, leading 24 bits
    static constexpr double kStep2 = 0x1.4442d18469899p-32;  // the rest

    // Two lanes of Estimate; bit l of the result is set where lane l's angle is in range.
    int Estimate2(__m128d t, __m128d& s, __m128d& c) const {
        const __m128d theta0 = _mm_mul_pd(t, _mm_set1_pd(kRadiansPerUnit));
        const __m128d inRange = _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), theta0), _mm_set1_pd(2097152.0));
        const __m128d theta = _mm_and_pd(theta0, inRange);  // lanes out of range become 0
        const __m128d kRound = _mm_set1_pd(6755399441055744.0);
        const __m128d j = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(theta, _mm_set1_pd(kInvStep)), kRound), kRound);
        const __m128d h =
            _mm_sub_pd(_mm_sub_pd(theta, _mm_mul_pd(j, _mm_set1_pd(kStep1))), _mm_mul_pd(j, _mm_set1_pd(kStep2)));
        const __m128d h2 = _mm_mul_pd(h, h);
        const __m128d sh = _mm_add_pd(
            h, _mm_mul_pd(_mm_mul_pd(h, h2),
                          _mm_add_pd(_mm_set1_pd(-1.0 / 6.0), _mm_mul_pd(h2, _mm_set1_pd(1.0 / 120.0)))));
        const __m128d ch = _mm_add_pd(
            _mm_set1_pd(1.0), _mm_mul_pd(h2, _mm_add_pd(_mm_set1_pd(-0.5), _mm_mul_pd(h2, _mm_set1_pd(1.0 / 24.0)))));
        const __m128i ji = _mm_and_si128(_mm_cvtpd_epi32(j), _mm_set1_epi32(1023));
        const int i0 = _mm_cvtsi128_si32(ji), i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(ji, 1));
        const __m128d S = _mm_set_pd(sin_[i1], sin_[i0]), C = _mm_set_pd(cos_[i1], cos_[i0]);
        s = _mm_add_pd(_mm_mul_pd(S, ch), _mm_mul_pd(C, sh));
        c = _mm_sub_pd(_mm_mul_pd(C, ch), _mm_mul_pd(S, sh));
        return _mm_movemask_pd(inRange);
    }

    // Two lanes of Whole: stores the truncations, returns the lanes that are sure.
    static int Whole2(__m128d e, int32_t* out) {
        const __m128d g = _mm_set1_pd(kGuard);
        const __m128i lo = _mm_cvttpd_epi32(_mm_sub_pd(e, g)), hi = _mm_cvttpd_epi32(_mm_add_pd(e, g));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, hi))) & 3;
    }

    template <bool Tangent>
    void Row(const float* t, int32_t n, int32_t* out) const {
        int32_t i = 0;
        for (; i + 2 <= n; i += 2) {
            __m128d s, c;
            const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + i)));
            int ok = Estimate2(_mm_cvtps_pd(pair), s, c);
            if (Tangent) {
                const __m128d away = _mm_cmpge_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), c), _mm_set1_pd(8.0));
                ok &= _mm_movemask_pd(away);
                ok &= Whole2(_mm_div_pd(_mm_mul_pd(s, _mm_set1_pd(512.0)), c), out + i);  // |v| <= 32768
            } else {
                ok &= Whole2(s, out + i);
            }
            if (ok != 3) {
                for (int l = 0; l < 2; ++l)
                    if (!((ok >> l) & 1)) out[i + l] = Tangent ? ToInt(Tan1024(t[i + l])) : ToInt(Sin1024(t[i + l]));
            }
        }
        for (; i < n; ++i) out[i] = Tangent ? TruncTan(t[i]) : TruncSin(t[i]);
    }

    bool ready_ = false;
    int32_t cosOfZero_ = 0;
    double sin_[1024], cos_[1024];  // 512 sin and 512 cos of k pi / 512
};

}  // namespace vl
