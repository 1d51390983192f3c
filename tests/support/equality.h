// The fast render against the plain evaluation, shared by every plug-in's tests: random
// frames of many shapes and random parameter values (in range, and from one table of
// hostile values), rendered through one instance that keeps its tables from frame to
// frame as a host's does, and through the plain evaluation from the same generator state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace vltest {

// Slider values no control sends but a saved project or a script may hold.
extern const std::vector<double> kHostileSliderValues;

// One frame's layout: the input may have fewer or shorter rows than the output, or none.
struct Layout {
    int32_t width, height, outRowbytes;
    int32_t inRowbytes, inHeight;
    bool nullInput;
};

struct Comparison {
    std::vector<Layout> layouts;
    int frames = 200;
    uint32_t seed = 1;
    int hostileOneIn = 6;  // a slider takes a hostile value one time in this many
};

// "" when every frame's bytes and the generator state after it agree (and that state is
// what the effect's generator jump for the frame says); else the first difference and the
// frame's mode, layout and values.
std::string CompareFastWithPlain(const Comparison& comparison);

}  // namespace vltest
