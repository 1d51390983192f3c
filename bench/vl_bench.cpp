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

// A 1080p H.264 clip of 500 frames, made once by ffmpeg; empty if it could not be.
std::string Clip1080p() {
    const std::string dir = VL_BENCH_TMP, clip = dir + "/clip_1080p.mp4";
    static const bool made =
        std::system(("mkdir -p \"" + dir + "\" && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                     "-frames:v 500 -c:v libx264 -preset ultrafast \"" + clip + "\"").c_str()) == 0;
    return made ? clip : std::string();
}

// vlhost run once with these arguments after its plug-in folder; its peak memory in
// kilobytes, or -1 if it failed.
long RunVlhost(std::vector<std::string> args) {
    args.insert(args.begin(), {VLHOST_PATH, "--plugins", VL_PLUGIN_DIR});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// vlhost's peak memory over the clip's first frames, input and output streamed: it should
// not grow with the number of frames. (x264 holds up to 40 frames ahead, which a 10-frame
// run does not fill: 100 frames show where it levels off.)
void VideoPeakMemory(benchmark::State& state, const char* extension) {
    const std::string clip = Clip1080p(), out = std::string(VL_BENCH_TMP) + "/out." + extension;
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the footage");
        return;
    }
    long peakKilobytes = 0;
    for (auto _ : state) {
        peakKilobytes = RunVlhost({"render", "Colorize", "-i", clip, "--frames", std::to_string(state.range(0)), "--quiet",
                                   "-o", out});
        if (peakKilobytes < 0) state.SkipWithError("vlhost failed");
    }
    state.counters["peak_MB"] = double(peakKilobytes) / 1024;
    state.counters["frames/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsRate);
}

// vlhost's frames per second over 50 frames of the clip into FFV1, with -j workers (the
// argument): a cheap mode shows what reading and writing in frame order allow, an
// expensive one what the workers gain.
constexpr int kThroughputFrames = 50;
void VideoThroughput(benchmark::State& state, const char* effect, const char* mode) {
    const std::string clip = Clip1080p(), out = std::string(VL_BENCH_TMP) + "/throughput.mkv";
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the footage");
        return;
    }
    long peakKilobytes = 0;
    for (auto _ : state) {
        peakKilobytes = RunVlhost({"render", effect, "--set", std::string("Effect=") + mode, "-i", clip, "--frames",
                                   std::to_string(kThroughputFrames), "-j", std::to_string(state.range(0)), "--quiet",
                                   "-o", out});
        if (peakKilobytes < 0) state.SkipWithError("vlhost failed");
    }
    state.counters["peak_MB"] = double(peakKilobytes) / 1024;
    state.counters["frames/s"] = benchmark::Counter(kThroughputFrames, benchmark::Counter::kIsRate);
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
    const struct {
        const char* effect;
        const char* mode;
    } throughputModes[] = {{"Colorize", "Twilight"}, {"Edge Tool", "Curved Edge"}};
    for (const auto& [effect, mode] : throughputModes)
        benchmark::RegisterBenchmark((std::string("VideoThroughput/1080p, 50 frames, ") + effect + " " + mode).c_str(),
                                     VideoThroughput, effect, mode)
            ->ArgName("j")
            ->Arg(1)
            ->Arg(4)
            ->Arg(8)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
