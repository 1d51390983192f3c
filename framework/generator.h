// The runtime's rand() as the effects draw from it: s = s * 214013 + 2531011, a draw is
// bits 16..30 of the new state (0..32767), the first state is 1. Each instance owns one;
// the .AEX entry's process-wide instance carries the one the host's contract makes
// process-wide, running on from frame to frame.
#pragma once

#include <cstdint>

namespace vl {

// n steps of the generator are one affine map, state * mul + add.
struct GeneratorJump {
    uint32_t mul = 1, add = 0;
    constexpr uint32_t Apply(uint32_t state) const { return state * mul + add; }
    // This map, then next.
    constexpr GeneratorJump Then(GeneratorJump next) const { return {mul * next.mul, add * next.mul + next.add}; }
};

constexpr uint32_t kGeneratorMul = 214013u, kGeneratorAdd = 2531011u;

constexpr GeneratorJump JumpOf(uint64_t steps) {
    GeneratorJump acc, base{kGeneratorMul, kGeneratorAdd};
    while (steps) {
        if (steps & 1) {
            acc.add = acc.add * base.mul + base.add;
            acc.mul *= base.mul;
        }
        base.add = base.add * base.mul + base.add;
        base.mul *= base.mul;
        steps >>= 1;
    }
    return acc;
}

// Seeding: every state goes to seed.
constexpr GeneratorJump SeedJump(uint32_t seed) { return {0, seed}; }

// The draw a state gives once stepped: bits 16..30.
constexpr int DrawOf(uint32_t steppedState) { return static_cast<int>((steppedState >> 16) & 0x7FFF); }

struct Generator {
    uint32_t state = 1;

    int Next() {
        state = state * kGeneratorMul + kGeneratorAdd;
        return DrawOf(state);
    }
    void Seed(uint32_t seed) { state = seed; }
    void Skip(uint64_t draws) { state = JumpOf(draws).Apply(state); }
    // Covers only [lo, lo + (hi - lo) / 2): the draw is at most 32767 of 65536.
    double Range(float lo, float hi) {
        const int r = Next();
        return static_cast<double>(r) * (static_cast<double>(hi) - lo) / 65536.0 + lo;
    }
};

}  // namespace vl
