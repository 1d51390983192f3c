/*
 * Chooses the parameter sets for timing: a constant table, searched by effect name, adds at most
 * one set to the empty default set.
 */
#include "param_sets.h"

#include <map>

namespace vl_bench {

std::vector<ParamSet> ParamSetsFor(const std::string& effect, int mode) {
    static const std::map<std::string, ParamSet> kOther = {
        {"Smokel", {"fractional", {{"Intensity", "4.5"}}}},
        {"Colorize", {"fractional", {{"Intensity", "100.5"}, {"Brightness", "60.25"}, {"Red1", "90.5"}}}},
        {"Edge Tool", {"circular inverted", {{"Circular", "on"}, {"Invert", "on"}, {"4 Factor", "200"}}}},
        {"Redezorav", {"shadow radiate", {{"Shadow", "on"}, {"Radiate", "on"}, {"Cycle", "90.5"}}}},
        {"Grattle", {"colored overlay", {{"Colored", "on"}, {"Overlay", "on"}, {"Invert", "on"}, {"Color", "200,80,40"}}}},
        {"Grid", {"web inverted", {{"Web", "on"}, {"Invert", "on"}, {"Center", "700.5,300.25"}}}},
        {"Vuriduvore", {"other keys", {{"Key1", "13"}, {"Key4", "250"}, {"Key8", "200"}}}},
        {"Feedback", {"angulate radiate", {{"7", "on"}, {"Radiate", "on"}, {"Center", "1000.5,400.25"}}}},
    };
    std::vector<ParamSet> sets = {{"defaults", {}}};
    // The match is exact and by effect alone, so all modes of an effect get the same sets. "Grid"
    // gives two, defaults first; a name not in the table gives just the defaults, without an
    // error.
    const auto other = kOther.find(effect);
    if (other != kOther.end()) sets.push_back(other->second);
    (void)mode;
    return sets;
}

}  // namespace vl_bench
