// "Grattle": the two modes that add drawn noise to the pixel's own value, "Noise
// Creator" and "Brightness Grain".
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "instance.h"
#include "loop.h"
#include "tail.h"

namespace grattle {
namespace {

using vl::ToInt;

// Values up to this magnitude keep every draw's sum far inside 32 bits.
constexpr float kModerate = 1e9f;

// "Noise Creator": two draws per drawn channel (only red with "Colored" off).
float NoiseBound(const Setup& s, int c) { return static_cast<float>(static_cast<double>(s.amount) + s.tint[c]); }

// True when no draw can give noise above the floor. The inner draw is monotone in its
// draw, the outer one in both its draw and the inner value, so the largest noise lies at
// a corner of the draws 0 and 32767 (for finite, moderate values, where no conversion
// wraps).
bool NoiseAlwaysZero(float hi, const Setup& s) {
    if (!(std::fabs(hi) < kModerate) || !(std::fabs(s.brightness) < kModerate)) return false;
    constexpr int kLastDraw = 0x7FFF;
    for (int r1 : {0, kLastDraw}) {
        const float inner = static_cast<float>(DrawValue(r1, 1, hi));
        for (int r2 : {0, kLastDraw}) {
            const float outer = static_cast<float>(DrawValue(r2, 1, inner));
            if (!(static_cast<double>(ToInt(static_cast<double>(outer) + s.brightness)) <= s.noiseFloor)) return false;
        }
    }
    return true;
}

// Every noise value is 0: the pixels take the tail of their own value, and the generator
// moves on by the frame's draws at once.
void RenderNoiseless(const vl::Frame& f, const Setup& s, const Tail& tail, int drawsPerPixel,
                     vl::Generator& generator) {
    uint8_t self[256];
    FillSelf(tail, s.overlay, self);
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        Store(out, p, self[p.r], self[p.g], self[p.b]);
    });
    generator.Skip(VisitedPixels(f) * static_cast<uint64_t>(drawsPerPixel));
}

template <bool Colored, bool Overlaid>
void RenderNoise(const vl::Frame& f, const Setup& s, const Tail& tail, vl::Generator& generator) {
    constexpr int kChannels = Colored ? 3 : 1;
    float hi[3];
    for (int c = 0; c < 3; ++c) hi[c] = NoiseBound(s, c);
    const double floor = s.noiseFloor, brightness = s.brightness;
    const uint32_t negate = s.invert ? ~0u : 0u;  // "Invert" subtracts the noise
    uint32_t state = generator.state;
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        int r[2 * kChannels];
        Draw<2 * kChannels>(state, r);
        int32_t n[3];
        for (int c = 0; c < kChannels; ++c) {
            const float inner = static_cast<float>(DrawValue(r[2 * c], 1, hi[c]));
            const float outer = static_cast<float>(DrawValue(r[2 * c + 1], 1, inner));
            const int32_t v = ToInt(static_cast<double>(outer) + brightness);
            n[c] = static_cast<double>(v) <= floor ? 0 : v;
        }
        if (!Colored) n[1] = n[2] = n[0];
        const int in[3] = {p.r, p.g, p.b};
        int o[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t signedNoise = (static_cast<uint32_t>(n[c]) ^ negate) - negate;
            o[c] = Mix<Overlaid>(tail, in[c], vl::WrapAdd(in[c], static_cast<int32_t>(signedNoise)));
        }
        Store(out, p, o[0], o[1], o[2]);
    });
    generator.state = state;
}

// "Brightness Grain": the draws' upper bound and the dark/bright test depend only on
// the channel value, so both are tables over 0..255. With Windowed the grain's tail
// comes from the window table over [lo, lo + span) that holds every grain value.
template <bool Colored, bool Overlaid, bool Narrow, bool Windowed>
void RenderGrain(const vl::Frame& f, const Setup& s, const Tail& tail, const float (&hi)[3][256],
                 const WindowTable& window, vl::Generator& generator) {
    constexpr int kChannels = Colored ? 3 : 1;
    bool takes[256];
    for (int i = 0; i < 256; ++i)
        takes[i] = s.invert ? static_cast<double>(i) > s.amount : static_cast<double>(i) < s.grainLimit;
    uint8_t self[256];
    FillSelf(tail, s.overlay, self);
    const double brightness = s.brightness;
    const int32_t lo = Windowed ? window.lo : 0;
    uint32_t state = generator.state;
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        const int in[3] = {p.r, p.g, p.b};
        const double lum = Luminance(p);
        int r[2 * kChannels];
        Draw<2 * kChannels>(state, r);
        // The grain of a channel that keeps its value is drawn but never used.
        auto grain = [&](int c, int source) VL_BODY {
            const float inner = static_cast<float>(DrawValue(r[2 * c], 0, hi[c][source]));
            const float outer = static_cast<float>(DrawValue(r[2 * c + 1], 0, inner));
            return Trunc<Narrow>(static_cast<double>(outer) / 2 + lum + brightness);
        };
        auto mix = [&](int ic, int32_t n) VL_BODY {
            return Windowed ? static_cast<int>(window.byte[ic][n - lo]) : Mix<Overlaid>(tail, ic, n);
        };
        int o[3] = {self[in[0]], self[in[1]], self[in[2]]};
        if (Colored) {
            for (int c = 0; c < 3; ++c)
                if (takes[in[c]]) o[c] = mix(in[c], grain(c, in[c]));
        } else if (takes[in[0]] | takes[in[1]] | takes[in[2]]) {
            const int32_t n = grain(0, in[0]);
            for (int c = 0; c < 3; ++c)
                if (takes[in[c]]) o[c] = mix(in[c], n);
        }
        Store(out, p, o[0], o[1], o[2]);
    });
    generator.state = state;
}

template <bool Colored, bool Overlaid, bool Narrow>
void RenderGrainWith(const vl::Frame& f, const Setup& s, const Tail& tail, WindowTable& window,
                     vl::Generator& generator) {
    float hi[3][256];
    float least = 0, most = 0;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            hi[c][i] = static_cast<float>(static_cast<double>(i) + s.density + s.tint[c]);
            least = hi[c][i] < least ? hi[c][i] : least;
            most = hi[c][i] > most ? hi[c][i] : most;
        }
    // Each draw covers less than half its range and the grain takes half the outer one,
    // so its draw term lies within [least / 8, most / 8]; two whole values more on each
    // side cover the float roundings.
    if (Narrow) {
        const double low = std::floor(static_cast<double>(least) / 8 + s.brightness) - 2;
        const double high = std::ceil(static_cast<double>(most) / 8 + 255 + static_cast<double>(s.brightness)) + 2;
        const double span = high - low + 1;
        // Filling costs 256 entries per window value: worth it where each is read twice.
        if (span <= kWindowSpan && static_cast<double>(VisitedPixels(f)) >= 2 * 256 * span) {
            PrepareWindow(window, tail, s.overlay, static_cast<int32_t>(low), static_cast<int32_t>(span));
            return RenderGrain<Colored, Overlaid, Narrow, true>(f, s, tail, hi, window, generator);
        }
    }
    return RenderGrain<Colored, Overlaid, Narrow, false>(f, s, tail, hi, window, generator);
}

template <bool Narrow>
void RenderGrainFor(const vl::Frame& f, const Setup& s, const Tail& tail, WindowTable& window,
                    vl::Generator& generator) {
    if (s.colored) {
        if (s.overlay) return RenderGrainWith<true, true, Narrow>(f, s, tail, window, generator);
        return RenderGrainWith<true, false, Narrow>(f, s, tail, window, generator);
    }
    if (s.overlay) return RenderGrainWith<false, true, Narrow>(f, s, tail, window, generator);
    return RenderGrainWith<false, false, Narrow>(f, s, tail, window, generator);
}

}  // namespace

void RenderNoiseCreator(const vl::Frame& f, const Setup& s, const Tail& tail, vl::Generator& generator) {
    bool silent = true;
    for (int c = 0; c < (s.colored ? 3 : 1); ++c) silent = silent && NoiseAlwaysZero(NoiseBound(s, c), s);
    if (silent) return RenderNoiseless(f, s, tail, DrawsPerPixel(kNoiseCreator, s.colored), generator);
    if (s.colored) {
        if (s.overlay) return RenderNoise<true, true>(f, s, tail, generator);
        return RenderNoise<true, false>(f, s, tail, generator);
    }
    if (s.overlay) return RenderNoise<false, true>(f, s, tail, generator);
    return RenderNoise<false, false>(f, s, tail, generator);
}

void RenderBrightnessGrain(const vl::Frame& f, const Setup& s, const Tail& tail, WindowTable& window,
                           vl::Generator& generator) {
    // The grain lies between 0 and a quarter of its bound, plus the luminance and
    // "Brightness": with moderate finite values it needs no range test.
    constexpr float kGrainModerate = 1e6f;
    const bool narrow = std::fabs(s.density) < kGrainModerate && std::fabs(s.brightness) < kGrainModerate;
    if (narrow) return RenderGrainFor<true>(f, s, tail, window, generator);
    return RenderGrainFor<false>(f, s, tail, window, generator);
}

}  // namespace grattle
