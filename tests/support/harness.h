// Test support: drive a linked-in plug-in through the same host vlhost uses, and
// build worlds of any size and stride.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effect.h"
#include "effect_host.h"
#include "params.h"

namespace vltest {

using vlhost::World;

// A world of width x height whose rows are rowPixels long (rowPixels >= width), with
// every byte from fill(x, y, channel) (x runs over the padding columns too).
World MakeWorld(int32_t width, int32_t height, int32_t rowPixels,
                const std::function<uint8_t(int32_t x, int32_t y, int channel)>& fill);
// A world of one colour, alpha first.
World UniformWorld(int32_t width, int32_t height, uint8_t a, uint8_t r, uint8_t g, uint8_t b, int32_t padPixels = 0);
// A world of pseudo-random bytes from seed (alpha included).
World RandomWorld(int32_t width, int32_t height, int32_t padPixels, uint32_t seed, bool opaque = false);

// The plug-in linked into this test binary, registered through a host.
class Effect {
public:
    Effect();
    vlhost::EffectHost& host() { return host_; }
    PF_ParamDef& param(int index) { return host_.values().at(size_t(index)); }
    // Sets a parameter as vlhost's --set does; fails the test on a bad value.
    void Set(const std::string& name, const std::string& value);
    void SetMode(int popupValue) { param(1).u.pd.value = popupValue; }
    // Renders input into a fresh output of the same size and stride (points placed as
    // the host places defaults).
    World Render(World& input);

private:
    vlhost::EffectHost host_;
};

// A render hook of a linked-in plug-in: Render or RenderReference.
using RenderHook = PF_Err (*)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*);

// The generator of the instance the entry point (and so Render and RenderReference) uses.
inline vl::Generator& ProcessGenerator() { return GeneratorOf(*ProcessInstance()); }

// Calls render(params, outputLayer) with the effect's current values (points as they
// stand), input as parameter 0 and output as the output world.
template <typename RenderFn>
void CallWithValues(Effect& fx, World& input, World& output, RenderFn&& render) {
    fx.param(0).u.ld = input.Layer();
    std::vector<PF_ParamDef*> params;
    for (PF_ParamDef& def : fx.host().values()) params.push_back(&def);
    PF_LayerDef layer = output.Layer();
    render(params.data(), &layer);
}

// Calls a render hook directly, as CallWithValues.
void CallRender(RenderHook hook, Effect& fx, World& input, World& output);

// Instances of the plug-in of a test's own, as a host holding several would make them.
struct InstanceDeleter {
    void operator()(EffectInstance* instance) const { DeleteEffectInstance(instance); }
};
using Instance = std::unique_ptr<EffectInstance, InstanceDeleter>;
inline Instance NewInstance() { return Instance(NewEffectInstance()); }

// Input rendered into a fresh output of its shape: through an instance (RenderInstance),
// or plainly drawing from a generator (RenderPlain, for binaries that link it).
inline World RenderThrough(EffectInstance& instance, Effect& fx, World& input) {
    World output(input.width, input.height, input.rowbytes);
    CallWithValues(fx, input, output,
                   [&](PF_ParamDef** params, PF_LayerDef* layer) { RenderInstance(instance, params, layer); });
    return output;
}
inline World RenderPlainly(vl::Generator& generator, Effect& fx, World& input) {
    World output(input.width, input.height, input.rowbytes);
    CallWithValues(fx, input, output,
                   [&](PF_ParamDef** params, PF_LayerDef* layer) { RenderPlain(generator, params, layer); });
    return output;
}

// Channel byte (0 alpha, 1 red, 2 green, 3 blue) of pixel (x, y).
inline uint8_t At(const World& w, int32_t x, int32_t y, int channel) {
    return w.bytes[size_t(y) * size_t(w.rowbytes) + 4 * size_t(x) + size_t(channel)];
}

// Bytes that differ between two worlds of the same shape ("" when equal), for messages.
std::string FirstDifference(const World& a, const World& b);

// A frame through instance against the plain evaluation drawing from plain (started where
// the instance's generator stands): "" when the bytes and the generators' states after
// the frame agree, else the first difference.
inline std::string InstanceAgainstPlain(EffectInstance& instance, vl::Generator& plain, Effect& fx, World& input) {
    const World fast = RenderThrough(instance, fx, input);
    const std::string difference = FirstDifference(fast, RenderPlainly(plain, fx, input));
    if (!difference.empty()) return difference;
    return GeneratorOf(instance).state == plain.state ? "" : "generator states differ";
}
// The same for a fresh instance and a fresh generator.
inline std::string FreshInstanceAgainstPlain(Effect& fx, World& input) {
    Instance instance = NewInstance();
    vl::Generator plain;
    return instance ? InstanceAgainstPlain(*instance, plain, fx, input) : "no instance";
}
// A frame through an instance kept from earlier frames against a fresh instance.
inline std::string KeptInstanceAgainstFresh(EffectInstance& kept, Effect& fx, World& input) {
    Instance fresh = NewInstance();
    if (!fresh) return "no instance";
    return FirstDifference(RenderThrough(kept, fx, input), RenderThrough(*fresh, fx, input));
}

}  // namespace vltest

namespace vltest {

// Checks every field registration fixes against the table a test expects (written with
// the same constructors as a plug-in's table): kinds, names, ranges, defaults, precision,
// display flags, choice strings, the untouched common fields and num_params. A colour
// inherits colourAlpha in its alpha byte from the definition before it.
void ExpectRegisteredTable(const vlhost::EffectHost& host, const std::vector<vl::ParamSpec>& expected,
                           uint8_t colourAlpha = 0);

}  // namespace vltest
