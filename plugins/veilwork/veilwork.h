// What "Vuriduvore"'s fast routine, its plain reference and the tests share: the
// parameter table and its indices, the modes, and the per-frame values read once.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame.h"
#include "host_api.h"
#include "params.h"
#include "vlmath.h"

namespace veilwork {

// Indices into the host's parameter array: 0 is the input layer, then the table below.
enum Param : int {
    kInputLayer,
    kEffect,
    kKey1,  // Key1..Key8 follow in order
    kKey8 = kKey1 + 7,
    kParamCount,
};
constexpr int kKeyCount = kKey8 - kKey1 + 1;

// Every key is a byte slider shown without decimals.
constexpr vl::ParamSpec KeySlider(const char* name, double byDefault) { return vl::FloatSlider(name, 0, 255, byDefault, 0); }

inline constexpr vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Color En&Decryption|Radial En&Decryption|Randix En&Decryption|Weak En&Decryption|"
              "Mixed En&Decryption|Nail En&Decryption|Sinus En&Decryption|Moire En&Decryption|"
              "Noise Encryption|Noise Decryption|Erode En/Decryption|Cross Encryption|Cross Decryption"),
    KeySlider("Key1", 60),  KeySlider("Key2", 201), KeySlider("Key3", 33), KeySlider("Key4", 92),
    KeySlider("Key5", 148), KeySlider("Key6", 19),  KeySlider("Key7", 240), KeySlider("Key8", 75),
};
static_assert(sizeof kParams / sizeof *kParams == kParamCount - 1, "one table entry per parameter after the layer");

// The Effect popup's choices in order (the popup value minus 1).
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
// A popup value no choice names: colours pass through the alpha mix.
constexpr int kPassThrough = -1;

inline int16_t ModeOf(PF_ParamDef* params[]) { return vl::ModeIndex(params[kEffect]); }

// The seeded modes reseed the generator with Key8 at every pixel and draw once.
inline bool IsSeeded(int mode) { return mode == kErode || mode == kCrossEncryption || mode == kCrossDecryption; }

// Per-frame values.
struct Setup {
    int32_t K[kKeyCount];            // Key1..Key8 truncated to integers
    int32_t colorR, colorG, colorB;  // ((k1k2 ^ k7k8) >> 8) and its green and blue siblings
    int32_t weakR, weakG, weakB;     // k1k2 ^ (k7 + k8), shifted per pixel in "Weak"
    int32_t hw, hh;                  // frame middle
};

// A key slider's value truncated to an integer.
inline int32_t KeyOf(PF_ParamDef* params[], int index) {
    return vl::ToInt(static_cast<float>(params[index]->u.fs_d.value));
}

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    using vl::WrapAdd;
    using vl::WrapMul;
    Setup s;
    for (int i = 0; i < kKeyCount; ++i) s.K[i] = KeyOf(params, kKey1 + i);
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
    return s;
}

// A value picks its key by its low three bits.
constexpr int kKeyIndexBits = 3;
constexpr uint32_t kKeyIndexMask = kKeyCount - 1;
static_assert(kKeyCount == 1 << kKeyIndexBits, "the index bits address every key");
inline int32_t Key(const Setup& s, int32_t v) { return s.K[static_cast<uint32_t>(v) & kKeyIndexMask]; }

// "Weak" shifts a product of keys right by 8 plus a value modulo 9.
constexpr int32_t kWeakShiftPeriod = 9, kWeakLeastShift = 8;
inline int32_t WeakShift(int32_t v) { return v % kWeakShiftPeriod + kWeakLeastShift; }

// The pixel's distance from the middle, the squares and their sum in 32 bits.
inline double Distance(int32_t dySquared, int32_t x, int32_t hw) {
    const int32_t dx = vl::WrapSub(x, hw);
    return std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(dx, dx), dySquared)));
}
inline int32_t RowOffsetSquared(int32_t y, int32_t hh) {
    const int32_t dy = vl::WrapSub(y, hh);
    return vl::WrapMul(dy, dy);
}

// n of "Randix" and "Mixed": the angle about the middle in units of 1/1024 turn,
// truncated, from the angle in degrees as the angle helper returns it.
struct AngleUnitsStep {
    int32_t operator()(double degrees) const {
        return vl::ToInt(std::fabs(static_cast<double>(static_cast<float>(degrees * 1024.0 / 360.0))));
    }
};
inline int32_t AngleUnits(int32_t x, int32_t y, const Setup& s) {
    return AngleUnitsStep{}(vl::PointAngle(static_cast<float>(x), static_cast<float>(y), static_cast<float>(s.hw),
                                           static_cast<float>(s.hh)));
}

// The scrambled channels mixed with the input by its alpha.
inline void Store(uint8_t* out, const vl::Pixel& p, int32_t r, int32_t g, int32_t b) {
    vl::StorePixel(out, p.a, vl::AlphaMix(r, p.a, p.r), vl::AlphaMix(g, p.a, p.g), vl::AlphaMix(b, p.a, p.b));
}

}  // namespace veilwork
