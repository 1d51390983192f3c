// Speed report for one plug-in (linked in with its plain reference evaluation): every
// mode with two parameter sets, the fast Render against RenderReference, on 1920 x 1080
// frames in the same process. The sin/cos/tan/atan calls that remain per pixel are
// counted by wrapping the C library's functions at link time; the floor of a mode is
// that count times the cost of one call, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "effect.h"
#include "effect_host.h"
#include "image_io.h"
#include "param_sets.h"
#include "vlmath.h"

namespace {

uint64_t g_trigCalls = 0;

}  // namespace

// Link-time wrappers (-Wl,--wrap=...): count every call the plug-in code makes.
extern "C" {
double __real_sin(double);
double __real_cos(double);
double __real_tan(double);
double __real_atan(double);
void __real_sincos(double, double*, double*);
double __wrap_sin(double v) { ++g_trigCalls; return __real_sin(v); }
double __wrap_cos(double v) { ++g_trigCalls; return __real_cos(v); }
double __wrap_tan(double v) { ++g_trigCalls; return __real_tan(v); }
double __wrap_atan(double v) { ++g_trigCalls; return __real_atan(v); }
void __wrap_sincos(double v, double* s, double* c) { g_trigCalls += 2; __real_sincos(v, s, c); }
}

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr double kPixels = double(kWidth) * kHeight;
constexpr double kPerPixelCalls = 0.05;  // below this, the calls are a frame's table set-up

struct Variant {
    int mode;
    std::string modeName;
    std::string setName;
    std::vector<std::pair<std::string, std::string>> sets;
};

struct Result {
    double fastMpix = 0, plainMpix = 0, callsPerPixel = 0;
};

vlhost::World& Input() {
    static vlhost::World card = vlhost::MakeTestCard(kWidth, kHeight);
    return card;
}

void Configure(vlhost::EffectHost& host, const Variant& v) {
    host.values()[1].u.pd.value = v.mode;
    std::string error;
    for (const auto& [name, value] : v.sets) {
        const int index = host.FindParam(name, &error);
        if (index < 0 || !host.SetFromText(index, value, &error)) {
            std::fprintf(stderr, "parameter set %s: %s\n", v.setName.c_str(), error.c_str());
            std::exit(1);
        }
    }
    host.PlacePoints(kWidth, kHeight);
}

void RunFrame(vlhost::EffectHost& host, vlhost::World& out, bool plain) {
    vlhost::World& in = Input();
    if (!plain) {
        host.Render(in, out);
        return;
    }
    host.values()[0].u.ld = in.Layer();
    std::vector<PF_ParamDef*> params;
    for (PF_ParamDef& d : host.values()) params.push_back(&d);
    PF_LayerDef layer = out.Layer();
    RenderReference(&host.inData(), &host.outData(), params.data(), &layer);
}

std::map<std::string, Result>& Results() {
    static std::map<std::string, Result> results;
    return results;
}

// Report rows in mode order, as registered.
std::vector<std::string>& ResultOrder() {
    static std::vector<std::string> order;
    return order;
}

void BenchVariant(benchmark::State& state, Variant v, bool plain) {
    vlhost::EffectHost host(&EffectMain);
    host.Setup();
    Configure(host, v);
    vlhost::World out(kWidth, kHeight, 4 * kWidth);
    for (auto _ : state) {
        RunFrame(host, out, plain);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter(kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(v.modeName + " [" + v.setName + "]");
    if (!plain) {
        Result& r = Results()[v.modeName + " [" + v.setName + "]"];
        const uint64_t before = g_trigCalls;
        RunFrame(host, out, false);
        r.callsPerPixel = double(g_trigCalls - before) / kPixels;
    }
}

// Cost of one library call on arguments like the plug-ins' (angles of a few turns).
double NanosPerTrigCall() {
    std::vector<double> args(4096);
    for (size_t i = 0; i < args.size(); ++i) args[i] = double(i) * 6.28 / 1024.0 * 3.7;
    double sink = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int rounds = 0;
    std::chrono::duration<double> elapsed{};
    do {
        for (double a : args) sink += __real_sin(a) + __real_cos(a);
        ++rounds;
        elapsed = Clock::now() - start;
    } while (elapsed.count() < 0.3);
    benchmark::DoNotOptimize(sink);
    return elapsed.count() * 1e9 / (double(rounds) * 2 * double(args.size()));
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool plain = run.benchmark_name().find("/plain") != std::string::npos;
            const std::string& key = run.report_label;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            (plain ? Results()[key].plainMpix : Results()[key].fastMpix) = kPixels / 1e6 / seconds;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    vlhost::EffectHost probe(&EffectMain);
    probe.Setup();
    const PF_PopupDef& popup = probe.registered().at(1).u.pd;
    const std::string effect = VL_EFFECT_NAME;
    std::string choices = popup.u.namesptr;
    for (int mode = 1; mode <= popup.num_choices; ++mode) {
        const std::string modeName = std::to_string(mode) + " " + choices.substr(0, choices.find('|'));
        choices = choices.substr(choices.find('|') + 1);
        for (const vl_bench::ParamSet& set : vl_bench::ParamSetsFor(effect, mode)) {
            Variant v{mode, modeName, set.name, set.sets};
            const std::string key = modeName + " [" + set.name + "]";
            ResultOrder().push_back(key);
            for (bool plain : {false, true})
                benchmark::RegisterBenchmark((effect + "/" + key + (plain ? "/plain" : "/fast")).c_str(), BenchVariant, v,
                                             plain)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(plain ? 0.01 : 0.5);
        }
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const double callNanos = NanosPerTrigCall();
    std::printf("\n%s: one sin/cos call costs %.2f ns\n", effect.c_str(), callNanos);
    std::printf("%-44s %10s %10s %9s %12s %9s %8s\n", "mode [parameters]", "Mpix/s", "plain", "calls/px",
                "floor Mpix/s", "vs floor", "speed-up");
    double logSum = 0;
    int count = 0;
    for (const std::string& key : ResultOrder()) {
        const Result& r = Results()[key];
        if (r.fastMpix <= 0 || r.plainMpix <= 0) continue;
        // Calls made once per frame (tables) are not per-pixel work: no floor for them.
        const double floorMpix = r.callsPerPixel >= kPerPixelCalls ? 1e3 / (r.callsPerPixel * callNanos) : 0;
        const double speedup = r.fastMpix / r.plainMpix;
        logSum += std::log(speedup);
        ++count;
        char floorText[32] = "-", ratio[32] = "-";
        if (floorMpix > 0) {
            std::snprintf(floorText, sizeof floorText, "%.1f", floorMpix);
            std::snprintf(ratio, sizeof ratio, "%.2fx", floorMpix / r.fastMpix);
        }
        std::printf("%-44s %10.1f %10.1f %9.2f %12s %9s %7.1fx\n", key.c_str(), r.fastMpix, r.plainMpix, r.callsPerPixel,
                    floorText, ratio, speedup);
    }
    if (count) std::printf("geometric mean speed-up over the plain evaluation: %.2fx (%d cases)\n", std::exp(logSum / count), count);
    benchmark::Shutdown();
    return 0;
}
