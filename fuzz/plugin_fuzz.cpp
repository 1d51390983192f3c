// Fuzzes one plug-in (linked in): registration through a host whose add_param fails
// at a chosen position, and Render with any layer size, row padding, short or
// missing input rows and any parameter values, two frames in a row.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "effect.h"
#include "effect_host.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void FuzzRegistration(FuzzedDataProvider& fdp) {
    vlhost::EffectHost host(&EffectMain);
    const int failAt = fdp.ConsumeIntegralInRange<int>(0, 24);
    const PF_Err failure = fdp.ConsumeIntegral<int32_t>() | 1;
    const int32_t sentinel = fdp.ConsumeIntegral<int32_t>();
    host.outData().num_params = sentinel;
    int calls = 0;
    host.onAddParam = [&](const PF_ParamDef&) { return ++calls == failAt ? failure : PF_Err_NONE; };
    const PF_Err err = host.Send(PF_Cmd_PARAMS_SETUP);
    const int registered = int(host.registered().size()) - 1;
    if (failAt >= 1 && failAt <= calls) {
        Check(err == failure && calls == failAt && host.outData().num_params == sentinel);
    } else {
        Check(err == PF_Err_NONE && host.outData().num_params == registered + 1);
    }
}

double AnyDouble(FuzzedDataProvider& fdp, float lo, float hi) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return fdp.ConsumeBool() ? 1e300 : -1e300;
        case 4: return std::numeric_limits<double>::denorm_min() * fdp.ConsumeIntegral<int8_t>();
        case 5: return fdp.ConsumeFloatingPoint<double>();
        case 6: return double(fdp.ConsumeIntegralInRange<int>(-70000, 70000));
        default: return fdp.ConsumeFloatingPointInRange<double>(lo, hi);  // inside the slider
    }
}

void SetAnyValue(FuzzedDataProvider& fdp, PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_POPUP:
            def.u.pd.value = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<int32_t>(-2, def.u.pd.num_choices + 2)
                                               : fdp.ConsumeIntegral<int32_t>();
            break;
        case PF_Param_FLOAT_SLIDER:
            def.u.fs_d.value = AnyDouble(fdp, def.u.fs_d.valid_min, def.u.fs_d.valid_max);
            break;
        case PF_Param_POINT:
            def.u.td.x_value = fdp.ConsumeIntegral<int32_t>();
            def.u.td.y_value = fdp.ConsumeIntegral<int32_t>();
            break;
        case PF_Param_CHECKBOX:
            def.u.bd.value = fdp.ConsumeIntegral<int32_t>();
            break;
        case PF_Param_COLOR:
            def.u.cd.value.alpha = fdp.ConsumeIntegral<uint8_t>();
            def.u.cd.value.red = fdp.ConsumeIntegral<uint8_t>();
            def.u.cd.value.green = fdp.ConsumeIntegral<uint8_t>();
            def.u.cd.value.blue = fdp.ConsumeIntegral<uint8_t>();
            break;
        default:
            break;
    }
}

void FuzzRender(FuzzedDataProvider& fdp) {
    vlhost::EffectHost host(&EffectMain);
    Check(host.Setup() == PF_Err_NONE);

    const bool wide = fdp.ConsumeIntegralInRange<int>(0, 15) == 0;
    const int32_t width = wide ? fdp.ConsumeIntegralInRange<int32_t>(64, 9000) : fdp.ConsumeIntegralInRange<int32_t>(1, 64);
    const int32_t height = wide ? fdp.ConsumeIntegralInRange<int32_t>(1, 2) : fdp.ConsumeIntegralInRange<int32_t>(1, 64);
    const int32_t outRowbytes = 4 * width + fdp.ConsumeIntegralInRange<int32_t>(0, 35);
    // The input may have shorter, longer or fewer rows than the output.
    int32_t inRowbytes = outRowbytes, inRows = height;
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
        case 1: inRowbytes = fdp.ConsumeIntegralInRange<int32_t>(0, outRowbytes); break;
        case 2: inRowbytes = outRowbytes + fdp.ConsumeIntegralInRange<int32_t>(1, 64); break;
        case 3: inRows = fdp.ConsumeIntegralInRange<int32_t>(0, height); break;
        default: break;
    }
    for (size_t i = 1; i < host.values().size(); ++i) SetAnyValue(fdp, host.values()[i]);

    vlhost::World input(width, inRows, inRowbytes);
    const std::vector<uint8_t> pixels = fdp.ConsumeBytes<uint8_t>(input.bytes.size());
    std::copy(pixels.begin(), pixels.end(), input.bytes.begin());
    vlhost::World output(width, height, outRowbytes);
    const int frames = fdp.ConsumeBool() ? 2 : 1;
    for (int f = 0; f < frames; ++f) host.Render(input, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0)
        FuzzRegistration(fdp);
    else
        FuzzRender(fdp);
    return 0;
}
