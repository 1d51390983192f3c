// The fast routine's working memory, all of it held by the instance: per column arrays
// for the row being worked out, the radius remainder table, and the ray path's
// direction table. Sized for rows of up to kMaxColumns pixels; wider frames take the
// exact per-pixel form.
#pragma once

#include <cstdint>

#include "echoloop.h"
#include "effect.h"

namespace echoloop {

using vl::MapRange;
using vl::ToInt;

// Magnitudes below this truncate to 32 bits as ToInt does (2^31 - 1: not a number fails).
constexpr double kTruncatesExactly = 2147483647.0;
// Whole floats and their sums stay exact below 2^24.
constexpr double kFloatWholeLimit = 0x1p24;

// Columns the arrays serve: a row of kMaxFrameSide pixels and its padding (hosts pad
// rows to far less).
constexpr int32_t kRowPadding = 64;
constexpr int32_t kMaxColumns = vl::kMaxFrameSide + kRowPadding;

// The radius's integer remainder is tabled for the integers from the distance centre
// to the farthest pixel: a centre in a frame of kMaxColumns x kMaxFrameSide is at most
// its diagonal, 11631 pixels, away. Farther arguments (a "Center" far off) divide.
constexpr int32_t kRemEntries = 1 << 14;

// R: the rows' radii are kept for the last kRadiusRows distinct distances from the
// distance centre (the ray path works out up to eight rows above it, then the same
// distances below).
constexpr int kRadiusRows = 8;

// The ray path's rows go in blocks of kRayBlock distances |dy| from the angle centre:
// first those above it, then those below, so that consecutive rows sample neighbouring
// parts of the input.
constexpr int32_t kRayBlock = 8;

// A direction kept on the ray path: theta's cosine and sine, together in one cache line.
struct Direction {
    double cosine, sine;
};

// Per |dy| of a ray block, the columns' |dx| = a from 1 up, in two ascending lists:
// those whose direction the table holds and those that work out their own (rays.h).
struct RayRow {
    int32_t hitsLeft, ownLeft;        // how many of them lie left of the centre (a <= ax)
    int32_t hitsRight, ownRight;      // and right of it (a <= cols - 1 - ax)
    int32_t centreSource;             // the centre column's table entry, or -1
    double centreAtan;                // its atan when it has none
};

// What the column tables were filled for: they are refilled only when one changes.
struct ColumnKey {
    float angX = 0, distX = 0;
    int32_t cols = -1;
};
struct RemainderKey {
    int mode = -2;                          // none yet
    int32_t operand = 0;                    // the divisor (or Tunnel's dividend)
    int32_t remLo = 0, remCount = 0;
};

// Everything a render writes besides the output. Each step of a pixel is a loop of its
// own over such arrays: short loops keep many pixels' steps in flight.
struct Work {
    bool avx2 = false;  // the processor runs AVX2 (asked per frame)

    // Per column, filled when the angle or distance centre or the row length changes.
    // The angle helper divides |y - centre| by |x - centre| in every quadrant and only
    // then places the arctangent (radians) in its quadrant, so one atan serves every
    // pixel at the same two distances from the angle centre.
    ColumnKey columnKey;
    double across[kMaxColumns];       // |x - angle centre| of the columns in atanColumns, in order
    double distSq[kMaxColumns];       // (x - distance centre)^2
    double base[2][kMaxColumns];      // radians = base + sign x atan; [0] rows above the angle
    double sign[2][kMaxColumns];      // centre, [1] rows at or below it
    // Columns twinLo .. twinHi - 1 have an earlier twin at the same |x - angle centre|,
    // column twinSum - x (with the centre on a whole or half pixel; else none).
    int32_t twinLo = 0, twinHi = 0, twinSum = 0;
    int32_t atanColumns[kMaxColumns];  // the columns that are their own twin, in order
    int32_t atanCount = 0;
    double listAtan[kMaxColumns];     // the atans of the columns in atanColumns, in order

    // Per column of the row being worked out.
    double atan[kMaxColumns];         // atan(|dy| / |dx|)
    float ang[kMaxColumns];           // theta in radians, per column (ray path: per pixel worked out)
    float dist[kMaxColumns];          // the pixel's distance
    double t[kMaxColumns];            // the angles' radians of the pixels worked out, in order
    float w[kMaxColumns];             // their angles on the 1024-unit circle, then their w
    double dirCos[kMaxColumns], dirSin[kMaxColumns];  // cos and sin of the helpers' angles of w
    float tangent[kMaxColumns];                       // Quad's tangents at ang + 1, as floats
    int8_t sure[kMaxColumns / 4];                     // and the quads' lanes whose tangent is sure
    double cos[kMaxColumns], sin[kMaxColumns];
    // Per pixel of a row (pair), the input pixel index it samples, or -1 where that pixel
    // lies outside the input buffer (reads as zeros).
    int32_t samples[2][kMaxColumns];

    // The radii of the last kRadiusRows distinct row distances; radius points at the
    // current row's.
    float radiusRows[kRadiusRows][kMaxColumns];
    float* radius = radiusRows[0];
    int radiiKept = 0;                        // slots of radiusRows in use (reset per frame)
    int radiiNext = 0;                        // the slot to fill next
    double radiiRowDistSq[kRadiusRows] = {};  // (y - distance centre)^2 of each slot's row
    bool radiiFit[kRadiusRows] = {};          // every |R| of the slot's row below FastSetup::wholeRadius
    bool radiusFits = false;                  // that of the current row

    // The radius remainder of the integers remLo .. remLo + remCount - 1 (FastSetup).
    RemainderKey remainderKey;
    int32_t rem[kRemEntries];

    // The ray path: per |dy| of the block, the lists of columns.
    RayRow rayRows[kRayBlock];
    int32_t hitA[kRayBlock][kMaxColumns], hitSource[kRayBlock][kMaxColumns];  // entry of dx = a (dx = -a: one on)
    int32_t ownA[kRayBlock][kMaxColumns];
    double ownAtan[kRayBlock][kMaxColumns];
    double ownAcross[kMaxColumns];   // one |dy|'s own-direction columns a, as doubles
    int32_t source[kMaxColumns];     // one |dy|'s table entries of dx = a, or -1
    int32_t computed[kMaxColumns];   // the columns of the row that work out their own direction
    double ownCos[kMaxColumns], ownSin[kMaxColumns];  // their estimated cosines and sines, in order

    // The ray path's directions, kept per side of the angle centre (rays.h): 4.35 MiB, so
    // that the eight libraries' instances and code stay within 32 MiB of a 32-bit host.
    // 1920 x 1080 about its middle needs 2^19 entries; a bigger frame keeps the nearer part
    // (no slower at 1080p or 4K than with 336,000 entries, within the machine's noise).
    static constexpr int32_t kDirectionEntries = 285000;
    Direction direction[kDirectionEntries];
};

// Setup and what the fast routine derives from the frame's layout.
struct FastSetup : Setup {
    // With "Center" on whole pixels: |R| below wholeRadius keeps every step of the sample
    // index exact in integers (0: not so).
    float wholeRadius;
    int32_t centreIndex;        // cy x W4 + cx then
    int32_t remLo, remCount;    // Work::rem holds the radius remainder of the integers remLo ..
    bool vectorRows;            // rows may be shaded four pixels at once (input and output apart)
    // Every clamped sample index lies in the input buffer (the last row's first pixel and
    // 0 .. W4 x H - 1 do): no index of -1 arises.
    bool samplesInside;
    int32_t mirrorLo, mirrorHi;  // columns whose distance is that of column mirrorSum - x
    int32_t mirrorSum;           // (2 x the distance centre; an empty range when not whole)
};

// The instance's whole allocation stays within this (bytes).
constexpr size_t kInstanceBudget = size_t{8} << 20;

}  // namespace echoloop
