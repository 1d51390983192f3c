#include "harness.h"

#include "platform.h"

namespace vltest {

World MakeWorld(int32_t width, int32_t height, int32_t rowPixels,
                const std::function<uint8_t(int32_t, int32_t, int)>& fill) {
    World w(width, height, 4 * rowPixels);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < rowPixels; ++x)
            for (int c = 0; c < 4; ++c) w.Pixel(x, y)[c] = fill(x, y, c);
    return w;
}

World UniformWorld(int32_t width, int32_t height, uint8_t a, uint8_t r, uint8_t g, uint8_t b, int32_t padPixels) {
    const uint8_t bytes[4] = {a, r, g, b};
    return MakeWorld(width, height, width + padPixels, [&](int32_t, int32_t, int c) { return bytes[c]; });
}

World RandomWorld(int32_t width, int32_t height, int32_t padPixels, uint32_t seed, bool opaque) {
    uint32_t state = seed * 2654435761u + 1;
    return MakeWorld(width, height, width + padPixels, [&](int32_t, int32_t, int c) {
        state = state * 1664525u + 1013904223u;
        return (opaque && c == 0) ? uint8_t(255) : uint8_t(state >> 24);
    });
}

Effect::Effect() : host_(&EffectMain) {
    const PF_Err err = host_.Setup();
    EXPECT_EQ(err, PF_Err_NONE);
}

void Effect::Set(const std::string& name, const std::string& value) {
    std::string error;
    const int index = host_.FindParam(name, &error);
    ASSERT_GE(index, 1) << error;
    ASSERT_TRUE(host_.SetFromText(index, value, &error)) << error;
}

World Effect::Render(World& input) {
    World output(input.width, input.height, input.rowbytes);
    host_.PlacePoints(input.width, input.height);
    host_.Render(input, output);
    return output;
}

std::string FirstDifference(const World& a, const World& b) {
    if (a.bytes.size() != b.bytes.size()) return "sizes differ";
    for (size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i] != b.bytes[i]) {
            const size_t row = i / size_t(a.rowbytes), col = (i % size_t(a.rowbytes)) / 4, ch = i % 4;
            return "pixel (" + std::to_string(col) + ", " + std::to_string(row) + ") channel " + std::to_string(ch) +
                   ": " + std::to_string(a.bytes[i]) + " vs " + std::to_string(b.bytes[i]);
        }
    return "";
}

}  // namespace vltest

// The file-name literal each deliverable carries for Help (identity.cpp); a test binary
// links the framework without one, so it names itself.
namespace vl {
const char kHelpFileName[] = "VLTest.AEX";
}  // namespace vl
