// Instances share nothing: two instances of the linked-in effect rendering at once on two
// threads give the bytes (and the generator states) of rendering the same frames one
// after the other. Each thread changes its frame size and parameter values between
// frames, so tables an instance keeps are rebuilt while the other instance renders. Built
// once per plug-in, natively and with ThreadSanitizer.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effect.h"
#include "harness.h"
#include "param_sets.h"

namespace {

using vlhost::World;

struct InstanceDeleter {
    void operator()(EffectInstance* instance) const { DeleteEffectInstance(instance); }
};
using Instance = std::unique_ptr<EffectInstance, InstanceDeleter>;

// One frame to render: the parameter values (points placed for its size), input, output.
struct Frame {
    std::vector<PF_ParamDef> values;
    World input, output;
};

// What one instance renders: a run of frames, and its generator's state after them.
struct Job {
    uint32_t seed;
    std::vector<Frame> frames;
    uint32_t finalState = 0;
};

struct Size {
    int32_t width, height, padPixels;
};

// The frames of one job: mode `mode` with the parameter sets the speed report measures
// (defaults, then the set that takes the mode's other branches), at sizes that change
// every frame.
Job MakeJob(int mode, const Size* sizes, int frames, uint32_t seed) {
    const std::vector<vl_bench::ParamSet> sets = vl_bench::ParamSetsFor(VL_EFFECT_NAME, mode);
    Job job{seed, {}};
    for (int f = 0; f < frames; ++f) {
        vltest::Effect configured;
        configured.SetMode(mode);
        if (!sets.empty())
            for (const auto& [name, value] : sets[size_t(f) % sets.size()].sets) configured.Set(name, value);
        const Size& size = sizes[f];
        configured.host().PlacePoints(size.width, size.height);
        Frame frame;
        frame.values = configured.host().values();
        frame.input = vltest::RandomWorld(size.width, size.height, size.padPixels, seed + uint32_t(f));
        frame.output = World(size.width, size.height, frame.input.rowbytes);
        job.frames.push_back(std::move(frame));
    }
    return job;
}

void RenderJob(Job& job) {
    Instance instance(NewEffectInstance());
    ASSERT_TRUE(instance);
    GeneratorOf(*instance).Seed(job.seed);
    for (Frame& frame : job.frames) {
        frame.values[0].u.ld = frame.input.Layer();
        std::vector<PF_ParamDef*> params;
        for (PF_ParamDef& value : frame.values) params.push_back(&value);
        PF_LayerDef output = frame.output.Layer();
        RenderInstance(*instance, params.data(), &output);
    }
    job.finalState = GeneratorOf(*instance).state;
}

int ModeCount() {
    vltest::Effect fx;
    return fx.param(1).u.pd.num_choices;
}

TEST(Instances, TwoRenderingAtOnceGiveTheBytesOfOneAfterTheOther) {
    // Small frames keep the sanitizer's run short; the sizes differ between the two jobs
    // and from frame to frame (padding included).
    const Size sizesA[] = {{96, 64, 0}, {61, 37, 3}, {96, 64, 0}};
    const Size sizesB[] = {{45, 70, 1}, {128, 24, 0}, {33, 33, 2}};
    for (int mode = 1; mode <= ModeCount(); ++mode) {
        Job apart[2] = {MakeJob(mode, sizesA, 3, 7), MakeJob(mode, sizesB, 3, 1234567)};
        Job together[2] = {apart[0], apart[1]};
        for (Job& job : apart) RenderJob(job);
        std::thread other([&] { RenderJob(together[1]); });
        RenderJob(together[0]);
        other.join();
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(together[j].finalState, apart[j].finalState) << "mode " << mode << " job " << j;
            for (size_t f = 0; f < apart[j].frames.size(); ++f)
                EXPECT_EQ(vltest::FirstDifference(together[j].frames[f].output, apart[j].frames[f].output), "")
                    << "mode " << mode << " job " << j << " frame " << f;
        }
    }
}

}  // namespace
