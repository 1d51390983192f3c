// A float slider as frei0r carries it: a double from 0 to 1 across the slider's range.
#pragma once

#include <algorithm>
#include <cmath>

#include "host_api.h"

namespace vl {

struct SliderSpan {
    double lo, hi;  // the values 0 and 1 stand for
};

// The slider's valid range; a registered default outside it widens the span so that
// the default, too, is a value the hosts accept (GStreamer refuses anything outside 0 to 1).
inline SliderSpan SpanOf(const PF_FloatSliderDef& fs) {
    return SliderSpan{std::min<double>(fs.valid_min, fs.value), std::max<double>(fs.valid_max, fs.value)};
}

inline double SliderFraction(const SliderSpan& span, double value) { return (value - span.lo) / (span.hi - span.lo); }

// The slider value of a fraction (held to 0 to 1). A decimal with up to six places,
// given by a fraction with ten or more significant digits, arrives exactly as that
// decimal: the product and sum are off by an ulp or two and a typed fraction by its
// last digit, all well inside a billionth of the span.
inline double SliderValue(const SliderSpan& span, double fraction) {
    const double f = std::isnan(fraction) ? 0.0 : std::min(1.0, std::max(0.0, fraction));
    const double width = span.hi - span.lo;
    const double v = span.lo + f * width;
    const double tolerance = 1e-9 * width;
    double scale = 1;
    for (int places = 0; places <= 6; ++places, scale *= 10) {
        const double decimal = std::nearbyint(v * scale) / scale;
        if (std::fabs(decimal - v) <= tolerance) return decimal;
    }
    return v;
}

}  // namespace vl
