// Every mode of every built plug-in on a 1920 x 1080 frame, through the library
// exactly as a host loads it. Reported as megapixels per second ("Mpix/s").
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "effect_host.h"
#include "image_io.h"
#include "plugin_finder.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

struct Input {
    const char* label;
    vlhost::World world;
};

// Members are destroyed in reverse order, so the host goes before the library whose entry point it
// was built on. Swapping the two would unload the code first.
struct Loaded {
    std::unique_ptr<vlhost::PluginLibrary> library;
    std::unique_ptr<vlhost::EffectHost> host;
};

// Built on the first call and not resized afterwards: main registers the addresses of these worlds
// with the benchmarks, so they have to stay put.
std::vector<Input>& Inputs() {
    static std::vector<Input> inputs = [] {
        vlhost::World mixed = vlhost::MakeTestCard(kWidth, kHeight);
        vlhost::World opaque = mixed;
        // Alpha is the first of a pixel's four bytes, so stepping by 4 from 0 touches no colour.
        for (size_t i = 0; i < opaque.bytes.size(); i += 4) opaque.bytes[i] = 255;
        return std::vector<Input>{{"opaque", opaque}, {"mixed-alpha", mixed}};
    }();
    return inputs;
}

// A plug-in's modes share one host, so the mode and the points are set again on each entry, before
// the timed loop starts.
void RenderMode(benchmark::State& state, vlhost::EffectHost* host, int mode, vlhost::World* input) {
    host->values()[1].u.pd.value = mode;
    vlhost::World output(input->width, input->height, input->rowbytes);
    host->PlacePoints(input->width, input->height);
    for (auto _ : state) {
        host->Render(*input, output);
        benchmark::DoNotOptimize(output.bytes.data());
        benchmark::ClobberMemory();
    }
    // Megapixels of one frame, scaled by the iterations and divided by the time: 2.0736 per frame,
    // so 10 ms a frame reads as about 207.
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Modes count from 1. For "A|B|C" and mode 2 the loop drops "A|" and the part before the next bar
// is "B". Without a bar left, npos + 1 wraps to 0 and the last name stays.
std::string ChoiceName(const char* choices, int mode) {
    std::string s = choices;
    for (int i = 1; i < mode; ++i) s = s.substr(s.find('|') + 1);
    return s.substr(0, s.find('|'));
}

}  // namespace

int main(int argc, char** argv) {
    static std::vector<Loaded> loaded;
    for (const vlhost::PluginFile& file : vlhost::ListPlugins(VL_PLUGIN_DIR)) {
        std::string error;
        Loaded l;
        l.library = vlhost::PluginLibrary::Open(file.path, &error);
        if (!l.library) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        l.host = std::make_unique<vlhost::EffectHost>(l.library->entry());
        l.host->Setup();
        const PF_PopupDef& popup = l.host->registered().at(1).u.pd;
        for (int mode = 1; mode <= popup.num_choices; ++mode)
            for (Input& input : Inputs())
                benchmark::RegisterBenchmark(
                    (file.pipl.name + "/" + std::to_string(mode) + " " + ChoiceName(popup.u.namesptr, mode) + "/" + input.label).c_str(),
                    RenderMode, l.host.get(), mode, &input.world)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.2);
        // The benchmarks hold the raw host pointer. The host is on the heap, so moving its owner
        // into the vector leaves that pointer valid.
        loaded.push_back(std::move(l));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
