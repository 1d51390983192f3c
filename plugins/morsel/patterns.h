// "Redezorav"'s patterns that take the angle or the distance about a centre: the terms
// of |x - centre| and |y - centre| computed once per row pair (or shared with the
// reduced or mirrored pair) and the pattern of each row from them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shading.h"
#include "tables.h"
#include "terms.h"

namespace morsel {

template <int M, bool kPointAngle, bool kShadow>
struct PatternRenderer {
    const Pass& pass;
    Tables& t;
    Memo& memo;
    ColumnKey& columnKey;  // what t.first and t.second hold
    const vl::Frame& f = pass.f;
    const Setup& s = pass.s;
    int32_t x0 = 0, n = 0;
    Spread angleSpread{}, distSpread{};
    int64_t angleRow = -1, distRow = -1;   // |dy| the arrays hold
    int64_t firstRow = 0;                  // the smallest |dy| of the frame's rows
    bool sharing = false;                  // rows visited by increasing |dy|

    void FillColumns() {
        if constexpr (FirstFromColumn(M) || SecondFromColumn(M)) {
            const ColumnKey key{M, s.width, s.cx, x0, n, s.wave1, s.wave2, s.zoomDiv};
            if (!(key == columnKey)) {
                columnKey = key;
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t x = x0 + i;
                    if constexpr (FirstFromColumn(M)) t.first[i] = FirstOfColumn<M>(s, x);
                    if constexpr (SecondFromColumn(M)) t.second[i] = SecondOfColumn<M>(s, x);
                }
            }
        }
        if constexpr (UsesAngle(M)) angleSpread = MirrorColumns(s.angleCentreX, x0, n, t.angleIndex);
        if constexpr (UsesDistance(M)) distSpread = MirrorColumns(s.distCx, x0, n, t.distIndex);
        angleRow = distRow = -1;
    }

    // Marks the pairs (a, b) of the row with a multiple of p as both differences, and
    // keeps p for the PointAngle rows of this pair, when the reduced row b / p is held:
    // among the rows kept, or (p the smallest prime of b, b with k of them) as the row
    // with k - 1 on the path of the order by factors.
    void ShareByFactor(int64_t b, int64_t p, bool smallest, int64_t primeFactors) {
        const int64_t rb = b / p;
        if (rb < firstRow) return;
        int64_t row;
        if (rb < memo.shareRows) row = rb;
        else if (memo.byFactors && smallest) row = memo.shareRows + primeFactors - 1;
        else return;
        sharePrimes[shareCount] = p;
        shareRowOf[shareCount++] = row;
        const int64_t lo = angleSpread.lo, end = angleSpread.lo + angleSpread.count;
        for (int64_t ra = (lo + p - 1) / p, a = ra * p; a < end && ra < memo.shareCols; ++ra, a += p)
            if (ra >= lo) t.shareFrom[a - lo] = static_cast<int32_t>(row * memo.shareCols + ra);
    }
    // The distinct primes of a row below kFactoredRows (at most 6) that it shares by,
    // and the rows of memo.shared that hold their reduced rows.
    int64_t sharePrimes[16] = {}, shareRowOf[16] = {};
    int32_t shareCount = 0;
    int64_t storeRow = -1;  // the row of memo.shared that keeps this row pair's terms, or -1
    int64_t maxRow = 0;     // the largest |dy| of the angle's row pairs
    int32_t unsharedCount = 0;     // PointAngle: the pairs of this |dy| computed, in t.unshared

    int64_t maxDistRow = 0;  // the largest |y - distance centre| of the frame
    // Only a chain of three calls pays for the fetch from the table by squares (its
    // squares lie far apart), and only while it holds half the frame's squares or more;
    // otherwise the mirrored pairs share.
    static constexpr bool kBySquare = DistanceSteps(M) > 2;

    // The angle terms of row pair |dy| = b (PointAngle: its arc tangents), each either
    // from its reduced pair or computed; the computed ones run as one batch per call.
    void FillAngles(int64_t b) {
        if (b == angleRow) return;
        angleRow = b;
        for (int64_t k = 0; k < angleSpread.count; ++k) t.shareFrom[k] = -1;
        shareCount = 0;
        storeRow = -1;
        if (sharing && b > 0 && b < kFactoredRows) {
            int64_t primes[16], count = 0, primeFactors = 0, rest = b;
            for (int64_t p = 2; p * p <= rest; ++p) {
                if (rest % p) continue;
                primes[count++] = p;
                for (; rest % p == 0; rest /= p) ++primeFactors;
            }
            if (rest > 1) primes[count++] = rest, ++primeFactors;
            for (int64_t k = 0; k < count; ++k) ShareByFactor(b, primes[k], k == 0, primeFactors);
            // Kept for the multiples: among the rows kept, or on the path when a row
            // pair reduces to it (2b at most the largest).
            if (b < memo.shareRows) storeRow = b;
            else if (memo.byFactors && 2 * b <= maxRow) storeRow = memo.shareRows + primeFactors;
        }
        // Without branches on the sharing (it follows no pattern): every pair takes
        // its shared value and joins the batch, which keeps only the unshared ones.
        double* out = t.angle;
        int32_t m = 0;
        for (int64_t k = 0; k < angleSpread.count; ++k) {
            const int32_t from = t.shareFrom[k];
            if constexpr (!kPointAngle) out[k] = memo.shared[from < 0 ? 0 : from];
            t.pending[m] = static_cast<int32_t>(k);
            t.chain[m] = static_cast<double>(angleSpread.lo + k);  // |dx|, exact
            m += from < 0;
        }
        const double dy = static_cast<double>(b);
        ForLanes(t.chain, m, [&](auto a) {
            using T = decltype(a);
            if constexpr (kPointAngle) return Splat<T>(dy) / a;
            else return RoundToFloat(a) / RoundToFloat(Splat<T>(dy));  // AtanDegrees' floats
        });
        for (int32_t j = 0; j < m; ++j) t.chain[j] = std::atan(t.chain[j]);
        if constexpr (kPointAngle) {
            for (int32_t j = 0; j < m; ++j) out[t.pending[j]] = t.chain[j];
            std::memcpy(t.unshared, t.pending, sizeof(int32_t) * static_cast<size_t>(m));
            unsharedCount = m;
        } else {
            // Degrees as a float, then on the 1024-step circle.
            RunChainFused<M, false>(
                s, t.chain, m, [&](int32_t j) { return t.chain[j]; },
                [](auto v) {
                    using T = decltype(v);
                    const T theta = RoundToFloat(v * Splat<T>(180.0) / Splat<T>(vl::kPi314));
                    return RoundToFloat(theta * Splat<T>(kStepsPerDegree));
                },
                [&](int32_t j, double term) { out[t.pending[j]] = term; });
            // The pairs kept are those a later row can reduce to.
            if (storeRow >= 0)
                for (int64_t k = 0; k < angleSpread.count && angleSpread.lo + k < memo.shareCols; ++k)
                    memo.shared[storeRow * memo.shareCols + angleSpread.lo + k] = out[k];
        }
    }

    // PointAngle's terms of the columns of row y (above or below the centre), by |dx|
    // for each half of the row (one quadrant each): from the reduced pairs, or computed
    // as one batch for the pairs FillAngles found unshared.
    void FillPointRow(bool above) {
        const int64_t c = s.angleCentreX, lo = angleSpread.lo;
        // PointAngle's left half: x < cx above the centre row, x <= cx on or below it.
        const int32_t split = ColumnOf(c + (above ? 0 : 1));
        const int64_t half = int64_t{above};  // the row's half of a pair's slots; + 1 on the left
        // The |dx| - lo of each half: columns [0, split) and [split, n).
        int64_t leftBegin = 0, leftEnd = 0, rightBegin = 0, rightEnd = 0;
        if (split > 0) leftBegin = c - x0 - split + 1 - lo, leftEnd = c - x0 + 1 - lo;
        if (split < n) rightBegin = x0 + split - c - lo, rightEnd = x0 + n - c - lo;
        double* left = t.termLeft;
        double* right = t.termRight;
        for (int32_t f = 0; f < shareCount; ++f) {
            const int64_t p = sharePrimes[f], row = shareRowOf[f];
            for (int64_t ra = (lo + p - 1) / p, a = ra * p; a < lo + angleSpread.count && ra < memo.shareCols; ++ra, a += p) {
                if (ra < lo) continue;
                const double* from = memo.shared + memo.PointSlot(row, half, ra);
                left[a - lo] = from[1];
                right[a - lo] = from[0];
            }
        }
        const int32_t* unshared = t.unshared;
        auto firstAtOrAfter = [&](int64_t k) {
            return static_cast<int32_t>(std::lower_bound(unshared, unshared + unsharedCount, k) - unshared);
        };
        const int32_t leftFirst = firstAtOrAfter(leftBegin), leftLast = firstAtOrAfter(leftEnd);
        const int32_t rightFirst = firstAtOrAfter(rightBegin), rightLast = firstAtOrAfter(rightEnd);
        if (above) {
            PointTerms<true, true>(t.termLeft, leftFirst, leftLast);
            PointTerms<true, false>(t.termRight, rightFirst, rightLast);
        } else {
            PointTerms<false, true>(t.termLeft, leftFirst, leftLast);
            PointTerms<false, false>(t.termRight, rightFirst, rightLast);
        }
        // Stored under this pair too, for its multiples: the pairs kept are those a
        // later row can reduce to.
        const int64_t kept = memo.shareCols - lo;
        if (storeRow >= 0 && kept > 0) {
            double* to = memo.shared + memo.PointSlot(storeRow, half, lo);
            for (int64_t k = leftBegin; k < std::min(leftEnd, kept); ++k) to[2 * k + 1] = left[k];
            for (int64_t k = rightBegin; k < std::min(rightEnd, kept); ++k) to[2 * k] = right[k];
        }
    }

    // The pattern of count columns where |x - angle centre| and |x - distance centre|
    // step by kA and kD (+1 or -1): the terms are read in order, not through the
    // columns' indices. An array runs from the term of the first column (step +1) or of
    // the last column (step -1) on.
    template <int kA, int kD>
    static MORSEL_INLINE void PatternOfRun(double* P, int32_t count, const double* angle, const float* dist,
                                           const double* second, double sign) {
        auto pattern = [&](auto a, auto d, auto sec, auto sg) {
            if constexpr (AngleIsFirst(M)) return a - sec;
            else if constexpr (UsesAngle(M) && AngleTermIsOdd(M) && !kPointAngle) return d - sg * a;
            else if constexpr (UsesAngle(M)) return d - a;
            else return d - sec;
        };
        int32_t k = 0;
        // Two columns at a time; a run stepping by -1 reads its pair backwards.
        auto angles = [&](int32_t j) {
            if constexpr (!UsesAngle(M)) return _mm_setzero_pd();
            else if constexpr (kA > 0) return _mm_loadu_pd(angle + j);
            else {
                const __m128d v = _mm_loadu_pd(angle + (count - 2 - j));
                return _mm_shuffle_pd(v, v, 1);
            }
        };
        auto dists = [&](int32_t j) {
            if constexpr (!UsesDistance(M)) return _mm_setzero_pd();
            else if constexpr (kD > 0) return _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, dist[j + 1], dist[j]));
            else return _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, dist[count - 2 - j], dist[count - 1 - j]));
        };
        const Lanes sg{_mm_set1_pd(sign)};
        for (; k + 2 <= count; k += 2) {
            const Lanes sec{SecondFromColumn(M) ? _mm_loadu_pd(second + k) : _mm_setzero_pd()};
            _mm_storeu_pd(P + k, pattern(Lanes{angles(k)}, Lanes{dists(k)}, sec, sg).v);
        }
        for (; k < count; ++k) {
            const double a = UsesAngle(M) ? angle[kA > 0 ? k : count - 1 - k] : 0.0;
            const double d = UsesDistance(M) ? static_cast<double>(dist[kD > 0 ? k : count - 1 - k]) : 0.0;
            const double sec = SecondFromColumn(M) ? second[k] : 0.0;
            P[k] = pattern(a, d, sec, sign);
        }
    }

    // The pattern P of every column of the current row (its terms are ready), in up to
    // three runs split at the angle's and the distance's centre column.
    void RowPattern(bool above, double* P) {
        // First column of the right half: PointAngle counts x = cx to the left on and
        // below the centre row.
        const int64_t angleSplit = s.angleCentreX + (kPointAngle && !above ? 1 : 0);
        const int32_t a = UsesAngle(M) ? ColumnOf(angleSplit) : 0;
        const int32_t d = UsesDistance(M) ? ColumnOf(s.distCx) : 0;
        const int32_t cuts[4] = {0, std::min(a, d), std::max(a, d), n};
        for (int r = 0; r < 3; ++r) {
            const int32_t begin = cuts[r], count = cuts[r + 1] - begin;
            if (count <= 0) continue;
            const int64_t x = int64_t{x0} + begin;
            const bool angleRight = x >= angleSplit, distRight = x >= s.distCx;
            const double* angle = t.angle;
            const float* dist = t.dist;
            double sign = 1;
            if constexpr (UsesAngle(M)) {
                if constexpr (kPointAngle) angle = angleRight ? t.termRight : t.termLeft;
                angle += t.angleIndex[angleRight ? begin : begin + count - 1];
                // AtanDegrees is odd in x - cx and in 1 / (y - cy) (a zero difference
                // counts as positive): the sign flips when exactly one is negative.
                sign = (x < s.angleCentreX) != above ? -1.0 : 1.0;
            }
            if constexpr (UsesDistance(M)) dist += t.distIndex[distRight ? begin : begin + count - 1];
            const double* second = t.second + begin;
            if (angleRight && distRight) PatternOfRun<1, 1>(P + begin, count, angle, dist, second, sign);
            else if (angleRight) PatternOfRun<1, -1>(P + begin, count, angle, dist, second, sign);
            else if (distRight) PatternOfRun<-1, 1>(P + begin, count, angle, dist, second, sign);
            else PatternOfRun<-1, -1>(P + begin, count, angle, dist, second, sign);
        }
    }

    // The block's column index of x, clamped to [0, n].
    int32_t ColumnOf(int64_t x) const { return static_cast<int32_t>(std::clamp<int64_t>(x - x0, 0, n)); }

    // PointAngle's angles from their arc tangents A of |dy| / |dx| in v[0, count), all
    // of one quadrant: placed in the quadrant, rounded to a float, in degrees, then on
    // the 1024-step circle.
    template <bool kAbove, bool kLeft, typename T>
    static MORSEL_INLINE T PointPhi(T A) {
        auto placed = [&] {
            if constexpr (kAbove && kLeft) return A + Splat<T>(vl::kPi314);
            else if constexpr (kAbove) return Splat<T>(vl::kTwoPi628) - A;
            else if constexpr (kLeft) return Splat<T>(vl::kPi314) - A;
            else return A;
        };
        const T theta = RoundToFloat(RoundToFloat(placed()) * Splat<T>(180.0) / Splat<T>(vl::kPi314));
        return RoundToFloat(theta * Splat<T>(kStepsPerDegree));
    }

    // The angle chain of the unshared pairs [first, last) of a half row, from their arc
    // tangents, stored by |dx| into the half's terms.
    template <bool kAbove, bool kLeft>
    void PointTerms(double* side, int32_t first, int32_t last) {
        const int32_t* unshared = t.unshared + first;
        const double* A = t.angle;
        RunChainFused<M, false>(
            s, t.chain, last - first, [&](int32_t j) { return A[unshared[j]]; },
            [](auto a) { return PointPhi<kAbove, kLeft>(a); },
            [&](int32_t j, double term) { side[unshared[j]] = term; });
    }

    void FillDistances(int64_t b) {
        if (b == distRow) return;
        distRow = b;
        float* out = t.dist;
        const int32_t b32 = static_cast<int32_t>(b);
        const int32_t bsq = vl::WrapMul(b32, b32);
        const int64_t lo = distSpread.lo, end = distSpread.lo + distSpread.count;
        int32_t m = 0;
        if (kBySquare && memo.squares > 0) {
            // Without branches on the sharing (it follows no pattern): every pair takes
            // the stored term of its square (read only when it is there) and joins the
            // batch, which keeps only the unknown ones.
            for (int64_t a = lo; a < end; ++a) {
                const int32_t a32 = static_cast<int32_t>(a);
                const int32_t sq = vl::WrapAdd(vl::WrapMul(a32, a32), bsq);
                const uint32_t slot = memo.SquareSlot(static_cast<uint32_t>(sq));
                const bool known = (memo.squareKnown[slot >> 5] >> (slot & 31)) & 1u;
                out[a - lo] = memo.bySquare[known ? slot : 0u];
                t.pending[m] = static_cast<int32_t>(a - lo);
                t.chain[m] = static_cast<double>(sq);
                m += !known;
            }
        } else {
            // The term of (a, b) is that of column b in row a, there when row a came
            // first in this block (in any order of the rows).
            const bool mirrored = b < memo.octantRows && b >= lo && b < end;
            for (int64_t a = lo; a < end; ++a) {
                if (mirrored && a != b && a < memo.octantRows && memo.octantRowDone[a] == memo.octantStamp) {
                    out[a - lo] = memo.octant[Memo::OctantSlot(a, b)];
                } else {
                    const int32_t a32 = static_cast<int32_t>(a);
                    t.pending[m] = static_cast<int32_t>(a - lo);
                    t.chain[m] = static_cast<double>(vl::WrapAdd(vl::WrapMul(a32, a32), bsq));
                    ++m;
                }
            }
        }
        // d: the square root in double precision, rounded to a float.
        RunChainFused<M, true>(
            s, t.chain, m, [&](int32_t j) { return t.chain[j]; },
            [](auto sq) { return RoundToFloat(SquareRoot(sq)); },
            [&](int32_t j, double term) { out[t.pending[j]] = static_cast<float>(term); });
        if (memo.squares == 0) {
            if (b < memo.octantRows && b >= lo && b < end) {
                // For the rows |dy| = a of the frame not visited yet.
                const int64_t last = std::min<int64_t>({end - 1, memo.octantRows - 1, maxDistRow});
                for (int64_t a = lo; a <= last; ++a)
                    if (a != b && memo.octantRowDone[a] != memo.octantStamp) memo.octant[Memo::OctantSlot(a, b)] = out[a - lo];
                memo.octantRowDone[b] = memo.octantStamp;
            }
            return;
        }
        for (int32_t j = 0; j < m; ++j) {
            const int32_t a32 = static_cast<int32_t>(lo + t.pending[j]);
            const uint32_t slot = memo.SquareSlot(static_cast<uint32_t>(vl::WrapAdd(vl::WrapMul(a32, a32), bsq)));
            if (slot == 0) continue;  // square 0 keeps slot 0 for the unknown
            memo.bySquare[slot] = out[t.pending[j]];
            memo.squareKnown[slot >> 5] |= 1u << (slot & 31);
        }
    }

    void Row(int32_t y) {
        constexpr bool kBoundedLevel = Bounded(M);
        if constexpr (FirstFromColumn(M)) {
            // By value: the pixel stores may not make the compiler read them again.
            const double second = SecondOfRow<M>(s, y);
            const float* first = t.first;
            ShadeRow<kShadow, kBoundedLevel>(pass, y, x0, n,
                                             [first, second](int32_t i) { return static_cast<double>(first[i]) - second; });
            return;
        } else {
            const bool above = y < s.angleCentreY;
            if constexpr (UsesDistance(M)) {
                const int64_t dy = static_cast<int64_t>(y) - s.distCy;
                FillDistances(dy < 0 ? -dy : dy);
            }
            if constexpr (UsesAngle(M)) {
                const int64_t dy = y - s.angleCentreY;
                FillAngles(dy < 0 ? -dy : dy);
                if constexpr (kPointAngle) FillPointRow(above);
            }
            RowPattern(above, t.rowP);
            ShadeRow<kShadow, kBoundedLevel>(pass, y, x0, n, static_cast<const double*>(t.rowP));
        }
    }

    // What the frame's pattern would share: the pairs a later row pair can reduce to
    // (a pair row |dy| reduces to |dy| / p for a factor p >= 2, so only pairs up to half
    // the largest |dy| and |dx| are read), the squares of its distances, or its mirrored
    // pairs.
    MemoNeeds NeedsOf(int32_t rows, int32_t cols, bool paired) const {
        MemoNeeds need;
        if constexpr (UsesAngle(M)) {
            if (!paired) return need;  // the reduced pairs are visited first only in pairs
            // (no more than a block's columns, nor rows than the arena holds).
            need.shareRows = std::min(FarthestFrom(s.angleCentreY, rows) / 2 + 1, kMemoDoubles);
            need.shareCols = std::min<int64_t>(FarthestFrom(s.angleCentreX, cols) / 2 + 1, kMaxCols);
            need.shareValues = kPointAngle ? 4 : 1;
            need.maxRow = FarthestFrom(s.angleCentreY, rows);
        }
        // The distance's tables serve in any row order.
        if constexpr (UsesDistance(M)) {
            // Squares are held below 2^32 at most: differences past 2^20 only say so.
            const int64_t dx = std::min<int64_t>(FarthestFrom(s.distCx, cols), int64_t{1} << 20);
            const int64_t dy = std::min<int64_t>(FarthestFrom(s.distCy, rows), int64_t{1} << 20);
            if constexpr (kBySquare) {
                need.squares = std::min<int64_t>(dx * dx + dy * dy + 1, int64_t{1} << 32);
                need.squareCols = dx;
                need.squareRows = dy;
            }
            need.octantRows = std::min(dx, dy) + 1;
        }
        return need;
    }

    void Run(double* arena, int32_t rows, int32_t cols, bool paired) {
        int64_t pc = 0;
        if constexpr (UsesAngle(M)) pc = s.angleCentreY;
        else if constexpr (UsesDistance(M)) pc = s.distCy;
        paired = paired && (UsesAngle(M) || UsesDistance(M));
        sharing = paired;
        firstRow = (pc >= 0 && pc < rows) ? 0 : std::min(std::llabs(pc), std::llabs(int64_t{rows} - 1 - pc));
        // The terms of the last frame are forgotten; those of one block serve the next.
        LayOut(memo, arena, NeedsOf(rows, cols, paired));
        maxDistRow = FarthestFrom(s.distCy, rows);
        maxRow = FarthestFrom(s.angleCentreY, rows);
        for (x0 = 0; x0 < cols; x0 += kMaxCols) {
            n = cols - x0 < kMaxCols ? cols - x0 : kMaxCols;
            FillColumns();
            if (UsesDistance(M) && memo.squares == 0) {
                // A new stamp forgets the mirrored rows of the last block.
                if (++memo.octantStamp == 0) {
                    std::memset(memo.octantRowDone, 0, sizeof(uint32_t) * static_cast<size_t>(memo.octantRows));
                    memo.octantStamp = 1;
                }
            }
            ForRowsAbout(rows, pc, paired, memo.byFactors, [&](int32_t y) { Row(y); });
        }
    }
};

}  // namespace morsel
