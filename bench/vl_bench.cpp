// Every mode of every built plug-in on a 1920 x 1080 frame, through the library
// exactly as a host loads it. Reported as megapixels per second ("Mpix/s").
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

struct Loaded {
    std::unique_ptr<vlhost::PluginLibrary> library;
    std::unique_ptr<vlhost::EffectHost> host;
};

std::vector<Input>& Inputs() {
    static std::vector<Input> inputs = [] {
        vlhost::World mixed = vlhost::MakeTestCard(kWidth, kHeight);
        vlhost::World opaque = mixed;
        for (size_t i = 0; i < opaque.bytes.size(); i += 4) opaque.bytes[i] = 255;
        return std::vector<Input>{{"opaque", opaque}, {"mixed-alpha", mixed}};
    }();
    return inputs;
}

void RenderMode(benchmark::State& state, vlhost::EffectHost* host, int mode, vlhost::World* input) {
    host->values()[1].u.pd.value = mode;
    vlhost::World output(input->width, input->height, input->rowbytes);
    host->PlacePoints(input->width, input->height);
    for (auto _ : state) {
        host->Render(*input, output);
        benchmark::DoNotOptimize(output.bytes.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// vlhost's peak memory over a 1080p H.264 clip of a given length, input and output
// streamed: it should not grow with the number of frames. The footage is made once by
// ffmpeg. (x264 holds up to 40 frames ahead, which a 10-frame run does not fill: 100
// frames show where it levels off.)
void VideoPeakMemory(benchmark::State& state, const char* extension) {
    const std::string dir = VL_BENCH_TMP, clip = dir + "/clip_1080p.mp4", out = dir + "/out." + extension;
    static const bool made =
        std::system(("mkdir -p \"" + dir + "\" && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                     "-frames:v 500 -c:v libx264 -preset ultrafast \"" + clip + "\"").c_str()) == 0;
    if (!made) {
        state.SkipWithError("ffmpeg could not make the footage");
        return;
    }
    const std::string frames = std::to_string(state.range(0));
    long peakKilobytes = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            execl(VLHOST_PATH, VLHOST_PATH, "--plugins", VL_PLUGIN_DIR, "render", "Colorize", "-i", clip.c_str(), "--frames",
                  frames.c_str(), "--quiet", "-o", out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vlhost failed");
        peakKilobytes = usage.ru_maxrss;
    }
    state.counters["peak_MB"] = double(peakKilobytes) / 1024;
    state.counters["frames/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsRate);
}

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
        loaded.push_back(std::move(l));
    }
    for (const char* extension : {"mkv", "mp4"})
        benchmark::RegisterBenchmark((std::string("VideoPeakMemory/1080p H.264 to .") + extension).c_str(), VideoPeakMemory,
                                     extension)
            ->ArgName("frames")
            ->Arg(10)
            ->Arg(100)
            ->Arg(500)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
