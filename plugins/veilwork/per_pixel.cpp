// "Vuriduvore"'s per-pixel forms: every frame and key the fast rows do not serve (keys
// beyond bytes, strides beyond the rows) takes these, with every value as the formulas
// give it.
#include <cmath>
#include <cstdint>

#include "frame.h"
#include "veilwork.h"
#include "vlmath.h"
#include "working_state.h"

namespace veilwork {
namespace {

using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

// Keys of one pixel for the modes that xor each channel with a key of its position alone.
template <int M>
inline void PixelKeys(const Setup& s, int32_t seededKey, int32_t x, int32_t y, int32_t dy2, int32_t& kr,
                      int32_t& kg, int32_t& kb) {
    if constexpr (M == kColor) {
        kr = s.colorR;
        kg = s.colorG;
        kb = s.colorB;
    } else if constexpr (M == kErode) {
        kr = kg = kb = seededKey;
    } else if constexpr (M == kRadial) {
        const int16_t t = static_cast<int16_t>(ToInt(Distance(dy2, x, s.hw)));
        kr = kg = kb = Key(s, WrapMul(t, x));
    } else if constexpr (M == kWeak) {
        kr = s.weakR >> WeakShift(x);
        kg = s.weakG >> WeakShift(y);
        kb = s.weakB >> WeakShift(ToInt(Distance(dy2, x, s.hw)));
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

inline void XorRow(const uint8_t* in, uint8_t* out, int32_t cols, const WideKeyRows& k) {
    for (int32_t x = 0; x < cols; ++x) {
        const int a = in[4 * x], r = in[4 * x + 1], g = in[4 * x + 2], b = in[4 * x + 3];
        out[4 * x] = static_cast<uint8_t>(a);
        out[4 * x + 1] = vl::AlphaMix(r ^ k.r[x], a, r);
        out[4 * x + 2] = vl::AlphaMix(g ^ k.g[x], a, g);
        out[4 * x + 3] = vl::AlphaMix(b ^ k.b[x], a, b);
    }
}

// Modes whose three keys depend on the position alone: keys of a row (filled first, so
// that the xor and alpha mix run as one simple loop), then xor and mix.
template <int M>
void RenderKeyed(const vl::Frame& f, const Setup& s, int32_t seededKey, WideKeyRows& k) {
    auto pixel = [&](int32_t x, int32_t y, const vl::Pixel& p, uint8_t* out) {
        int32_t kr, kg, kb;
        PixelKeys<M>(s, seededKey, x, y, RowOffsetSquared(y, s.hh), kr, kg, kb);
        Store(out, p, p.r ^ kr, p.g ^ kg, p.b ^ kb);
    };
    if (f.cols > kMaxCols) return vl::ForEachPixel(f, pixel);
    for (int32_t y = 0; y < f.height; ++y) {
        const int32_t dy2 = RowOffsetSquared(y, s.hh);
        const uint8_t* inRow = InputRow(f, y);
        if (inRow) {
            for (int32_t x = 0; x < f.cols; ++x) PixelKeys<M>(s, seededKey, x, y, dy2, k.r[x], k.g[x], k.b[x]);
            XorRow(inRow, f.out + static_cast<int64_t>(y) * f.outRowbytes, f.cols, k);
        } else {
            for (int32_t x = 0; x < f.cols; ++x) pixel(x, y, vl::ReadInput(f, x, y), vl::OutputPixel(f, x, y));
        }
    }
}

// The seeded modes that mix the channels (or a popup value no choice names).
template <int M>
void RenderUniform(const vl::Frame& f, int32_t k) {
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) {
        if constexpr (M == kCrossEncryption) {
            Store(out, p, p.r ^ p.g, p.g ^ p.b, p.b ^ k);
        } else if constexpr (M == kCrossDecryption) {
            const int32_t b = p.b ^ k, g = p.g ^ b;
            Store(out, p, p.r ^ g, g, b);
        } else {
            Store(out, p, p.r, p.g, p.b);
        }
    });
}

// "Noise Encryption": each pixel's first key follows the blue result of the pixel
// before it in loop order (across row ends and padding columns).
void RenderNoiseEncryption(const vl::Frame& f, const Setup& s) {
    int32_t P = 0;
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const double r = Distance(RowOffsetSquared(y, s.hh), x, s.hw);
        const int32_t q = ToInt(std::sqrt(r * static_cast<double>(WrapMul(x, y))));
        const int32_t R = p.r ^ Key(s, WrapAdd(q, P));
        const int32_t G = p.g ^ Key(s, WrapAdd(q, R));
        const int32_t B = p.b ^ Key(s, WrapAdd(q, G));
        P = B;
        Store(out, p, R, G, B);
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
    for (int32_t y = 0; y < f.height; ++y) {
        const int32_t dy2 = RowOffsetSquared(y, s.hh);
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
    }
}

}  // namespace

void RenderPerPixel(int mode, const vl::Frame& f, const Setup& s, int32_t seededKey, WideKeyRows& rows) {
    switch (mode) {
        case kColor: return RenderKeyed<kColor>(f, s, seededKey, rows);
        case kRadial: return RenderKeyed<kRadial>(f, s, seededKey, rows);
        case kRandix: return RenderKeyed<kRandix>(f, s, seededKey, rows);
        case kWeak: return RenderKeyed<kWeak>(f, s, seededKey, rows);
        case kMixed: return RenderKeyed<kMixed>(f, s, seededKey, rows);
        case kNail: return RenderKeyed<kNail>(f, s, seededKey, rows);
        case kSinus: return RenderKeyed<kSinus>(f, s, seededKey, rows);
        case kMoire: return RenderKeyed<kMoire>(f, s, seededKey, rows);
        case kNoiseEncryption: return RenderNoiseEncryption(f, s);
        case kNoiseDecryption: return RenderNoiseDecryption(f, s);
        case kErode: return RenderKeyed<kErode>(f, s, seededKey, rows);
        case kCrossEncryption: return RenderUniform<kCrossEncryption>(f, seededKey);
        case kCrossDecryption: return RenderUniform<kCrossDecryption>(f, seededKey);
        default: return RenderUniform<kPassThrough>(f, seededKey);
    }
}

}  // namespace veilwork
