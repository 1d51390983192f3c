// The two cell routines and the tables each keeps in the instance: per column and per
// row, sized for every frame up to vl::kMaxFrameSide on a side, and keyed by what they
// are worked out from, so a frame like the last one reuses them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "effect.h"
#include "frame.h"
#include "shading.h"

namespace lattix {

// Columns the tables serve: the largest side and a row padding of up to 256 pixels
// (every column of the output stride is shaded); wider strides take the written order.
constexpr int32_t kMaxColumns = vl::kMaxFrameSide + 256;
// Spare entries past the last column or row: the fast loops run up to four at a time.
constexpr int32_t kColumnTable = kMaxColumns + 4;
constexpr int32_t kRowTable = vl::kMaxFrameSide + 4;

// What the square tables are worked out from; compared as bytes (a NaN setting matches
// itself), so every field is four bytes and there is no padding.
struct SquareKey {
    int32_t mode, invert, cols, height;
    float cell, spotX, spotY, xShift, yShift, bright, amount;
};

struct SquareTables {
    bool valid;
    SquareKey key;
    bool fast;                          // the frame's whole-number offsets apply
    double colTerm[kColumnTable];       // what the column contributes (ColTerm)
    double rowTerm[kRowTable];          // what the row contributes (RowTerm)
    double colOffsetTerm[kColumnTable]; // the column's part of the offset term
    double offset[kColumnTable];        // one row's offsets
};

// Calls render(mode, invert) with the frame's mode and Invert as compile-time constants
// (std::integral_constant and std::bool_constant); only the three named modes shade cells.
template <typename Render>
void WithModeAndInvert(const Setup& s, Render&& render) {
    auto withInvert = [&](auto mode) {
        if (s.invert) return render(mode, std::true_type{});
        return render(mode, std::false_type{});
    };
    switch (s.mode) {
        case kBubble: return withInvert(std::integral_constant<int, kBubble>{});
        case kShine: return withInvert(std::integral_constant<int, kShine>{});
        case kToaster: return withInvert(std::integral_constant<int, kToaster>{});
        default: return;
    }
}

// Square cells: a depends on x alone and b on y alone.
void RenderSquareCells(SquareTables& tables, const vl::Frame& f, const Shading& sh);

// The distinct distances of the columns from the Center column, ascending, and each
// column's index among them: mirrored columns share their angles.
struct ColumnAxis {
    int32_t count;
    double dist[kColumnTable];      // |x - cx|, exact
    int32_t indexOf[kColumnTable];  // column -> distinct index
};

struct WebKey {
    int32_t cols;
    float cx, cell;
};

struct WebTables {
    bool valid;
    WebKey key;
    ColumnAxis axis;
    double colSquare[kColumnTable];         // (x - cx)^2
    double turnBase[2][kColumnTable];       // the angle is base + sign x atan, above ([0])
    double turnSign[2][kColumnTable];       // and below ([1]) the Center
    double fastTurn0[2][kColumnTable];      // the same for the fast routine: t / S - 1/2
    double fastTurn1[2][kColumnTable];
    double fastSquare[kColumnTable];        // (x - cx)^2 / S^2
    double fastSquareDistinct[kColumnTable];  // the same per distinct column distance
    // One row's scratch: the angles per distinct column distance, the offsets, and the
    // passes of the float-root routine: per distinct column distance what the radius
    // contributes and whether its fraction is clear (all bits set); per column the
    // fraction less 1/2 of t / S, whether both fractions are clear, and Bubble's squared
    // distance in cells as a float.
    double angles[kColumnTable];
    double offset[kColumnTable];
    double radiusTerm[kColumnTable];
    double radiusClear[kColumnTable];
    double along[kColumnTable];
    double clear[kColumnTable];
    float spotSquare[kColumnTable];
};

// Polar cells: sectors of rings about the Center.
void RenderWebCells(WebTables& tables, const vl::Frame& f, const Shading& sh);

}  // namespace lattix
