// The two parameter sets each mode is measured with: the defaults, and one that takes
// the mode's other branches (a checkbox variant, a fractional value).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vl_bench {

struct ParamSet {
    std::string name;
    std::vector<std::pair<std::string, std::string>> sets;  // as vlhost --set NAME=VALUE
};

std::vector<ParamSet> ParamSetsFor(const std::string& effect, int mode);

}  // namespace vl_bench
