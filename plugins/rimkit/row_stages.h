// The stages of "Edge Tool"'s tabled path, one row at a time: the per-frame tables, the
// row's angles and distance terms, its offsets, then its mask and store.
#pragma once

#include <cstdint>

#include "edge_terms.h"
#include "frame.h"
#include "workspace.h"

namespace rimkit {

// tables.cpp: fills (or keeps, when its values are unchanged) each table kernel reads,
// and points s at them.
void FillTables(int kernel, RenderSetup& s, FrameTables& tables);

// The arc tangent PointAngle takes is that of |dy| / |dx| in all four quadrants (both
// differences are exact in floats for the tabled sizes), so one row of them serves the
// columns on both sides of the Center point and the rows on both sides of it.
struct AngleSpan {
    int32_t from;   // the least |x - cx| of the columns
    int32_t count;  // distinct |x - cx| values
};
AngleSpan AngleColumns(const RenderSetup& s, int32_t cols);
void AtanRow(const RenderSetup& s, const AngleSpan& span, int32_t y, RowBuffers& rows);
void AngleRow(const RenderSetup& s, const AngleSpan& span, int32_t cols, int32_t y, RowBuffers& rows);

// The row's distance terms by |x - hw| (kernels with UsesMemoSpan).
template <int K>
void FillMemo(const RenderSetup& s, const Terms& r, RowBuffers& rows);

// The offsets of row y into rows.e (the columns' terms filled; the angles too, for the
// kernels with UsesAngle).
template <int K>
void FillEdges(const vl::Frame& f, const RenderSetup& s, const Terms& r, int32_t y, EffectInstance& instance);

// curved_edge.cpp: "Curved Edge"'s columns in the order of |Cos1024(2x)| and of |Sin1024(2x)|.
void SortCurveColumns(ColumnBuffers& columns, int32_t cols);
template <>
void FillEdges<kCurved>(const vl::Frame& f, const RenderSetup& s, const Terms& r, int32_t y, EffectInstance& instance);

// composite.cpp: mask and store of row y from its offsets e.
template <bool Circular>
void CompositeRow(const vl::Frame& f, const RenderSetup& s, const ColumnBuffers& columns, int32_t y, const float* e);

// Coloured: the colour over the input colour by the input alpha, alpha 0.
inline void Store(uint8_t* out, const vl::Pixel& p, bool coloured, const uint8_t K[3]) {
    const int cr = coloured ? K[0] : p.r, cg = coloured ? K[1] : p.g, cb = coloured ? K[2] : p.b;
    vl::StorePixel(out, coloured ? 0 : p.a, vl::AlphaMix(cr, p.a, p.r), vl::AlphaMix(cg, p.a, p.g),
                   vl::AlphaMix(cb, p.a, p.b));
}

}  // namespace rimkit
