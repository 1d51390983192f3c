// The ray path, for an angle centre on a whole pixel of the frame: directions shared
// along rays from the centre through a table of the nearer rows' directions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "avx2.h"
#include "direction.h"
#include "echoloop.h"
#include "frame.h"
#include "near_trig.h"
#include "radius.h"
#include "samples.h"
#include "shade.h"
#include "work.h"

#include <emmintrin.h>

namespace echoloop {

// Rays, for an angle centre on a whole pixel of the frame. The angle helper's quotient
// |dy| / |dx| is the same double for the offsets (k a, k b) as for (a, b): integers
// divided once. So a pixel whose offsets share a prime factor p has the direction
// (theta's cosine and sine) of the pixel at (dx / p, dy / p) on its side of the centre,
// |dy| / p rows nearer to it. Each side's rows are worked out in order of |dy|, each
// kept in a table (per side: rows by |dy|, columns by dx); only the primitive offsets (gcd 1, about 61%
// of the pixels) and pixels beyond the table work out their own. The atan of |dy| / |dx|
// serves all four quadrants. Radius and sample stay per pixel.
struct DirectionTable {
    int32_t ax, ay;    // the angle centre, a pixel of the frame
    int32_t reach;     // columns ax - reach .. ax + reach are kept
    int32_t rows;      // |dy| = 0 .. rows - 1 are kept, per side
    // Entries per row, 2 (reach + 1): dx = j at 2 j and dx = -j beside it at 2 j + 1, so
    // that the pixels either side of the centre read one neighbourhood.
    int32_t width;
};

// Pixels between a sample's prefetch and its shading while directions are placed: at 4K
// the samples come from memory rather than the last-level cache, and need the lead.
constexpr int32_t kShadeLag = 192;

#if defined(VL_HAS_AVX2)
// The lists of one |dy| eight columns a at a time from a on, while a + 8 <= end: the
// columns with a table entry (and the entry), and those without. Each store ends
// within the lists (their lengths stay below a). Returns the first column left.
VL_AVX2 int32_t SplitColumns(const int32_t* source, int32_t a, int32_t end, int32_t* hitA, int32_t* hitSource,
                             int32_t* ownA, int32_t& hits, int32_t& ownCount) {
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (; a + 8 <= end; a += 8) {
        const __m256i sources = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + a));
        const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(a), step);
        const unsigned none = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(sources)));  // sign: -1
        const unsigned some = ~none & 0xFF;
        const __m256i hitLanes = vl::CompressLanes8(some), ownLanes = vl::CompressLanes8(none);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hitA + hits), _mm256_permutevar8x32_epi32(columns, hitLanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hitSource + hits), _mm256_permutevar8x32_epi32(sources, hitLanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ownA + ownCount), _mm256_permutevar8x32_epi32(columns, ownLanes));
        hits += __builtin_popcount(some);  // not the table's count: no load in the chain of stores
        ownCount += __builtin_popcount(none);
    }
    return a;
}
#endif

// The distinct prime factors of b (at most 6 below 32768).
int PrimeFactors(int32_t b, int32_t* primes) {
    int n = 0;
    for (int32_t p = 2; p * p <= b; ++p) {
        if (b % p) continue;
        primes[n++] = p;
        while (b % p == 0) b /= p;
    }
    if (b > 1) primes[n++] = b;
    return n;
}

inline size_t TableRow(const DirectionTable& t, int side, int32_t b) {
    return (static_cast<size_t>(side) * t.rows + b) * t.width;
}

#if defined(VL_HAS_AVX2)
// A table row's entries of dx = j and -j for j = 1 .. up, four j at a time; returns the
// first j left.
VL_AVX2 int32_t StoreTablePairs(const Work& work, Direction* row, int32_t ax, int32_t up) {
    int32_t j = 1;
    for (; j + 3 <= up; j += 4) {
        const __m256d cosRight = _mm256_loadu_pd(work.cos + ax + j), sinRight = _mm256_loadu_pd(work.sin + ax + j);
        const __m256d cosLeft = _mm256_permute4x64_pd(_mm256_loadu_pd(work.cos + ax - j - 3), 0x1B);
        const __m256d sinLeft = _mm256_permute4x64_pd(_mm256_loadu_pd(work.sin + ax - j - 3), 0x1B);
        const __m256d right02 = _mm256_unpacklo_pd(cosRight, sinRight), right13 = _mm256_unpackhi_pd(cosRight, sinRight);
        const __m256d left02 = _mm256_unpacklo_pd(cosLeft, sinLeft), left13 = _mm256_unpackhi_pd(cosLeft, sinLeft);
        double* at = &row[2 * j].cosine;
        _mm256_storeu_pd(at, _mm256_permute2f128_pd(right02, left02, 0x20));
        _mm256_storeu_pd(at + 4, _mm256_permute2f128_pd(right13, left13, 0x20));
        _mm256_storeu_pd(at + 8, _mm256_permute2f128_pd(right02, left02, 0x31));
        _mm256_storeu_pd(at + 12, _mm256_permute2f128_pd(right13, left13, 0x31));
    }
    return j;
}
#endif

template <int M>
void FindSamplesByRay(Work& work, const vl::Frame& frame, const FastSetup& s, const DirectionTable& t, int32_t y, int32_t b,
                      int block, int32_t* samples, const int32_t* pending, int32_t pendingRow) {
    const int32_t cols = frame.cols, ax = t.ax;
    const int side = y < t.ay ? 0 : 1;
    const double* base = work.base[side];
    const double* sign = work.sign[side];
    const RayRow& ray = work.rayRows[block];
    const int32_t* hitA = work.hitA[block];
    const int32_t* ownA = work.ownA[block];
    const double* ownAtan = work.ownAtan[block];
    const Direction* entries = work.direction + TableRow(t, side, 0);  // the side's table

    RowRadii<M>(work, s, y, cols);

    // The pixels whose direction the table holds copy it; the others are listed with
    // their angle's radians. The angle's base and sign are the same left of the centre
    // column and right of it (the column itself has its own).
    int32_t n = 0;
    auto copy = [&](int32_t x, int32_t source) {
        work.cos[x] = entries[source].cosine;
        work.sin[x] = entries[source].sine;
    };
    auto list = [&](int32_t count, int32_t centre, int32_t step, double rowBase, double rowSign) {
        for (int32_t k = 0; k < count; ++k) {
            work.computed[n + k] = centre + step * ownA[k];
            work.t[n + k] = rowBase + rowSign * ownAtan[k];
        }
        n += count;
    };
    if (ax > 0) list(ray.ownLeft, ax, -1, base[0], sign[0]);
    if (ray.centreSource >= 0) {
        copy(ax, ray.centreSource);
    } else {
        work.computed[n] = ax;
        work.t[n++] = base[ax] + sign[ax] * ray.centreAtan;
    }
    if (ax + 1 < cols) list(ray.ownRight, ax, 1, base[ax + 1], sign[ax + 1]);
    // Both sides' copies together (their entries are neighbours), then the longer side's rest.
    const int32_t* sources = work.hitSource[block];
    const int32_t both = std::min(ray.hitsLeft, ray.hitsRight);
    int32_t h = 0;
    for (; h < both; ++h) {
        copy(ax + hitA[h], sources[h]);
        copy(ax - hitA[h], sources[h] + 1);
    }
    for (; h < ray.hitsRight; ++h) copy(ax + hitA[h], sources[h]);
    for (; h < ray.hitsLeft; ++h) copy(ax - hitA[h], sources[h] + 1);
    ThetaRadiansRow<M>(work, s, work.t, work.ang, n);  // ang by k here
    // The directions worked out go into place with the pending row's samples prefetched
    // in between, spread evenly: a fixed count per direction (no test: a prefetch never
    // faults, so an index of -1 needs none), the few left over after.
    vl::NearCosSins(work.ang, work.ownCos, work.ownSin, n);
    auto place = [&](int32_t k) {
        const int32_t x = work.computed[k];
        work.cos[x] = work.ownCos[k];
        work.sin[x] = work.ownSin[k];
    };
    const uintptr_t inBase = reinterpret_cast<uintptr_t>(frame.in);
    auto ahead = [&](int32_t i) {
        __builtin_prefetch(reinterpret_cast<const void*>(inBase + 4 * static_cast<uintptr_t>(static_cast<intptr_t>(i))));
    };
    int32_t k = 0;
    // The pending row is shaded a quad at a time in between too, kShadeLag pixels behind
    // its prefetches, so that its loads overlap the placing.
    int32_t shaded = 0;
    const bool interleave = M != kPassThrough && pending && s.vectorRows && RowInBuffer(frame, pendingRow);
    // (Only then: without input pixels there is no buffer to point into.)
    const uint8_t* pendingIn = interleave ? frame.in + static_cast<int64_t>(pendingRow) * frame.inRowbytes : nullptr;
    uint8_t* pendingOut = interleave ? frame.out + static_cast<int64_t>(pendingRow) * frame.outRowbytes : nullptr;
    auto spread = [&](auto perPlaced, auto inside) {
        constexpr int32_t P = decltype(perPlaced)::value;
        for (const int32_t full = std::min(n, cols / P); k < full; ++k) {
            place(k);
            for (int32_t j = 0; j < P; ++j) ahead(pending[P * k + j]);
            if (interleave && shaded + 4 + kShadeLag <= P * (k + 1)) {
                ShadeQuad<decltype(inside)::value>(frame.in, pendingIn + 4 * shaded, pending + shaded, pendingOut + 4 * shaded);
                shaded += 4;
            }
        }
        for (int32_t x = P * k; x < cols; ++x) ahead(pending[x]);
    };
    if (pending) {
        const int32_t perPlaced = n ? (cols + n - 1) / n : cols;
        auto spreadBy = [&](auto fixed) {
            if (s.samplesInside) spread(fixed, std::true_type{});
            else spread(fixed, std::false_type{});
        };
        if (perPlaced == 1) spreadBy(std::integral_constant<int32_t, 1>{});
        else if (perPlaced == 2) spreadBy(std::integral_constant<int32_t, 2>{});
        else if (perPlaced == 3) spreadBy(std::integral_constant<int32_t, 3>{});
        else if (perPlaced == 4) spreadBy(std::integral_constant<int32_t, 4>{});
        else {
            int32_t next = 0;
            for (; k < n; ++k) {
                place(k);
                for (const int32_t end = std::min(cols, next + perPlaced); next < end; ++next) ahead(pending[next]);
            }
            for (; next < cols; ++next) ahead(pending[next]);
        }
    }
    for (; k < n; ++k) place(k);

    if (b < t.rows) {
        Direction* row = work.direction + TableRow(t, side, b);
        const int32_t lo = std::min(t.reach, ax), hi = std::min(t.reach, cols - 1 - ax);
        row[0] = Direction{work.cos[ax], work.sin[ax]};
        int32_t j = 1;
#if defined(VL_HAS_AVX2)
        if (work.avx2) j = StoreTablePairs(work, row, ax, std::min(lo, hi));
#endif
        for (int32_t i = j; i <= hi; ++i) row[2 * i] = Direction{work.cos[ax + i], work.sin[ax + i]};
        for (int32_t i = j; i <= lo; ++i) row[2 * i + 1] = Direction{work.cos[ax - i], work.sin[ax - i]};
    }
    SampleRow(work, s, cols, samples);
    CheckSamples<M>(work, s, y, cols, samples);
    if (pending) ShadeRow<M>(frame, pendingRow, pending, s.vectorRows, s.samplesInside, shaded);
}

template <int M>
void RenderByRay(Work& work, const vl::Frame& frame, const FastSetup& s) {
    DirectionTable t;
    t.ax = static_cast<int32_t>(s.angX);
    t.ay = static_cast<int32_t>(s.angY);
    // A pixel looks up |dx| / p, |dy| / p for a prime p >= 2: half the reach suffices.
    const int32_t reachA = std::max(t.ax, frame.cols - 1 - t.ax), reachB = std::max(t.ay, frame.height - 1 - t.ay);
    t.reach = reachA / 2;
    t.rows = reachB / 2 + 1;
    const double need = 2.0 * t.rows * (2.0 * t.reach + 2);
    if (need > Work::kDirectionEntries) {  // a bigger frame: the table keeps the nearer part
        const double shrink = std::sqrt(Work::kDirectionEntries / need);
        t.reach = static_cast<int32_t>(t.reach * shrink);
        t.rows = std::max(1, static_cast<int32_t>(t.rows * shrink));
        while (2.0 * t.rows * (2.0 * t.reach + 2) > Work::kDirectionEntries) t.reach > 0 ? --t.reach : --t.rows;
    }
    t.width = 2 * t.reach + 2;

    int32_t pendingRow = -1;
    int current = 0;
    for (int32_t first = 0; first <= reachB; first += kRayBlock) {
        const int32_t last = std::min(reachB, first + kRayBlock - 1);
        for (int32_t b = first; b <= last; ++b) {
            int32_t primes[8];
            const int n = b >= 2 ? PrimeFactors(b, primes) : 0;
            // Per |dx| = a: the table entry (within a side) holding its direction, from the
            // first prime p shared with |dy| whose a / p and b / p the table keeps; else -1.
            int32_t* source = work.source;
            std::fill(source, source + reachA + 1, -1);
            for (int k = 0; k < n; ++k) {
                const int32_t p = primes[k];
                if (b / p >= t.rows) continue;
                const int32_t start = (b / p) * t.width;  // the entry of dx = 0
                for (int32_t a = 0, j = 0; a <= reachA && j <= t.reach; a += p, ++j)
                    if (source[a] < 0) source[a] = start + 2 * j;
            }
            const int block = b - first;
            RayRow& ray = work.rayRows[block];
            int32_t* hitA = work.hitA[block];
            int32_t* hitSource = work.hitSource[block];
            int32_t* ownA = work.ownA[block];
            int32_t hits = 0, ownCount = 0, a = 1;
#if defined(VL_HAS_AVX2)
            if (work.avx2) a = SplitColumns(source, a, reachA + 1, hitA, hitSource, ownA, hits, ownCount);
#endif
            for (; a <= reachA; ++a) {  // both lists written, one of them kept
                hitA[hits] = a, hitSource[hits] = source[a];
                ownA[ownCount] = a;
                hits += source[a] >= 0;
                ownCount += source[a] < 0;
            }
            const int32_t leftmost = t.ax, rightmost = frame.cols - 1 - t.ax;
            ray.hitsLeft = static_cast<int32_t>(std::upper_bound(hitA, hitA + hits, leftmost) - hitA);
            ray.hitsRight = static_cast<int32_t>(std::upper_bound(hitA, hitA + hits, rightmost) - hitA);
            ray.ownLeft = static_cast<int32_t>(std::upper_bound(ownA, ownA + ownCount, leftmost) - ownA);
            ray.ownRight = static_cast<int32_t>(std::upper_bound(ownA, ownA + ownCount, rightmost) - ownA);
            ray.centreSource = source[0];
            const double down = static_cast<double>(b), centre = 0.0;
            for (int32_t k = 0; k < ownCount; ++k) work.ownAcross[k] = static_cast<double>(ownA[k]);
            if (ray.centreSource < 0) vl::PointAngleAtans(down, &centre, &ray.centreAtan, 1);
            vl::PointAngleAtans(down, work.ownAcross, work.ownAtan[block], ownCount);
        }
        // Each side in order of |dy|: a row's table rows (|dy| / p, same side) come first.
        for (int side = 0; side < 2; ++side)
            for (int32_t b = first; b <= last; ++b) {
                const int32_t y = side ? t.ay + b : t.ay - b;
                if (y < 0 || y >= frame.height || (b == 0 && side == 0)) continue;
                int32_t* pending = pendingRow >= 0 ? work.samples[current ^ 1] : nullptr;
                FindSamplesByRay<M>(work, frame, s, t, y, b, b - first, work.samples[current], pending, pendingRow);
                pendingRow = y;
                current ^= 1;
            }
    }
    if (pendingRow >= 0) ShadeRow<M>(frame, pendingRow, work.samples[current ^ 1], s.vectorRows, s.samplesInside);
}

}  // namespace echoloop
