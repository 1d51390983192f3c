// Shared numeric helpers. Every effect's look depends on their exact arithmetic:
// float arguments, double evaluation, and the constants 3.14 / 6.28 instead of pi.
#pragma once

#include <cmath>
#include <cstdint>

// Every build compiles with SSE2 (the 32-bit Windows one with SSE2 maths, the
// WebAssembly one through Emscripten's emulation), so the vector routines have no
// scalar copies.
#if !defined(__SSE2__)
#error "Vivid Lantern needs SSE2 (-msse2 -mfpmath=sse on 32-bit x86, -msimd128 -msse2 for WebAssembly)"
#endif

namespace vl {

constexpr double kPi314 = 3.14;   // the pack's pi
constexpr double kTwoPi628 = 6.28;

// Float-to-integer rule: truncate toward zero to 64 bits, keep the low 32 bits;
// NaN, infinities and magnitudes of 2^63 or more give 0.
inline int32_t ToInt(double v) {
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v))));
}

// 32-bit two's complement arithmetic without signed-overflow undefined behaviour.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Truncating division; INT32_MIN / -1 wraps to INT32_MIN, a zero divisor gives 0.
inline int32_t SafeDiv(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return WrapSub(0, a);
    return a / b;
}
// Remainder with the sign of the dividend; a zero divisor gives 0.
inline int32_t SafeMod(int32_t a, int32_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}

inline int Clamp255(int32_t v) { return v <= 0 ? 0 : (v >= 255 ? 255 : v); }

// Blend a clamped channel result with the input channel by the input alpha; the two
// quotients are truncated separately, so the sum never exceeds 255.
inline uint8_t AlphaMix(int32_t value, int alpha, int inputChannel) {
    return static_cast<uint8_t>(Clamp255(value) * alpha / 255 + (255 - alpha) * inputChannel / 255);
}

inline double AtanDegrees(float a, float b) {
    return std::atan(static_cast<double>(a) / static_cast<double>(b)) * 180.0 / kPi314;
}

inline double MapRange(float x, float inLo, float inHi, float outLo, float outHi) {
    if (x < inLo) return outLo;
    if (x > inHi) return outHi;
    return (static_cast<double>(x) - inLo) * (static_cast<double>(outHi) - outLo) /
               (static_cast<double>(inHi) - inLo) +
           outLo;
}

// Angle in degrees of (x, y) about (cx, cy), y downward; NaN at the centre.
inline double PointAngle(float x, float y, float cx, float cy) {
    double t;
    if (y < cy) {
        if (x < cx)
            t = std::atan((static_cast<double>(cy) - y) / (static_cast<double>(cx) - x)) + kPi314;
        else
            t = kTwoPi628 - std::atan((static_cast<double>(cy) - y) / (static_cast<double>(x) - cx));
    } else {
        if (x > cx)
            t = std::atan((static_cast<double>(y) - cy) / (static_cast<double>(x) - cx));
        else
            t = kPi314 - std::atan((static_cast<double>(y) - cy) / (static_cast<double>(cx) - x));
    }
    return static_cast<double>(static_cast<float>(t)) * 180.0 / kPi314;
}

// One byte at a clamped linear pixel index (clamped as a whole, not per axis: a column
// off either side continues in the neighbouring row; past the end reads the first pixel
// of the last row). bufferBytes bounds the read: a byte beyond the buffer (an input with
// fewer rows than h) reads as 0.
inline uint8_t FetchChannel(int32_t x, int32_t y, int channel, const uint8_t* data, int32_t w,
                            int32_t h, int stride, int64_t bufferBytes) {
    int32_t i = WrapAdd(x, WrapMul(y, w));
    if (i <= 0)
        i = 0;
    else if (i >= WrapMul(w, h))
        i = WrapMul(WrapSub(h, 1), w);
    const int64_t offset = static_cast<int64_t>(i) * stride + channel;
    if (offset < 0 || offset >= bufferBytes) return 0;
    return data[offset];
}

inline double Sin1024(float t) { return 512.0 * std::sin(static_cast<double>(t) * kTwoPi628 / 1024.0); }
inline double Cos1024(float t) { return 512.0 * std::cos(static_cast<double>(t) * kTwoPi628 / 1024.0); }
inline double Tan1024(float t) {
    return Sin1024(t) * 512.0 / Cos1024(t);
}

inline int32_t ScaledCos(int16_t a, int16_t b) {
    const int16_t a2 = static_cast<int16_t>(static_cast<uint16_t>(a) * 2u);
    return ToInt(Cos1024(a2) * b);
}
inline int32_t ScaledSin(int16_t a, int16_t b) {
    const int16_t a2 = static_cast<int16_t>(static_cast<uint16_t>(a) * 2u);
    return ToInt(Sin1024(a2) * b);
}

}  // namespace vl
