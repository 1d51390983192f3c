// "Colorize"'s modes evaluated per pixel along the row, in the formulas' own order:
// YUV Intensity and Twilight two pixels at a time, Greyscale with its noise drawn ahead
// for the row, and the pass-through of a popup value no choice names. The row loops copy
// what they read into locals first: their byte stores may alias any captured field,
// which would otherwise be reloaded after every store.
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "frame.h"
#include "generator.h"
#include "rows.h"
#include "tinter.h"
#include "vlmath.h"
#include "working_state.h"

namespace tinter {

using vl::ToInt;

void RenderYuvIntensityFast(const vl::Frame& f, const Setup& s, const FormulaTables& formulas, RowBuffers& rows) {
    const double bri = s.bri;
    RenderRows(f, rows, [&](int32_t, const uint8_t* in) {
        const int32_t cols = f.cols;
        const FormulaTables& t = formulas;
        uint8_t* const out = rows.result;
        const double intensity = s.intensity, offsetBy = bri;
        int32_t x = 0;
        // Two pixels at a time, the same operations in the same order.
        const __m128d IN = _mm_set1_pd(intensity), full = _mm_set1_pd(255.0), offset = _mm_set1_pd(offsetBy);
        for (; x + 2 <= cols; x += 2) {
            const uint8_t* p = in + 4 * x;
            const int32_t U0 = ChromaU(p[1], p[2], p[3]) - kUMin, V0 = ChromaV(p[1], p[2], p[3]) - kVMin;
            const int32_t U1 = ChromaU(p[5], p[6], p[7]) - kUMin, V1 = ChromaV(p[5], p[6], p[7]) - kVMin;
            uint8_t* o = out + 4 * x;
            for (int c = 0; c < 3; ++c) {
                const int v0 = p[1 + c], v1 = p[5 + c];
                const __m128d sum = _mm_add_pd(_mm_set_pd(v1, v0), _mm_set_pd(t.byShared[c][V1], t.byShared[c][V0]));
                const __m128d mixed = _mm_cvtps_pd(_mm_cvtpd_ps(sum));  // rounded to float
                const __m128d w = _mm_add_pd(_mm_sub_pd(mixed, _mm_set_pd(t.byU[c][U1], t.byU[c][U0])), offset);
                const __m128d own = _mm_set_pd(t.byChannel[c][v1], t.byChannel[c][v0]);
                StoreClampedPair(_mm_add_pd(_mm_div_pd(_mm_mul_pd(w, IN), full), own), o + 1 + c, o + 5 + c);
            }
        }
        for (; x < cols; ++x) {
            const uint8_t* p = in + 4 * x;
            const int r = p[1], g = p[2], b = p[3];
            const int32_t U = ChromaU(r, g, b) - kUMin, V = ChromaV(r, g, b) - kVMin;
            uint8_t* o = out + 4 * x;
            for (int c = 0; c < 3; ++c) {
                const int v = p[1 + c];
                const float mixed = static_cast<float>(v + t.byShared[c][V]);
                o[1 + c] = Clamped(ToInt((mixed - t.byU[c][U] + offsetBy) * intensity / 255.0 + t.byChannel[c][v]));
            }
        }
    });
}

// The fall-off of a pixel depends on its distance alone: mirrored columns and rows share it.
void RenderTwilightFast(const vl::Frame& f, const Setup& s, const FormulaTables& formulas, RowBuffers& rows) {
    const double bri = s.bri;
    const int32_t maxA = MaxColumnSpan(f, s);
    RenderMirroredRows(f, s, rows, [&](int32_t dy) {
        for (int32_t a = 0; a <= maxA; ++a) {
            const double d = static_cast<float>(std::sqrt(static_cast<double>(a * a + dy * dy)));
            for (int c = 0; c < 3; ++c)
                rows.fall[c][a] = (d - s.ch[c].second + 128.0) * 255.0 / s.halfDiagonal;
        }
    }, [&](int32_t, const uint8_t* in) {
        const int32_t cols = f.cols, hw = s.hw;
        const FormulaTables& t = formulas;
        const double (&fallBySpan)[3][kMaxSpan + 1] = rows.fall;
        uint8_t* const out = rows.result;
        const double intensity = s.intensity, offsetBy = bri;
        auto span = [hw](int32_t x) { return x < hw ? hw - x : x - hw; };
        int32_t x = 0;
        // Two pixels at a time, the same operations in the same order.
        const __m128d IN = _mm_set1_pd(intensity), full = _mm_set1_pd(255.0), offset = _mm_set1_pd(offsetBy);
        for (; x + 2 <= cols; x += 2) {
            const uint8_t* p = in + 4 * x;
            const int32_t a0 = span(x), a1 = span(x + 1);
            uint8_t* o = out + 4 * x;
            for (int c = 0; c < 3; ++c) {
                const int v0 = p[1 + c], v1 = p[5 + c];
                const __m128d shared = _mm_set_pd(t.byShared[c][v1], t.byShared[c][v0]);
                const __m128d fall = _mm_set_pd(fallBySpan[c][a1], fallBySpan[c][a0]);
                const __m128d own = _mm_set_pd(t.byChannel[c][v1], t.byChannel[c][v0]);
                const __m128d mixed = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(shared, fall), IN), full);
                StoreClampedPair(_mm_add_pd(_mm_add_pd(mixed, own), offset), o + 1 + c, o + 5 + c);
            }
        }
        for (; x < cols; ++x) {
            const uint8_t* p = in + 4 * x;
            const int32_t a = span(x);
            uint8_t* o = out + 4 * x;
            for (int c = 0; c < 3; ++c) {
                const int v = p[1 + c];
                o[1 + c] = Clamped(ToInt((t.byShared[c][v] - fallBySpan[c][a]) * intensity / 255.0 +
                                         t.byChannel[c][v] + offsetBy));
            }
        }
    });
}

// The generator runs in a local copy, two steps per pixel in pixel order; the second
// state follows from the first state of the pixel in one two-step jump, so the chain from
// pixel to pixel is one multiply and add long.
void RenderGreyscaleFast(const vl::Frame& f, const Setup& s, const FormulaTables& formulas, RowBuffers& rows,
                         vl::Generator& generator) {
    constexpr vl::GeneratorJump kOneStep = vl::JumpOf(1), kTwoSteps = vl::JumpOf(2);
    const double bri = s.bri;
    uint32_t state = generator.state;
    // Generator::Range of the draw a stepped state gives.
    auto range = [](uint32_t stepped, float lo, float hi) {
        return static_cast<double>(vl::DrawOf(stepped)) * (static_cast<double>(hi) - lo) / 65536.0 + lo;
    };
    RenderRows(f, rows, [&](int32_t, const uint8_t* in) {
        const int32_t cols = f.cols;
        const float intensity = s.intensity;
        const double offsetBy = bri;
        const FormulaTables& t = formulas;
        double* const noise = rows.noise;
        uint8_t* const out = rows.result;
        uint32_t chain = state;
        for (int32_t x = 0; x < cols; ++x) {
            const uint32_t first = kOneStep.Apply(chain);
            chain = kTwoSteps.Apply(chain);
            const float inner = static_cast<float>(range(first, 0, intensity));
            noise[x] = static_cast<float>(range(chain, 0, inner));
        }
        state = chain;
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t* p = in + 4 * x;
            const float grey =
                static_cast<float>((t.weight[0][p[1]] + t.weight[1][p[2]] + t.weight[2][p[3]]) / 255.0 + offsetBy);
            uint8_t* o = out + 4 * x;
            o[1] = o[2] = o[3] = Clamped(ToInt(noise[x] + grey));
        }
    });
    generator.state = state;
}

// A popup value no choice names: colours pass through the alpha mix.
void RenderPassThroughFast(const vl::Frame& f, RowBuffers& rows) {
    RenderRows(f, rows, [&](int32_t, const uint8_t* in) {
        const int32_t cols = f.cols;
        uint8_t* const out = rows.result;
        for (int32_t x = 0; x < cols; ++x)
            for (int c = 1; c <= 3; ++c) out[4 * x + c] = in[4 * x + c];
    });
}

}  // namespace tinter
