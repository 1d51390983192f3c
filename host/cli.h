// vlhost's command line: parsed into a plain record first (so that parsing can be
// tested and fuzzed without running anything), then carried out.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "effect_host.h"

namespace vlhost {

struct UsageError {
    std::string message;
    bool withUsage = false;  // the program's usage follows the message
};

struct Invocation {
    std::string pluginDir;
    std::string command;  // list, params, render, gallery, testcard, about, help
    std::string helpFor;  // help COMMAND, COMMAND --help: the command whose usage is asked for
    std::string plugin;
    std::string inPath, outPath;
    std::vector<std::pair<std::string, std::string>> sets;  // --set NAME=VALUE, in order
    bool json = false;
    int pad = 0, frames = 1;
    bool framesGiven = false;  // a video input gives all of its frames unless --frames cuts it
    bool quiet = false;        // no progress line
    int jobs = 1;              // -j: frames rendered at once, each worker with its own instance
    bool rangeGiven = false;   // --range FIRST:COUNT: only these frames of the run (0 is the first)
    int rangeFirst = 0, rangeCount = 0;
    std::string codec;         // --codec: the video encoder
    int quality = -1;          // --quality: the encoder's constant-quality value
    int32_t cardW = 1280, cardH = 720;
    bool sizeGiven = false;
};

// The most frames a run may have, and workers -j may start.
constexpr int kMaxFrames = 100000000;
constexpr int kMaxJobs = 256;

// Throws UsageError with a one-line message.
Invocation ParseCommandLine(const std::vector<std::string>& args);
// Applies the --set values to a loaded effect (keyed ones as at the first frame, at 25
// frames per second); throws UsageError.
void ApplySettings(EffectHost& host, const Invocation& inv);
// Frame numbering in file names, printf-free: one "%d", "%04d" or "%5d" (width at most
// kMaxFrameWidth) becomes the frame number and "%%" a "%". A name without a conversion is
// the same for every frame. Throws UsageError for anything else.
constexpr int kMaxFrameWidth = 32;
std::string FramePath(const std::string& pattern, int frame);
// Whether a pattern numbers its frames (holds a conversion, not only "%%").
bool NumbersFrames(const std::string& pattern);

// The whole program: returns the exit status.
int Main(int argc, char** argv);

}  // namespace vlhost
