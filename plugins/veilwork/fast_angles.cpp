// "Vuriduvore"'s fast rows for the keys of the angle about the middle ("Randix",
// "Mixed") and of the trigonometric helpers ("Sinus").
#include <cstdint>

#include "frame.h"
#include "rows.h"
#include "veilwork.h"
#include "vlmath.h"
#include "working_state.h"

namespace veilwork {
namespace {

// "Randix" and "Mixed". The angle about the middle depends only on |x - hw|, |y - hh|
// and the quadrant, so a row above the middle and its mirror row below it share their
// angle units n (up to four pixels per |x - hw|). n comes from the tables of where it
// changes along the quotient |y - hh| / |x - hw|, without an arctangent per pixel.
template <int M>
void FastAngular(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) {
    AngleRows& T = work.mode.angles;
    uint8_t* key = work.key.bytes;
    const double* radius = work.radius;
    const uint8_t blue = static_cast<uint8_t>(s.colorB);
    ForMirroredRows(
        f, s, k,
        [&](int32_t d) {
            work.angleUnits.FillRow(d, k.maxA, T.units[0], T.units[1], T.units[2], T.units[3]);
            FillRadius(k, d, work.radius);
            // r < 2^14 and n <= 1024 here: the plain conversion of r * n is exact.
            for (int32_t a = 0; a <= k.maxA; ++a) {
                const double r = radius[a];
                T.upperLeft[a] = static_cast<uint8_t>(static_cast<int32_t>(r * T.units[0][a]) & kKeyIndexMask);
                T.upperRight[a] = static_cast<uint8_t>(static_cast<int32_t>(r * T.units[1][a]) & kKeyIndexMask);
                T.lowerRight[a] = static_cast<uint8_t>(static_cast<int32_t>(r * T.units[2][a]) & kKeyIndexMask);
                T.lowerLeft[a] = static_cast<uint8_t>(static_cast<int32_t>(r * T.units[3][a]) & kKeyIndexMask);
                T.distance[a] = static_cast<int32_t>(r);
            }
        },
        [&](int32_t y) {
            const int32_t cols = f.cols, hw = s.hw;
            const Fast keys = k;
            uint8_t* const bytes = key;
            const int32_t* const distance = T.distance;
            const uint8_t blueKey = blue;
            const bool upper = y < s.hh;
            const uint8_t* left = upper ? T.upperLeft : T.lowerLeft;
            const uint8_t* right = upper ? T.upperRight : T.lowerRight;
            // Above the middle the column x = hw counts as right of it, below as left.
            const int32_t split0 = upper ? hw : hw + 1;
            const int32_t split = split0 < cols ? split0 : cols;
            if constexpr (M == kRandix) {
                for (int32_t x = 0; x < split; ++x) {
                    const uint8_t all = keys.K[left[hw - x]];
                    bytes[4 * x + 1] = bytes[4 * x + 2] = bytes[4 * x + 3] = all;
                }
                for (int32_t x = split; x < cols; ++x) {
                    const uint8_t all = keys.K[right[x - hw]];
                    bytes[4 * x + 1] = bytes[4 * x + 2] = bytes[4 * x + 3] = all;
                }
            } else {
                for (int32_t x = 0; x < split; ++x) bytes[4 * x + 2] = keys.K[left[hw - x]];
                for (int32_t x = split; x < cols; ++x) bytes[4 * x + 2] = keys.K[right[x - hw]];
                for (int32_t x = 0; x < cols; ++x) {
                    bytes[4 * x + 1] = keys.K[vl::WrapMul(distance[x < hw ? hw - x : x - hw], x) & kKeyIndexMask];
                    bytes[4 * x + 3] = blueKey;
                }
            }
            MixRowWithKeys(f, y, work.key);
        });
}

}  // namespace

void FastRandix(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) { FastAngular<kRandix>(f, s, k, work); }
void FastMixed(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) { FastAngular<kMixed>(f, s, k, work); }

// "Sinus": the whole parts of the sine of r y, the cosine of x y and the tangent of r x
// from estimates that call the helpers only where a result lies within 1e-6 of a whole
// number. The sine is shared by the mirrored columns of a row, the tangent by the
// mirrored rows of a column.
void FastSinus(const vl::Frame& f, const Setup& s, const Fast& k, Work& work) {
    SinusRows& rows = work.mode.sinus;
    const vl::Trig1024Steps& trig = work.trig;
    work.trig.Prepare();
    const double* radius = work.radius;
    float* args = rows.args;
    int32_t* whole = rows.whole;
    const int32_t cols = f.cols, hw = s.hw, left = k.left, maxA = k.maxA;
    ForMirroredRows(
        f, s, k,
        [&](int32_t d) {
            FillRadius(k, d, work.radius);
            const Fast keys = k;
            uint32_t* const blueWord = rows.blueWord;
            for (int32_t x = 0; x < left; ++x) args[x] = static_cast<float>(radius[hw - x] * x);
            for (int32_t x = left; x < cols; ++x) args[x] = static_cast<float>(radius[x - hw] * x);
            trig.TruncTanRow(args, cols, whole);
            for (int32_t x = 0; x < cols; ++x) blueWord[x] = KeyWord(0, 0, keys.K[whole[x] & kKeyIndexMask]);
        },
        [&](int32_t y) {
            const Fast keys = k;
            const int32_t n = cols, middle = hw, leftOf = left, spans = maxA;
            uint8_t* const sinBySpan = rows.sinBySpan;
            const uint32_t* const blueWord = rows.blueWord;
            float* const t = args;
            int32_t* const w = whole;
            KeyRow& key = work.key;
            for (int32_t a = 0; a <= spans; ++a) t[a] = static_cast<float>(radius[a] * y);
            trig.TruncSinRow(t, spans + 1, w);
            for (int32_t a = 0; a <= spans; ++a) sinBySpan[a] = keys.K[w[a] & kKeyIndexMask];
            // x y < 2^27 here, so the product needs no wrapping.
            trig.TruncCosProducts(y, n, w);
            for (int32_t x = 0; x < leftOf; ++x)
                key.SetWord(x, blueWord[x] | KeyWord(sinBySpan[middle - x], keys.K[w[x] & kKeyIndexMask], 0));
            for (int32_t x = leftOf; x < n; ++x)
                key.SetWord(x, blueWord[x] | KeyWord(sinBySpan[x - middle], keys.K[w[x] & kKeyIndexMask], 0));
            MixRowWithKeys(f, y, work.key);
        });
}

}  // namespace veilwork
