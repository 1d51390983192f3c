// "Vuriduvore"'s fast rows, for frames that fit the rows and keys that are bytes (0..255,
// as the sliders allow). Then every scrambled value is a byte and needs no clamp, so a
// row is xored whole with its keys and mixed by alpha four pixels at a time.
#pragma once

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "frame.h"
#include "mix_simd.h"
#include "veilwork.h"
#include "vlmath.h"
#include "working_state.h"

namespace veilwork {

// The frame's measures the fast rows use.
struct Fast {
    uint8_t K[kKeyCount];  // the keys as bytes
    int32_t maxA;          // largest |x - hw| of a visited column
    int32_t maxD;          // largest |y - hh| of a row
    int32_t left;          // columns x < hw: min(hw, cols)
};

// The row loops copy what they read into locals first: their byte stores may alias any
// field read through a reference or a lambda's captures, which would otherwise be
// reloaded after every store.

// Scramblers of a whole row: Vec for four pixels at column x, Bytes for one.
struct XorRowKey {
    const uint8_t* key;
    __m128i Vec(__m128i p, int32_t x) const {
        return _mm_xor_si128(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 4 * x)));
    }
    void Bytes(int32_t x, uint32_t r, uint32_t g, uint32_t b, uint32_t& R, uint32_t& G, uint32_t& B) const {
        R = r ^ key[4 * x + 1];
        G = g ^ key[4 * x + 2];
        B = b ^ key[4 * x + 3];
    }
};

// "Cross Encryption": red ^= green, green ^= blue, blue ^= key. In a pixel's bytes
// (alpha, red, green, blue) that is p ^ (p shifted down one byte) ^ key in the blue byte.
struct CrossEncrypt {
    uint32_t key;
    __m128i Vec(__m128i p, int32_t) const {
        const __m128i k = _mm_slli_epi32(_mm_set1_epi32(static_cast<int>(key)), 24);
        return _mm_xor_si128(_mm_xor_si128(p, _mm_srli_epi32(p, 8)), k);
    }
    void Bytes(int32_t, uint32_t r, uint32_t g, uint32_t b, uint32_t& R, uint32_t& G, uint32_t& B) const {
        R = r ^ g;
        G = g ^ b;
        B = b ^ key;
    }
};

// "Cross Decryption": blue ^= key, then green ^= blue, then red ^= green: a running xor
// from the blue byte down.
struct CrossDecrypt {
    uint32_t key;
    __m128i Vec(__m128i p, int32_t) const {
        const __m128i k = _mm_slli_epi32(_mm_set1_epi32(static_cast<int>(key)), 24);
        __m128i t = _mm_xor_si128(p, k);
        t = _mm_xor_si128(t, _mm_srli_epi32(t, 8));
        return _mm_xor_si128(t, _mm_srli_epi32(t, 16));
    }
    void Bytes(int32_t, uint32_t r, uint32_t g, uint32_t b, uint32_t& R, uint32_t& G, uint32_t& B) const {
        B = b ^ key;
        G = g ^ B;
        R = r ^ G;
    }
};

// Output row y: every column scrambled by sc and mixed by alpha.
template <typename Scrambler>
void MixRow(const vl::Frame& f, int32_t y, const Scrambler& scrambler) {
    const Scrambler sc = scrambler;
    uint8_t* out = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const uint8_t* in = InputRow(f, y);
    const int32_t cols = f.cols;
    if (!in) {
        for (int32_t x = 0; x < cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            uint32_t R, G, B;
            sc.Bytes(x, static_cast<uint32_t>(p.r), static_cast<uint32_t>(p.g), static_cast<uint32_t>(p.b), R, G, B);
            Store(out + 4 * x, p, static_cast<int32_t>(R), static_cast<int32_t>(G), static_cast<int32_t>(B));
        }
        return;
    }
    int32_t x = 0;
    for (; x + 4 <= cols; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), vl::MixFour(p, sc.Vec(p, x)));
    }
    for (; x < cols; ++x) {
        const uint32_t a = in[4 * x], r = in[4 * x + 1], g = in[4 * x + 2], b = in[4 * x + 3];
        uint32_t R, G, B;
        sc.Bytes(x, r, g, b, R, G, B);
        out[4 * x] = static_cast<uint8_t>(a);
        out[4 * x + 1] = vl::MixByte(R, a, r);
        out[4 * x + 2] = vl::MixByte(G, a, g);
        out[4 * x + 3] = vl::MixByte(B, a, b);
    }
}
inline void MixRowWithKeys(const vl::Frame& f, int32_t y, const KeyRow& key) { MixRow(f, y, XorRowKey{key.bytes}); }

// Rows in pairs mirrored about the middle row: prepare(d) fills what rows hh - d and
// hh + d share (both have |y - hh| = d), then row(y) runs for each of them in the frame.
template <typename Prepare, typename RowFn>
void ForMirroredRows(const vl::Frame& f, const Setup& s, const Fast& k, Prepare&& prepare, RowFn&& row) {
    for (int32_t d = 0; d <= k.maxD; ++d) {
        const bool upper = d > 0 && s.hh - d >= 0 && s.hh - d < f.height;
        const bool lower = s.hh + d < f.height;
        if (!upper && !lower) continue;
        prepare(d);
        if (upper) row(s.hh - d);
        if (lower) row(s.hh + d);
    }
}

// Distances from the middle for |x - hw| = 0..maxA on a row with |y - hh| = d.
// (The roots are the IEEE square roots std::sqrt gives, two at a time where available.)
inline void FillRadius(const Fast& k, int32_t d, double* radius) {
    const int32_t d2 = d * d;
    int32_t a = 0;
    for (; a + 1 <= k.maxA; a += 2) {
        const __m128d sq = _mm_set_pd(static_cast<double>((a + 1) * (a + 1) + d2), static_cast<double>(a * a + d2));
        _mm_storeu_pd(radius + a, _mm_sqrt_pd(sq));
    }
    for (; a <= k.maxA; ++a) radius[a] = std::sqrt(static_cast<double>(a * a + d2));
}
inline int32_t ColumnSpan(const Setup& s, int32_t x) { return x < s.hw ? s.hw - x : x - s.hw; }
inline int32_t RowSpan(const Setup& s, int32_t y) { return y < s.hh ? s.hh - y : y - s.hh; }

// The fast forms by family: keys of the position, the distance and the chain
// (fast_keys.cpp), and of the angle and the trigonometric helpers (fast_angles.cpp).
void FastUniformKeys(const vl::Frame& f, KeyRow& key, uint8_t kr, uint8_t kg, uint8_t kb);
void FastNail(const vl::Frame& f, const Fast& k, KeyRow& key);
void FastRadial(const vl::Frame& f, const Setup& s, const Fast& k, Work& work);
void FastWeak(const vl::Frame& f, const Setup& s, const Fast& k, Work& work);
void FastMoire(const vl::Frame& f, const Setup& s, const Fast& k, Work& work);
void FastNoiseEncryption(const vl::Frame& f, const Setup& s, const Fast& k, Work& work);
void FastNoiseDecryption(const vl::Frame& f, const Setup& s, const Fast& k, Work& work);
void FastSinus(const vl::Frame& f, const Setup& s, const Fast& k, Work& work);
void FastRandix(const vl::Frame& f, const Setup& s, const Fast& k, Work& work);
void FastMixed(const vl::Frame& f, const Setup& s, const Fast& k, Work& work);

}  // namespace veilwork
