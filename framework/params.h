// Parameter registration: each plug-in describes its parameters as a table; one
// zero-filled host record is filled per entry and handed to the host in table order.
#pragma once

#include <cstddef>

#include "host_api.h"

namespace vl {

enum class ParamKind { Popup, FloatSlider, Point, Checkbox, Color };

struct ParamSpec {
    ParamKind kind;
    const char* name;
    const char* choices;  // popup: names joined by '|'
    float lo, hi;         // float slider: valid range, equal to the slider range
    double dflt;          // float slider default
    short precision;      // float slider: decimal places shown
};

constexpr ParamSpec Popup(const char* name, const char* choices) {
    return ParamSpec{ParamKind::Popup, name, choices, 0, 0, 0, 0};
}
constexpr ParamSpec FloatSlider(const char* name, float lo, float hi, double dflt, short precision) {
    return ParamSpec{ParamKind::FloatSlider, name, nullptr, lo, hi, dflt, precision};
}
constexpr ParamSpec Point(const char* name) {
    return ParamSpec{ParamKind::Point, name, nullptr, 0, 0, 0, 0};
}
constexpr ParamSpec Checkbox(const char* name) {
    return ParamSpec{ParamKind::Checkbox, name, nullptr, 0, 0, 0, 0};
}
constexpr ParamSpec Color(const char* name) {
    return ParamSpec{ParamKind::Color, name, nullptr, 0, 0, 0, 0};
}

// Number of choices in a '|'-joined choice string.
short CountChoices(const char* choices);

// Registers the table through the host; stops at and returns the first host error,
// leaving num_params untouched; else sets num_params = 1 + count.
PF_Err RegisterParams(PF_InData* in_data, PF_OutData* out_data, const ParamSpec* table, size_t count);

template <size_t N>
PF_Err RegisterParams(PF_InData* in_data, PF_OutData* out_data, const ParamSpec (&table)[N]) {
    return RegisterParams(in_data, out_data, table, N);
}

}  // namespace vl
