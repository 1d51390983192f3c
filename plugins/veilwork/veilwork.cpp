// "Vuriduvore": scrambles the colour bytes of a layer by exclusive or with eight keys,
// so that the same effect with the same keys unscrambles them again. Each key is picked
// by the low three bits of a value derived from the pixel's position (or, for "Noise",
// from the neighbouring colour bytes).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "atan_steps.h"
#include <new>

#include "effect.h"
#include "frame.h"
#include "mix_simd.h"
#include "params.h"
#include "trig_steps.h"
#include "generator.h"

namespace {
vl::Generator* g_generator = nullptr;
}  // namespace

namespace {

using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Color En&Decryption|Radial En&Decryption|Randix En&Decryption|Weak En&Decryption|"
              "Mixed En&Decryption|Nail En&Decryption|Sinus En&Decryption|Moire En&Decryption|"
              "Noise Encryption|Noise Decryption|Erode En/Decryption|Cross Encryption|Cross Decryption"),
    vl::FloatSlider("Key1", 0, 255, 60, 0),
    vl::FloatSlider("Key2", 0, 255, 201, 0),
    vl::FloatSlider("Key3", 0, 255, 33, 0),
    vl::FloatSlider("Key4", 0, 255, 92, 0),
    vl::FloatSlider("Key5", 0, 255, 148, 0),
    vl::FloatSlider("Key6", 0, 255, 19, 0),
    vl::FloatSlider("Key7", 0, 255, 240, 0),
    vl::FloatSlider("Key8", 0, 255, 75, 0),
};

enum Mode {
    kColor,
    kRadial,
    kRandix,
    kWeak,
    kMixed,
    kNail,
    kSinus,
    kMoire,
    kNoiseEncryption,
    kNoiseDecryption,
    kErode,
    kCrossEncryption,
    kCrossDecryption,
};

// Per-frame values.
struct Setup {
    int32_t K[8];                 // Key1..Key8 truncated to integers
    int32_t colorR, colorG, colorB;  // ((k1k2 ^ k7k8) >> 8) and its green and blue siblings
    int32_t weakR, weakG, weakB;     // k1k2 ^ (k7 + k8), shifted per pixel in "Weak"
    int32_t seededKey;            // the key modes 10 to 12 draw (same at every pixel)
    int32_t hw, hh;               // frame middle
};

inline int32_t Key(const Setup& s, int32_t v) { return s.K[static_cast<uint32_t>(v) & 7u]; }

inline double Distance(int32_t dySquared, int32_t x, int32_t hw) {
    const int32_t dx = WrapSub(x, hw);
    return std::sqrt(static_cast<double>(WrapAdd(WrapMul(dx, dx), dySquared)));
}

inline void Store(uint8_t* out, const vl::Pixel& p, int32_t r, int32_t g, int32_t b) {
    vl::StorePixel(out, p.a, vl::AlphaMix(r, p.a, p.r), vl::AlphaMix(g, p.a, p.g), vl::AlphaMix(b, p.a, p.b));
}

// One output row: fn(x, inputPixel, outputBytes) for every column of the stride.
template <typename Fn>
inline void ForRow(const vl::Frame& f, int32_t y, Fn&& fn) {
    uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes) {
        const uint8_t* inRow = f.in + rowStart;
        for (int32_t x = 0; x < f.cols; ++x) {
            const uint8_t* p = inRow + 4 * x;
            fn(x, vl::Pixel{p[0], p[1], p[2], p[3]}, outRow + 4 * x);
        }
    } else {
        for (int32_t x = 0; x < f.cols; ++x) fn(x, vl::ReadInput(f, x, y), outRow + 4 * x);
    }
}

template <typename Fn>
inline void ForEachRow(const vl::Frame& f, Fn&& fn) {
    for (int32_t y = 0; y < f.height; ++y) fn(y);
}

// n of "Randix": the angle about the middle in units of 1/1024 turn, truncated.
inline int32_t AngleUnits(int32_t x, int32_t y, const Setup& s) {
    const float alpha = static_cast<float>(vl::PointAngle(static_cast<float>(x), static_cast<float>(y),
                                                          static_cast<float>(s.hw), static_cast<float>(s.hh)) *
                                           1024.0 / 360.0);
    return ToInt(std::fabs(static_cast<double>(alpha)));
}
// The same from the angle in degrees as the angle helper returns it.
struct AngleUnitsStep {
    int32_t operator()(double degrees) const {
        return ToInt(std::fabs(static_cast<double>(static_cast<float>(degrees * 1024.0 / 360.0))));
    }
};

// Keys of one pixel for the modes that xor each channel with a key of its position alone.
template <int M>
inline void PixelKeys(const Setup& s, int32_t x, int32_t y, int32_t dy2, int32_t& kr, int32_t& kg, int32_t& kb) {
    if constexpr (M == kColor) {
        kr = s.colorR;
        kg = s.colorG;
        kb = s.colorB;
    } else if constexpr (M == kErode) {
        kr = kg = kb = s.seededKey;
    } else if constexpr (M == kRadial) {
        const int16_t t = static_cast<int16_t>(ToInt(Distance(dy2, x, s.hw)));
        kr = kg = kb = Key(s, WrapMul(t, x));
    } else if constexpr (M == kWeak) {
        kr = s.weakR >> (x % 9 + 8);
        kg = s.weakG >> (y % 9 + 8);
        kb = s.weakB >> (ToInt(Distance(dy2, x, s.hw)) % 9 + 8);
    } else if constexpr (M == kNail) {
        kr = kg = kb = Key(s, WrapMul(x, y));
    } else if constexpr (M == kSinus) {
        const double r = Distance(dy2, x, s.hw);
        kr = Key(s, ToInt(vl::Sin1024(static_cast<float>(r * y))));
        kg = Key(s, ToInt(vl::Cos1024(static_cast<float>(WrapMul(x, y)))));
        kb = Key(s, ToInt(vl::Tan1024(static_cast<float>(r * x))));
    } else if constexpr (M == kMoire) {
        const double r = Distance(dy2, x, s.hw);
        kr = kg = kb = Key(s, ToInt(std::sqrt(r * static_cast<double>(WrapMul(x, y)))));
    } else if constexpr (M == kRandix || M == kMixed) {
        // Frames too large for the angle tables: the angle per pixel.
        const double r = Distance(dy2, x, s.hw);
        kg = Key(s, ToInt(r * AngleUnits(x, y, s)));
        if constexpr (M == kRandix) {
            kr = kb = kg;
        } else {
            kr = Key(s, WrapMul(ToInt(r), x));
            kb = s.colorB;
        }
    }
}

// One row's keys, filled first so that the xor and alpha mix run as one simple loop.
constexpr int32_t kRowKeys = 8192;
struct RowKeys {
    int32_t r[kRowKeys], g[kRowKeys], b[kRowKeys];
};
RowKeys g_rowKeys;

inline void XorRow(const uint8_t* in, uint8_t* out, int32_t cols, const RowKeys& k) {
    for (int32_t x = 0; x < cols; ++x) {
        const int a = in[4 * x], r = in[4 * x + 1], g = in[4 * x + 2], b = in[4 * x + 3];
        out[4 * x] = static_cast<uint8_t>(a);
        out[4 * x + 1] = vl::AlphaMix(r ^ k.r[x], a, r);
        out[4 * x + 2] = vl::AlphaMix(g ^ k.g[x], a, g);
        out[4 * x + 3] = vl::AlphaMix(b ^ k.b[x], a, b);
    }
}

// The input row y when it lies wholly inside the input buffer, else null.
inline const uint8_t* InputRow(const vl::Frame& f, int32_t y) {
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    return rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes ? f.in + rowStart : nullptr;
}

// Modes whose three keys depend on the position alone: keys of a row, then xor and mix.
template <int M>
void RenderKeyed(const vl::Frame& f, const Setup& s) {
    ForEachRow(f, [&](int32_t y) {
        const int32_t dy = WrapSub(y, s.hh);
        const int32_t dy2 = WrapMul(dy, dy);
        const uint8_t* inRow = InputRow(f, y);
        if (inRow && f.cols <= kRowKeys) {
            RowKeys& k = g_rowKeys;
            for (int32_t x = 0; x < f.cols; ++x) PixelKeys<M>(s, x, y, dy2, k.r[x], k.g[x], k.b[x]);
            XorRow(inRow, f.out + static_cast<int64_t>(y) * f.outRowbytes, f.cols, k);
        } else {
            ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
                int32_t kr, kg, kb;
                PixelKeys<M>(s, x, y, dy2, kr, kg, kb);
                Store(out, p, p.r ^ kr, p.g ^ kg, p.b ^ kb);
            });
        }
    });
}

// The seeded modes that mix the channels (or a popup value no choice names).
template <int M>
void RenderUniform(const vl::Frame& f, const Setup& s) {
    const int32_t k = s.seededKey;
    ForEachRow(f, [&](int32_t y) {
        ForRow(f, y, [&](int32_t, vl::Pixel p, uint8_t* out) {
            if constexpr (M == kCrossEncryption) {
                Store(out, p, p.r ^ p.g, p.g ^ p.b, p.b ^ k);
            } else if constexpr (M == kCrossDecryption) {
                const int32_t b = p.b ^ k, g = p.g ^ b;
                Store(out, p, p.r ^ g, g, b);
            } else {
                // A popup value no choice names: colours pass through the alpha mix.
                Store(out, p, p.r, p.g, p.b);
            }
        });
    });
}

// "Noise Encryption": each pixel's first key follows the blue result of the pixel
// before it in loop order (across row ends and padding columns).
void RenderNoiseEncryption(const vl::Frame& f, const Setup& s) {
    int32_t P = 0;
    ForEachRow(f, [&](int32_t y) {
        const int32_t dy = WrapSub(y, s.hh);
        const int32_t dy2 = WrapMul(dy, dy);
        ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
            const double r = Distance(dy2, x, s.hw);
            const int32_t q = ToInt(std::sqrt(r * static_cast<double>(WrapMul(x, y))));
            const int32_t R = p.r ^ Key(s, WrapAdd(q, P));
            const int32_t G = p.g ^ Key(s, WrapAdd(q, R));
            const int32_t B = p.b ^ Key(s, WrapAdd(q, G));
            P = B;
            Store(out, p, R, G, B);
        });
    });
}

// "Noise Decryption": the first key follows the blue byte of the input pixel before this
// one, at the clamped linear index (x - 1) + y * (input rowbytes / 4).
void RenderNoiseDecryption(const vl::Frame& f, const Setup& s) {
    const int32_t w = f.inRowPixels;
    // With whole-pixel input rows no shorter than the output's and no index overflow, the
    // preceding pixel of x >= 1 is the previous one in the same input row.
    const bool plainRows = w >= 1 && f.inRowbytes == 4 * w && f.cols <= w &&
                           static_cast<int64_t>(w) * f.height < INT32_MAX;
    ForEachRow(f, [&](int32_t y) {
        const int32_t dy = WrapSub(y, s.hh);
        const int32_t dy2 = WrapMul(dy, dy);
        uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        auto pixel = [&](int32_t x, const vl::Pixel& p, int32_t b) {
            const double r = Distance(dy2, x, s.hw);
            const double root = std::sqrt(r * static_cast<double>(WrapMul(x, y)));
            Store(outRow + 4 * x, p, p.r ^ Key(s, ToInt(b + root)), p.g ^ Key(s, ToInt(root + p.r)),
                  p.b ^ Key(s, ToInt(root + p.g)));
        };
        if (plainRows && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes) {
            const uint8_t* inRow = f.in + rowStart;
            for (int32_t x = 0; x < f.cols; ++x) {
                const uint8_t* q = inRow + 4 * x;
                const int32_t b = x == 0 ? vl::Sample(f, -1, y, 3) : q[-1];
                pixel(x, vl::Pixel{q[0], q[1], q[2], q[3]}, b);
            }
        } else {
            for (int32_t x = 0; x < f.cols; ++x) pixel(x, vl::ReadInput(f, x, y), vl::Sample(f, WrapSub(x, 1), y, 3));
        }
    });
}

// ---------------------------------------------------------------------------------------
// Fast paths for frames that fit the tables below and keys that are bytes (0..255, as the
// sliders allow). Then every scrambled value is a byte and needs no clamp, so a row is
// xored whole with its keys and mixed by alpha four pixels at a time. Other frames and
// keys take the general routines above.

constexpr int32_t kSpan = 8192;  // largest column count, row count, hw and hh of a fast frame

struct Fast {
    uint8_t K[8];      // the keys as bytes
    int32_t maxA;      // largest |x - hw| of a visited column
    int32_t maxD;      // largest |y - hh| of a row
    int32_t left;      // columns x < hw: min(hw, cols)
};

inline bool FitsTables(const vl::Frame& f, const Setup& s) {
    return s.hw >= 0 && s.hh >= 0 && s.hw <= kSpan && s.hh <= kSpan && f.cols <= kSpan && f.height <= kSpan;
}

inline bool KeysAreBytes(const Setup& s) {
    for (int32_t k : s.K)
        if (k < 0 || k > 255) return false;
    return true;
}

// One row's keys in pixel byte order (alpha, red, green, blue); the alpha bytes stay 0.
alignas(16) uint8_t g_rowKey[4 * kSpan];
inline void SetKey(int32_t x, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* k = g_rowKey + 4 * x;
    k[1] = r;
    k[2] = g;
    k[3] = b;
}
inline void SetKey(int32_t x, uint8_t all) { SetKey(x, all, all, all); }
// A pixel's keys as one 32-bit word in memory order (alpha 0, red, green, blue).
inline uint32_t KeyWord(uint32_t r, uint32_t g, uint32_t b) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (r << 16) | (g << 8) | b;
#else
    return (r << 8) | (g << 16) | (b << 24);
#endif
}
inline void StoreKeyWord(int32_t x, uint32_t word) { std::memcpy(g_rowKey + 4 * x, &word, sizeof word); }


// Scramblers of a whole row: Vec for four pixels at column x, Bytes for one.
struct XorRowKey {
#if defined(__SSE2__)
    __m128i Vec(__m128i p, int32_t x) const {
        return _mm_xor_si128(p, _mm_load_si128(reinterpret_cast<const __m128i*>(g_rowKey + 4 * x)));
    }
#endif
    void Bytes(int32_t x, uint32_t r, uint32_t g, uint32_t b, uint32_t& R, uint32_t& G, uint32_t& B) const {
        R = r ^ g_rowKey[4 * x + 1];
        G = g ^ g_rowKey[4 * x + 2];
        B = b ^ g_rowKey[4 * x + 3];
    }
};

// "Cross Encryption": red ^= green, green ^= blue, blue ^= key. In a pixel's bytes
// (alpha, red, green, blue) that is p ^ (p shifted down one byte) ^ key in the blue byte.
struct CrossEncrypt {
    uint32_t key;
#if defined(__SSE2__)
    __m128i Vec(__m128i p, int32_t) const {
        const __m128i k = _mm_slli_epi32(_mm_set1_epi32(static_cast<int>(key)), 24);
        return _mm_xor_si128(_mm_xor_si128(p, _mm_srli_epi32(p, 8)), k);
    }
#endif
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
#if defined(__SSE2__)
    __m128i Vec(__m128i p, int32_t) const {
        const __m128i k = _mm_slli_epi32(_mm_set1_epi32(static_cast<int>(key)), 24);
        __m128i t = _mm_xor_si128(p, k);
        t = _mm_xor_si128(t, _mm_srli_epi32(t, 8));
        return _mm_xor_si128(t, _mm_srli_epi32(t, 16));
    }
#endif
    void Bytes(int32_t, uint32_t r, uint32_t g, uint32_t b, uint32_t& R, uint32_t& G, uint32_t& B) const {
        B = b ^ key;
        G = g ^ B;
        R = r ^ G;
    }
};

// Output row y: every column scrambled by sc and mixed by alpha.
template <typename Scrambler>
void MixRow(const vl::Frame& f, int32_t y, const Scrambler& sc) {
    uint8_t* out = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const uint8_t* in = InputRow(f, y);
    if (!in) {
        for (int32_t x = 0; x < f.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            uint32_t R, G, B;
            sc.Bytes(x, static_cast<uint32_t>(p.r), static_cast<uint32_t>(p.g), static_cast<uint32_t>(p.b), R, G, B);
            Store(out + 4 * x, p, static_cast<int32_t>(R), static_cast<int32_t>(G), static_cast<int32_t>(B));
        }
        return;
    }
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= f.cols; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), vl::MixFour(p, sc.Vec(p, x)));
    }
#endif
    for (; x < f.cols; ++x) {
        const uint32_t a = in[4 * x], r = in[4 * x + 1], g = in[4 * x + 2], b = in[4 * x + 3];
        uint32_t R, G, B;
        sc.Bytes(x, r, g, b, R, G, B);
        out[4 * x] = static_cast<uint8_t>(a);
        out[4 * x + 1] = vl::MixByte(R, a, r);
        out[4 * x + 2] = vl::MixByte(G, a, g);
        out[4 * x + 3] = vl::MixByte(B, a, b);
    }
}
inline void MixRowWithKeys(const vl::Frame& f, int32_t y) { MixRow(f, y, XorRowKey{}); }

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
double g_radius[kSpan + 1];
// (The roots are the IEEE square roots std::sqrt gives, two at a time where available.)
inline void FillRadius(const Fast& k, int32_t d) {
    const int32_t d2 = d * d;
    int32_t a = 0;
#if defined(__SSE2__)
    for (; a + 1 <= k.maxA; a += 2) {
        const __m128d sq = _mm_set_pd(static_cast<double>((a + 1) * (a + 1) + d2), static_cast<double>(a * a + d2));
        _mm_storeu_pd(g_radius + a, _mm_sqrt_pd(sq));
    }
#endif
    for (; a <= k.maxA; ++a) g_radius[a] = std::sqrt(static_cast<double>(a * a + d2));
}
inline int32_t ColumnSpan(const Setup& s, int32_t x) { return x < s.hw ? s.hw - x : x - s.hw; }

// "Color" and "Erode": the same three keys at every pixel.
void FastUniformKeys(const vl::Frame& f, uint8_t kr, uint8_t kg, uint8_t kb) {
    for (int32_t x = 0; x < f.cols; ++x) SetKey(x, kr, kg, kb);
    for (int32_t y = 0; y < f.height; ++y) MixRowWithKeys(f, y);
}

// "Nail": key index x * y, whose low three bits are those of (x & 7) * y.
void FastNail(const vl::Frame& f, const Fast& k) {
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t period[8];
        for (uint32_t i = 0; i < 8; ++i) period[i] = k.K[(i * static_cast<uint32_t>(y)) & 7u];
        for (int32_t x = 0; x < f.cols; ++x) SetKey(x, period[x & 7]);
        MixRowWithKeys(f, y);
    }
}

// "Radial": key index trunc(r), held as 16 bits, times x; r shared by mirrored rows,
// and so are their keys.
void FastRadial(const vl::Frame& f, const Setup& s, const Fast& k) {
    ForMirroredRows(
        f, s, k,
        [&](int32_t d) {
            FillRadius(k, d);
            for (int32_t x = 0; x < f.cols; ++x) {
                const int16_t t = static_cast<int16_t>(static_cast<int32_t>(g_radius[ColumnSpan(s, x)]));
                SetKey(x, k.K[WrapMul(t, x) & 7]);
            }
        },
        [&](int32_t y) { MixRowWithKeys(f, y); });
}

// "Weak": red shifts by x mod 9, green by y mod 9, blue by trunc(r) mod 9 (shared by
// mirrored rows).
void FastWeak(const vl::Frame& f, const Setup& s, const Fast& k) {
    static uint8_t blueByA[kSpan + 1];
    for (int32_t x = 0; x < f.cols; ++x) g_rowKey[4 * x + 1] = static_cast<uint8_t>(s.weakR >> (x % 9 + 8));
    ForMirroredRows(
        f, s, k,
        [&](int32_t d) {
            FillRadius(k, d);
            for (int32_t a = 0; a <= k.maxA; ++a)
                blueByA[a] = static_cast<uint8_t>(s.weakB >> (static_cast<int32_t>(g_radius[a]) % 9 + 8));
            for (int32_t x = 0; x < f.cols; ++x) g_rowKey[4 * x + 3] = blueByA[ColumnSpan(s, x)];
        },
        [&](int32_t y) {
            const uint8_t g = static_cast<uint8_t>(s.weakG >> (y % 9 + 8));
            for (int32_t x = 0; x < f.cols; ++x) g_rowKey[4 * x + 2] = g;
            MixRowWithKeys(f, y);
        });
}

// The roots sqrt(r * x * y) along row y (r from g_radius).
double g_rowRoot[kSpan];
inline void FillRowRoots(const vl::Frame& f, const Setup& s, int32_t y) {
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 2 <= f.cols; x += 2) {
        const __m128d r = _mm_set_pd(g_radius[ColumnSpan(s, x + 1)], g_radius[ColumnSpan(s, x)]);
        const __m128d xy = _mm_set_pd(static_cast<double>((x + 1) * y), static_cast<double>(x * y));
        _mm_storeu_pd(g_rowRoot + x, _mm_sqrt_pd(_mm_mul_pd(r, xy)));
    }
#endif
    for (; x < f.cols; ++x) g_rowRoot[x] = std::sqrt(g_radius[ColumnSpan(s, x)] * static_cast<double>(x * y));
}

// Low three bits of q = trunc(sqrt(r * x * y)) along row y (r from g_radius).
inline void MoireRow(const vl::Frame& f, const Setup& s, const Fast&, int32_t y, uint8_t* q) {
    FillRowRoots(f, s, y);
    // x * y < 2^26 and the root < 2^20 on these frames: the plain conversion is exact.
    for (int32_t x = 0; x < f.cols; ++x) q[x] = static_cast<uint8_t>(static_cast<int32_t>(g_rowRoot[x]) & 7);
}

void FastMoire(const vl::Frame& f, const Setup& s, const Fast& k) {
    static uint8_t q[kSpan];
    ForMirroredRows(
        f, s, k, [&](int32_t d) { FillRadius(k, d); },
        [&](int32_t y) {
            MoireRow(f, s, k, y, q);
            for (int32_t x = 0; x < f.cols; ++x) SetKey(x, k.K[q[x]]);
            MixRowWithKeys(f, y);
        });
}

// "Noise Encryption": rows in loop order; only the low three bits of the chain matter,
// and those after a pixel follow from the low three bits of q, red, green, blue and the
// chain before it. So a row runs the chain through a table of those 8^5 cases first (one
// lookup from pixel to pixel), then works out every pixel's keys from the chain value
// before it, then is mixed by alpha.
uint8_t g_chainNext[8 * 8 * 8 * 8 * 8];

void FastNoiseEncryption(const vl::Frame& f, const Setup& s, const Fast& k) {
    static uint8_t q[kSpan], before[kSpan];
    static uint8_t rowCopy[4 * kSpan];
    for (uint32_t i = 0; i < 8 * 8 * 8 * 8 * 8; ++i) {
        const uint32_t q3 = i >> 12, r3 = (i >> 9) & 7, g3 = (i >> 6) & 7, b3 = (i >> 3) & 7, p3 = i & 7;
        const uint32_t R = r3 ^ k.K[(q3 + p3) & 7];
        const uint32_t G = g3 ^ k.K[(q3 + R) & 7];
        g_chainNext[i] = static_cast<uint8_t>((b3 ^ k.K[(q3 + G) & 7]) & 7);
    }
    uint32_t P = 0;
    for (int32_t y = 0; y < f.height; ++y) {
        FillRadius(k, y < s.hh ? s.hh - y : y - s.hh);
        MoireRow(f, s, k, y, q);
        const uint8_t* in = InputRow(f, y);
        if (!in) {
            for (int32_t x = 0; x < f.cols; ++x) {
                const vl::Pixel p = vl::ReadInput(f, x, y);
                uint8_t* c = rowCopy + 4 * x;
                c[0] = static_cast<uint8_t>(p.a);
                c[1] = static_cast<uint8_t>(p.r);
                c[2] = static_cast<uint8_t>(p.g);
                c[3] = static_cast<uint8_t>(p.b);
            }
            in = rowCopy;
        }
        for (int32_t x = 0; x < f.cols; ++x) {
            const uint8_t* p = in + 4 * x;
            const uint32_t context = (static_cast<uint32_t>(q[x]) << 12) | ((p[1] & 7u) << 9) | ((p[2] & 7u) << 6) |
                                     ((p[3] & 7u) << 3);
            before[x] = static_cast<uint8_t>(P);
            P = g_chainNext[context | P];
        }
        for (int32_t x = 0; x < f.cols; ++x) {
            const uint8_t* p = in + 4 * x;
            uint8_t* key = g_rowKey + 4 * x;
            key[1] = k.K[(q[x] + before[x]) & 7];
            key[2] = k.K[(q[x] + (p[1] ^ key[1])) & 7];
            key[3] = k.K[(q[x] + (p[2] ^ key[2])) & 7];
        }
        MixRowWithKeys(f, y);
    }
}

// "Noise Decryption": with s = sqrt(r x y) unrounded, trunc(s + v) for a byte v is
// trunc(s) + v unless s lies within 2^-20 below an integer (then s + v may round up to it;
// those pixels take the sums as written).
void FastNoiseDecryption(const vl::Frame& f, const Setup& s, const Fast& k) {
    const int32_t w = f.inRowPixels;
    const bool plainRows = w >= 1 && f.inRowbytes == 4 * w && f.cols <= w &&
                           static_cast<int64_t>(w) * f.height < INT32_MAX;
    constexpr double kNearInteger = 1.0 - 1.0 / (1 << 20);
    for (int32_t y = 0; y < f.height; ++y) {
        FillRadius(k, y < s.hh ? s.hh - y : y - s.hh);
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        const bool inside = plainRows && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
        FillRowRoots(f, s, y);
        for (int32_t x = 0; x < f.cols; ++x) {
            const double root = g_rowRoot[x];
            int32_t r, g, before;
            if (inside) {
                const uint8_t* px = f.in + rowStart + 4 * x;
                r = px[1];
                g = px[2];
                before = x == 0 ? vl::Sample(f, -1, y, 3) : px[-1];
            } else {
                const vl::Pixel p = vl::ReadInput(f, x, y);
                r = p.r;
                g = p.g;
                before = vl::Sample(f, WrapSub(x, 1), y, 3);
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
            SetKey(x, k.K[iR & 7], k.K[iG & 7], k.K[iB & 7]);
        }
        MixRowWithKeys(f, y);
    }
}

// "Sinus": the whole parts of the sine of r y, the cosine of x y and the tangent of r x
// from estimates that call the helpers only where a result lies within 1e-6 of a whole
// number. The sine is shared by the mirrored columns of a row, the tangent by the
// mirrored rows of a column.
vl::Trig1024Steps g_trig;

void FastSinus(const vl::Frame& f, const Setup& s, const Fast& k) {
    static uint8_t sinByA[kSpan + 1];
    static uint32_t blueWord[kSpan];  // the tangent's key in the blue byte of a pixel's key
    static float args[kSpan + 1];
    static int32_t whole[kSpan + 1];
    g_trig.Prepare();
    const int32_t cols = f.cols, hw = s.hw, left = k.left, maxA = k.maxA;
    ForMirroredRows(
        f, s, k,
        [&](int32_t d) {
            FillRadius(k, d);
            for (int32_t x = 0; x < left; ++x) args[x] = static_cast<float>(g_radius[hw - x] * x);
            for (int32_t x = left; x < cols; ++x) args[x] = static_cast<float>(g_radius[x - hw] * x);
            g_trig.TruncTanRow(args, cols, whole);
            for (int32_t x = 0; x < cols; ++x) blueWord[x] = KeyWord(0, 0, k.K[whole[x] & 7]);
        },
        [&](int32_t y) {
            for (int32_t a = 0; a <= maxA; ++a) args[a] = static_cast<float>(g_radius[a] * y);
            g_trig.TruncSinRow(args, maxA + 1, whole);
            for (int32_t a = 0; a <= maxA; ++a) sinByA[a] = k.K[whole[a] & 7];
            // x y < 2^26 here, so the product needs no wrapping.
            g_trig.TruncCosProducts(y, cols, whole);
            for (int32_t x = 0; x < left; ++x)
                StoreKeyWord(x, blueWord[x] | KeyWord(sinByA[hw - x], k.K[whole[x] & 7], 0));
            for (int32_t x = left; x < cols; ++x)
                StoreKeyWord(x, blueWord[x] | KeyWord(sinByA[x - hw], k.K[whole[x] & 7], 0));
            MixRowWithKeys(f, y);
        });
}

// "Randix" and "Mixed". The angle about the middle depends only on |x - hw|, |y - hh|
// and the quadrant, so a row above the middle and its mirror row below it share their
// angle units n (up to four pixels per |x - hw|). n comes from the tables of where it
// changes along the quotient |y - hh| / |x - hw|, without an arctangent per pixel.
vl::AtanSteps<AngleUnitsStep> g_angleUnits;

struct AngleTable {
    uint8_t upperLeft[kSpan + 1];   // key index trunc(r * n) & 7, y < hh, x < hw
    uint8_t upperRight[kSpan + 1];  // y < hh, x >= hw
    uint8_t lowerLeft[kSpan + 1];   // y >= hh, x <= hw
    uint8_t lowerRight[kSpan + 1];  // y >= hh, x > hw
    int32_t distance[kSpan + 1];    // trunc(r)
    int32_t units[4][kSpan + 1];    // n per quadrant (upper left, upper right, lower right, lower left)
};
AngleTable g_angles;

template <int M>
void FastAngular(const vl::Frame& f, const Setup& s, const Fast& k) {
    AngleTable& T = g_angles;
    const uint8_t blue = static_cast<uint8_t>(s.colorB);
    ForMirroredRows(
        f, s, k,
        [&](int32_t d) {
            g_angleUnits.FillRow(d, k.maxA, T.units[0], T.units[1], T.units[2], T.units[3]);
            FillRadius(k, d);
            // r < 2^14 and n <= 1024 here: the plain conversion of r * n is exact.
            for (int32_t a = 0; a <= k.maxA; ++a) {
                const double r = g_radius[a];
                T.upperLeft[a] = static_cast<uint8_t>(static_cast<int32_t>(r * T.units[0][a]) & 7);
                T.upperRight[a] = static_cast<uint8_t>(static_cast<int32_t>(r * T.units[1][a]) & 7);
                T.lowerRight[a] = static_cast<uint8_t>(static_cast<int32_t>(r * T.units[2][a]) & 7);
                T.lowerLeft[a] = static_cast<uint8_t>(static_cast<int32_t>(r * T.units[3][a]) & 7);
                T.distance[a] = static_cast<int32_t>(r);
            }
        },
        [&](int32_t y) {
            const bool upper = y < s.hh;
            const uint8_t* left = upper ? T.upperLeft : T.lowerLeft;
            const uint8_t* right = upper ? T.upperRight : T.lowerRight;
            // Above the middle the column x = hw counts as right of it, below as left.
            const int32_t split0 = upper ? s.hw : s.hw + 1;
            const int32_t split = split0 < f.cols ? split0 : f.cols;
            if constexpr (M == kRandix) {
                for (int32_t x = 0; x < split; ++x) SetKey(x, k.K[left[s.hw - x]]);
                for (int32_t x = split; x < f.cols; ++x) SetKey(x, k.K[right[x - s.hw]]);
            } else {
                for (int32_t x = 0; x < split; ++x) g_rowKey[4 * x + 2] = k.K[left[s.hw - x]];
                for (int32_t x = split; x < f.cols; ++x) g_rowKey[4 * x + 2] = k.K[right[x - s.hw]];
                for (int32_t x = 0; x < f.cols; ++x) {
                    g_rowKey[4 * x + 1] = k.K[WrapMul(T.distance[ColumnSpan(s, x)], x) & 7];
                    g_rowKey[4 * x + 3] = blue;
                }
            }
            MixRowWithKeys(f, y);
        });
}

// The fast routine of a mode, or false when the frame or keys need the general one.
#if defined(__GNUC__) && defined(__i386__)
// The host may call with a stack aligned to 4 bytes only; the vector code needs 16.
__attribute__((force_align_arg_pointer))
#endif
bool RenderFast(int16_t mode, const vl::Frame& f, const Setup& s) {
    if (!FitsTables(f, s) || !KeysAreBytes(s) || f.height <= 0 || f.cols <= 0) return false;
    Fast k;
    for (int i = 0; i < 8; ++i) k.K[i] = static_cast<uint8_t>(s.K[i]);
    k.maxA = s.hw > f.cols - 1 - s.hw ? s.hw : f.cols - 1 - s.hw;
    k.maxD = s.hh > f.height - 1 - s.hh ? s.hh : f.height - 1 - s.hh;
    k.left = s.hw < f.cols ? s.hw : f.cols;
    std::memset(g_rowKey, 0, static_cast<size_t>(4 * f.cols));
    const uint8_t seeded = static_cast<uint8_t>(s.seededKey);
    switch (mode) {
        case kColor:
            FastUniformKeys(f, static_cast<uint8_t>(s.colorR), static_cast<uint8_t>(s.colorG),
                            static_cast<uint8_t>(s.colorB));
            return true;
        case kErode: FastUniformKeys(f, seeded, seeded, seeded); return true;
        case kCrossEncryption:
            for (int32_t y = 0; y < f.height; ++y) MixRow(f, y, CrossEncrypt{seeded});
            return true;
        case kCrossDecryption:
            for (int32_t y = 0; y < f.height; ++y) MixRow(f, y, CrossDecrypt{seeded});
            return true;
        case kNail: FastNail(f, k); return true;
        case kRadial: FastRadial(f, s, k); return true;
        case kWeak: FastWeak(f, s, k); return true;
        case kMoire: FastMoire(f, s, k); return true;
        case kNoiseEncryption: FastNoiseEncryption(f, s, k); return true;
        case kNoiseDecryption: FastNoiseDecryption(f, s, k); return true;
        case kSinus: FastSinus(f, s, k); return true;
        case kRandix:
            if (!g_angleUnits.Prepare()) return false;
            FastAngular<kRandix>(f, s, k);
            return true;
        case kMixed:
            if (!g_angleUnits.Prepare()) return false;
            FastAngular<kMixed>(f, s, k);
            return true;
        default: return false;
    }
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

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    g_generator = &instance.generator;
    const vl::Frame frame = vl::MakeFrame(params, output);
    const int16_t mode = vl::ModeIndex(params[1]);

    Setup s;
    for (int i = 0; i < 8; ++i) s.K[i] = ToInt(static_cast<float>(params[2 + i]->u.fs_d.value));
    const int32_t* K = s.K;
    const int32_t k78 = WrapMul(K[6], K[7]);
    s.colorR = (WrapMul(K[0], K[1]) ^ k78) >> 8;
    s.colorG = (WrapMul(K[2], K[3]) ^ k78) >> 8;
    s.colorB = (WrapMul(K[4], K[5]) ^ k78) >> 8;
    const int32_t sum78 = WrapAdd(K[6], K[7]);
    s.weakR = WrapMul(K[0], K[1]) ^ sum78;
    s.weakG = WrapMul(K[2], K[3]) ^ sum78;
    s.weakB = WrapMul(K[4], K[5]) ^ sum78;
    s.hw = output->width / 2;
    s.hh = output->height / 2;

    // Modes 10 to 12 reseed the generator with Key8 at every pixel and draw once, so every
    // pixel draws the same value and the generator ends one step past the seed; that is
    // done once here, and only when the frame has a pixel.
    s.seededKey = 0;
    if ((mode == kErode || mode == kCrossEncryption || mode == kCrossDecryption) && frame.height > 0 &&
        frame.cols > 0) {
        g_generator->Seed(static_cast<uint32_t>(K[7]));
        if (mode == kErode)
            s.seededKey = K[ToInt(g_generator->Range(0, 6))];  // index 0..2
        else
            s.seededKey = Key(s, ToInt(g_generator->Range(0, 255)));  // 0..127, wrapped onto the keys
    }

    if (RenderFast(mode, frame, s)) return;
    switch (mode) {
        case kColor: return RenderKeyed<kColor>(frame, s);
        case kRadial: return RenderKeyed<kRadial>(frame, s);
        case kRandix: return RenderKeyed<kRandix>(frame, s);
        case kWeak: return RenderKeyed<kWeak>(frame, s);
        case kMixed: return RenderKeyed<kMixed>(frame, s);
        case kNail: return RenderKeyed<kNail>(frame, s);
        case kSinus: return RenderKeyed<kSinus>(frame, s);
        case kMoire: return RenderKeyed<kMoire>(frame, s);
        case kNoiseEncryption: return RenderNoiseEncryption(frame, s);
        case kNoiseDecryption: return RenderNoiseDecryption(frame, s);
        case kErode: return RenderKeyed<kErode>(frame, s);
        case kCrossEncryption: return RenderUniform<kCrossEncryption>(frame, s);
        case kCrossDecryption: return RenderUniform<kCrossDecryption>(frame, s);
        default: return RenderUniform<-1>(frame, s);
    }
}
