// "Redezorav"'s working memory, all of it held by the instance: the column tables of a
// block of columns, the per-row arrays of the terms of |x - centre| and |y - centre|,
// and one arena that each frame lays out for the terms its pattern shares between
// pixels (by the reduced pair for the angle, by the mirrored pair or by the sum of
// squares for the distance).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "effect.h"
#include "morsel.h"

namespace morsel {

// A block holds a whole row of the largest frame, its padding columns included (up to
// kPaddingColumns of them); wider strides are rendered in several blocks.
constexpr int32_t kPaddingColumns = 64;
constexpr int32_t kMaxCols = vl::kMaxFrameSide + kPaddingColumns;

struct Tables {
    float first[kMaxCols];        // first term of u (Eggs, Cheese, Wall)
    double second[kMaxCols];      // second term of s (Butter, Marmelade, Sausage, Plate)
    int32_t angleIndex[kMaxCols];  // |x - angle centre| - its smallest value in the block
    double angleSign[2][kMaxCols];  // sign of the angle term: [row above the centre][column]
    int32_t distIndex[kMaxCols];  // |x - distance centre| - its smallest value in the block
    double angle[kMaxCols];       // per |dx| of the current row: the angle term, or PointAngle's arc tangent
    int32_t shareFrom[kMaxCols];  // per |dx|: the stored pair with the same ratio |dx| : |dy|, or -1
    int32_t unshared[kMaxCols];   // PointAngle: the |dx| - lo of the pairs of the row computed, ascending
    double termLeft[kMaxCols];    // PointAngle: per |dx| - lo, the angle term left of the centre ...
    double termRight[kMaxCols];   // ... and right of it, for the current row
    float dist[kMaxCols];         // per |dx| of the current row: the distance term
    double rowP[kMaxCols];        // per column of the current row, the pattern P
    int32_t pending[kMaxCols];    // a batch of terms to compute: where each goes
    double chain[kMaxCols];       // ... and its value along the chain of calls
};

// What the column terms (first, second) of a block were computed from: equal keys give
// equal tables, so a frame like the last one does not compute them again.
struct ColumnKey {
    int64_t mode = -1, width = 0, cx = 0, x0 = 0, n = 0;
    double wave1 = 0, wave2 = 0, zoomDiv = 0;
    bool operator==(const ColumnKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// The arena's size: with the tables it keeps the instance within 5 MiB. Each frame
// takes from it what its pattern shares; a layout larger than the frame needs is
// clipped, which only leaves more terms to compute.
constexpr int64_t kMemoBytes = int64_t{4352} * 1024;
constexpr int64_t kMemoDoubles = kMemoBytes / 8;

// The sharing tables of one frame, carved out of the arena.
struct Memo {
    // Angle terms by the pair (|dx|, |dy|) for pairs below (shareCols, shareRows): a pair
    // whose differences share a factor has the ratio, so the angle and the terms, of
    // the reduced pair (its row |dy| / p was visited before). shareValues per pair:
    // one, or four for PointAngle (one per quadrant).
    double* shared = nullptr;
    int64_t shareRows = 0, shareCols = 0, shareValues = 1;

    // Distance terms by the squared distance |dx|^2 + |dy|^2 (the chain depends on
    // nothing else, and many pairs share a sum of squares), for squares below squares:
    // one bit per square says that its term of the current frame is there.
    float* bySquare = nullptr;
    uint32_t* squareKnown = nullptr;
    int64_t squares = 0;

    // The mirrored pairs for differences below octantRows: row b holds the terms of the
    // pairs (a, b) with a < b (b (b - 1) / 2 floats before it), each stored when the row
    // |dy| = a was visited in the same block of columns (rowDone holds that block's
    // stamp), so that a row reads its mirrored terms in order.
    float* octant = nullptr;
    uint32_t* octantRowDone = nullptr;
    int64_t octantRows = 0;
    uint32_t octantStamp = 0;

    static int64_t OctantRow(int64_t b) { return b * (b - 1) / 2; }
    // PointAngle keeps one term per quadrant: by pair row |dy|, the half above or below
    // the centre, |dx|, then right and left, so that each row writes a run of slots.
    int64_t PointSlot(int64_t b, int64_t above, int64_t a) const { return ((b * 2 + above) * shareCols + a) * 2; }
};

// What a frame's pattern would share, in pairs and squares, before the arena clips it.
struct MemoNeeds {
    int64_t shareRows = 0, shareCols = 0, shareValues = 1;  // 0: no angle terms shared
    int64_t squares = 0;     // distance terms by their square
    int64_t octantRows = 0;  // distance terms of mirrored pairs
};

// Lays the arena out for needs: the distance's table takes what it needs of the arena
// (of its half, or of what the angle's leaves, when the angle shares too), then the
// angle's takes what is left.
inline void LayOut(Memo& m, double* arena, const MemoNeeds& need) {
    const bool angle = need.shareRows > 0 && need.shareCols > 0;
    const int64_t angleBytes = angle ? 8 * need.shareRows * need.shareCols * need.shareValues : 0;
    const int64_t distanceRoom = angle ? std::max(kMemoBytes / 2, kMemoBytes - angleBytes) : kMemoBytes;
    auto* bytes = reinterpret_cast<unsigned char*>(arena);
    int64_t used = 0;
    m.squares = 0;
    m.octantRows = 0;
    if (need.squares > 0) {
        // 4 bytes and a bit per square, the bits in whole words.
        m.squares = std::min(need.squares, distanceRoom * 8 / 33 / 32 * 32);
        const int64_t knownBytes = (m.squares + 31) / 32 * 4;
        m.bySquare = reinterpret_cast<float*>(bytes);
        m.squareKnown = reinterpret_cast<uint32_t*>(bytes + 4 * m.squares);
        std::memset(m.squareKnown, 0, static_cast<size_t>(knownBytes));
        used = 4 * m.squares + knownBytes;
    } else if (need.octantRows > 0) {
        // Row b: b - 1 terms and its stamp, 4 bytes each.
        auto bytesOf = [](int64_t rows) { return 4 * Memo::OctantRow(rows) + 4 * rows; };
        int64_t rows = std::min<int64_t>(need.octantRows, static_cast<int64_t>(std::sqrt(distanceRoom / 2.0)) + 2);
        while (rows > 0 && bytesOf(rows) > distanceRoom) --rows;
        m.octantRows = rows;
        m.octantStamp = 0;
        m.octantRowDone = reinterpret_cast<uint32_t*>(bytes);
        m.octant = reinterpret_cast<float*>(bytes + 4 * rows);
        std::memset(m.octantRowDone, 0, static_cast<size_t>(4 * rows));
        used = bytesOf(rows);
    }
    used = (used + 7) / 8 * 8;
    m.shared = reinterpret_cast<double*>(bytes + used);
    m.shareValues = need.shareValues;
    m.shareCols = angle ? need.shareCols : 0;
    m.shareRows = angle ? std::min(need.shareRows, (kMemoBytes - used) / 8 / (need.shareCols * need.shareValues)) : 0;
}

// The range of |x - c| over columns [x0, x0 + n), with each column's index into it.
struct Spread {
    int64_t lo, count;
};
inline Spread MirrorColumns(int64_t c, int32_t x0, int32_t n, int32_t* index) {
    const int64_t first = x0 - c, last = x0 + n - 1 - c;
    const int64_t absFirst = first < 0 ? -first : first, absLast = last < 0 ? -last : last;
    const int64_t lo = (first <= 0 && last >= 0) ? 0 : (absFirst < absLast ? absFirst : absLast);
    const int64_t hi = absFirst > absLast ? absFirst : absLast;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t d = x0 + i - c;
        index[i] = static_cast<int32_t>((d < 0 ? -d : d) - lo);
    }
    return {lo, hi - lo + 1};
}

// The largest |p - c| over p in [0, count).
inline int64_t FarthestFrom(int64_t c, int64_t count) { return std::max(std::llabs(c), std::llabs(count - 1 - c)); }

// Visits every row once: about a centre row pc, |y - pc| = 0, 1, 2, ... with both
// rows of each distance together, so that the per-row arrays of |y - pc| serve both.
template <typename RowFn>
void ForRowsAbout(int32_t rows, int64_t pc, bool paired, RowFn&& row) {
    if (!paired) {
        for (int32_t y = 0; y < rows; ++y) row(y);
        return;
    }
    const int64_t top = pc, bottom = rows - 1 - pc;  // distances to row 0 and the last row
    const int64_t absTop = top < 0 ? -top : top, absBottom = bottom < 0 ? -bottom : bottom;
    const int64_t lo = (top >= 0 && bottom >= 0) ? 0 : (absTop < absBottom ? absTop : absBottom);
    const int64_t hi = absTop > absBottom ? absTop : absBottom;
    for (int64_t b = lo; b <= hi; ++b) {
        const int64_t below = pc + b, above = pc - b;
        if (below >= 0 && below < rows) row(static_cast<int32_t>(below));
        if (b > 0 && above >= 0 && above < rows) row(static_cast<int32_t>(above));
    }
}

}  // namespace morsel
