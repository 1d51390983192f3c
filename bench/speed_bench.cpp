// Speed report for one plug-in (linked in with its plain reference evaluation): every
// mode with two parameter sets, the fast Render against RenderReference, on 1920 x 1080
// frames (or --size) in the same process. The sin/cos/tan/atan calls that remain per pixel are
// counted by wrapping the C library's functions at link time; the floor of a mode is the
// time those calls take by themselves: each function's calls of one frame, replayed on
// the arguments they received there, through the same counting wrappers, in the same run.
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
#include "platform.h"
#include "vlmath.h"

namespace {

enum TrigFunction { kSin, kCos, kTan, kAtan, kSincos, kTrigFunctions };
const char* const kTrigNames[kTrigFunctions] = {"sin", "cos", "tan", "atan", "sincos"};

uint64_t g_trigCalls = 0;
// While set, every call's argument is kept per function for the replay of the floor.
bool g_recording = false;
std::vector<double> g_arguments[kTrigFunctions];

inline void Count(TrigFunction f, double v) {
    g_trigCalls += f == kSincos ? 2 : 1;
    if (g_recording) g_arguments[f].push_back(v);
}

}  // namespace

// Link-time wrappers (-Wl,--wrap=...): count every call the plug-in code makes. The
// floor's replay calls them too (never inlined), so that the floor pays the same per
// call as the timed routine does.
extern "C" {
double __real_sin(double);
double __real_cos(double);
double __real_tan(double);
double __real_atan(double);
void __real_sincos(double, double*, double*);
[[gnu::noinline]] double __wrap_sin(double v) { Count(kSin, v); return __real_sin(v); }
[[gnu::noinline]] double __wrap_cos(double v) { Count(kCos, v); return __real_cos(v); }
[[gnu::noinline]] double __wrap_tan(double v) { Count(kTan, v); return __real_tan(v); }
[[gnu::noinline]] double __wrap_atan(double v) { Count(kAtan, v); return __real_atan(v); }
// The compiler pairs a sin and a cos of one angle into sincos (glibc's, or mingw-w64's
// in the Windows build), so it is counted too.
[[gnu::noinline]] void __wrap_sincos(double v, double* s, double* c) { Count(kSincos, v); __real_sincos(v, s, c); }
}

namespace {

// Keeps a result alive so that the computation behind it cannot be dropped.
template <typename T>
void KeepAlive(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

// The frame size measured: 1920 x 1080 unless --size says otherwise.
int32_t g_width = 1920, g_height = 1080;
double g_pixels = double(g_width) * g_height;
constexpr double kPerPixelCalls = 0.05;  // below this, the calls are a frame's table set-up
constexpr int kRepetitions = 5;  // timings of each render, fast and plain; the best one counts

struct Variant {
    int mode;
    std::string modeName;
    std::string setName;
    std::vector<std::pair<std::string, std::string>> sets;
};

struct Result {
    double fastMpix = 0, plainMpix = 0, callsPerPixel = 0;
    double floorNanosPerPixel = 0;  // the remaining calls alone, replayed
};

// Seconds for the fastest of several passes of the library function over the arguments
// (at least three, and for at least 50 ms): interference from the rest of the machine
// only ever slows a pass down.
double ReplaySeconds(TrigFunction f, const std::vector<double>& args) {
    using Clock = std::chrono::steady_clock;
    double sink = 0, s = 0, c = 0, best = 0;
    int rounds = 0;
    const Clock::time_point start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        const Clock::time_point roundStart = Clock::now();
        switch (f) {
            case kSin: for (double a : args) sink += __wrap_sin(a); break;
            case kCos: for (double a : args) sink += __wrap_cos(a); break;
            case kTan: for (double a : args) sink += __wrap_tan(a); break;
            case kAtan: for (double a : args) sink += __wrap_atan(a); break;
            default: for (double a : args) { __wrap_sincos(a, &s, &c); sink += s + c; } break;
        }
        const Clock::time_point roundEnd = Clock::now();
        const double seconds = std::chrono::duration<double>(roundEnd - roundStart).count();
        if (rounds == 0 || seconds < best) best = seconds;
        ++rounds;
        elapsed = roundEnd - start;
    } while (elapsed.count() < 0.05 || rounds < 3);
    KeepAlive(sink);
    return best;
}

vlhost::World& Input() {
    static vlhost::World card = vlhost::MakeTestCard(g_width, g_height);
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
    host.PlacePoints(g_width, g_height);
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

// Seconds per frame of one repetition: frames rendered back to back for at least
// minSeconds (one frame at least).
double FrameSeconds(vlhost::EffectHost& host, vlhost::World& out, bool plain, double minSeconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int frames = 0;
    double elapsed = 0;
    do {
        RunFrame(host, out, plain);
        KeepAlive(out.bytes.data());
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < minSeconds);
    return elapsed / frames;
}

// Times one variant (fast or plain) kRepetitions times; the fastest repetition counts, as
// the machine's other work only ever slows one down. After each fast repetition the
// frame's remaining library calls are recorded and replayed alone: the floor.
void MeasureVariant(const Variant& v, bool plain, Result* r) {
    vlhost::EffectHost host(&EffectMain);
    host.Setup();
    Configure(host, v);
    vlhost::World out(g_width, g_height, 4 * g_width);
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const double mpix = g_pixels / 1e6 / FrameSeconds(host, out, plain, plain ? 0.01 : 0.2);
        double& kept = plain ? r->plainMpix : r->fastMpix;
        if (mpix > kept) kept = mpix;
        if (plain) continue;
        const uint64_t before = g_trigCalls;
        g_recording = true;
        RunFrame(host, out, false);
        g_recording = false;
        r->callsPerPixel = double(g_trigCalls - before) / g_pixels;
        double floorSeconds = 0;
        for (int f = 0; f < kTrigFunctions; ++f) {
            if (!g_arguments[f].empty()) floorSeconds += ReplaySeconds(TrigFunction(f), g_arguments[f]);
            std::vector<double>().swap(g_arguments[f]);
        }
        const double floorNanos = floorSeconds * 1e9 / g_pixels;
        if (r->floorNanosPerPixel <= 0 || floorNanos < r->floorNanosPerPixel) r->floorNanosPerPixel = floorNanos;
    }
}

// Cost of one call of each function on arguments like the plug-ins' (angles of a few
// turns, quotients up to about 100): the reference line above the table.
double NanosPerCall(TrigFunction f) {
    std::vector<double> args(4096);
    for (size_t i = 0; i < args.size(); ++i)
        args[i] = f == kAtan ? (double(i) - 2048.0) / 20.0 : double(i) * 6.28 / 1024.0 * 3.7;
    return ReplaySeconds(f, args) * 1e9 / double(args.size()) / (f == kSincos ? 2 : 1);
}

}  // namespace

// The Help file name each deliverable carries (identity.cpp); the report links the
// framework without one.
namespace vl {
const char kHelpFileName[] = VL_DELIVERABLE ".AEX";
}  // namespace vl

int main(int argc, char** argv) {
    // --filter TEXT: only the rows whose "mode [parameters]" contains TEXT; --size WxH: the
    // frame size (3840x2160 for the 4K column).
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int width = 0, height = 0;
        char end = 0;
        if (arg == "--filter" && i + 1 < argc) {
            filter = argv[++i];
        } else if (arg == "--size" && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d%c", &width, &height, &end) == 2 &&
                   width > 0 && height > 0 && width <= 16384 && height <= 16384) {
            g_width = width;
            g_height = height;
            g_pixels = double(width) * height;
            ++i;
        } else {
            std::fprintf(stderr, "usage: %s [--filter TEXT] [--size WIDTHxHEIGHT]\n", argv[0]);
            return 2;
        }
    }
    std::map<std::string, Result> results;
    std::vector<std::string> order;  // rows in mode order
    vlhost::EffectHost probe(&EffectMain);
    probe.Setup();
    const PF_PopupDef& popup = probe.registered().at(1).u.pd;
    const std::string effect = VL_EFFECT_NAME;
    std::string choices = popup.u.namesptr;
    for (int mode = 1; mode <= popup.num_choices; ++mode) {
        const std::string modeName = std::to_string(mode) + " " + choices.substr(0, choices.find('|'));
        choices = choices.substr(choices.find('|') + 1);
        for (const vl_bench::ParamSet& set : vl_bench::ParamSetsFor(effect, mode)) {
            const Variant v{mode, modeName, set.name, set.sets};
            const std::string key = modeName + " [" + set.name + "]";
            if (key.find(filter) == std::string::npos) continue;
            order.push_back(key);
            for (bool plain : {false, true}) MeasureVariant(v, plain, &results[key]);
            std::fprintf(stderr, "%s: %s measured\n", effect.c_str(), key.c_str());
        }
    }
    std::printf("\n%s: one call costs", effect.c_str());
    for (int f = 0; f < kSincos; ++f) std::printf(" %s %.2f ns%s", kTrigNames[f], NanosPerCall(TrigFunction(f)), f + 1 < kSincos ? "," : "\n");
    std::printf("%-44s %9s %9s %9s %8s %12s %9s %8s %7s\n", "mode [parameters]", "Mpix/s", "plain", "calls/px",
                "ns/call", "floor Mpix/s", "vs floor", "speed-up", "target");
    double logSum = 0;
    int count = 0, missed = 0;
    for (const std::string& key : order) {
        const Result& r = results[key];
        if (r.fastMpix <= 0 || r.plainMpix <= 0) continue;
        // Calls made once per frame (tables) are not per-pixel work: no floor for them.
        const bool trig = r.callsPerPixel >= kPerPixelCalls;
        const double floorMpix = trig ? 1e3 / r.floorNanosPerPixel : 0;
        const double speedup = r.fastMpix / r.plainMpix;
        // A mode calling the library once or more per pixel needs 10 Mpix/s and at most
        // 1.5 times the time of its calls alone; one left with fewer calls than pixels
        // (shared between pixels) meets it that way or, like a mode with none, at 50 Mpix/s.
        const bool withinFloor = trig && r.fastMpix >= 10 && floorMpix / r.fastMpix <= 1.5;
        const bool met = withinFloor || (r.callsPerPixel < 1 && r.fastMpix >= 50);
        logSum += std::log(speedup);
        ++count;
        missed += !met;
        char callText[32] = "-", floorText[32] = "-", ratio[32] = "-";
        if (trig) {
            std::snprintf(callText, sizeof callText, "%.1f", r.floorNanosPerPixel / r.callsPerPixel);
            std::snprintf(floorText, sizeof floorText, "%.1f", floorMpix);
            std::snprintf(ratio, sizeof ratio, "%.2fx", floorMpix / r.fastMpix);
        }
        std::printf("%-44s %9.1f %9.1f %9.2f %8s %12s %9s %7.1fx %7s\n", key.c_str(), r.fastMpix, r.plainMpix,
                    r.callsPerPixel, callText, floorText, ratio, speedup, met ? "met" : "MISSED");
    }
    if (count) {
        std::printf("geometric mean speed-up over the plain evaluation: %.2fx (%d cases)\n", std::exp(logSum / count), count);
        std::printf("per-mode targets met: %d of %d\n", count - missed, count);
    }
    return 0;
}
