#include "params.h"

#include <cstring>

namespace vl {

short CountChoices(const char* choices) {
    short count = 1;
    for (const char* c = choices; *c; ++c)
        if (*c == '|') ++count;
    return count;
}

namespace {

constexpr PF_Fixed kPointDefault = 50 << 16;  // percent of the layer: its middle
constexpr float kCurveTolerance = 0.05f;

// Writes only the kind's own fields: whatever earlier definitions left elsewhere in
// the record stays (a colour's alpha byte is the checkbox value registered before it).
PF_ParamType HostKind(ParamKind kind) {
    switch (kind) {
        case ParamKind::Popup: return PF_Param_POPUP;
        case ParamKind::FloatSlider: return PF_Param_FLOAT_SLIDER;
        case ParamKind::Point: return PF_Param_POINT;
        case ParamKind::Checkbox: return PF_Param_CHECKBOX;
        case ParamKind::Color: return PF_Param_COLOR;
    }
    return PF_Param_LAYER;
}

void FillKind(PF_ParamDef& def, const ParamSpec& entry) {
    switch (entry.kind) {
        case ParamKind::Popup:
            def.u.pd.num_choices = CountChoices(entry.choices);
            def.u.pd.value = 1;
            def.u.pd.dephault = static_cast<short>(def.u.pd.value);
            def.u.pd.u.namesptr = entry.choices;
            break;
        case ParamKind::FloatSlider:
            def.u.fs_d.valid_min = def.u.fs_d.slider_min = entry.lo;
            def.u.fs_d.valid_max = def.u.fs_d.slider_max = entry.hi;
            def.u.fs_d.value = entry.dflt;
            def.u.fs_d.dephault = static_cast<float>(entry.dflt);
            def.u.fs_d.precision = entry.precision;
            def.u.fs_d.display_flags = entry.precision == 0 ? 4 : 0;
            def.u.fs_d.fs_flags = 0;
            def.u.fs_d.curve_tolerance = kCurveTolerance;
            break;
        case ParamKind::Point:
            def.u.td.x_value = def.u.td.x_dephault = kPointDefault;
            def.u.td.y_value = def.u.td.y_dephault = kPointDefault;
            def.u.td.restrict_bounds = 0;
            break;
        case ParamKind::Checkbox:
            def.u.bd.value = 0;
            def.u.bd.dephault = 0;
            def.u.bd.u.nameptr = "";
            break;
        case ParamKind::Color:
            def.u.cd.value.red = def.u.cd.value.green = def.u.cd.value.blue = 255;
            def.u.cd.dephault = def.u.cd.value;
            break;
    }
}

}  // namespace

PF_Err RegisterParams(PF_InData* in_data, PF_OutData* out_data, const ParamSpec* table, size_t count) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    for (size_t i = 0; i < count; ++i) {
        const ParamSpec& entry = table[i];
        def.param_type = HostKind(entry.kind);
        PF_STRCPY(def.name, entry.name);
        FillKind(def, entry);
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        if (err != PF_Err_NONE) return err;
    }
    out_data->num_params = static_cast<int32_t>(1 + count);
    return PF_Err_NONE;
}

}  // namespace vl
