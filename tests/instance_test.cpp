// Instances of the linked-in effect (built once per plug-in): two rendering at once on
// two threads give the bytes (and the generator states) of rendering the same frames one
// after the other (also with ThreadSanitizer); an instance allocates its state once; and
// one instance kept from frame to frame renders what the plain evaluation does.
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effect.h"
#include "equality.h"
#include "harness.h"
#include "param_sets.h"

namespace {

// Bytes handed out by operator new while counting is on (this thread only).
thread_local bool t_counting = false;
thread_local size_t t_countedBytes = 0;

void* CountedAllocation(size_t bytes) {
    if (t_counting) t_countedBytes += bytes;
    return std::malloc(bytes ? bytes : 1);
}

}  // namespace

void* operator new(size_t bytes) {
    if (void* p = CountedAllocation(bytes)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t bytes) { return operator new(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return CountedAllocation(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return CountedAllocation(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using vlhost::World;
using vltest::Instance;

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

// A frame's parameter array and output layer as a host hands them to a render (made
// before the render, so that what the render allocates can be told apart).
struct HostCall {
    std::vector<PF_ParamDef*> params;
    PF_LayerDef output;

    explicit HostCall(Frame& frame) : output(frame.output.Layer()) {
        frame.values[0].u.ld = frame.input.Layer();
        for (PF_ParamDef& value : frame.values) params.push_back(&value);
    }
    void Render(EffectInstance& instance) { RenderInstance(instance, params.data(), &output); }
};

void RenderJob(Job& job) {
    Instance instance(NewEffectInstance());
    ASSERT_TRUE(instance);
    GeneratorOf(*instance).Seed(job.seed);
    for (Frame& frame : job.frames) HostCall(frame).Render(*instance);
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

// An instance holds all its state from the start, sized for every frame up to the largest
// side: what it allocates is its whole cost, within its library's share of the 32 MiB the
// eight libraries may take together in a 32-bit host.
TEST(Instances, AllocateTheirStateOnceWithinTheirShare) {
    const std::map<std::string, size_t> shareMiB = {
        {"Smokel", 8}, {"Feedback", 8}, {"Redezorav", 5}, {"Edge Tool", 4},
        {"Grid", 3},   {"Grattle", 2},  {"Colorize", 1},  {"Vuriduvore", 1},
    };
    t_countedBytes = 0;
    t_counting = true;
    Instance instance(NewEffectInstance());
    t_counting = false;
    ASSERT_TRUE(instance);
    const size_t instanceBytes = t_countedBytes;
    std::printf("%s: one instance allocates %.2f MiB\n", VL_EFFECT_NAME, double(instanceBytes) / (1 << 20));
    EXPECT_LE(instanceBytes, shareMiB.at(VL_EFFECT_NAME) << 20);

    // Rendering allocates nothing: a 4K frame and a strip of the largest side.
    const Size sizes[] = {{3840, 2160, 0}, {vl::kMaxFrameSide, 4, 1}};
    for (const Size& size : sizes) {
        Job job = MakeJob(1, &size, 1, 99);
        HostCall call(job.frames[0]);
        t_countedBytes = 0;
        t_counting = true;
        call.Render(*instance);
        t_counting = false;
        EXPECT_EQ(t_countedBytes, 0u) << size.width << " x " << size.height;
    }
}

// Random frames and values (hostile ones too) through one instance, which rebuilds its
// tables when a value or the size changes, against the plain evaluation.
TEST(FastAgainstPlain, OneInstanceOverManyFramesAndValues) {
    const std::vector<vltest::Layout> layouts = {
        {64, 48, 4 * 64, 4 * 64, 48, false},        // plain
        {61, 37, 4 * 64, 4 * 61, 37, false},        // padded output rows, unpadded input
        {40, 30, 4 * 40, 4 * 40, 12, false},        // the input has fewer rows
        {40, 30, 4 * 40, 4 * 20, 30, false},        // and shorter ones
        {33, 17, 4 * 35, 4 * 35, 17, true},         // no input at all
        {1, 1, 4, 4, 1, false},
        {2, 3, 12, 12, 3, false},
        {vl::kMaxFrameSide, 2, 4 * vl::kMaxFrameSide, 4 * vl::kMaxFrameSide, 2, false},  // the widest
        {3, vl::kMaxFrameSide, 12, 12, vl::kMaxFrameSide, false},                        // the tallest
    };
    EXPECT_EQ(vltest::CompareFastWithPlain({layouts, 160, 20270104}), "");
}

}  // namespace
