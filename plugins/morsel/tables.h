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

// The instance's memory: the tables, the arena and a few small fields.
constexpr int64_t kInstanceBudget = int64_t{5} * 1024 * 1024;
constexpr int64_t kSmallFields = 4096;
// The arena: the rest of the budget. Each frame takes from it what its pattern shares;
// a layout larger than the frame needs is clipped, which only leaves more terms to
// compute.
constexpr int64_t kMemoBytes = (kInstanceBudget - static_cast<int64_t>(sizeof(Tables)) - kSmallFields) / 8 * 8;
constexpr int64_t kMemoDoubles = kMemoBytes / 8;

// The sharing tables of one frame, carved out of the arena.
struct Memo {
    // Angle terms by the pair (|dx|, |dy|) for pairs below (shareCols, shareRows): a pair
    // whose differences share a factor has the ratio, so the angle and the terms, of
    // the reduced pair (its row |dy| / p was visited before). shareValues per pair:
    // one, or four for PointAngle (one per quadrant).
    double* shared = nullptr;
    int64_t shareRows = 0, shareCols = 0, shareValues = 1;
    // When the rows of the frame's reduced pairs do not all fit, the row pairs are
    // visited by their factors (ForRowsByFactors): a row |dy| = b follows every b / p,
    // and its own reduced row b / (smallest prime) is on the path of the tree to it.
    // Rows shareRows + k then hold that path's row with k prime factors, for the pairs
    // whose reduced row lies beyond the rows kept.
    bool byFactors = false;
    int64_t pathRows = 0;

    // Distance terms by the squared distance |dx|^2 + |dy|^2 (the chain depends on
    // nothing else, and many pairs share a sum of squares). Only about one number in
    // five below the largest square is a sum of two squares of the frame, so the terms
    // are held by the rank of their square among those: for squares below squareRange,
    // the rank of the first of each 256 (squareBase) plus the square's rank within its
    // 256 (squareOffset). bySquare holds the ranks below squares; one bit per rank says
    // that its term of the current frame is there. squares 0: the octant serves instead.
    float* bySquare = nullptr;
    uint32_t* squareKnown = nullptr;
    uint32_t* squareBase = nullptr;
    uint8_t* squareOffset = nullptr;
    int64_t squares = 0, squareRange = 0;

    // The slot of a square of the frame in bySquare; 0 (square 0's, never stored) for
    // one not held.
    uint32_t SquareSlot(uint32_t sq) const {
        const uint32_t held = sq < squareRange ? sq : 0u;
        const uint32_t slot = squareBase[held >> 8] + squareOffset[held];
        return slot < squares ? slot : 0u;
    }
    // The index as the last frame left it at the arena's start (-1: none), and how many
    // squares occur in it: a frame of the same size builds it again only to find the same.
    int64_t indexCols = -1, indexRows = -1, squaresOccurring = 0;

    // The mirrored pairs for differences below octantRows: row b holds the terms of the
    // pairs (a, b) and (b, a) with a < b (b (b - 1) / 2 floats before it), each stored
    // when the first of the rows |dy| = a and |dy| = b was visited in the same block of
    // columns (rowDone holds that block's stamp), for the second.
    float* octant = nullptr;
    uint32_t* octantRowDone = nullptr;
    int64_t octantRows = 0;
    uint32_t octantStamp = 0;

    static int64_t OctantRow(int64_t b) { return b * (b - 1) / 2; }
    // The pair of differences a != b, in either order.
    static int64_t OctantSlot(int64_t a, int64_t b) { return a < b ? OctantRow(b) + a : OctantRow(a) + b; }
    // PointAngle keeps one term per quadrant: by pair row |dy|, the half above or below
    // the centre, |dx|, then right and left, so that each row writes a run of slots.
    int64_t PointSlot(int64_t b, int64_t above, int64_t a) const { return ((b * 2 + above) * shareCols + a) * 2; }
};

// Row pairs |dy| below kFactoredRows share their angle terms by their factors.
constexpr int64_t kFactoredRows = 65536;

// The primes below kFactoredRows, ascending.
struct PrimeTable {
    uint16_t prime[6542];
    int32_t count;
};
constexpr PrimeTable MakePrimes() {
    PrimeTable t{};
    bool composite[kFactoredRows] = {};
    for (int64_t n = 2; n < kFactoredRows; ++n) {
        if (composite[n]) continue;
        t.prime[t.count++] = static_cast<uint16_t>(n);
        for (int64_t k = n * n; k < kFactoredRows; k += n) composite[k] = true;
    }
    return t;
}
inline constexpr PrimeTable kPrimes = MakePrimes();

// Calls fn(b) once for each b in [lo, hi] (hi < kFactoredRows), in the preorder of the
// tree whose parent of b is b / (its smallest prime), children in ascending order: every
// b / p (p a prime of b) comes before b.
template <typename Fn>
void ForRowsByFactors(int64_t lo, int64_t hi, Fn&& fn) {
    if (lo == 0) fn(0);
    if (lo <= 1 && hi >= 1) fn(1);
    // The path from 1: each node with the index of its next child's prime and of the
    // largest prime a child may take (its own smallest).
    struct Node {
        int64_t b;
        int32_t next, last;
    };
    Node path[20];
    int depth = 0;
    path[0] = {1, 0, kPrimes.count - 1};
    while (depth >= 0) {
        Node& node = path[depth];
        const int64_t child = node.next <= node.last ? node.b * kPrimes.prime[node.next] : hi + 1;
        if (child > hi) {
            --depth;
            continue;
        }
        const int32_t prime = node.next++;
        if (child >= lo) fn(child);
        path[++depth] = {child, 0, prime};
    }
}

// What a frame's pattern would share, in pairs and squares, before the arena clips it.
struct MemoNeeds {
    int64_t shareRows = 0, shareCols = 0, shareValues = 1;  // 0: no angle terms shared
    int64_t maxRow = 0;      // the largest |dy| of the angle's row pairs
    int64_t squares = 0;     // distance terms by their square: the largest square + 1 ...
    int64_t squareCols = 0, squareRows = 0;  // ... of |dx| and |dy| up to these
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
    // The index of squares: a byte per square and 4 per 256 of them. A term takes 4
    // bytes and a bit, the bits in whole words. Only an index that leaves room for the
    // ranks of an eighth of the squares (most of those that occur) is worth building.
    const int64_t baseBytes = (need.squares + 255) / 256 * 4;
    const int64_t indexBytes = (baseBytes + need.squares + 7) / 8 * 8;
    const int64_t rankRoom = distanceRoom - indexBytes;
    int64_t occurring = 0;
    const bool indexKept = need.squares > 0 && m.indexCols == need.squareCols && m.indexRows == need.squareRows;
    if (indexKept) {
        occurring = m.squaresOccurring;
    } else if (need.squares > 0 && rankRoom > 0 && rankRoom * 8 / 33 >= need.squares / 8) {
        auto* base = reinterpret_cast<uint32_t*>(bytes);
        auto* offset = bytes + baseBytes;
        std::memset(offset, 0, static_cast<size_t>(need.squares));
        for (int64_t b = 0; b <= need.squareRows; ++b)
            for (int64_t a = 0; a <= need.squareCols; ++a) offset[a * a + b * b] = 1;
        for (int64_t sq = 0; sq < need.squares; ++sq) {
            if ((sq & 255) == 0) base[sq >> 8] = static_cast<uint32_t>(occurring);
            const int64_t occurs = offset[sq];
            offset[sq] = static_cast<uint8_t>(occurring - base[sq >> 8]);
            occurring += occurs;
        }
    }
    const int64_t squaresHeld = std::min(occurring, std::max<int64_t>(rankRoom, 0) * 8 / 33 / 32 * 32);
    m.indexCols = m.indexRows = -1;
    if (occurring > 0 && squaresHeld >= occurring / 2) {
        m.indexCols = need.squareCols;
        m.indexRows = need.squareRows;
        m.squaresOccurring = occurring;
        m.squares = squaresHeld;
        m.squareRange = need.squares;
        const int64_t knownBytes = (m.squares + 31) / 32 * 4;
        m.squareBase = reinterpret_cast<uint32_t*>(bytes);
        m.squareOffset = bytes + baseBytes;
        m.bySquare = reinterpret_cast<float*>(bytes + indexBytes);
        m.squareKnown = reinterpret_cast<uint32_t*>(bytes + indexBytes + 4 * m.squares);
        std::memset(m.squareKnown, 0, static_cast<size_t>(knownBytes));
        used = indexBytes + 4 * m.squares + knownBytes;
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
    m.shareRows = 0;
    m.byFactors = false;
    m.pathRows = 0;
    if (!angle) return;
    const int64_t rowsFree = (kMemoBytes - used) / 8 / (need.shareCols * need.shareValues);
    m.shareRows = std::min(need.shareRows, rowsFree);
    // A row with k prime factors is at least 2^k: the path holds at most log2 of the
    // largest row's, of those with a row below it on the path (2b <= maxRow).
    int64_t path = 0;
    while ((int64_t{2} << path) <= need.maxRow) ++path;
    if (m.shareRows < need.shareRows && need.maxRow < kFactoredRows && rowsFree > path) {
        m.byFactors = true;
        m.pathRows = path + 1;
        m.shareRows = std::min(need.shareRows, rowsFree - m.pathRows);
    }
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

// Visits every row once: about a centre row pc, |y - pc| = 0, 1, 2, ... (or in the
// order by factors) with both rows of each distance together, so that the per-row
// arrays of |y - pc| serve both.
template <typename RowFn>
void ForRowsAbout(int32_t rows, int64_t pc, bool paired, bool byFactors, RowFn&& row) {
    if (!paired) {
        for (int32_t y = 0; y < rows; ++y) row(y);
        return;
    }
    const int64_t top = pc, bottom = rows - 1 - pc;  // distances to row 0 and the last row
    const int64_t absTop = top < 0 ? -top : top, absBottom = bottom < 0 ? -bottom : bottom;
    const int64_t lo = (top >= 0 && bottom >= 0) ? 0 : (absTop < absBottom ? absTop : absBottom);
    const int64_t hi = absTop > absBottom ? absTop : absBottom;
    auto pair = [&](int64_t b) {
        const int64_t below = pc + b, above = pc - b;
        if (below >= 0 && below < rows) row(static_cast<int32_t>(below));
        if (b > 0 && above >= 0 && above < rows) row(static_cast<int32_t>(above));
    };
    if (byFactors) ForRowsByFactors(lo, hi, pair);
    else
        for (int64_t b = lo; b <= hi; ++b) pair(b);
}

}  // namespace morsel
