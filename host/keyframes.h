// --set values that change over time, as the host application's keyframes do:
// "VALUE@WHEN,VALUE@WHEN,...", WHEN a frame number (0 is the first frame) or a time
// with its unit ("2s", "1.5s", "500ms") at the run's frame rate. Sliders and points move
// linearly from key to key; popups, checkboxes and colours keep a key's value until the
// next key; every parameter holds its first key's value before it and its last key's after.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effect_host.h"

namespace vlhost {

struct FrameRate {
    int num = 25, den = 1;  // frames per second, num / den
};

class ParamAnimation {
public:
    // Checks every --set (NAME, VALUE) and every key's value the way --set checks a value
    // (the same error lines); false with the line in *error.
    bool Build(EffectHost& host, const std::vector<std::pair<std::string, std::string>>& sets, FrameRate rate,
               std::string* error);
    // Sets every parameter for frame (counted from 0).
    void Apply(EffectHost& host, int64_t frame) const;

private:
    struct Key {
        double frame;       // where the key sits, in frames (a time may fall between frames)
        std::string value;  // as given, for SetFromText
        double x, y;        // a slider's value or a point's X,Y
    };
    struct Track {
        int index;
        std::vector<Key> keys;  // one key for a value without @: it holds throughout
    };
    std::vector<Track> tracks_;
};

}  // namespace vlhost
