// "Colorize"'s fast routine works row by row: each row's three results per pixel go into
// a row of bytes first, then the row is mixed with the input by alpha four pixels at a
// time. Rows whose input lies partly outside the buffer are read into a row of their own
// first.
#pragma once

#include <cstdint>

#include <emmintrin.h>

#include "frame.h"
#include "mix_simd.h"
#include "tinter.h"
#include "vlmath.h"
#include "working_state.h"

namespace tinter {

inline uint8_t Clamped(int32_t v) { return static_cast<uint8_t>(vl::Clamp255(v)); }

// out = the results mixed with the input by the input alpha, the alpha bytes the input's.
inline void MixRow(const uint8_t* in, const uint8_t* results, uint8_t* out, int32_t cols) {
    int32_t x = 0;
    for (; x + 4 <= cols; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(results + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), vl::MixFour(p, s));
    }
    for (; x < cols; ++x) {
        const uint32_t a = in[4 * x];
        out[4 * x] = static_cast<uint8_t>(a);
        for (int c = 1; c <= 3; ++c) out[4 * x + c] = vl::MixByte(results[4 * x + c], a, in[4 * x + c]);
    }
}

// Row y: shade(y, inputRow) fills rows.result for every column, then the row is mixed.
template <typename Shade>
void RenderRow(const vl::Frame& f, RowBuffers& rows, int32_t y, Shade&& shade) {
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    const uint8_t* in;
    if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes) {
        in = f.in + rowStart;
    } else {
        for (int32_t x = 0; x < f.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            vl::StorePixel(rows.input + 4 * x, p.a, p.r, p.g, p.b);
        }
        in = rows.input;
    }
    shade(y, in);
    MixRow(in, rows.result, f.out + static_cast<int64_t>(y) * f.outRowbytes, f.cols);
}

template <typename Shade>
void RenderRows(const vl::Frame& f, RowBuffers& rows, Shade&& shade) {
    for (int32_t y = 0; y < f.height; ++y) RenderRow(f, rows, y, shade);
}

// Rows in pairs mirrored about the middle row (for modes whose pixels do not depend on the
// order): prepare(d) fills what rows hh - d and hh + d share, then both are rendered.
template <typename Prepare, typename Shade>
void RenderMirroredRows(const vl::Frame& f, const Setup& s, RowBuffers& rows, Prepare&& prepare, Shade&& shade) {
    const int32_t maxD = s.hh > f.height - 1 - s.hh ? s.hh : f.height - 1 - s.hh;
    for (int32_t d = 0; d <= maxD; ++d) {
        const bool upper = d > 0 && s.hh - d >= 0 && s.hh - d < f.height;
        const bool lower = s.hh + d < f.height;
        if (!upper && !lower) continue;
        prepare(d);
        if (upper) RenderRow(f, rows, s.hh - d, shade);
        if (lower) RenderRow(f, rows, s.hh + d, shade);
    }
}

// |x - hw|: mirrored columns share what depends on the distance from the middle.
inline int32_t ColumnSpan(const Setup& s, int32_t x) { return x < s.hw ? s.hw - x : x - s.hw; }
// The largest |x - hw| of a visited column.
inline int32_t MaxColumnSpan(const vl::Frame& f, const Setup& s) {
    return s.hw > f.cols - 1 - s.hw ? s.hw : f.cols - 1 - s.hw;
}

// Two results as ToInt and Clamp255 give them: the vector truncation is exact below 2^31
// in magnitude and gives INT_MIN for anything else (not a number, out of range), where
// the scalar rule decides instead.
inline void StoreClampedPair(__m128d v, uint8_t* first, uint8_t* second) {
    const __m128i whole = _mm_cvttpd_epi32(v);
    const __m128i marked = _mm_cmpeq_epi32(whole, _mm_set1_epi32(INT32_MIN));
    if (_mm_movemask_epi8(marked) & 0xFF) {
        double both[2];
        _mm_storeu_pd(both, v);
        *first = Clamped(vl::ToInt(both[0]));
        *second = Clamped(vl::ToInt(both[1]));
        return;
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), _mm_setzero_si128());
    const uint32_t two = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    *first = static_cast<uint8_t>(two);
    *second = static_cast<uint8_t>(two >> 8);
}

// The fast forms by family: whole-result tables (fast_tabled.cpp), and the modes
// evaluated per pixel along the row (fast_computed.cpp).
void RenderTabledFast(int mode, const vl::Frame& f, const Setup& s, const FormulaTables& t, Work& work,
                      bool fillResults);
void RenderYuvIntensityFast(const vl::Frame& f, const Setup& s, const FormulaTables& t, RowBuffers& rows);
void RenderTwilightFast(const vl::Frame& f, const Setup& s, const FormulaTables& t, RowBuffers& rows);
void RenderGreyscaleFast(const vl::Frame& f, const Setup& s, const FormulaTables& t, RowBuffers& rows,
                         vl::Generator& generator);
void RenderPassThroughFast(const vl::Frame& f, RowBuffers& rows);

}  // namespace tinter
