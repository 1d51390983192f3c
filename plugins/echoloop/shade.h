// Shading: each output pixel's own colour mixed with its sample's by the input alpha,
// a pixel or four at a time, and whether a render may work rows out of
// order (its output apart from its input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "echoloop.h"
#include "frame.h"
#include "mix_simd.h"
#include "vlmath.h"

#include <emmintrin.h>

namespace echoloop {

// One pixel: its own colour mixed with its sample's by its alpha. The float form
// T((255 - a) x own / 255 + T(sampled x a / 255)) equals the framework's integer alpha
// mix for every byte value: the products are exact in a float and no quotient's
// rounding reaches the next integer.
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
    vl::StorePixel(out, p.a, vl::AlphaMix(nr, p.a, p.r), vl::AlphaMix(ng, p.a, p.g), vl::AlphaMix(nb, p.a, p.b));
}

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
        if constexpr (M != kPassThrough)
            if (vectorRows) {
                if (inside)
                    for (; x + 4 <= frame.cols; x += 4) ShadeQuad<true>(frame.in, inRow + 4 * x, samples + x, outRow + 4 * x);
                else
                    for (; x + 4 <= frame.cols; x += 4) ShadeQuad<false>(frame.in, inRow + 4 * x, samples + x, outRow + 4 * x);
            }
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

}  // namespace echoloop
