// "Vuriduvore": scrambles the colour bytes of a layer by exclusive or with eight keys,
// so that the same effect with the same keys unscrambles them again. Each key is picked
// by the low three bits of a value derived from the pixel's position (or, for "Noise",
// from the neighbouring colour bytes).
#include <cmath>
#include <cstdint>

#include "effect.h"
#include "frame.h"
#include "params.h"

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
// The same from the angle t in radians as the angle helper forms it before scaling.
inline int32_t AngleUnitsOf(double t) {
    const double degrees = static_cast<double>(static_cast<float>(t)) * 180.0 / vl::kPi314;
    return ToInt(std::fabs(static_cast<double>(static_cast<float>(degrees * 1024.0 / 360.0))));
}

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

// "Randix" and "Mixed" on frames whose columns and rows fit these tables. The angle
// about the middle depends only on |x - hw|, |y - hh| and the quadrant, so one arctangent
// per |x - hw| serves a row above the middle and its mirror row below it (up to four
// pixels). Entries are for the current |y - hh|.
constexpr int32_t kSpan = 8192;
struct AngleTable {
    uint8_t upperLeft[kSpan + 1];   // key index ToInt(r * n) & 7, y < hh, x < hw
    uint8_t upperRight[kSpan + 1];  // y < hh, x >= hw
    uint8_t lowerLeft[kSpan + 1];   // y >= hh, x <= hw
    uint8_t lowerRight[kSpan + 1];  // y >= hh, x > hw
    int32_t distance[kSpan + 1];    // trunc(r)
};
AngleTable g_angles;

inline bool FitsAngleTables(const vl::Frame& f, const Setup& s) {
    static_assert(kSpan <= kRowKeys, "a table row fills one row of keys");
    return s.hw >= 0 && s.hh >= 0 && s.hw <= kSpan && s.hh <= kSpan && f.cols <= kSpan && f.height <= kSpan;
}

template <int M>
void RenderAngular(const vl::Frame& f, const Setup& s) {
    AngleTable& T = g_angles;
    const int32_t maxA = s.hw > f.cols - 1 - s.hw ? s.hw : f.cols - 1 - s.hw;
    const int32_t maxD = s.hh > f.height - 1 - s.hh ? s.hh : f.height - 1 - s.hh;
    for (int32_t d = 0; d <= maxD; ++d) {
        const int32_t d2 = d * d;
        for (int32_t a = 0; a <= maxA; ++a) {
            const double r = std::sqrt(static_cast<double>(a * a + d2));
            // The angle helper's quotients of coordinate differences, exact as doubles here.
            const double A = std::atan(static_cast<double>(d) / static_cast<double>(a));
            T.upperLeft[a] = static_cast<uint8_t>(ToInt(r * AngleUnitsOf(A + vl::kPi314)) & 7);
            T.upperRight[a] = static_cast<uint8_t>(ToInt(r * AngleUnitsOf(vl::kTwoPi628 - A)) & 7);
            T.lowerLeft[a] = static_cast<uint8_t>(ToInt(r * AngleUnitsOf(vl::kPi314 - A)) & 7);
            T.lowerRight[a] = static_cast<uint8_t>(ToInt(r * AngleUnitsOf(A)) & 7);
            T.distance[a] = ToInt(r);
        }
        auto row = [&](int32_t y, bool upper) {
            const uint8_t* left = upper ? T.upperLeft : T.lowerLeft;
            const uint8_t* right = upper ? T.upperRight : T.lowerRight;
            // Above the middle the column x = hw counts as right of it, below as left.
            const int32_t split = upper ? s.hw : s.hw + 1;
            RowKeys& k = g_rowKeys;
            for (int32_t x = 0; x < f.cols; ++x) {
                k.g[x] = s.K[x < split ? left[s.hw - x] : right[x - s.hw]];
                if constexpr (M == kRandix) {
                    k.r[x] = k.b[x] = k.g[x];
                } else {
                    k.r[x] = Key(s, WrapMul(T.distance[x < s.hw ? s.hw - x : x - s.hw], x));
                    k.b[x] = s.colorB;
                }
            }
            if (const uint8_t* inRow = InputRow(f, y)) {
                XorRow(inRow, f.out + static_cast<int64_t>(y) * f.outRowbytes, f.cols, k);
            } else {
                ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
                    Store(out, p, p.r ^ k.r[x], p.g ^ k.g[x], p.b ^ k.b[x]);
                });
            }
        };
        if (d > 0 && s.hh - d >= 0 && s.hh - d < f.height) row(s.hh - d, true);
        if (s.hh + d < f.height) row(s.hh + d, false);
    }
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

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

void Render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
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
        vl::SeedRandom(static_cast<uint32_t>(K[7]));
        if (mode == kErode)
            s.seededKey = K[ToInt(vl::RandomRange(0, 6))];  // index 0..2
        else
            s.seededKey = Key(s, ToInt(vl::RandomRange(0, 255)));  // 0..127, wrapped onto the keys
    }

    const bool tables = FitsAngleTables(frame, s);
    switch (mode) {
        case kColor: return RenderKeyed<kColor>(frame, s);
        case kRadial: return RenderKeyed<kRadial>(frame, s);
        case kRandix: return tables ? RenderAngular<kRandix>(frame, s) : RenderKeyed<kRandix>(frame, s);
        case kWeak: return RenderKeyed<kWeak>(frame, s);
        case kMixed: return tables ? RenderAngular<kMixed>(frame, s) : RenderKeyed<kMixed>(frame, s);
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
