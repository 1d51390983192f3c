// "Colorize": ten per-pixel colour transforms steered by six colour sliders,
// a brightness and an intensity, mixed back with the source by its alpha.
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <new>

#include "effect.h"
#include "frame.h"
#include "tinter.h"
#include "mix_simd.h"
#include "params.h"
#include "generator.h"

namespace {
vl::Generator* g_generator = nullptr;
}  // namespace

namespace {

using vl::MapRange;
using vl::ToInt;

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "RGB Intensity|Color Tuning|YUV Intensity|Magic Invert|Twilight|Fade|b&w Limit|"
              "Greyscale|Cartoon Look|RGB Saturation"),
    vl::FloatSlider("Red1", 0, 255, 194, 2),
    vl::FloatSlider("Green1", 0, 255, 216, 2),
    vl::FloatSlider("Blue1", 1, 255, 75, 2),
    vl::FloatSlider("Red2", 0, 255, 112, 2),
    vl::FloatSlider("Green2", 0, 255, 138, 2),
    vl::FloatSlider("Blue2", 0, 255, 72, 2),
    vl::FloatSlider("Brightness", 0, 255, 128, 2),
    vl::FloatSlider("Intensity", 0, 255, 229, 2),
};

using namespace tinter;

// Luma and the two colour differences, each an integer division truncated toward zero.
constexpr int kUMin = -56, kVMin = -78;  // lowest U and V of any pixel
inline int32_t Luma(int r, int g, int b) { return (76 * r + 150 * g + 29 * b) / 256; }
inline int32_t ChromaU(int r, int g, int b) { return (-19 * r - 37 * g + 56 * b) / 256; }
inline int32_t ChromaV(int r, int g, int b) { return (78 * r - 65 * g - 13 * b) / 256; }

// Per-frame terms of the formulas, indexed by the one byte (or luma, chroma, average)
// they depend on. Each entry is the exact double the formula forms at that point, so
// adding them in the formula's order gives the same result as evaluating it per pixel.
struct Tables {
    double byChannel[3][256];  // a term of the pixel's own channel value
    double byShared[3][256];   // a term of a value shared by the channels (avg, luma, r | b)
    double byU[3][112];        // mode 2: U times the channel's second map
    int32_t result[3][256];    // modes whose whole result depends on the channel value
    bool inside[3][256];       // mode 6: value strictly between the channel's sliders
    double weight[3][256];     // grey weights: channel value times its slider
    double fadeWave[3];        // Fade: the sine of the channel's inverted sliders
    double fadeDivisor;
};
Tables g_tables;

void FillTables(int mode, const Setup& s) {
    Tables& t = g_tables;
    const double IN = s.intensity;
    t.fadeDivisor = MapRange(s.intensity, 0, 255, 16, 1);
    for (int c = 0; c < 3; ++c) {
        const ChannelSliders& k = s.ch[c];
        for (int v = 0; v < 256; ++v) {
            switch (mode) {
                case kRgbIntensity:
                    t.byShared[c][v] = (static_cast<int16_t>(v) - MapRange(k.second, 0, 255, -127, 128)) *
                                       (1.0 - IN / k.firstInv);
                    t.byChannel[c][v] = static_cast<double>(v) * IN / k.firstInv;
                    break;
                case kColorTuning:
                    t.byChannel[c][v] = static_cast<double>(v) * k.first / k.second;
                    t.byShared[c][v] = v * (1.0 - static_cast<double>(k.first) / k.second);
                    break;
                case kYuvIntensity:
                    t.byChannel[c][v] = v * (1.0 - IN / 255.0);
                    break;
                case kMagicInvert:
                    t.result[c][v] = ToInt((MapRange(k.first, 0, 255, -128, 128) +
                                            std::fabs(static_cast<double>(k.second) - v) + s.bri) *
                                               (1.0 - s.intensityInv / 255.0) +
                                           static_cast<double>(255 - v) * s.intensityInv / 255.0);
                    break;
                case kTwilight:
                    t.byShared[c][v] = v + MapRange(k.first, 0, 255, -255, 255);
                    t.byChannel[c][v] = v * (1.0 - IN / 255.0);
                    break;
                case kBwLimit:
                    t.inside[c][v] = v > k.first && v < k.second;
                    t.result[c][v] = ToInt(v + static_cast<double>(s.bri));  // indexed by luma
                    break;
                case kGreyscale:
                    t.weight[c][v] = static_cast<double>(v) * k.first;
                    break;
                case kCartoonLook: {
                    const float Mi = static_cast<float>(MapRange(s.intensity, 0, 255, 1, 5));
                    t.byShared[c][v] = (1.0 - 1.0 / Mi) * (static_cast<int16_t>(v) + MapRange(k.first, 0, 255, -128, 128));
                    t.byChannel[c][v] = v / static_cast<double>(Mi);
                    break;
                }
                case kRgbSaturation:
                    t.weight[c][v] = static_cast<double>(v) * k.second;
                    t.byChannel[c][v] = static_cast<double>(v) * k.first;
                    break;
                default:
                    break;
            }
        }
        if (mode == kFade) t.fadeWave[c] = std::sin((static_cast<double>(k.firstInv) + k.secondInv) / 100.0);
        if (mode == kYuvIntensity) {
            for (int u = 0; u < 112; ++u) t.byU[c][u] = (u + kUMin) * MapRange(k.second, 0, 255, 0, 32);
            for (int v = 0; v < 156; ++v) t.byShared[c][v] = (v + kVMin) * MapRange(k.first, 0, 255, 0, 32);
        }
    }
}

// Computes the three results of one pixel; in[] is r, g, b and out[] starts as r, g, b.
template <int M>
inline void Shade(const Setup& s, int32_t x, int32_t y, const int in[3], int32_t out[3]) {
    const Tables& t = g_tables;
    const int r = in[0], g = in[1], b = in[2];
    const double bri = s.bri;
    if constexpr (M == kRgbIntensity) {
        const int avg = (r + g + b) / 3;
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byShared[c][avg] + t.byChannel[c][in[c]] + bri);
    } else if constexpr (M == kColorTuning) {
        const int32_t Y = Luma(r, g, b);
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byChannel[c][in[c]] + t.byShared[c][Y] + bri);
    } else if constexpr (M == kYuvIntensity) {
        const int32_t U = ChromaU(r, g, b) - kUMin, V = ChromaV(r, g, b) - kVMin;
        for (int c = 0; c < 3; ++c) {
            const float mixed = static_cast<float>(in[c] + t.byShared[c][V]);
            out[c] = ToInt((mixed - t.byU[c][U] + bri) * s.intensity / 255.0 + t.byChannel[c][in[c]]);
        }
    } else if constexpr (M == kMagicInvert) {
        for (int c = 0; c < 3; ++c) out[c] = t.result[c][in[c]];
    } else if constexpr (M == kTwilight) {
        const double d = DistanceFromMiddle(s, x, y);
        for (int c = 0; c < 3; ++c) {
            const double fall = (d - s.ch[c].second + 128.0) * 255.0 / s.halfDiagonal;
            out[c] = ToInt((t.byShared[c][in[c]] - fall) * s.intensity / 255.0 + t.byChannel[c][in[c]] + bri);
        }
    } else if constexpr (M == kFade) {
        const float d = DistanceFromMiddle(s, x, y);
        const int16_t f = static_cast<int16_t>(ToInt(static_cast<double>(d) * 255.0 / s.width));
        for (int c = 0; c < 3; ++c) out[c] = ToInt(in[c] - t.fadeWave[c] * f / t.fadeDivisor + bri);
    } else if constexpr (M == kBwLimit) {
        const int32_t Y = Luma(r, g, b);
        for (int c = 0; c < 3; ++c)
            if (t.inside[c][in[c]]) out[c] = t.result[0][Y];
    } else if constexpr (M == kGreyscale) {
        const float inner = static_cast<float>(g_generator->Range(0, s.intensity));
        const float noise = static_cast<float>(g_generator->Range(0, inner));
        const float grey = static_cast<float>((t.weight[0][r] + t.weight[1][g] + t.weight[2][b]) / 255.0 + bri);
        out[0] = out[1] = out[2] = ToInt(static_cast<double>(noise) + grey);
    } else if constexpr (M == kCartoonLook) {
        const int bits = r | b;
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byShared[c][bits] + t.byChannel[c][in[c]] + bri);
    } else if constexpr (M == kRgbSaturation) {
        const int32_t sum = ToInt(static_cast<double>(s.ch[0].second) + s.ch[1].second + s.ch[2].second);
        const int32_t grey = ToInt((t.weight[0][r] + t.weight[1][g] + t.weight[2][b]) / sum);
        for (int c = 0; c < 3; ++c)
            out[c] = ToInt(((100.0 - s.ch[c].first) * grey + t.byChannel[c][in[c]]) / 100.0 + bri);
    }
}

template <int M>
void RenderMode(const vl::Frame& frame, const Setup& s) {
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int in[3] = {p.r, p.g, p.b};
        int32_t result[3] = {p.r, p.g, p.b};
        Shade<M>(s, x, y, in, result);
        vl::StorePixel(out, p.a, vl::AlphaMix(result[0], p.a, p.r), vl::AlphaMix(result[1], p.a, p.g),
                       vl::AlphaMix(result[2], p.a, p.b));
    });
}

// A popup value no choice names (a damaged project) matches no mode: the pixel passes
// through the alpha mix unchanged in colour.
constexpr int kPassThrough = -1;

// ---------------------------------------------------------------------------------------
// Row by row: each row's three results per pixel go into a row of bytes first, then the
// row is mixed with the input by alpha four pixels at a time. Rows whose input lies
// partly outside the buffer are read into a row of their own first. Frames wider than
// kSpan columns take RenderMode above.

constexpr int32_t kSpan = 8192;
constexpr int64_t kTableWorthPixels = 1 << 16;

// Whole clamped results of one channel, indexed by a byte the channels share (average,
// luma, r | b, grey, distance step) and the channel's own value.
uint8_t g_result[3][256][256];

alignas(16) uint8_t g_rowResult[4 * kSpan];  // results in pixel byte order (alpha unused)
alignas(16) uint8_t g_rowInput[4 * kSpan];   // a row read through the bounds test
double g_rowTerm[kSpan];                     // per-column noise of Greyscale
double g_spanTerm[3][kSpan + 1];             // Twilight's fall-off per |x - hw|
int32_t g_spanStep[kSpan + 1];               // Fade's distance step per |x - hw|
int32_t g_rowStep[kSpan];                    // and per column

inline uint8_t Clamped(int32_t v) { return static_cast<uint8_t>(vl::Clamp255(v)); }


void MixRow(const uint8_t* in, uint8_t* out, int32_t cols) {
    const uint8_t* res = g_rowResult;
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= cols; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(res + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), vl::MixFour(p, s));
    }
#endif
    for (; x < cols; ++x) {
        const uint32_t a = in[4 * x];
        out[4 * x] = static_cast<uint8_t>(a);
        for (int c = 1; c <= 3; ++c)
            out[4 * x + c] = vl::MixByte(res[4 * x + c], a, in[4 * x + c]);
    }
}

// Row y: shade(y, inputRow) fills g_rowResult for every column, then the row is mixed.
template <typename Shade>
void RenderRow(const vl::Frame& f, int32_t y, Shade&& shade) {
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    const uint8_t* in;
    if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes) {
        in = f.in + rowStart;
    } else {
        for (int32_t x = 0; x < f.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            uint8_t* q = g_rowInput + 4 * x;
            q[0] = static_cast<uint8_t>(p.a);
            q[1] = static_cast<uint8_t>(p.r);
            q[2] = static_cast<uint8_t>(p.g);
            q[3] = static_cast<uint8_t>(p.b);
        }
        in = g_rowInput;
    }
    shade(y, in);
    MixRow(in, f.out + static_cast<int64_t>(y) * f.outRowbytes, f.cols);
}

template <typename Shade>
void RenderRows(const vl::Frame& f, Shade&& shade) {
    for (int32_t y = 0; y < f.height; ++y) RenderRow(f, y, shade);
}

// Rows in pairs mirrored about the middle row (for modes whose pixels do not depend on the
// order): prepare(d) fills what rows hh - d and hh + d share, then both are rendered.
template <typename Prepare, typename Shade>
void RenderMirroredRows(const vl::Frame& f, const Setup& s, Prepare&& prepare, Shade&& shade) {
    const int32_t maxD = s.hh > f.height - 1 - s.hh ? s.hh : f.height - 1 - s.hh;
    for (int32_t d = 0; d <= maxD; ++d) {
        const bool upper = d > 0 && s.hh - d >= 0 && s.hh - d < f.height;
        const bool lower = s.hh + d < f.height;
        if (!upper && !lower) continue;
        prepare(d);
        if (upper) RenderRow(f, s.hh - d, shade);
        if (lower) RenderRow(f, s.hh + d, shade);
    }
}

// Modes whose results are whole tables over (shared byte, channel value).
template <typename SharedOf>
void RenderTabled(const vl::Frame& f, SharedOf&& sharedOf) {
    RenderRows(f, [&](int32_t, const uint8_t* in) {
        for (int32_t x = 0; x < f.cols; ++x) {
            const uint8_t* p = in + 4 * x;
            const int r = p[1], g = p[2], b = p[3];
            const int shared = sharedOf(r, g, b);
            uint8_t* o = g_rowResult + 4 * x;
            o[1] = g_result[0][shared][r];
            o[2] = g_result[1][shared][g];
            o[3] = g_result[2][shared][b];
        }
    });
}

template <typename Formula>
void FillResults(int sharedCount, Formula&& formula) {
    for (int c = 0; c < 3; ++c)
        for (int shared = 0; shared < sharedCount; ++shared)
            for (int v = 0; v < 256; ++v) g_result[c][shared][v] = Clamped(formula(c, shared, v));
}

#if defined(__SSE2__)
// Two results as ToInt and Clamp255 give them: the vector truncation is exact below 2^31
// in magnitude and gives INT_MIN for anything else (not a number, out of range), where
// the scalar rule decides instead.
inline void StoreClampedPair(__m128d v, uint8_t* first, uint8_t* second) {
    const __m128i whole = _mm_cvttpd_epi32(v);
    const __m128i marked = _mm_cmpeq_epi32(whole, _mm_set1_epi32(INT32_MIN));
    if (_mm_movemask_epi8(marked) & 0xFF) {
        double both[2];
        _mm_storeu_pd(both, v);
        *first = Clamped(ToInt(both[0]));
        *second = Clamped(ToInt(both[1]));
        return;
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), _mm_setzero_si128());
    const uint32_t two = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    *first = static_cast<uint8_t>(two);
    *second = static_cast<uint8_t>(two >> 8);
}
#endif

// The fast routine of a mode, or false when the frame is too wide for the row tables.
#if defined(__GNUC__) && defined(__i386__)
// The host may call with a stack aligned to 4 bytes only; the vector code needs 16.
__attribute__((force_align_arg_pointer))
#endif
bool RenderFast(int mode, const vl::Frame& f, const Setup& s) {
    // Twilight and Fade also need the middle within the row tables (|x - hw| <= kSpan) and
    // squared distances that do not wrap.
    const bool distances = s.hw >= 0 && s.hh >= 0 && s.hw <= kSpan && s.hh <= kSpan && f.height <= kSpan;
    if (f.cols > kSpan || f.cols <= 0 || f.height <= 0 || ((mode == kTwilight || mode == kFade) && !distances))
        return false;
    // Filling a 256 x 256 result table per channel costs about as much as evaluating a
    // quarter-million-pixel frame directly; small frames take the direct path.
    const bool tabled = mode == kRgbIntensity || mode == kColorTuning || mode == kBwLimit || mode == kCartoonLook ||
                        mode == kRgbSaturation || mode == kFade;
    if (tabled && static_cast<int64_t>(f.cols) * f.height < kTableWorthPixels) return false;
    const int32_t maxA = s.hw > f.cols - 1 - s.hw ? s.hw : f.cols - 1 - s.hw;  // largest |x - hw|
    const Tables& t = g_tables;
    const double bri = s.bri;
    switch (mode) {
        case kRgbIntensity:
            FillResults(256, [&](int c, int avg, int v) { return ToInt(t.byShared[c][avg] + t.byChannel[c][v] + bri); });
            RenderTabled(f, [](int r, int g, int b) { return (r + g + b) / 3; });
            return true;
        case kColorTuning:
            FillResults(256, [&](int c, int Y, int v) { return ToInt(t.byChannel[c][v] + t.byShared[c][Y] + bri); });
            RenderTabled(f, [](int r, int g, int b) { return Luma(r, g, b); });
            return true;
        case kMagicInvert:
            FillResults(1, [&](int c, int, int v) { return t.result[c][v]; });
            RenderTabled(f, [](int, int, int) { return 0; });
            return true;
        case kBwLimit:
            FillResults(256, [&](int c, int Y, int v) { return t.inside[c][v] ? t.result[0][Y] : v; });
            RenderTabled(f, [](int r, int g, int b) { return Luma(r, g, b); });
            return true;
        case kCartoonLook:
            FillResults(256, [&](int c, int bits, int v) { return ToInt(t.byShared[c][bits] + t.byChannel[c][v] + bri); });
            RenderTabled(f, [](int r, int, int b) { return r | b; });
            return true;
        case kRgbSaturation: {
            const int32_t sum = ToInt(static_cast<double>(s.ch[0].second) + s.ch[1].second + s.ch[2].second);
            auto value = [&](int c, int32_t grey, int v) {
                return ToInt(((100.0 - s.ch[c].first) * grey + t.byChannel[c][v]) / 100.0 + bri);
            };
            FillResults(256, value);
            RenderRows(f, [&](int32_t, const uint8_t* in) {
                for (int32_t x = 0; x < f.cols; ++x) {
                    const uint8_t* p = in + 4 * x;
                    const int r = p[1], g = p[2], b = p[3];
                    const int32_t grey = ToInt((t.weight[0][r] + t.weight[1][g] + t.weight[2][b]) / sum);
                    uint8_t* o = g_rowResult + 4 * x;
                    if (grey >= 0 && grey <= 255) {
                        o[1] = g_result[0][grey][r];
                        o[2] = g_result[1][grey][g];
                        o[3] = g_result[2][grey][b];
                    } else {  // sliders summing to less than their weights (or not numbers)
                        o[1] = Clamped(value(0, grey, r));
                        o[2] = Clamped(value(1, grey, g));
                        o[3] = Clamped(value(2, grey, b));
                    }
                }
            });
            return true;
        }
        case kYuvIntensity:
            RenderRows(f, [&](int32_t, const uint8_t* in) {
                int32_t x = 0;
#if defined(__SSE2__)
                // Two pixels at a time, the same operations in the same order.
                const __m128d IN = _mm_set1_pd(s.intensity), full = _mm_set1_pd(255.0), offset = _mm_set1_pd(bri);
                for (; x + 2 <= f.cols; x += 2) {
                    const uint8_t* p = in + 4 * x;
                    const int32_t U0 = ChromaU(p[1], p[2], p[3]) - kUMin, V0 = ChromaV(p[1], p[2], p[3]) - kVMin;
                    const int32_t U1 = ChromaU(p[5], p[6], p[7]) - kUMin, V1 = ChromaV(p[5], p[6], p[7]) - kVMin;
                    uint8_t* o = g_rowResult + 4 * x;
                    for (int c = 0; c < 3; ++c) {
                        const int v0 = p[1 + c], v1 = p[5 + c];
                        const __m128d sum = _mm_add_pd(_mm_set_pd(v1, v0), _mm_set_pd(t.byShared[c][V1], t.byShared[c][V0]));
                        const __m128d mixed = _mm_cvtps_pd(_mm_cvtpd_ps(sum));  // rounded to float
                        const __m128d w = _mm_add_pd(_mm_sub_pd(mixed, _mm_set_pd(t.byU[c][U1], t.byU[c][U0])), offset);
                        const __m128d own = _mm_set_pd(t.byChannel[c][v1], t.byChannel[c][v0]);
                        StoreClampedPair(_mm_add_pd(_mm_div_pd(_mm_mul_pd(w, IN), full), own), o + 1 + c, o + 5 + c);
                    }
                }
#endif
                for (; x < f.cols; ++x) {
                    const uint8_t* p = in + 4 * x;
                    const int r = p[1], g = p[2], b = p[3];
                    const int32_t U = ChromaU(r, g, b) - kUMin, V = ChromaV(r, g, b) - kVMin;
                    uint8_t* o = g_rowResult + 4 * x;
                    for (int c = 0; c < 3; ++c) {
                        const int v = p[1 + c];
                        const float mixed = static_cast<float>(v + t.byShared[c][V]);
                        o[1 + c] = Clamped(ToInt((mixed - t.byU[c][U] + bri) * s.intensity / 255.0 + t.byChannel[c][v]));
                    }
                }
            });
            return true;
        case kTwilight:
            // The fall-off of a pixel depends on its distance alone: mirrored columns and
            // rows share it.
            RenderMirroredRows(f, s, [&](int32_t dy) {
                for (int32_t a = 0; a <= maxA; ++a) {
                    const double d = static_cast<float>(std::sqrt(static_cast<double>(a * a + dy * dy)));
                    for (int c = 0; c < 3; ++c) g_spanTerm[c][a] = (d - s.ch[c].second + 128.0) * 255.0 / s.halfDiagonal;
                }
            }, [&](int32_t, const uint8_t* in) {
                int32_t x = 0;
#if defined(__SSE2__)
                // Two pixels at a time, the same operations in the same order.
                const __m128d IN = _mm_set1_pd(s.intensity), full = _mm_set1_pd(255.0), offset = _mm_set1_pd(bri);
                for (; x + 2 <= f.cols; x += 2) {
                    const uint8_t* p = in + 4 * x;
                    const int32_t a0 = x < s.hw ? s.hw - x : x - s.hw;
                    const int32_t a1 = x + 1 < s.hw ? s.hw - x - 1 : x + 1 - s.hw;
                    uint8_t* o = g_rowResult + 4 * x;
                    for (int c = 0; c < 3; ++c) {
                        const int v0 = p[1 + c], v1 = p[5 + c];
                        const __m128d shared = _mm_set_pd(t.byShared[c][v1], t.byShared[c][v0]);
                        const __m128d fall = _mm_set_pd(g_spanTerm[c][a1], g_spanTerm[c][a0]);
                        const __m128d own = _mm_set_pd(t.byChannel[c][v1], t.byChannel[c][v0]);
                        const __m128d mixed = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(shared, fall), IN), full);
                        StoreClampedPair(_mm_add_pd(_mm_add_pd(mixed, own), offset), o + 1 + c, o + 5 + c);
                    }
                }
#endif
                for (; x < f.cols; ++x) {
                    const uint8_t* p = in + 4 * x;
                    const int32_t a = x < s.hw ? s.hw - x : x - s.hw;
                    uint8_t* o = g_rowResult + 4 * x;
                    for (int c = 0; c < 3; ++c) {
                        const int v = p[1 + c];
                        o[1 + c] = Clamped(ToInt((t.byShared[c][v] - g_spanTerm[c][a]) * s.intensity / 255.0 +
                                                 t.byChannel[c][v] + bri));
                    }
                }
            });
            return true;
        case kFade: {
            // f = trunc(d * 255 / width) as 16 bits; results tabled over f in 0..255.
            FillResults(256, [&](int c, int step, int v) { return ToInt(v - t.fadeWave[c] * step / t.fadeDivisor + bri); });
            RenderMirroredRows(f, s, [&](int32_t dy) {
                for (int32_t a = 0; a <= maxA; ++a) {
                    const float d = static_cast<float>(std::sqrt(static_cast<double>(a * a + dy * dy)));
                    g_spanStep[a] = static_cast<int16_t>(ToInt(static_cast<double>(d) * 255.0 / s.width));
                }
                for (int32_t x = 0; x < f.cols; ++x) g_rowStep[x] = g_spanStep[x < s.hw ? s.hw - x : x - s.hw];
            }, [&](int32_t, const uint8_t* in) {
                for (int32_t x = 0; x < f.cols; ++x) {
                    const uint8_t* p = in + 4 * x;
                    uint8_t* o = g_rowResult + 4 * x;
                    const int32_t step = g_rowStep[x];
                    if (step >= 0 && step <= 255) {
                        o[1] = g_result[0][step][p[1]];
                        o[2] = g_result[1][step][p[2]];
                        o[3] = g_result[2][step][p[3]];
                    } else {
                        for (int c = 0; c < 3; ++c)
                            o[1 + c] = Clamped(ToInt(p[1 + c] - t.fadeWave[c] * step / t.fadeDivisor + bri));
                    }
                }
            });
            return true;
        }
        case kGreyscale: {
            // The generator runs in a local copy, two steps per pixel in pixel order; the
            // second state follows from the first state of the pixel in one step
            // (multiplier 214013^2, increment 214013 * 2531011 + 2531011, modulo 2^32), so the
            // chain from pixel to pixel is one multiply and add long.
            constexpr uint32_t kMul = 214013u, kAdd = 2531011u;
            constexpr uint32_t kMul2 = kMul * kMul, kAdd2 = kMul * kAdd + kAdd;
            uint32_t state = g_generator->state;
            auto range = [](uint32_t drawn, float lo, float hi) {
                const int r = static_cast<int>((drawn >> 16) & 0x7FFF);
                return static_cast<double>(r) * (static_cast<double>(hi) - lo) / 65536.0 + lo;
            };
            RenderRows(f, [&](int32_t, const uint8_t* in) {
                for (int32_t x = 0; x < f.cols; ++x) {
                    const uint32_t first = state * kMul + kAdd;
                    state = state * kMul2 + kAdd2;
                    const float inner = static_cast<float>(range(first, 0, s.intensity));
                    g_rowTerm[x] = static_cast<float>(range(state, 0, inner));
                }
                for (int32_t x = 0; x < f.cols; ++x) {
                    const uint8_t* p = in + 4 * x;
                    const float grey =
                        static_cast<float>((t.weight[0][p[1]] + t.weight[1][p[2]] + t.weight[2][p[3]]) / 255.0 + bri);
                    uint8_t* o = g_rowResult + 4 * x;
                    o[1] = o[2] = o[3] = Clamped(ToInt(g_rowTerm[x] + grey));
                }
            });
            g_generator->state = state;
            return true;
        }
        default:
            // A popup value no choice names: colours pass through the alpha mix.
            RenderRows(f, [&](int32_t, const uint8_t* in) {
                for (int32_t x = 0; x < f.cols; ++x)
                    for (int c = 1; c <= 3; ++c) g_rowResult[4 * x + c] = in[4 * x + c];
            });
            return true;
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
    const Setup s = ReadSetup(params, output);

    const int mode = vl::ModeIndex(params[1]);
    FillTables(mode, s);
    if (RenderFast(mode, frame, s)) return;
    switch (mode) {
        case kRgbIntensity: return RenderMode<kRgbIntensity>(frame, s);
        case kColorTuning: return RenderMode<kColorTuning>(frame, s);
        case kYuvIntensity: return RenderMode<kYuvIntensity>(frame, s);
        case kMagicInvert: return RenderMode<kMagicInvert>(frame, s);
        case kTwilight: return RenderMode<kTwilight>(frame, s);
        case kFade: return RenderMode<kFade>(frame, s);
        case kBwLimit: return RenderMode<kBwLimit>(frame, s);
        case kGreyscale: return RenderMode<kGreyscale>(frame, s);
        case kCartoonLook: return RenderMode<kCartoonLook>(frame, s);
        case kRgbSaturation: return RenderMode<kRgbSaturation>(frame, s);
        default: return RenderMode<kPassThrough>(frame, s);
    }
}
