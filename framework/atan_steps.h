// Whole steps of a monotone function of PointAngle about an integer centre, at integer
// pixel offsets, without an arctangent per pixel and with exactly the results of
// evaluating step(PointAngle(x, y, cx, cy)) directly.
//
// In each of PointAngle's four branches the angle is G(atan(q)) with q = |dy| / |dx|
// (a double quotient of exact integers) and G monotone: the offset 3.14 or 6.28 with its
// sign, the rounding to a float and the * 180 / 3.14 are monotone, and so is the caller's
// step function. So along q a branch's step changes only at a few points. Once, for every
// change, bisection over the doubles (with the library's own atan through the same G)
// finds the adjacent doubles q_lo < q_hi where it happens; a pixel's q then lies between
// two known changes, and the step there is known.
//
// Why that is exact even with a library atan that is not monotone to the last bit: put
// a guard band of relative half-width kGuard around each change, (q_lo (1 - kGuard),
// q_hi (1 + kGuard)), and evaluate q inside a band directly. Outside, q differs from q_lo
// and q_hi by a factor of at least 1 +- kGuard, so the true atan differs by at least
// kGuard q / (1 + q^2) radians; over the offsets served (q in 1/kMaxOffset .. kMaxOffset)
// that is at least 4e-9 / 16384 = 2.4e-13 rad, about 1100 ulps of any atan result (all are
// below 2, where an ulp is at most 2^-52 = 2.2e-16 rad). A library atan with an error
// below 500 ulps therefore orders atan(q) against atan(q_lo) and atan(q_hi) as the true
// function does, and since the step is monotone in the computed atan, q takes the step of
// its side of every change. The axes (q = 0 or an infinity) and the centre (0 / 0) take
// steps computed once through the same path.
//
// Usage: a step functor `int32_t operator()(double degrees) const`, non-decreasing for
// degrees in 0 .. 361 (any value for NaN, which the centre gives), e.g. the 1024-step
// circle's ang = trunc(PointAngle * 1024 / 360). Prepare() once (it costs about 70,000
// atan calls; keep the object in static storage), then FillRow per row pair |dy| = d, or
// At per pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vlmath.h"

namespace vl {

// PointAngle's branches by the signs of the offsets dx = x - cx, dy = y - cy.
enum AngleQuadrant : int {
    kUpperLeft = 0,   // dy < 0, dx < 0: atan(q) + 3.14
    kUpperRight = 1,  // dy < 0, dx >= 0: 6.28 - atan(q)
    kLowerRight = 2,  // dy >= 0, dx > 0: atan(q)
    kLowerLeft = 3,   // dy >= 0, dx <= 0: 3.14 - atan(q) (the centre too: 0 / 0)
};

inline int QuadrantOf(int32_t dx, int32_t dy) {
    if (dy < 0) return dx < 0 ? kUpperLeft : kUpperRight;
    return dx > 0 ? kLowerRight : kLowerLeft;
}

// PointAngle from its branch and the arctangent of its quotient, rounded as PointAngle
// rounds it.
inline double PointAngleFromAtan(int quadrant, double atanOfQuotient) {
    double t;
    switch (quadrant) {
        case kUpperLeft: t = atanOfQuotient + kPi314; break;
        case kUpperRight: t = kTwoPi628 - atanOfQuotient; break;
        case kLowerRight: t = atanOfQuotient; break;
        default: t = kPi314 - atanOfQuotient; break;
    }
    return static_cast<double>(static_cast<float>(t)) * 180.0 / kPi314;
}

// PointAngle's quotient |dy| / |dx| for integer offsets (exact when the coordinates are
// floats exactly, below 2^24 in magnitude).
inline double OffsetQuotient(int32_t dx, int32_t dy) {
    const double ax = dx < 0 ? -static_cast<double>(dx) : static_cast<double>(dx);
    const double ay = dy < 0 ? -static_cast<double>(dy) : static_cast<double>(dy);
    return ay / ax;
}

template <typename Step, int MaxBands = 512>
class AtanSteps {
public:
    static constexpr int32_t kMaxOffset = 16384;  // largest |dx| and |dy| served by the tables
    static constexpr double kGuard = 4e-9;         // relative half-width of a guard band

    // A wider guard (never a narrower one) only sends more pixels to the direct path.
    explicit AtanSteps(Step step = Step(), double guard = kGuard) : step_(step), guard_(guard < kGuard ? kGuard : guard) {}

    // Finds every change of the step along q in each branch. False (and the tables stay
    // unused) when a branch has more than MaxBands changes; then only Direct serves.
    bool Prepare() {
        if (prepared_) return ready_;
        prepared_ = true;
        ready_ = true;
        for (int quadrant = 0; quadrant < 4; ++quadrant) ready_ = ready_ && PrepareBranch(quadrant);
        centre_ = StepOf(kLowerLeft, std::nan(""));
        belowAxis_ = StepOfQuotient(kLowerLeft, HUGE_VAL);   // dx = 0, dy > 0
        aboveAxis_ = StepOfQuotient(kUpperRight, HUGE_VAL);  // dx = 0, dy < 0
        rightAxis_ = StepOfQuotient(kLowerRight, 0.0);       // dy = 0, dx > 0
        leftAxis_ = StepOfQuotient(kLowerLeft, 0.0);         // dy = 0, dx < 0
        return ready_;
    }
    bool Ready() const { return ready_; }

    // step(PointAngle(cx + dx, cy + dy, cx, cy)), evaluated with atan.
    int32_t Direct(int32_t dx, int32_t dy) const { return StepOfQuotient(QuadrantOf(dx, dy), OffsetQuotient(dx, dy)); }

    // The same from the tables (|dx|, |dy| <= kMaxOffset, Prepare() true), by bisection
    // over the changes.
    int32_t At(int32_t dx, int32_t dy) const {
        if (dx == 0 || dy == 0) return AxisStep(dx, dy);
        const int quadrant = QuadrantOf(dx, dy);
        const double q = OffsetQuotient(dx, dy);
        const Branch& b = branch_[quadrant];
        int lo = 0, hi = b.count;  // p = number of bands whose low edge lies below q
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (b.low[mid] < q) lo = mid + 1; else hi = mid;
        }
        if (lo > 0 && q < b.high[lo - 1]) return StepOfQuotient(quadrant, q);
        return b.value[lo];
    }

    // Steps at the offsets (-a, -d), (a, -d), (a, d) and (-a, d) for a = 0 .. maxA, with
    // 0 <= d, maxA <= kMaxOffset and Prepare() true (a = 0 and d = 0 give the steps
    // PointAngle gives on the axes, so (0, -d) fills both upper arrays and (-a, 0) the
    // upper left). Returns the number of pixels evaluated with atan (guard bands).
    int32_t FillRow(int32_t d, int32_t maxA, int32_t* upperLeft, int32_t* upperRight, int32_t* lowerRight,
                    int32_t* lowerLeft) const {
        if (maxA < 0) return 0;
        if (d == 0) {
            upperLeft[0] = upperRight[0] = lowerRight[0] = lowerLeft[0] = centre_;
            for (int32_t a = 1; a <= maxA; ++a) {
                upperLeft[a] = lowerLeft[a] = leftAxis_;
                upperRight[a] = lowerRight[a] = rightAxis_;
            }
            return 0;
        }
        upperLeft[0] = upperRight[0] = aboveAxis_;
        lowerRight[0] = lowerLeft[0] = belowAxis_;
        int32_t* const out[4] = {upperLeft, upperRight, lowerRight, lowerLeft};
        int32_t direct = 0;
        const double dd = static_cast<double>(d);
        for (int i = 0; i < 4; ++i) direct += FillBranch(i, dd, maxA, out[i]);
        return direct;
    }

private:
    // One branch's changes along q, as disjoint guard bands sorted by q; value[i] is the
    // step between band i - 1 and band i.
    struct Branch {
        int count = 0;
        double low[MaxBands], high[MaxBands];
        int32_t value[MaxBands + 1];
    };

    // One branch of FillRow. As a grows, q = d / a falls, and the position p among the
    // bands with it (p = the number of bands whose low edge lies below q). Once q is in a
    // gap, every further column whose d / a stays clearly above the band below the gap
    // (by a relative 1e-12, far above the rounding of the quotients) takes the gap's step
    // without a test.
    int32_t FillBranch(int quadrant, double dd, int32_t maxA, int32_t* out) const {
        const Branch& b = branch_[quadrant];
        int32_t direct = 0;
        int p = b.count;
        int32_t a = 1;
        while (a <= maxA) {
            const double q = dd / static_cast<double>(a);
            while (p > 0 && q <= b.low[p - 1]) --p;
            if (p > 0 && q < b.high[p - 1]) {
                out[a++] = StepOfQuotient(quadrant, q);
                ++direct;
                continue;
            }
            const int32_t v = b.value[p];
            out[a++] = v;
            int32_t end = maxA;
            if (p > 0) {
                const double safe = dd / b.high[p - 1] * (1.0 - 1e-12);
                if (safe < end) end = static_cast<int32_t>(safe);
            }
            for (; a <= end; ++a) out[a] = v;
        }
        return direct;
    }

    int32_t StepOf(int quadrant, double atanOfQuotient) const {
        return step_(PointAngleFromAtan(quadrant, atanOfQuotient));
    }
    int32_t StepOfQuotient(int quadrant, double q) const { return StepOf(quadrant, std::atan(q)); }

    int32_t AxisStep(int32_t dx, int32_t dy) const {
        if (dx == 0 && dy == 0) return centre_;
        if (dx == 0) return dy > 0 ? belowAxis_ : aboveAxis_;
        return dx > 0 ? rightAxis_ : leftAxis_;
    }

    static uint64_t Bits(double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    }
    static double FromBits(uint64_t u) {
        double v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }

    bool PrepareBranch(int quadrant) {
        Branch& b = branch_[quadrant];
        b.count = 0;
        // The search runs a factor of 2 beyond the quotients served, so that a served q is
        // also far from the ends: its step lies between the steps at the ends.
        const double qMin = 0.5 / kMaxOffset, qMax = 2.0 * kMaxOffset;
        // Steps rise with q in the branches adding atan, fall in those subtracting it.
        const int32_t sign = (quadrant == kUpperLeft || quadrant == kLowerRight) ? 1 : -1;
        const int32_t first = sign * StepOfQuotient(quadrant, qMin);
        const int32_t last = sign * StepOfQuotient(quadrant, qMax);
        if (last < first || static_cast<int64_t>(last) - first > MaxBands) return false;
        // The change to sign * step >= k: adjacent doubles lo < hi with the step below k at
        // lo and at least k at hi (positive doubles order like their bit patterns).
        for (int32_t k = first + 1; k <= last; ++k) {
            uint64_t lo = Bits(qMin), hi = Bits(qMax);
            while (hi - lo > 1) {
                const uint64_t mid = lo + (hi - lo) / 2;
                if (sign * StepOfQuotient(quadrant, FromBits(mid)) >= k) hi = mid; else lo = mid;
            }
            // Insert sorted by the low edge (the changes come nearly in order).
            const double low = FromBits(lo) * (1.0 - guard_), high = FromBits(hi) * (1.0 + guard_);
            int i = b.count++;
            while (i > 0 && b.low[i - 1] > low) {
                b.low[i] = b.low[i - 1];
                b.high[i] = b.high[i - 1];
                --i;
            }
            b.low[i] = low;
            b.high[i] = high;
        }
        // Merge overlapping bands; between bands the step is the first one plus the changes
        // passed (each band passed is one change of sign * step by 1).
        int n = 0;
        int32_t passed = first;
        b.value[0] = sign * first;
        for (int i = 0; i < b.count; ++i) {
            if (n > 0 && b.low[i] <= b.high[n - 1]) {
                if (b.high[i] > b.high[n - 1]) b.high[n - 1] = b.high[i];
            } else {
                b.low[n] = b.low[i];
                b.high[n] = b.high[i];
                ++n;
            }
            ++passed;
            b.value[n] = sign * passed;
        }
        b.count = n;
        return true;
    }

    Step step_;
    double guard_;
    bool prepared_ = false, ready_ = false;
    int32_t centre_ = 0, belowAxis_ = 0, aboveAxis_ = 0, rightAxis_ = 0, leftAxis_ = 0;
    Branch branch_[4];
};

}  // namespace vl
