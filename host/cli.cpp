// vlhost's commands: list, params, render, gallery, testcard and about.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "about_texts.h"
#include "effect_host.h"
#include "image_io.h"
#include "cli.h"
#include "frame_workers.h"
#include "keyframes.h"
#include "media_io.h"
#include "output_files.h"
#include "plugin_finder.h"

namespace vlhost {
namespace {

const char kUsage[] =
    "usage: vlhost [--plugins DIR] COMMAND ...\n"
    "  list                              the plug-ins found, as their PiPL names them\n"
    "  params PLUGIN [--json]            the registered parameters\n"
    "  render PLUGIN [-i IN] -o OUT [--set NAME=VALUE]... [--pad N] [--frames N] [--size WxH]\n"
    "         [--codec NAME] [--quality Q] [-j N] [--range FIRST:COUNT] [--quiet]\n"
    "  gallery -o DIR [--size WxH]       every mode of every plug-in on the test card\n"
    "  testcard -o OUT [--size WxH]      the built-in test card itself\n"
    "  about PLUGIN                      the About box's texts (on Windows also the box itself)\n"
    "  help [COMMAND]                    this text, or a command's (also COMMAND --help)\n"
    "PLUGIN: an effect name (\"Colorize\"), a deliverable (\"VLTinter\") or a library path.\n"
    "IN, OUT: %d, %04d number the frames from 1; %% is a % in a file name.\n";

// Each command's own usage, for help COMMAND and COMMAND --help.
struct CommandHelp {
    const char* command;
    const char* text;
};
const CommandHelp kCommandHelp[] = {
    {"list", "usage: vlhost [--plugins DIR] list\n"
             "  the libraries found (file, effect, category, version) on stdout; a line on stderr\n"
             "  for each file named like a library that is not one of the pack's\n"},
    {"params", "usage: vlhost [--plugins DIR] params PLUGIN [--json]\n"
               "  the registered parameters: index, name, kind, range and default (--json: every field)\n"},
    {"render",
     "usage: vlhost [--plugins DIR] render PLUGIN [-i IN] -o OUT [options]\n"
#if !defined(VL_FFMPEG)
     "  IN, OUT: PNG files; %d, %04d number the frames from 1 (%% is a %); no -i: the test card\n"
#else
     "  IN: a video (.mp4, .mov, .mkv, .webm, ...: all of its frames, at its frame rate), a\n"
     "      still (PNG, JPEG, TIFF, BMP, WebP) or a numbered sequence of them (in_%04d.png);\n"
     "      no -i: the test card (25 frames per second)\n"
     "  OUT: a video (by its extension: H.264 in .mp4, PNG in .mov, FFV1 in .mkv, VP9 in\n"
     "      .webm; the input's audio copied where the container can hold it), or PNG, TIFF or\n"
     "      JPEG stills (out_%04d.png numbers the frames from 1; %% is a %)\n"
#endif
     "  --set NAME=VALUE     a parameter (name or index); VALUE: a popup's choice or number, a\n"
     "                       slider's number, a point's X,Y in pixels, a checkbox on/off, a\n"
     "                       colour #RRGGBB or R,G,B\n"
     "  --set NAME=V@W,V@W   keys: W a frame (0 is the first) or a time (2s, 500ms); sliders\n"
     "                       and points move linearly between keys, the others hold\n"
     "  --frames N           render N frames (of a video: its first N)\n"
     "  --size WxH           the test card's size (default 1280x720)\n"
     "  --pad N              the input's last N columns become row padding\n"
#if defined(VL_FFMPEG)
     "  --codec NAME         the video encoder (an FFmpeg encoder name: libx264, ffv1, png, ...)\n"
     "  --quality Q          the encoder's constant quality (CRF for H.264, H.265 and VP9;\n"
     "                       the quantiser otherwise; 1-31 for JPEG stills)\n"
#endif
     "  -j N                 N frames at once, each on a worker with its own instance of the\n"
     "                       effect; the output is the same as one after the other (default 1)\n"
     "  --range FIRST:COUNT  only the frames FIRST to FIRST+COUNT-1 of the run (0 is the first;\n"
     "                       a run of stills has --frames N of them), each as the whole run\n"
     "                       renders it; numbered outputs keep the run's numbers, so slices\n"
     "                       joined make the whole run"
#if defined(VL_FFMPEG)
     "; a video holds the slice from time 0,\n"
     "                       without the input's audio\n"
#else
     "\n"
#endif
     "  --quiet              no progress line (shown only when stderr is a terminal)\n"},
    {"gallery", "usage: vlhost [--plugins DIR] gallery -o DIR [--size WxH]\n"
                "  every mode of every plug-in on the test card (default 640x360), in DIR/index.html\n"},
    {"testcard", "usage: vlhost testcard -o OUT [--size WxH]\n  the built-in test card as a PNG file\n"},
    {"about", "usage: vlhost [--plugins DIR] about PLUGIN\n"
              "  the About box's texts (on Windows the box itself too)\n"},
    {"help", "usage: vlhost help [COMMAND]\n"},
};

const char* HelpText(const std::string& command) {
    for (const CommandHelp& h : kCommandHelp)
        if (command == h.command) return h.text;
    return nullptr;
}

std::string FloatText(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}
std::string DoubleText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += char(c);
    }
    return out + "\"";
}

std::string PixelJson(const PF_Pixel& p) {
    return "[" + std::to_string(p.alpha) + ", " + std::to_string(p.red) + ", " + std::to_string(p.green) +
           ", " + std::to_string(p.blue) + "]";
}

std::string KindFieldsJson(const PF_ParamDef& d) {
    switch (d.param_type) {
        case PF_Param_POPUP:
            return "{\"num_choices\": " + std::to_string(d.u.pd.num_choices) + ", \"value\": " +
                   std::to_string(d.u.pd.value) + ", \"dephault\": " + std::to_string(d.u.pd.dephault) +
                   ", \"names\": " + JsonString(d.u.pd.u.namesptr ? d.u.pd.u.namesptr : "") + "}";
        case PF_Param_FLOAT_SLIDER: {
            const PF_FloatSliderDef& s = d.u.fs_d;
            return "{\"valid_min\": " + FloatText(s.valid_min) + ", \"valid_max\": " + FloatText(s.valid_max) +
                   ", \"slider_min\": " + FloatText(s.slider_min) + ", \"slider_max\": " + FloatText(s.slider_max) +
                   ", \"value\": " + DoubleText(s.value) + ", \"dephault\": " + FloatText(s.dephault) +
                   ", \"precision\": " + std::to_string(s.precision) + ", \"display_flags\": " +
                   std::to_string(s.display_flags) + ", \"fs_flags\": " + std::to_string(s.fs_flags) +
                   ", \"curve_tolerance\": " + FloatText(s.curve_tolerance) + "}";
        }
        case PF_Param_POINT:
            return "{\"x_value\": " + std::to_string(d.u.td.x_value) + ", \"y_value\": " + std::to_string(d.u.td.y_value) +
                   ", \"x_dephault\": " + std::to_string(d.u.td.x_dephault) + ", \"y_dephault\": " +
                   std::to_string(d.u.td.y_dephault) + ", \"restrict_bounds\": " +
                   std::to_string(int(d.u.td.restrict_bounds)) + "}";
        case PF_Param_CHECKBOX:
            return "{\"value\": " + std::to_string(d.u.bd.value) + ", \"dephault\": " +
                   std::to_string(int(d.u.bd.dephault)) + "}";
        case PF_Param_COLOR:
            return "{\"value\": " + PixelJson(d.u.cd.value) + ", \"dephault\": " + PixelJson(d.u.cd.dephault) + "}";
        default:
            return "{}";
    }
}

// One readable line for a parameter's range, default and choices.
std::string DescribeParam(const PF_ParamDef& d) {
    switch (d.param_type) {
        case PF_Param_POPUP:
            return "default " + std::to_string(d.u.pd.dephault) + " of " + std::to_string(d.u.pd.num_choices) +
                   ": " + (d.u.pd.u.namesptr ? d.u.pd.u.namesptr : "");
        case PF_Param_FLOAT_SLIDER:
            return FloatText(d.u.fs_d.valid_min) + " to " + FloatText(d.u.fs_d.valid_max) + ", default " +
                   DoubleText(d.u.fs_d.value) + ", precision " + std::to_string(d.u.fs_d.precision);
        case PF_Param_POINT:
            return "default " + FloatText(d.u.td.x_dephault / 65536.0f) + "%, " +
                   FloatText(d.u.td.y_dephault / 65536.0f) + "% of the layer";
        case PF_Param_CHECKBOX:
            return std::string("default ") + (d.u.bd.dephault ? "on" : "off");
        case PF_Param_COLOR:
            return "default " + PixelJson(d.u.cd.dephault) + " (alpha, red, green, blue)";
        default:
            return "";
    }
}

// The value a parameter holds, as --set would write it.
std::string ValueText(const PF_ParamDef& d) {
    switch (d.param_type) {
        case PF_Param_POPUP: return std::to_string(d.u.pd.value);
        case PF_Param_FLOAT_SLIDER: return DoubleText(d.u.fs_d.value);
        case PF_Param_POINT: return DoubleText(d.u.td.x_value / 65536.0) + "," + DoubleText(d.u.td.y_value / 65536.0);
        case PF_Param_CHECKBOX: return d.u.bd.value ? "on" : "off";
        case PF_Param_COLOR:
            return std::to_string(d.u.cd.value.red) + "," + std::to_string(d.u.cd.value.green) + "," +
                   std::to_string(d.u.cd.value.blue);
        default: return "";
    }
}

// What the host's error codes mean, for messages.
const char* ErrorName(PF_Err err) {
    switch (err) {
        case PF_Err_OUT_OF_MEMORY: return "out of memory";
        case PF_Err_INTERNAL_STRUCT_DAMAGED: return "internal structure damaged";
        case PF_Err_INVALID_INDEX: return "invalid index";
        case PF_Err_UNRECOGNIZED_PARAM_TYPE: return "unrecognised parameter type";
        case PF_Err_INVALID_CALLBACK: return "invalid callback";
        case PF_Err_BAD_CALLBACK_PARAM: return "bad callback parameter";
        default: return "unknown error";
    }
}

int ParseCount(const std::string& text, const char* what, long lo, long hi) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi)
        throw UsageError{std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not \"" + text + "\""};
    return int(v);
}

void ParseSize(const std::string& text, int32_t* w, int32_t* h) {
    const size_t x = text.find('x');
    if (x == std::string::npos) throw UsageError{"--size takes WxH, not \"" + text + "\""};
    *w = ParseCount(text.substr(0, x), "--size width", 1, 16384);
    *h = ParseCount(text.substr(x + 1), "--size height", 1, 16384);
}

// FIRST:COUNT, the frames FIRST to FIRST + COUNT - 1 (0 is the first).
void ParseRange(const std::string& text, Invocation* inv) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) throw UsageError{"--range takes FIRST:COUNT, not \"" + text + "\""};
    inv->rangeFirst = ParseCount(text.substr(0, colon), "--range FIRST", 0, kMaxFrames - 1);
    inv->rangeCount = ParseCount(text.substr(colon + 1), "--range COUNT", 1, kMaxFrames);
    inv->rangeGiven = true;
}

struct Args {
    const std::vector<std::string>& items;
    size_t at = 0;
    bool More() const { return at < items.size(); }
    const std::string& Next(const char* what) {
        if (!More()) throw UsageError{std::string("missing ") + what};
        return items[at++];
    }
};

}  // namespace

namespace {

// A frame pattern read once: the text around its one conversion, with "%%" already "%".
struct FramePattern {
    std::string before, after;
    bool numbered = false;
    bool zeroPad = false;
    int width = 0;
};

FramePattern ParsePattern(const std::string& pattern) {
    FramePattern p;
    std::string* text = &p.before;
    auto refuse = [&](const std::string& why) {
        return UsageError{"file name \"" + pattern + "\": " + why};
    };
    for (size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '%') {
            *text += pattern[at];
            continue;
        }
        if (at + 1 < pattern.size() && pattern[at + 1] == '%') {
            *text += '%';
            ++at;
            continue;
        }
        // Only one integer conversion is accepted, so a user's pattern cannot read stray arguments.
        if (p.numbered) throw refuse("holds more than one frame number (write %% for a % in a name)");
        size_t end = at + 1;
        p.zeroPad = end < pattern.size() && pattern[end] == '0';
        while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) {
            if (p.width > kMaxFrameWidth) throw refuse("frame number width is more than " + std::to_string(kMaxFrameWidth));
            p.width = p.width * 10 + (pattern[end] - '0');
            ++end;
        }
        if (end >= pattern.size() || pattern[end] != 'd')
            throw refuse("a % must start a frame number such as %d or %04d (write %% for a % in a name)");
        if (p.width > kMaxFrameWidth) throw refuse("frame number width is more than " + std::to_string(kMaxFrameWidth));
        p.numbered = true;
        text = &p.after;
        at = end;
    }
    return p;
}

}  // namespace

std::string FramePath(const std::string& pattern, int frame) {
    const FramePattern p = ParsePattern(pattern);
    if (!p.numbered) return p.before;
    std::string number = std::to_string(frame);
    if (int(number.size()) < p.width) number.insert(size_t(0), size_t(p.width) - number.size(), p.zeroPad ? '0' : ' ');
    return p.before + number + p.after;
}

bool NumbersFrames(const std::string& pattern) { return ParsePattern(pattern).numbered; }

namespace {

// Whether an output name is a video file (its container named by its extension); the
// Windows build writes PNG files only, whatever the name.
bool WritesVideo(const std::string& outPath) {
#if !defined(VL_FFMPEG)
    (void)outPath;
    return false;
#else
    return !NumbersFrames(outPath) && IsVideoName(FramePath(outPath, 1));
#endif
}

}  // namespace

Invocation ParseCommandLine(const std::vector<std::string>& items) {
    Args args{items};
    Invocation inv;
    inv.pluginDir = DefaultPluginDir();
    if (args.More() && items[0] == "--plugins") {
        args.Next("--plugins");
        inv.pluginDir = args.Next("DIR after --plugins");
    }
    if (!args.More()) throw UsageError{"missing COMMAND", true};
    inv.command = args.Next("COMMAND");
    if (inv.command == "--help" || inv.command == "-h") inv.command = "help";
    if (inv.command == "help") {
        if (args.More()) inv.helpFor = args.Next("COMMAND");
        if (!inv.helpFor.empty() && !HelpText(inv.helpFor)) throw UsageError{"unknown command \"" + inv.helpFor + "\""};
        if (args.More()) throw UsageError{"unexpected argument " + args.Next("argument")};
        return inv;
    }
    if (HelpText(inv.command) && std::find(items.begin() + long(args.at), items.end(), "--help") != items.end()) {
        inv.helpFor = inv.command;
        inv.command = "help";
        return inv;
    }
    if (inv.command == "list") {
        if (args.More()) throw UsageError{"unexpected argument " + args.Next("argument")};
        return inv;
    }
    if (inv.command == "about") {
        inv.plugin = args.Next("PLUGIN");
        if (args.More()) throw UsageError{"unexpected argument " + args.Next("argument")};
        return inv;
    }
    if (inv.command == "params" || inv.command == "render") inv.plugin = args.Next("PLUGIN");
    else if (inv.command != "gallery" && inv.command != "testcard") throw UsageError{"unknown command \"" + inv.command + "\""};
    while (args.More()) {
        const std::string a = args.Next("option");
        const bool render = inv.command == "render";
        if (a == "--json" && inv.command == "params") inv.json = true;
        else if (a == "-i" && render) inv.inPath = args.Next("input after -i");
        else if (a == "-o" && inv.command != "params") inv.outPath = args.Next("output after -o");
        else if (a == "--set" && render) {
            const std::string kv = args.Next("NAME=VALUE after --set");
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) throw UsageError{"--set takes NAME=VALUE, not \"" + kv + "\""};
            inv.sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--pad" && render) inv.pad = ParseCount(args.Next("N after --pad"), "--pad", 0, 1 << 20);
        else if (a == "--frames" && render) {
            inv.frames = ParseCount(args.Next("N after --frames"), "--frames", 1, kMaxFrames);
            inv.framesGiven = true;
        } else if (a == "-j" && render) {
            inv.jobs = ParseCount(args.Next("N after -j"), "-j", 1, kMaxJobs);
        } else if (a == "--range" && render) {
            ParseRange(args.Next("FIRST:COUNT after --range"), &inv);
        } else if (a == "--quiet" && render) inv.quiet = true;
#if defined(VL_FFMPEG)
        else if (a == "--codec" && render) inv.codec = args.Next("NAME after --codec");
        else if (a == "--quality" && render) inv.quality = ParseCount(args.Next("Q after --quality"), "--quality", 0, 100);
#endif
        else if (a == "--size" && inv.command != "params") {
            ParseSize(args.Next("WxH after --size"), &inv.cardW, &inv.cardH);
            inv.sizeGiven = true;
        } else throw UsageError{"unknown option " + a};
    }
    if (inv.command != "params" && inv.outPath.empty())
        throw UsageError{inv.command + " needs -o " + (inv.command == "gallery" ? "DIR" : "OUT")};
    // Malformed patterns are refused before any work.
    if (inv.command == "render" && inv.frames > 1 && !inv.rangeGiven && !NumbersFrames(inv.outPath) && !WritesVideo(inv.outPath))
        throw UsageError{"--frames " + std::to_string(inv.frames) + " needs an output pattern such as out_%04d.png"};
    if (inv.command == "render" && inv.rangeCount > 1 && !NumbersFrames(inv.outPath) && !WritesVideo(inv.outPath))
        throw UsageError{"--range of " + std::to_string(inv.rangeCount) + " frames needs an output pattern such as out_%04d.png"};
    if (inv.command == "render") FramePath(inv.outPath, 1);
    if (!inv.inPath.empty()) FramePath(inv.inPath, 1);
    return inv;
}

void ApplySettings(EffectHost& host, const Invocation& inv) {
    ParamAnimation animation;
    std::string error;
    if (!animation.Build(host, inv.sets, FrameRate{}, &error)) throw UsageError{error};
    animation.Apply(host, 0);
}

namespace {

struct LoadedEffect {
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<EffectHost> host;
    PiplInfo pipl;
};

PluginFile Resolve(const std::string& plugin, const std::string& dir) {
    std::string error;
    std::optional<PluginFile> file = FindPlugin(plugin, dir, &error);
    if (!file) throw UsageError{error};
    return *file;
}

LoadedEffect Load(const PluginFile& file) {
    LoadedEffect e;
    std::string error;
    e.library = PluginLibrary::Open(file.path, &error);
    if (!e.library) throw UsageError{error};
    e.pipl = file.pipl;
    e.host = std::make_unique<EffectHost>(e.library->entry());
    const PF_Err err = e.host->Setup();
    if (err != PF_Err_NONE) throw UsageError{file.path + ": parameter setup failed with error " + std::to_string(err)};
    return e;
}

PluginScan Scan(const std::string& dir) {
    PluginScan scan;
    std::string error;
    if (!ScanPlugins(dir, &scan, &error)) throw UsageError{error};
    return scan;
}

// The libraries on standard output; a line on standard error for each file that is named
// like a library but is not one of the pack's.
int CmdList(const std::string& dir) {
    const PluginScan scan = Scan(dir);
    for (const PluginFile& f : scan.found)
        std::printf("%s\t%s\t%s\t%s\n", f.path.c_str(), f.pipl.name.c_str(), f.pipl.category.c_str(),
                    VersionText(f.pipl.version).c_str());
    std::fflush(stdout);
    for (const std::string& line : scan.skipped) std::fprintf(stderr, "vlhost: skipped %s\n", line.c_str());
    return 0;
}

int CmdParams(const Invocation& inv) {
    const bool json = inv.json;
    LoadedEffect e = Load(Resolve(inv.plugin, inv.pluginDir));
    const auto& defs = e.host->registered();
    if (json) {
        std::printf("{\"effect\": %s, \"num_params\": %d, \"params\": [", JsonString(e.pipl.name).c_str(),
                    e.host->outData().num_params);
        for (size_t i = 1; i < defs.size(); ++i)
            std::printf("%s\n  {\"index\": %zu, \"name\": %s, \"param_type\": %d, \"u\": %s}", i > 1 ? "," : "", i,
                        JsonString(defs[i].name).c_str(), defs[i].param_type, KindFieldsJson(defs[i]).c_str());
        std::printf("\n]}\n");
        return 0;
    }
    std::printf("%s (%s), num_params %d\n", e.pipl.name.c_str(), e.library->path().c_str(), e.host->outData().num_params);
    for (size_t i = 1; i < defs.size(); ++i)
        std::printf("%3zu  %-12s %-13s %s\n", i, defs[i].name, KindName(defs[i].param_type), DescribeParam(defs[i]).c_str());
    return 0;
}

// One frame through the plug-in; a plug-in's error ends the run.
void RenderFrame(const LoadedEffect& e, World& input, World& output) {
    e.host->PlacePoints(input.width, input.height);
    const PF_Err err = e.host->Render(input, output);
    if (err != PF_Err_NONE)
        throw UsageError{e.library->path() + ": rendering failed with error " + std::to_string(err) + " (" +
                         ErrorName(err) + ")"};
}

// One self-updating line on a terminal's stderr: frame k of N, frames per second and the
// time left; at most ten updates a second, so a fast run is not slowed by its terminal.
class Progress {
public:
    Progress(bool shown, int64_t total) : shown_(shown), total_(total) {}
    ~Progress() { End(); }
    void Frame(int64_t done) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total_ && now - lastShown_ < std::chrono::milliseconds(100)) return;
        lastShown_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? double(done) / seconds : 0;
        char line[160];
        int n = total_ > 0 ? std::snprintf(line, sizeof line, "vlhost: frame %lld of %lld", (long long)done, (long long)total_)
                           : std::snprintf(line, sizeof line, "vlhost: frame %lld", (long long)done);
        n += std::snprintf(line + n, sizeof line - size_t(n), ", %.1f frames/s", rate);
        if (total_ > done && rate > 0) {
            const long long left = std::llround(double(total_ - done) / rate);
            n += std::snprintf(line + n, sizeof line - size_t(n), ", %lld:%02lld left", left / 60, left % 60);
        }
        // Spaces over what a longer line before left.
        std::fprintf(stderr, "\r%s%*s", line, width_ > n ? width_ - n : 0, "");
        std::fflush(stderr);
        width_ = std::max(width_, n);
    }
    // Ends the line, so that what follows starts a line of its own.
    void End() {
        if (shown_ && width_ > 0) std::fputc('\n', stderr);
        width_ = 0;
    }

private:
    bool shown_;
    int64_t total_;
    int width_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), lastShown_{};
};

bool StderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

#if defined(VL_FFMPEG)
// A world's full rows, padding included, as PNG output has them.
World FullRows(const World& image) {
    World full = image;
    full.width = image.rowbytes / 4;
    return full;
}
#endif

// A rendered frame into its still file: PNG by default, TIFF or JPEG by the extension.
bool EncodeFrameFile(const World& output, const std::string& path, const Invocation& inv, std::string* bytes,
                     std::string* error) {
#if defined(VL_FFMPEG)
    if (IsUnwritableStillName(path)) {
        *error = "cannot write " + path + ": vlhost writes PNG, TIFF and JPEG stills";
        return false;
    }
    if (IsVideoName(path)) {
        *error = "cannot write " + path + ": numbered outputs are stills (PNG, TIFF, JPEG); a video's name has no frame number";
        return false;
    }
    if (IsTiffOrJpegName(path)) return EncodeStill(FullRows(output), path, inv.quality, bytes, error);
#else
    (void)path;
    (void)inv;
#endif
    return EncodePng(output, bytes, error);
}

int CmdRender(const Invocation& inv) {
    LoadedEffect e = Load(Resolve(inv.plugin, inv.pluginDir));
    std::string error;
    const std::string& inPath = inv.inPath;
    const int pad = inv.pad;
    const bool video = WritesVideo(inv.outPath);
    // Workers, and a range's first frame, start at a generator state of their own: that
    // takes instances of the effect. Without either, the library's entry point renders
    // every frame, its one generator running on.
    const VlInstanceApi* instances = nullptr;
    if (inv.jobs > 1 || inv.rangeGiven) {
        instances = e.library->instanceApi();
        if (!instances)
            throw UsageError{e.library->path() + " exports no instance interface (\"" + kVlInstanceApiSymbol +
                             "\", version " + std::to_string(kVlInstanceApiVersion) +
                             "): -j and --range need one; render it without them"};
    }

    // A video input gives its frames and their rate; stills and the test card run at 25
    // frames per second, which keyed times count in.
    FrameRate rate;
    int64_t total = inv.frames;
#if defined(VL_FFMPEG)
    std::unique_ptr<VideoReader> reader;
    if (!inPath.empty() && !NumbersFrames(inPath) && !IsStillName(inPath)) {
        reader = VideoReader::Open(inPath, &error);
        if (!reader) throw UsageError{error};
        rate = reader->rate();
        const int64_t inputFrames = reader->expectedFrames();
        total = inv.framesGiven && (inputFrames == 0 || inv.frames < inputFrames) ? inv.frames : inputFrames;
    }
#endif
    // The frames rendered: from first up to end (-1: all of a video's).
    const int64_t first = inv.rangeGiven ? inv.rangeFirst : 0;
    int64_t end = inv.rangeGiven ? inv.rangeFirst + inv.rangeCount : inv.frames;
#if defined(VL_FFMPEG)
    if (reader && !inv.framesGiven && !inv.rangeGiven) end = -1;
#endif
    auto pastTheEnd = [&](int64_t inputFrames) {
        return UsageError{"--range " + std::to_string(first) + ":" + std::to_string(inv.rangeCount) + " ends at frame " +
                          std::to_string(end - 1) + ", past the input's " + std::to_string(inputFrames) +
                          " frames (0 to " + std::to_string(inputFrames - 1) + ")"};
    };
    if (inv.rangeGiven && total > 0 && end > total) throw pastTheEnd(total);
    if (inv.rangeGiven) total = inv.rangeCount;
    ParamAnimation animation;
    if (!animation.Build(*e.host, inv.sets, rate, &error)) throw UsageError{error};

    // Each frame goes to a temporary file as soon as it is done (a video to one temporary
    // file as the muxer writes it); the outputs replace their targets only when every
    // frame succeeded, so an error leaves everything as it was.
    StagedFiles outputs;
#if defined(VL_FFMPEG)
    std::unique_ptr<VideoWriter> writer;
    VideoSettings settings{inv.codec, inv.quality};
    // A slice of the input has no audio of its own: the input's is copied by whole runs only.
    const VideoReader* audioFrom = inv.rangeGiven ? nullptr : reader.get();
    // The writer takes the audio packets the reader meets from the first one on, so it is
    // there before the first frame is read wherever the size is known by then.
    auto openWriter = [&](int32_t width, int32_t height) {
        const std::string target = FramePath(inv.outPath, 1);
        std::string temp;
        if (!outputs.StageEmpty(target, &temp, &error)) throw UsageError{error};
        writer = VideoWriter::Open(target, temp, width, height, rate, settings, audioFrom, &error);
        if (!writer) throw UsageError{error};
        if (reader && audioFrom) reader->SendAudioTo(writer.get());
    };
    if (video && reader) openWriter(reader->width(), reader->height());
    if (video && inPath.empty()) openWriter(inv.cardW, inv.cardH);
    bool inputEnded = false;
#endif
    auto checkPad = [&](int32_t width) {
        if (pad >= width)
            throw UsageError{"--pad " + std::to_string(pad) + " must be smaller than the image width " + std::to_string(width)};
    };
    // Input frame number frame (from 0), its last pad columns made row padding; false at
    // a video's end.
    auto readFrame = [&](int64_t frame, World* image) {
#if defined(VL_FFMPEG)
        if (reader) {
            if (!reader->Next(image, &error)) {
                if (!error.empty()) throw UsageError{"cannot read video " + inPath + ": " + error};
                inputEnded = true;
                return false;
            }
        } else
#endif
        {
            if (inPath.empty()) *image = MakeTestCard(inv.cardW, inv.cardH);
            else if (!ReadImage(FramePath(inPath, int(frame + 1)), image, &error)) throw UsageError{error};
        }
        checkPad(image->width);
        image->width -= pad;
        return true;
    };
    // A frame before the range: its generator jump needs its size alone, which a still
    // gives without being decoded (a video's frames are decoded to get past them).
    auto skipFrame = [&](int64_t frame, World* shape) {
#if defined(VL_FFMPEG)
        if (reader) return readFrame(frame, shape);
#endif
        int32_t width = inv.cardW, height = inv.cardH;
        if (!inPath.empty() && !ReadImageSize(FramePath(inPath, int(frame + 1)), &width, &height, &error))
            throw UsageError{error};
        *shape = World(width, height, 4 * width);
        checkPad(width);
        shape->width -= pad;
        return true;
    };
    Progress progress(!inv.quiet && StderrIsTerminal(), total);
    int64_t written = 0;
    // Numbered outputs keep the run's own numbering, a range's too.
    auto writeFrame = [&](int64_t frame, const World& output) {
        if (video) {
#if defined(VL_FFMPEG)
            if (!writer) openWriter(output.rowbytes / 4, output.height);
            if (!writer->Write(FullRows(output), &error)) throw UsageError{error};
#endif
        } else {
            const std::string path = FramePath(inv.outPath, int(frame + 1));
            std::string bytes;
            if (!EncodeFrameFile(output, path, inv, &bytes, &error) || !outputs.Stage(path, bytes, &error))
                throw UsageError{error};
        }
        ++written;
        progress.Frame(written);
    };

    // Declared after the outputs: an error stops the workers before the staged files go.
    std::unique_ptr<FrameWorkers> workers;
    if (instances) workers = std::make_unique<FrameWorkers>(*instances, inv.jobs);
    // Frames in flight (read, rendering or waiting to be written) are bounded, so memory
    // stays flat however long the run: two per worker keeps every worker busy.
    const size_t maxInFlight = 2 * size_t(inv.jobs);
    int64_t nextToWrite = first;
    auto writeOldest = [&] {
        World output;
        if (!workers->TakeOldest(&output, &error)) throw UsageError{error};
        writeFrame(nextToWrite++, output);
    };
    // The state the next frame starts from when the frames are rendered one after the other.
    uint32_t generatorState = 1;
    int64_t frame = 0;
    for (; end < 0 || frame < end; ++frame) {
        World image;
        const bool skipped = frame < first;
        if (!(skipped ? skipFrame(frame, &image) : readFrame(frame, &image))) break;
        animation.Apply(*e.host, frame);
        if (skipped) {
            e.host->PlacePoints(image.width, image.height);
            std::vector<PF_ParamDef> values = e.host->values();
            generatorState = StateAfterFrame(*instances, generatorState, values, image, image);
            continue;
        }
        World output(image.width, image.height, image.rowbytes);
        if (!workers) {
            RenderFrame(e, image, output);
            writeFrame(frame, output);
            continue;
        }
        e.host->PlacePoints(image.width, image.height);
        std::vector<PF_ParamDef> values = e.host->values();
        const uint32_t startState = generatorState;
        generatorState = StateAfterFrame(*instances, generatorState, values, image, output);
        if (workers->pending() >= maxInFlight) writeOldest();
        workers->Submit(FrameJob{std::move(values), std::move(image), std::move(output), startState});
    }
    if (inv.rangeGiven && frame < end) throw pastTheEnd(frame);
    while (workers && workers->pending() > 0) writeOldest();
    if (written == 0) throw UsageError{"the input " + inPath + " holds no frames"};
#if defined(VL_FFMPEG)
    // The audio after the last frame, unless --frames cut the video short.
    if (reader && writer && inputEnded && !reader->DrainAudio(&error)) throw UsageError{error};
    if (writer && !writer->Finish(&error)) throw UsageError{error};
#endif
    if (!outputs.Commit(&error)) throw UsageError{error};
    return 0;
}

std::string HtmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

int CmdTestCard(const Invocation& inv) {
    std::string png, error;
    StagedFiles output;
    if (!EncodePng(MakeTestCard(inv.cardW, inv.cardH), &png, &error) || !output.Stage(inv.outPath, png, &error) ||
        !output.Commit(&error))
        throw UsageError{error};
    return 0;
}

// The gallery shows the modes of the first parameter: it must be a popup with choices.
void CheckModePopup(const PluginFile& file, const EffectHost& host) {
    const auto& defs = host.registered();
    const std::string who = file.path + " (" + file.pipl.name + ")";
    if (defs.size() < 2) throw UsageError{who + " registers no parameters: the gallery needs its \"Effect\" popup first"};
    const PF_ParamDef& first = defs[1];
    if (first.param_type != PF_Param_POPUP)
        throw UsageError{who + ": its first parameter \"" + first.name + "\" is a " + KindName(first.param_type) +
                         ", not the popup of modes the gallery shows"};
    if (first.u.pd.num_choices < 1 || !first.u.pd.u.namesptr)
        throw UsageError{who + ": its popup \"" + first.name + "\" has no choices"};
}

// The name of popup choice number (1-based) in a "a|b|c" list; "" past its end.
std::string ChoiceName(const char* names, int number) {
    std::string rest = names ? names : "";
    for (int skip = 1; skip < number; ++skip) {
        const size_t bar = rest.find('|');
        if (bar == std::string::npos) return "";
        rest = rest.substr(bar + 1);
    }
    return rest.substr(0, rest.find('|'));
}

int CmdGallery(const Invocation& inv) {
    const std::string& outDir = inv.outPath;
    const int32_t cardW = inv.sizeGiven ? inv.cardW : 640, cardH = inv.sizeGiven ? inv.cardH : 360;
    const std::vector<PluginFile> plugins = Scan(inv.pluginDir).found;
    if (plugins.empty()) throw UsageError{"no plug-ins found in " + inv.pluginDir};
    // Every table is checked before anything is made.
    std::vector<int> choices;
    for (const PluginFile& file : plugins) {
        LoadedEffect e = Load(file);
        CheckModePopup(file, *e.host);
        choices.push_back(e.host->registered()[1].u.pd.num_choices);
    }
    // Every file is staged and moved into place at the end: an error writes nothing, and
    // the folders made for the gallery go again (after the staged files, declared later).
    struct MadeFolders {
        std::vector<std::string> paths;
        bool keep = false;
        ~MadeFolders() {
            if (!keep)
                for (size_t i = paths.size(); i-- > 0;) RemoveEmptyFolder(paths[i]);
        }
    } made;
    if (!MakeDirectory(outDir, &made.paths)) throw UsageError{"cannot create folder " + outDir};
    StagedFiles files;
    World card = MakeTestCard(cardW, cardH);
    std::string error, png;
    if (!EncodePng(card, &png, &error) || !files.Stage(outDir + "/testcard.png", png, &error)) throw UsageError{error};
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Vivid Lantern gallery</title>\n"
        "<style>body{font-family:sans-serif;background:#333;color:#eee}figure{display:inline-block;margin:8px;"
        "vertical-align:top}img{background:repeating-conic-gradient(#777 0 25%,#999 0 50%) 0 0/16px 16px;"
        "max-width:320px}figcaption{font-size:12px;max-width:320px}</style></head><body>\n"
        "<h1>Vivid Lantern: every mode on the test card</h1>\n"
        "<p>Every mode live on your own picture: <a href=\"http://127.0.0.1:8765/\">the studio</a> (scripts/studio.sh serves it).</p>\n"
        "<figure><img src=\"testcard.png\" alt=\"test card\"><figcaption>The test card (input)</figcaption></figure>\n";
    int pictures = 0;
    for (size_t p = 0; p < plugins.size(); ++p) {
        const PluginFile& file = plugins[p];
        html += "<h2>" + HtmlEscape(file.pipl.name) + "</h2>\n";
        for (int mode = 1; mode <= choices[p]; ++mode) {
            LoadedEffect e = Load(file);  // a fresh library per picture: reproducible noise
            e.host->values()[1].u.pd.value = mode;
            World input = card;
            World output(input.width, input.height, input.rowbytes);
            RenderFrame(e, input, output);
            const std::string name = file.stem + "_" + std::to_string(mode) + ".png";
            if (!EncodePng(output, &png, &error) || !files.Stage(outDir + "/" + name, png, &error))
                throw UsageError{error};
            const std::string title = file.pipl.name + ": " + ChoiceName(e.host->values()[1].u.pd.u.namesptr, mode);
            html += "<figure><img src=\"" + name + "\" alt=\"" + HtmlEscape(title) + "\"><figcaption><b>" +
                    HtmlEscape(title) + "</b><br>";
            const auto& values = e.host->values();
            for (size_t i = 2; i < values.size(); ++i)
                html += HtmlEscape(std::string(values[i].name) + " = " + ValueText(values[i])) + "<br>";
            html += "</figcaption></figure>\n";
            ++pictures;
        }
    }
    html += "</body></html>\n";
    if (!files.Stage(outDir + "/index.html", html, &error) || !files.Commit(&error)) throw UsageError{error};
    made.keep = true;
    std::printf("%d pictures from %zu plug-ins in %s/index.html\n", pictures, plugins.size(), outDir.c_str());
    return 0;
}

// A Windows-1252 text of the About box as UTF-8, for the terminal.
std::string Utf8(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned c = vl::WindowsLatin(static_cast<unsigned char>(*p));
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

#if defined(_WIN32)
// The host application's main window, as get_platform_data hands it to the plug-in;
// hidden: the box is what the user sees.
HWND MakeMainWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VividLanternHost";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, windowClass.lpszClassName, "vlhost", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
}
#endif

// The box's texts in its reading order, then (on Windows) the box itself through the
// plug-in's About command; elsewhere the command runs too and shows nothing.
int CmdAbout(const Invocation& inv) {
    const PluginFile file = Resolve(inv.plugin, inv.pluginDir);
    LoadedEffect e = Load(file);
    char link1[256], link2[256];
    std::printf("%s (%s, %s)\n", VL_ABOUT_CAPTION, file.pipl.name.c_str(), file.path.c_str());
    std::printf("  %s\n", Utf8(VL_ABOUT_TITLE).c_str());
    std::printf("  %s\n    link: %s -> %s\n", Utf8(VL_ABOUT_CREDIT_1).c_str(),
                vl::LinkText(VL_HOME_PAGE_1, link1, sizeof link1), VL_HOME_PAGE_1);
    std::printf("  %s\n    link: %s -> %s\n", Utf8(VL_ABOUT_CREDIT_2).c_str(),
                vl::LinkText(VL_HOME_PAGE_2, link2, sizeof link2), VL_HOME_PAGE_2);
    std::printf("  %s %s\n", Utf8(VL_ABOUT_NOTICE_1).c_str(), Utf8(VL_ABOUT_NOTICE_2).c_str());
    std::printf("  [%s] opens manual.htm beside %s.AEX\n  [%s]\n", VL_ABOUT_HELP, file.stem.c_str(), VL_ABOUT_CLOSE);
    std::fflush(stdout);
#if defined(_WIN32)
    e.host->mainWindow = MakeMainWindow();
#endif
    const PF_Err err = e.host->Send(PF_Cmd_ABOUT);
#if defined(_WIN32)
    if (e.host->mainWindow) DestroyWindow(static_cast<HWND>(e.host->mainWindow));
#endif
    if (err != PF_Err_NONE) throw UsageError{file.path + ": the About command failed with error " + std::to_string(err)};
    return 0;
}

}  // namespace

int Main(int argc, char** argv) {
    const std::vector<std::string> items(argv + 1, argv + argc);
    try {
        const Invocation inv = ParseCommandLine(items);
        if (inv.command == "list") return CmdList(inv.pluginDir);
        if (inv.command == "params") return CmdParams(inv);
        if (inv.command == "render") return CmdRender(inv);
        if (inv.command == "gallery") return CmdGallery(inv);
        if (inv.command == "testcard") return CmdTestCard(inv);
        if (inv.command == "about") return CmdAbout(inv);
        std::fputs(inv.helpFor.empty() ? kUsage : HelpText(inv.helpFor), stdout);
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vlhost: %s\n%s", e.message.c_str(), e.withUsage ? kUsage : "");
        return 2;
    }
}

}  // namespace vlhost
