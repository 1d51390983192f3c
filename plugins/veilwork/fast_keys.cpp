// "Vuriduvore"'s fast rows for the keys of the position, the distance from the middle
// and the chain of "Noise": Color, Erode, Nail, Radial, Weak, Moire, Noise Encryption and
// Noise Decryption.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "frame.h"
#include "rows.h"
#include "veilwork.h"
#include "vlmath.h"
#include "working_state.h"

namespace veilwork {
namespace {

using vl::ToInt;
using vl::WrapMul;

// The roots sqrt(r * x * y) along row y (r from radius).
inline void FillRowRoots(const vl::Frame& f, const Setup& s, int32_t y, const double* radius, double* roots) {
    int32_t x = 0;
    for (; x + 2 <= f.cols; x += 2) {
        const __m128d r = _mm_set_pd(radius[ColumnSpan(s, x + 1)], radius[ColumnSpan(s, x)]);
        const __m128d xy = _mm_set_pd(static_cast<double>((x + 1) * y), static_cast<double>(x * y));
        _mm_storeu_pd(roots + x, _mm_sqrt_pd(_mm_mul_pd(r, xy)));
    }
    for (; x < f.cols; ++x) roots[x] = std::sqrt(radius[ColumnSpan(s, x)] * static_cast<double>(x * y));
}

// Low three bits of q = trunc(sqrt(r x y)) along row y (r from work.radius).
inline void MoireRow(const vl::Frame& f, const Setup& s, int32_t y, Work& work, uint8_t* q) {
    FillRowRoots(f, s, y, work.radius, work.roots);
    const int32_t cols = f.cols;
    const double* const roots = work.roots;
    // x y < 2^27 and the root < 2^20 on these frames: the plain conversion is exact.
    for (int32_t x = 0; x < cols; ++x) q[x] = static_cast<uint8_t>(static_cast<int32_t>(roots[x]) & kKeyIndexMask);
}

// The case of (q, red, green, blue) bits with the chain's bits 0: low three bits each,
// q highest.
inline uint32_t ChainCase(uint32_t q, uint32_t r, uint32_t g, uint32_t b) {
    constexpr int n = kKeyIndexBits;
    return (q << 4 * n) | ((r & kKeyIndexMask) << 3 * n) | ((g & kKeyIndexMask) << 2 * n) |
           ((b & kKeyIndexMask) << n);
}

// The chain's next three bits for every case, for keys K; kept while the keys stay.
void FillChain(const Fast& k, ChainTable& chain) {
    if (chain.ready && std::memcmp(chain.keys, k.K, sizeof chain.keys) == 0) return;
    auto field = [](uint32_t i, int n) { return (i >> (n * kKeyIndexBits)) & kKeyIndexMask; };
    for (uint32_t i = 0; i < kChainCases; ++i) {
        const uint32_t q3 = field(i, 4), r3 = field(i, 3), g3 = field(i, 2), b3 = field(i, 1), p3 = field(i, 0);
        const uint32_t R = r3 ^ k.K[(q3 + p3) & kKeyIndexMask];
        const uint32_t G = g3 ^ k.K[(q3 + R) & kKeyIndexMask];
        chain.next[i] = static_cast<uint8_t>((b3 ^ k.K[(q3 + G) & kKeyIndexMask]) & kKeyIndexMask);
    }
    std::memcpy(chain.keys, k.K, sizeof chain.keys);
    chain.ready = true;
}

}  // namespace

// "Color" and "Erode": the same three keys at every pixel.
void FastUniformKeys(const vl::Frame& f, KeyRow& key, uint8_t kr, uint8_t kg, uint8_t kb) {
    const int32_t cols = f.cols;
    for (int32_t x = 0; x < cols; ++x) key.Set(x, kr, kg, kb);
    for (int32_t y = 0; y < f.height; ++y) MixRowWithKeys(f, y, key);
}

// "Nail": key index x * y, whose low three bits are those of (x & 7) * y.
void FastNail(const vl::Frame& f, const Fast& k, KeyRow& key) {
    const int32_t cols = f.cols;
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t period[8];
        for (uint32_t i = 0; i < 8; ++i) period[i] = k.K[(i * static_cast<uint32_t>(y)) & kKeyIndexMask];
        for (int32_t x = 0; x < cols; ++x) key.Set(x, period[x & kKeyIndexMask]);
        MixRowWithKeys(f, y, key);
    }
}

// "Radial": key index trunc(r), held as 16 bits, times x; r shared by mirrored rows,
// and so are their keys.
void FastRadial(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) {
    ForMirroredRows(
        f, s, k,
        [&](int32_t d) {
            FillRadius(k, d, work.radius);
            const int32_t cols = f.cols, hw = s.hw;
            const double* const radius = work.radius;
            const Fast keys = k;
            KeyRow& key = work.key;
            for (int32_t x = 0; x < cols; ++x) {
                const int16_t t = static_cast<int16_t>(static_cast<int32_t>(radius[x < hw ? hw - x : x - hw]));
                key.Set(x, keys.K[WrapMul(t, x) & kKeyIndexMask]);
            }
        },
        [&](int32_t y) { MixRowWithKeys(f, y, work.key); });
}

// "Weak": red shifts by x mod 9, green by y mod 9, blue by trunc(r) mod 9 (shared by
// mirrored rows).
void FastWeak(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) {
    uint8_t* const blueBySpan = work.mode.weak.blueBySpan;
    uint8_t* const key = work.key.bytes;
    const double* const radius = work.radius;
    const int32_t cols = f.cols, hw = s.hw, maxA = k.maxA, weakR = s.weakR, weakB = s.weakB;
    for (int32_t x = 0; x < cols; ++x) key[4 * x + 1] = static_cast<uint8_t>(weakR >> WeakShift(x));
    ForMirroredRows(
        f, s, k,
        [&](int32_t d) {
            FillRadius(k, d, work.radius);
            uint8_t* const blue = blueBySpan;
            uint8_t* const keys = key;
            const int32_t n = cols, middle = hw, spans = maxA, shifted = weakB;
            for (int32_t a = 0; a <= spans; ++a)
                blue[a] = static_cast<uint8_t>(shifted >> WeakShift(static_cast<int32_t>(radius[a])));
            for (int32_t x = 0; x < n; ++x) keys[4 * x + 3] = blue[x < middle ? middle - x : x - middle];
        },
        [&](int32_t y) {
            const uint8_t g = static_cast<uint8_t>(s.weakG >> WeakShift(y));
            uint8_t* const keys = key;
            const int32_t n = cols;
            for (int32_t x = 0; x < n; ++x) keys[4 * x + 2] = g;
            MixRowWithKeys(f, y, work.key);
        });
}

void FastMoire(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) {
    uint8_t* q = work.mode.noise.q;
    ForMirroredRows(
        f, s, k, [&](int32_t d) { FillRadius(k, d, work.radius); },
        [&](int32_t y) {
            MoireRow(f, s, y, work, q);
            const int32_t cols = f.cols;
            const uint8_t* const bits = q;
            const Fast keys = k;
            KeyRow& key = work.key;
            for (int32_t x = 0; x < cols; ++x) key.Set(x, keys.K[bits[x]]);
            MixRowWithKeys(f, y, work.key);
        });
}

// "Noise Encryption": rows in loop order; only the low three bits of the chain matter,
// and those after a pixel follow from the low three bits of q, red, green, blue and the
// chain before it. So a row runs the chain through a table of those 8^5 cases first (one
// lookup from pixel to pixel), then works out every pixel's keys from the chain value
// before it, then is mixed by alpha.
void FastNoiseEncryption(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) {
    NoiseRows& rows = work.mode.noise;
    FillChain(k, work.chain);
    const uint8_t* const next = work.chain.next;
    const int32_t cols = f.cols;
    const Fast keys = k;
    uint8_t* const q = rows.q;
    uint8_t* const before = rows.before;
    uint8_t* const keyBytes = work.key.bytes;
    uint32_t P = 0;
    for (int32_t y = 0; y < f.height; ++y) {
        FillRadius(k, RowSpan(s, y), work.radius);
        MoireRow(f, s, y, work, q);
        const uint8_t* in = InputRow(f, y);
        if (!in) {
            for (int32_t x = 0; x < cols; ++x) {
                const vl::Pixel p = vl::ReadInput(f, x, y);
                vl::StorePixel(rows.input + 4 * x, p.a, p.r, p.g, p.b);
            }
            in = rows.input;
        }
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t* p = in + 4 * x;
            const uint32_t context = ChainCase(q[x], p[1], p[2], p[3]);
            before[x] = static_cast<uint8_t>(P);
            P = next[context | P];
        }
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t* p = in + 4 * x;
            uint8_t* key = keyBytes + 4 * x;
            const uint8_t bits = q[x];
            key[1] = keys.K[(bits + before[x]) & kKeyIndexMask];
            key[2] = keys.K[(bits + (p[1] ^ key[1])) & kKeyIndexMask];
            key[3] = keys.K[(bits + (p[2] ^ key[2])) & kKeyIndexMask];
        }
        MixRowWithKeys(f, y, work.key);
    }
}

// "Noise Decryption": with s = sqrt(r x y) unrounded, trunc(s + v) for a byte v is
// trunc(s) + v unless s lies within 2^-20 below an integer (then s + v may round up to it;
// those pixels take the sums as written).
void FastNoiseDecryption(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) {
    const int32_t w = f.inRowPixels;
    const bool plainRows = w >= 1 && f.inRowbytes == 4 * w && f.cols <= w &&
                           static_cast<int64_t>(w) * f.height < INT32_MAX;
    constexpr double kNearInteger = 1.0 - 0x1p-20;
    const int32_t cols = f.cols;
    const Fast keys = k;
    const double* const roots = work.roots;
    KeyRow& key = work.key;
    for (int32_t y = 0; y < f.height; ++y) {
        FillRadius(k, RowSpan(s, y), work.radius);
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        const bool inside = plainRows && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
        FillRowRoots(f, s, y, work.radius, work.roots);
        // Only rows inside the input are addressed (a missing input has none).
        const uint8_t* const inRow = inside ? f.in + rowStart : nullptr;
        for (int32_t x = 0; x < cols; ++x) {
            const double root = roots[x];
            int32_t r, g, before;
            if (inside) {
                const uint8_t* px = inRow + 4 * x;
                r = px[1];
                g = px[2];
                before = x == 0 ? vl::Sample(f, -1, y, 3) : px[-1];
            } else {
                const vl::Pixel p = vl::ReadInput(f, x, y);
                r = p.r;
                g = p.g;
                before = vl::Sample(f, vl::WrapSub(x, 1), y, 3);
            }
            const int32_t whole = static_cast<int32_t>(root);
            int32_t iR, iG, iB;
            if (root - whole < kNearInteger) {
                iR = whole + before;
                iG = whole + r;
                iB = whole + g;
            } else {
                iR = ToInt(before + root);
                iG = ToInt(root + r);
                iB = ToInt(root + g);
            }
            key.Set(x, keys.K[iR & kKeyIndexMask], keys.K[iG & kKeyIndexMask], keys.K[iB & kKeyIndexMask]);
        }
        MixRowWithKeys(f, y, work.key);
    }
}

}  // namespace veilwork
