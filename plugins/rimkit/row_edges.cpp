// "Edge Tool", tabled path: the angles about the Center point, the distance terms and
// the offsets of one row, for every kernel but "Curved Edge" (curved_edge.cpp).
#include <algorithm>
#include <cmath>
#include <emmintrin.h>

#include "row_stages.h"

namespace rimkit {

AngleSpan AngleColumns(const RenderSetup& s, int32_t cols) {
    const int32_t cx = s.cx;
    if (cx >= 0 && cx < cols) return {0, std::max(cx, cols - 1 - cx) + 1};
    return {cx < 0 ? -cx : cx - (cols - 1), cols};
}

void AtanRow(const RenderSetup& s, const AngleSpan& span, int32_t y, RowBuffers& rows) {
    const double dy = std::fabs(static_cast<double>(y) - s.cy);
    for (int32_t j = 0; j < span.count; ++j) rows.atan[j] = std::atan(dy / static_cast<double>(span.from + j));
}

void AngleRow(const RenderSetup& s, const AngleSpan& span, int32_t cols, int32_t y, RowBuffers& rows) {
    const int32_t cx = s.cx;
    const double* atan = rows.atan;
    float* theta = rows.theta;
    auto angle = [](double t) { return static_cast<float>(static_cast<double>(static_cast<float>(t)) * 180.0 / vl::kPi314); };
    const int32_t split = std::clamp<int32_t>(cx, 0, cols);  // columns below it lie left of the Center point
    if (y < s.cy) {
        for (int32_t x = 0; x < split; ++x) theta[x] = angle(atan[cx - x - span.from] + vl::kPi314);
        for (int32_t x = split; x < cols; ++x) theta[x] = angle(vl::kTwoPi628 - atan[x - cx - span.from]);
    } else {
        const int32_t right = std::clamp<int32_t>(cx + 1, 0, cols);  // columns from it lie right of it
        for (int32_t x = 0; x < right; ++x) theta[x] = angle(vl::kPi314 - atan[cx - x - span.from]);
        for (int32_t x = right; x < cols; ++x) theta[x] = angle(atan[x - cx - span.from]);
    }
}

// The row's distance terms by |x - hw|, as DistanceTerm forms them, with the library
// calls in loops of their own.
template <int K>
void FillMemo(const RenderSetup& s, const Terms& r, RowBuffers& rows) {
    const int32_t from = s.memoFrom, to = s.memoTo;
    double* memo = rows.memo;
    if constexpr (K == kCurved) {
        for (int32_t d = from; d <= to; ++d) {
            const double rc = std::sqrt(static_cast<double>(WrapAdd(WrapMul(d, d), r.dm2)));
            memo[d] = rc;
            rows.memoF[d] = static_cast<float>(rc);
        }
        return;
    }
    double* radians = rows.a;
    for (int32_t d = from; d <= to; ++d) {
        const double rc = std::sqrt(static_cast<double>(WrapAdd(WrapMul(d, d), r.dm2)));
        if constexpr (K == kWonder) radians[d] = Radians1024(static_cast<float>(rc * s.F3));
        else radians[d] = Radians1024(static_cast<float>(rc * s.X / 4));
    }
    if constexpr (K == kWonder) {
        for (int32_t d = from; d <= to; ++d) memo[d] = std::sin(radians[d]);
        for (int32_t d = from; d <= to; ++d) memo[d] = static_cast<float>(512.0 * memo[d]);
    } else {
        double* cosines = rows.b;
        for (int32_t d = from; d <= to; ++d) {
            const double t = radians[d];
            memo[d] = std::sin(t);
            cosines[d] = std::cos(t);
        }
        // Tan1024 = Sin1024 x 512 / Cos1024.
        for (int32_t d = from; d <= to; ++d) memo[d] = static_cast<float>(512.0 * memo[d] * 512.0 / (512.0 * cosines[d]) / 8);
    }
}

template void FillMemo<kWonder>(const RenderSetup&, const Terms&, RowBuffers&);
template void FillMemo<kJungle>(const RenderSetup&, const Terms&, RowBuffers&);
template void FillMemo<kCurved>(const RenderSetup&, const Terms&, RowBuffers&);

namespace {

// The generator's next n results in order, four chains at a time: four steps of the
// generator are one step of the same form.
void Draws(vl::Generator& generator, int32_t n, uint16_t* out) {
    constexpr vl::GeneratorJump step = vl::JumpOf(1), four = vl::JumpOf(4);
    uint32_t st = generator.state;
    int32_t i = 0;
    if (n >= 4) {
        uint32_t s0 = step.Apply(st), s1 = step.Apply(s0), s2 = step.Apply(s1), s3 = step.Apply(s2);
        for (; i + 4 <= n; i += 4) {
            out[i] = static_cast<uint16_t>(vl::DrawOf(s0));
            out[i + 1] = static_cast<uint16_t>(vl::DrawOf(s1));
            out[i + 2] = static_cast<uint16_t>(vl::DrawOf(s2));
            out[i + 3] = static_cast<uint16_t>(vl::DrawOf(s3));
            st = s3;
            s0 = four.Apply(s0);
            s1 = four.Apply(s1);
            s2 = four.Apply(s2);
            s3 = four.Apply(s3);
        }
    }
    for (; i < n; ++i) {
        st = step.Apply(st);
        out[i] = static_cast<uint16_t>(vl::DrawOf(st));
    }
    generator.state = st;
}

// "Jungle Edge": the row's offsets by |x - hw| from its distance terms.
void JungleBand(const RenderSetup& s, const Terms& r, RowBuffers& rows) {
    const double* memo = rows.memo;
    float* band = rows.bandRow;
    const int32_t to = s.memoTo;
    int32_t d = s.memoFrom;
    if (s.modF3.fast) {
        // Two distances at a time while |t1 - t2| truncates within 32 bits: the remainder
        // as Mod forms it (quotient estimate, exact product, one correction), in doubles.
        const __m128d t2 = _mm_set1_pd(r.i), zero = _mm_setzero_pd(), limit = _mm_set1_pd(2147483648.0);
        const __m128d inv = _mm_set1_pd(s.modF3.inv), ad = _mm_set1_pd(s.modF3.ad), sign = _mm_set1_pd(-0.0);
        for (; d + 1 <= to; d += 2) {
            const __m128d diff = _mm_sub_pd(_mm_loadu_pd(memo + d), t2);
            const __m128d below = _mm_cmplt_pd(diff, zero);  // Abs: negate what is below 0
            const __m128d v = _mm_or_pd(_mm_and_pd(below, _mm_xor_pd(diff, sign)), _mm_andnot_pd(below, diff));
            if (_mm_movemask_pd(_mm_cmplt_pd(v, limit)) != 3) {  // a NaN or 2^31 and up
                band[d] = BandOffset<true>(s, Abs(memo[d] - r.i));
                band[d + 1] = BandOffset<true>(s, Abs(memo[d + 1] - r.i));
                continue;
            }
            const __m128d n = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
            const __m128d quotient = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(n, inv)));
            __m128d rem = _mm_sub_pd(n, _mm_mul_pd(quotient, ad));
            rem = _mm_add_pd(rem, _mm_and_pd(_mm_cmplt_pd(rem, zero), ad));
            rem = _mm_sub_pd(rem, _mm_and_pd(_mm_cmpge_pd(rem, ad), ad));
            const __m128i index = _mm_cvttpd_epi32(rem);
            band[d] = s.bandE[_mm_cvtsi128_si32(index)];
            band[d + 1] = s.bandE[_mm_cvtsi128_si32(_mm_srli_si128(index, 4))];
        }
    }
    for (; d <= to; ++d) band[d] = BandOffset<true>(s, Abs(memo[d] - r.i));
}

// "Woodcut Edge": a row's offsets by its pixels' chroma values. (The pointers do not
// alias: the chroma values are then formed several pixels at a time.)
void WoodRow(const uint8_t* __restrict in, int32_t cols, const float* __restrict woodE, float* __restrict e) {
    for (int32_t x = 0; x < cols; ++x) {
        const int red = in[4 * x + 1], green = in[4 * x + 2], blue = in[4 * x + 3];
        e[x] = woodE[WoodIndex(ChromaR(red, green, blue), ChromaB(red, green, blue))];
    }
}

// The kernels whose offset is a function of the column's and the row's terms alone.
// (The offsets do not alias the terms or the setup.)
template <int K>
void TermsRow(const RenderSetup& s, const Terms* __restrict columns, const Terms& r, int32_t y, int32_t cols,
              float* __restrict e, vl::Generator& generator) {
    const vl::Pixel none{};
    for (int32_t x = 0; x < cols; ++x) e[x] = Edge<K, true>(s, columns[x], r, x, y, none, generator);
}

// Values by |x - hw| spread over the row: columns left of the middle read them backward,
// the others forward.
template <typename Fn>
inline void ByMiddleDistance(const RenderSetup& s, int32_t cols, Fn&& fn) {
    const int32_t split = std::clamp<int32_t>(s.hw, 0, cols);
    for (int32_t x = 0; x < split; ++x) fn(x, s.hw - x);
    for (int32_t x = split; x < cols; ++x) fn(x, x - s.hw);
}

}  // namespace

template <int K>
void FillEdges(const vl::Frame& f, const RenderSetup& s, const Terms& r, int32_t y, EffectInstance& instance) {
    const int32_t cols = f.cols;
    RowBuffers& rows = instance.rows;
    const Terms* columns = instance.columns.terms;
    float* e = rows.e;
    if constexpr (K == kWonder) {
        const double k3 = static_cast<double>(s.F4) * 1024 / 360;
        double* s3 = rows.a;
        for (int32_t x = 0; x < cols; ++x) s3[x] = Radians1024(static_cast<float>(static_cast<double>(rows.theta[x]) * k3));
        SinLoop(s3, cols);
        const double q = s.q, rowSin = r.d0;
        ByMiddleDistance(s, cols, [&](int32_t x, int32_t d) {
            const float s1 = static_cast<float>(columns[x].d0 - rowSin);
            const float angleSine = static_cast<float>(512.0 * s3[x]);
            e[x] = static_cast<float>(((rows.memo[d] - angleSine + s1) / q) * 2);
        });
    } else if constexpr (K == kTooth) {
        const double kF3 = static_cast<double>(s.F3) * 1024 / 360;
        const double D = s.D, F4 = s.F4, X = s.X, Y = s.Y;
        const int32_t dm2y = r.dm2;
        double* first = rows.a;
        double* second = rows.b;
        for (int32_t x = 0; x < cols; ++x) {
            const double rc = std::sqrt(static_cast<double>(WrapAdd(columns[x].dm2, dm2y)));
            const double theta = rows.theta[x];
            const double u = Abs(1024 - theta * kF3 - rc);
            const double v = Abs(D - rc * F4 - theta * kToothAngleWeight);
            first[x] = Radians1024(static_cast<float>(X * u));
            second[x] = Radians1024(static_cast<float>(Y * v));
        }
        SinLoop(first, cols);
        SinLoop(second, cols);
        for (int32_t x = 0; x < cols; ++x) {
            const float sv = static_cast<float>(512.0 * first[x]);
            const float d = static_cast<float>(sv - 512.0 * second[x]);
            e[x] = static_cast<float>(static_cast<double>(d) / s.q6);
        }
    } else if constexpr (K == kJungle) {
        // The offset depends on the row and |x - hw| only.
        JungleBand(s, r, rows);
        ByMiddleDistance(s, cols, [&](int32_t x, int32_t d) { e[x] = rows.bandRow[d]; });
    } else if constexpr (K == kRipped) {
        double* s2 = rows.a;
        for (int32_t x = 0; x < cols; ++x)
            s2[x] = Radians1024(static_cast<float>(s.F4 * (s.S8 / (static_cast<double>(WrapMul(x, y)) + s.R8))));
        SinLoop(s2, cols);
        for (int32_t x = 0; x < cols; ++x)
            e[x] = static_cast<float>((static_cast<double>(columns[x].f) - static_cast<float>(512.0 * s2[x])) / s.q);
    } else if constexpr (K == kGrainy) {
        uint16_t* draws = rows.draws;
        Draws(instance.generator, 2 * cols, draws);
        for (int32_t x = 0; x < cols; ++x)
            e[x] = static_cast<float>((static_cast<double>(s.grainS1[draws[2 * x]]) - s.grainS2[draws[2 * x + 1]]) / s.q);
    } else if constexpr (K == kWoodcut) {
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        const bool rowInside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(cols) <= f.inBytes;
        auto offset = [&](int red, int green, int blue) {
            return s.woodE[WoodIndex(ChromaR(red, green, blue), ChromaB(red, green, blue))];
        };
        if (rowInside) {
            WoodRow(f.in + rowStart, cols, s.woodE, e);
        } else {
            for (int32_t x = 0; x < cols; ++x) {
                const vl::Pixel p = vl::ReadInput(f, x, y);
                e[x] = offset(p.r, p.g, p.b);
            }
        }
    } else {
        TermsRow<K>(s, columns, r, y, cols, e, instance.generator);
    }
}

#define RIMKIT_FILL_EDGES(K) \
    template void FillEdges<K>(const vl::Frame&, const RenderSetup&, const Terms&, int32_t, EffectInstance&);
RIMKIT_FILL_EDGES(kWave)
RIMKIT_FILL_EDGES(kWaveColumns)
RIMKIT_FILL_EDGES(kCutline)
RIMKIT_FILL_EDGES(kCutlineColumns)
RIMKIT_FILL_EDGES(kWonder)
RIMKIT_FILL_EDGES(kChopper)
RIMKIT_FILL_EDGES(kWobble)
RIMKIT_FILL_EDGES(kWildSide)
RIMKIT_FILL_EDGES(kTooth)
RIMKIT_FILL_EDGES(kBubble)
RIMKIT_FILL_EDGES(kRipped)
RIMKIT_FILL_EDGES(kGrainy)
RIMKIT_FILL_EDGES(kWoodcut)
RIMKIT_FILL_EDGES(kCave)
RIMKIT_FILL_EDGES(kJungle)
#undef RIMKIT_FILL_EDGES

}  // namespace rimkit
