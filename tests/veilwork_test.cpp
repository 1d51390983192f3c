// "Vuriduvore": the registered table, golden keys per mode, the round trips users
// rely on (as properties over random frames and keys), the generator left by the
// seeded modes, the fast routine against the plain evaluation, and instances of their
// own: frames of every size up to the largest side, the chain table following the keys,
// instances side by side.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "veilwork.h"
#include "vlmath.h"

namespace {

using vltest::At;
using vltest::World;

const char* const kKeyNames[8] = {"Key1", "Key2", "Key3", "Key4", "Key5", "Key6", "Key7", "Key8"};
// Keys that show which one a pixel took: on a black input the output is the key.
const int kBitKeys[8] = {1, 2, 4, 8, 16, 32, 64, 128};

enum Popup {
    kColor = 1, kRadial, kRandix, kWeak, kMixed, kNail, kSinus, kMoire,
    kNoiseEncryption, kNoiseDecryption, kErode, kCrossEncryption, kCrossDecryption,
};

void SetKeys(vltest::Effect& fx, const int (&keys)[8]) {
    for (int i = 0; i < 8; ++i) fx.Set(kKeyNames[i], std::to_string(keys[i]));
}

World Black(int32_t w, int32_t h, int32_t pad = 0) { return vltest::UniformWorld(w, h, 255, 0, 0, 0, pad); }

TEST(Vuriduvore, RegistersTheNineParameters) {
    vltest::Effect fx;
    vltest::ExpectRegisteredTable(fx.host(), {
        vl::Popup("Effect", "Color En&Decryption|Radial En&Decryption|Randix En&Decryption|Weak En&Decryption|"
                            "Mixed En&Decryption|Nail En&Decryption|Sinus En&Decryption|Moire En&Decryption|"
                            "Noise Encryption|Noise Decryption|Erode En/Decryption|Cross Encryption|Cross Decryption"),
        vl::FloatSlider("Key1", 0, 255, 60, 0),   vl::FloatSlider("Key2", 0, 255, 201, 0),
        vl::FloatSlider("Key3", 0, 255, 33, 0),   vl::FloatSlider("Key4", 0, 255, 92, 0),
        vl::FloatSlider("Key5", 0, 255, 148, 0),  vl::FloatSlider("Key6", 0, 255, 19, 0),
        vl::FloatSlider("Key7", 0, 255, 240, 0),  vl::FloatSlider("Key8", 0, 255, 75, 0),
    });
}

TEST(Vuriduvore, AllKeysZeroChangeOnlyTheCrossModes) {
    for (int mode = kColor; mode <= kCrossDecryption; ++mode) {
        vltest::Effect fx;
        SetKeys(fx, {0, 0, 0, 0, 0, 0, 0, 0});
        fx.SetMode(mode);
        World in = vltest::RandomWorld(9, 6, 2, 7u + unsigned(mode), true);
        const World out = fx.Render(in);
        if (mode == kCrossEncryption) {
            EXPECT_EQ(At(out, 3, 2, 1), At(in, 3, 2, 1) ^ At(in, 3, 2, 2));
            EXPECT_EQ(At(out, 3, 2, 2), At(in, 3, 2, 2) ^ At(in, 3, 2, 3));
            EXPECT_EQ(At(out, 3, 2, 3), At(in, 3, 2, 3));
        } else if (mode == kCrossDecryption) {
            EXPECT_EQ(At(out, 3, 2, 3), At(in, 3, 2, 3));
            EXPECT_EQ(At(out, 3, 2, 2), At(in, 3, 2, 2) ^ At(in, 3, 2, 3));
            EXPECT_EQ(At(out, 3, 2, 1), At(in, 3, 2, 1) ^ At(in, 3, 2, 2) ^ At(in, 3, 2, 3));
        } else {
            EXPECT_EQ(vltest::FirstDifference(out, in), "") << "mode " << mode;
        }
    }
}

TEST(Vuriduvore, ColorKeysFromProducts) {
    vltest::Effect fx;
    // k7 k8 = 16 * 15 = 240 = k1 k2: red unchanged; green (33 * 92 ^ 240) >> 8 = 11,
    // blue (148 * 19 ^ 240) >> 8 = 10 with the default keys.
    fx.Set("Key1", "12");
    fx.Set("Key2", "20");
    fx.Set("Key7", "16");
    fx.Set("Key8", "15.9");  // truncated to 15
    World in = vltest::UniformWorld(3, 2, 255, 77, 88, 99, 1);
    const World out = fx.Render(in);
    EXPECT_EQ(At(out, 2, 1, 1), 77);
    EXPECT_EQ(At(out, 2, 1, 2), 88 ^ 11);
    EXPECT_EQ(At(out, 3, 0, 3), 99 ^ 10);
}

// Key taken at chosen pixels of a black frame (value = key with kBitKeys).
struct KeyCase {
    int mode;
    int32_t w, h, x, y;
    int channel;  // 1 red .. 3 blue
    int key;      // index into the keys
};

TEST(Vuriduvore, KeySelectionAtChosenPixels) {
    const KeyCase cases[] = {
        // The middle (r = 0) picks Key1 in the radial modes.
        {kRadial, 7, 5, 3, 2, 1, 0}, {kRandix, 8, 6, 4, 3, 2, 0}, {kMixed, 7, 5, 3, 2, 1, 0},
        {kMixed, 7, 5, 3, 2, 2, 0},  {kMoire, 7, 5, 3, 2, 3, 0},
        // "Randix" on 3 x 3 about (1, 1): n = 640 (upper left, r = sqrt 2) gives 905;
        // straight above n = 767; straight below 255 (89.954 degrees, not 90); left 512.
        {kRandix, 3, 3, 0, 0, 1, 1}, {kRandix, 3, 3, 1, 0, 1, 7}, {kRandix, 3, 3, 2, 0, 1, 1},
        {kRandix, 3, 3, 0, 1, 1, 0}, {kRandix, 3, 3, 2, 1, 1, 0}, {kRandix, 3, 3, 0, 2, 1, 5},
        {kRandix, 3, 3, 1, 2, 1, 7}, {kRandix, 3, 3, 2, 2, 1, 5}, {kMixed, 3, 3, 0, 2, 2, 5},
        // "Radial" and "Mixed" red: trunc(r) * x; (4, 0) about (1, 1): r = sqrt 10, 3 * 4.
        {kRadial, 3, 3, 2, 2, 1, 2}, {kRadial, 3, 3, 4, 0, 2, 4}, {kMixed, 3, 3, 4, 0, 1, 4},
        // "Nail": x * y.
        {kNail, 8, 8, 3, 5, 1, 7}, {kNail, 8, 8, 6, 7, 3, 2},
        // "Sinus" on 7 x 5 about (3, 2): sine of r y, cosine of x y, tangent of r x.
        {kSinus, 7, 5, 6, 4, 1, 5}, {kSinus, 7, 5, 6, 4, 2, 2}, {kSinus, 7, 5, 6, 4, 3, 4},
        {kSinus, 7, 5, 5, 1, 1, 7}, {kSinus, 7, 5, 5, 1, 2, 7}, {kSinus, 7, 5, 5, 1, 3, 3},
        {kSinus, 7, 5, 0, 3, 1, 5}, {kSinus, 7, 5, 0, 3, 2, 0}, {kSinus, 7, 5, 0, 3, 3, 0},
        // "Moire": (4, 3) about (1, 1): sqrt(sqrt 13 * 12) = 6.57.
        {kMoire, 3, 3, 4, 3, 2, 6},
    };
    for (const KeyCase& c : cases) {
        vltest::Effect fx;
        SetKeys(fx, kBitKeys);
        fx.SetMode(c.mode);
        // Pixels past the width are padding columns, computed like the others.
        const int32_t pad = c.x >= c.w ? c.x - c.w + 1 : 0;
        World in = vltest::MakeWorld(c.w, std::max(c.h, c.y + 1), c.w + pad,
                                     [](int32_t, int32_t, int ch) { return uint8_t(ch == 0 ? 255 : 0); });
        in.height = c.h > c.y ? c.h : c.y + 1;
        World out = fx.Render(in);
        EXPECT_EQ(At(out, c.x, c.y, c.channel), kBitKeys[c.key])
            << "mode " << c.mode << " at (" << c.x << ", " << c.y << ") channel " << c.channel;
    }
}

TEST(Vuriduvore, WeakShiftsByColumnRowAndDistance) {
    vltest::Effect fx;
    fx.SetMode(kWeak);
    // s = 240 + 75 = 315; k1 k2 ^ s = 12060 ^ 315 = 11815, k3 k4 ^ s = 3036 ^ 315 = 2791,
    // k5 k6 ^ s = 2812 ^ 315 = 3015. At (10, 1) of 21 x 3: x mod 9 = 1, y mod 9 = 1,
    // trunc(r) = 0 (the middle).
    World in = Black(21, 3);
    const World out = fx.Render(in);
    EXPECT_EQ(At(out, 10, 1, 1), 11815 >> 9);
    EXPECT_EQ(At(out, 10, 1, 2), 2791 >> 9);
    EXPECT_EQ(At(out, 10, 1, 3), 3015 >> 8);
    EXPECT_EQ(At(out, 0, 2, 1), 11815 >> 8);
    EXPECT_EQ(At(out, 0, 2, 2), 2791 >> 10);
    EXPECT_EQ(At(out, 11, 1, 3), 3015 >> 9);  // r = 1
}

TEST(Vuriduvore, NoiseEncryptionChainsAcrossRowEndsAndPadding) {
    vltest::Effect fx;
    SetKeys(fx, {10, 3, 7, 12, 5, 9, 2, 14});
    fx.SetMode(kNoiseEncryption);
    // 1 x 2 with one padding column; the padding pixel (1, 0) has blue 1.
    World in = Black(1, 2, 1);
    in.Pixel(1, 0)[3] = 1;
    const uint8_t expected[4][3] = {
        {10, 7, 14},   // (0, 0): P = 0
        {2, 7, 15},    // (1, 0): P = 14, blue 1 ^ 14
        {14, 2, 7},    // (0, 1): P = 15 from the padding pixel
        {10, 12, 9},   // (1, 1): q = 1, P = 7
    };
    for (int frame = 0; frame < 2; ++frame) {  // P starts at 0 again each frame
        const World out = fx.Render(in);
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(At(out, i % 2, i / 2, c + 1), expected[i][c]) << "pixel " << i << " channel " << c;
    }
}

TEST(Vuriduvore, SeededModesTakeTheFirstDrawOfKey8) {
    vltest::Effect fx;
    SetKeys(fx, kBitKeys);
    World in = Black(5, 4, 3);
    for (int seed = 0; seed <= 255; ++seed) {
        fx.Set("Key8", std::to_string(seed));
        fx.SetMode(kErode);
        const World erode = fx.Render(in);
        ASSERT_EQ(At(erode, 4, 3, 1), 1) << "seed " << seed;
        ASSERT_EQ(At(erode, 7, 0, 3), 1) << "seed " << seed;
        EXPECT_EQ(vltest::ProcessGenerator().state, uint32_t(seed) * 214013u + 2531011u);
    }
    const struct { int seed, key; } cross[] = {{0, 0}, {1, 0}, {100, 1}, {200, 2}, {255, 3}};
    for (const auto& c : cross) {
        fx.Set("Key8", std::to_string(c.seed));
        fx.SetMode(kCrossEncryption);
        World grey = vltest::UniformWorld(4, 3, 255, 0xF0, 0x0F, 0xAA, 2);
        const World enc = fx.Render(grey);
        EXPECT_EQ(At(enc, 5, 2, 1), 0xFF);
        EXPECT_EQ(At(enc, 5, 2, 2), 0xA5);
        EXPECT_EQ(At(enc, 5, 2, 3), 0xAA ^ kBitKeys[c.key]) << "seed " << c.seed;
        EXPECT_EQ(vltest::ProcessGenerator().state, uint32_t(c.seed) * 214013u + 2531011u);
        fx.SetMode(kCrossDecryption);
        const World dec = fx.Render(grey);
        EXPECT_EQ(At(dec, 0, 0, 3), 0xAA ^ kBitKeys[c.key]) << "seed " << c.seed;
    }
    // Other modes leave the generator alone, as does a seeded mode on an empty frame.
    vltest::ProcessGenerator().Seed(12345);
    fx.SetMode(kNoiseEncryption);
    fx.Render(in);
    fx.SetMode(kErode);
    World empty(4, 0, 16);
    fx.Render(empty);
    EXPECT_EQ(vltest::ProcessGenerator().state, 12345u);
}

TEST(Vuriduvore, TransparencyMixesTheScrambledColourWithTheInput) {
    vltest::Effect fx;
    fx.SetMode(kColor);  // red key (60 * 201 ^ 240 * 75) >> 8 = 105 with the defaults
    World in = vltest::UniformWorld(2, 1, 0, 100, 100, 100);
    in.Pixel(1, 0)[0] = 128;
    const World out = fx.Render(in);
    EXPECT_EQ(At(out, 0, 0, 1), 100);
    EXPECT_EQ(At(out, 1, 0, 0), 128);
    EXPECT_EQ(At(out, 1, 0, 1), (100 ^ 105) * 128 / 255 + 127 * 100 / 255);
}

// Random keys: whole numbers and fractions (truncated) across the full range.
void RandomKeys(vltest::Effect& fx, std::mt19937& rng) {
    std::uniform_real_distribution<double> any(0, 255.999);
    for (int i = 0; i < 8; ++i) {
        const double v = (rng() & 1) ? std::floor(any(rng)) : any(rng);
        fx.param(2 + i).u.fs_d.value = std::min(v, 255.0);
    }
}

struct Shape {
    int32_t w, h, pad;
};
const Shape kShapes[] = {{1, 1, 0}, {2, 3, 1}, {17, 11, 0}, {16, 9, 5}, {33, 20, 3}, {64, 1, 0}, {1, 40, 2}};

TEST(Vuriduvore, SelfInverseModesRestoreOpaqueFrames) {
    std::mt19937 rng(2024);
    const int modes[] = {kColor, kRadial, kRandix, kWeak, kMixed, kNail, kSinus, kMoire, kErode};
    for (int mode : modes)
        for (int round = 0; round < 6; ++round)
            for (const Shape& s : kShapes) {
                vltest::Effect fx;
                fx.SetMode(mode);
                RandomKeys(fx, rng);
                World in = vltest::RandomWorld(s.w, s.h, s.pad, rng(), true);
                World once = fx.Render(in);
                const World twice = fx.Render(once);
                ASSERT_EQ(vltest::FirstDifference(twice, in), "") << "mode " << mode << " " << s.w << "x" << s.h;
            }
}

TEST(Vuriduvore, DecryptionModesUndoTheirEncryption) {
    std::mt19937 rng(77);
    for (int round = 0; round < 8; ++round)
        for (const Shape& s : kShapes) {
            vltest::Effect fx;
            RandomKeys(fx, rng);
            World in = vltest::RandomWorld(s.w, s.h, s.pad, rng(), true);

            fx.SetMode(kCrossEncryption);
            World cross = fx.Render(in);
            fx.SetMode(kCrossDecryption);
            ASSERT_EQ(vltest::FirstDifference(fx.Render(cross), in), "") << "cross " << s.w << "x" << s.h;

            fx.SetMode(kNoiseEncryption);
            World noise = fx.Render(in);
            fx.SetMode(kNoiseDecryption);
            World back = fx.Render(noise);
            // Pixel (0, 0) was encrypted with Key1 (P = 0) but decrypts with the key its own
            // encrypted blue selects.
            int32_t K[8];
            for (int i = 0; i < 8; ++i) K[i] = int32_t(fx.param(2 + i).u.fs_d.value);
            EXPECT_EQ(At(back, 0, 0, 1), At(in, 0, 0, 1) ^ K[0] ^ K[At(noise, 0, 0, 3) & 7]);
            back.Pixel(0, 0)[1] = At(in, 0, 0, 1);
            ASSERT_EQ(vltest::FirstDifference(back, in), "") << "noise " << s.w << "x" << s.h;
        }
}

// Fast routine against the plain evaluation, on worlds of any shape; the input may have
// shorter or fewer rows than the output.
struct Comparison {
    int32_t inW, inH, inRowbytes;
    int32_t outW, outH, outRowbytes;
};

World RenderDirect(bool reference, vltest::Effect& fx, World& in, const Comparison& c, uint32_t* state) {
    World out(c.outW, c.outH, c.outRowbytes);
    std::memset(out.bytes.data(), 0xCD, out.bytes.size());
    vltest::ProcessGenerator().Seed(*state);
    vltest::CallRender(reference ? &RenderReference : &Render, fx, in, out);
    *state = vltest::ProcessGenerator().state;
    return out;
}

// An input of the comparison's shape, every byte drawn.
World RandomInput(const Comparison& c, std::mt19937& rng) {
    World in(c.inW, c.inH, c.inRowbytes);
    for (uint8_t& b : in.bytes) b = uint8_t(rng() >> 24);
    return in;
}

// Both routines from the same generator state: the first difference, or "" when every
// byte agrees.
std::string FastAgainstPlain(vltest::Effect& fx, World& in, const Comparison& c) {
    uint32_t fastState = 1, plainState = 1;
    const World fast = RenderDirect(false, fx, in, c, &fastState);
    const World plain = RenderDirect(true, fx, in, c, &plainState);
    return vltest::FirstDifference(fast, plain);
}

TEST(Vuriduvore, FastRenderMatchesThePlainEvaluation) {
    const Comparison shapes[] = {
        {1, 1, 4, 1, 1, 4},          {7, 5, 28, 7, 5, 28},        {16, 9, 84, 16, 9, 84},
        {33, 21, 140, 33, 21, 140},  {40, 30, 160, 40, 30, 168},  {40, 30, 162, 40, 30, 162},
        {20, 10, 80, 20, 14, 80},    {12, 6, 40, 12, 6, 56},      {9, 9, 38, 9, 9, 38},
        {0, 0, 0, 5, 4, 20},         {6, 1, 24, 6, 3, 26},        {3, 17, 12, 3, 17, 12},
        {50, 2, 200, 50, 2, 203},
        // Wider output than its stride (hw beyond the visited columns), and far beyond.
        {20, 10, 80, 30, 10, 80},    {10, 4, 40, 100, 4, 40},
        // Frames where "Noise Decryption" meets a root just below an integer.
        {58, 43, 232, 58, 43, 232},  {71, 53, 284, 71, 53, 284},
        {150, 120, 600, 150, 120, 608},
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double hostile[] = {nan, inf, -inf, -1, -7.5, -1e9, 1e12, 3e9, 255.9, 256, 1e300, -0.0, 4096.5};
    const int popups[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, -1, 14, 200, 65536 + 3, -32768};

    std::mt19937 rng(99);
    vltest::Effect fx;
    for (int popup : popups)
        for (const Comparison& c : shapes)
            for (int variant = 0; variant < 3; ++variant) {
                fx.SetMode(popup);
                if (variant == 0) {
                    RandomKeys(fx, rng);
                } else {
                    for (int i = 0; i < 8; ++i)
                        fx.param(2 + i).u.fs_d.value =
                            (rng() % 3) ? hostile[rng() % (sizeof hostile / sizeof *hostile)] : double(rng() % 256);
                }
                World in = RandomInput(c, rng);
                if (variant == 2)
                    for (size_t i = 0; i < in.bytes.size(); i += 4) in.bytes[i] = 255;
                uint32_t fastState = 4321, plainState = 4321;
                const World fast = RenderDirect(false, fx, in, c, &fastState);
                const World plain = RenderDirect(true, fx, in, c, &plainState);
                ASSERT_EQ(vltest::FirstDifference(fast, plain), "")
                    << "popup " << popup << " out " << c.outW << "x" << c.outH << " / " << c.outRowbytes << " variant "
                    << variant;
                ASSERT_EQ(fastState, plainState) << "popup " << popup;
            }
}

// Every alpha against every colour byte: the mix four pixels at a time, and the pixels
// left over at a row's end, against the plain one.
TEST(Vuriduvore, FastMixMatchesForEveryAlphaAndColour) {
    const Comparison c = {255, 256, 4 * 255, 255, 256, 4 * 255};  // 255 columns: a 3-pixel tail
    std::mt19937 rng(3);
    World in(c.inW, c.inH, c.inRowbytes);
    for (int32_t y = 0; y < c.inH; ++y)
        for (int32_t x = 0; x < c.inW; ++x) {
            uint8_t* p = in.Pixel(x, y);
            p[0] = uint8_t(x + (y & 1));  // alpha 0..255 along a row pair
            p[1] = uint8_t(y);
            p[2] = uint8_t(255 - y);
            p[3] = uint8_t(y * 7);
        }
    vltest::Effect fx;
    for (int popup : {kColor, kErode, kCrossEncryption, kCrossDecryption, kNail})
        for (int round = 0; round < 3; ++round) {
            fx.SetMode(popup);
            RandomKeys(fx, rng);
            ASSERT_EQ(FastAgainstPlain(fx, in, c), "") << "popup " << popup;
        }
}

// "Sinus" on a large frame: products x * y past 2^22, distances times coordinates past
// 2^21, so the whole parts of the sine, cosine and tangent come from many turns of the
// circle (the estimates' table, the rotation of the cosines and their restarts).
TEST(Vuriduvore, SinusMatchesWhereProductsPassTheCosineTable) {
    const Comparison c = {4100, 1030, 4 * 4100, 4100, 1030, 4 * 4100};
    std::mt19937 rng(11);
    vltest::Effect fx;
    fx.SetMode(kSinus);
    RandomKeys(fx, rng);
    World in = RandomInput(c, rng);
    ASSERT_EQ(FastAgainstPlain(fx, in, c), "");
}

// "Randix" and "Mixed" take the angle units from tables of where they change along the
// quotient of the offsets: frames at the tables' width and height (8192), where the
// quotients run from 1/4096 to 4096, and a large odd frame with padding.
TEST(Vuriduvore, AngularModesMatchOnLargeFrames) {
    const Comparison shapes[] = {
        {8192, 24, 4 * 8192, 8192, 24, 4 * 8192},
        {24, 8192, 4 * 24, 24, 8192, 4 * 24 + 8},
        {1001, 777, 4 * 1003, 1001, 777, 4 * 1003},
        {8192, 5, 4 * 8192, 8191, 5, 4 * 8192},
    };
    std::mt19937 rng(17);
    vltest::Effect fx;
    for (int popup : {kRandix, kMixed})
        for (const Comparison& c : shapes) {
            fx.SetMode(popup);
            RandomKeys(fx, rng);
            World in = RandomInput(c, rng);
            ASSERT_EQ(FastAgainstPlain(fx, in, c), "") << "popup " << popup << " " << c.outW << "x" << c.outH;
        }
}

// Frames larger than the fast routine's tables take its direct path.
TEST(Vuriduvore, FastRenderMatchesOnWideFrames) {
    const Comparison shapes[] = {{8300, 3, 4 * 8300, 8300, 3, 4 * 8300}, {2, 8200, 8, 2, 8200, 12}};
    std::mt19937 rng(5);
    vltest::Effect fx;
    for (int popup = 1; popup <= 13; ++popup)
        for (const Comparison& c : shapes) {
            fx.SetMode(popup);
            RandomKeys(fx, rng);
            World in = RandomInput(c, rng);
            ASSERT_EQ(FastAgainstPlain(fx, in, c), "") << "popup " << popup << " " << c.outW;
        }
}

}  // namespace

namespace {

int PopupOf(int mode) { return mode + 1; }

void SetKeyValues(vltest::Effect& fx, const int (&keys)[veilwork::kKeyCount]) {
    for (int i = 0; i < veilwork::kKeyCount; ++i) fx.param(veilwork::kKey1 + i).u.fs_d.value = keys[i];
}

// The largest sides: a 4K-wide frame, and strips of the full side with padding columns
// (up to the most the rows serve), in every mode.
TEST(Vuriduvore, FramesOfTheLargestSidesMatchThePlainEvaluation) {
    struct Shape { int32_t w, h, pad; } shapes[] = {
        {4096, 2160, 0}, {vl::kMaxFrameSide, 4, 5}, {4, vl::kMaxFrameSide, 3}, {vl::kMaxFrameSide - 1, 3, 1024},
    };
    vltest::Effect fx;
    SetKeyValues(fx, {13, 201, 33, 250, 148, 19, 240, 200});
    uint32_t seed = 60;
    for (const Shape& c : shapes) {
        World in = vltest::RandomWorld(c.w, c.h, c.pad, seed++);
        for (int mode = veilwork::kColor; mode <= veilwork::kCrossDecryption + 1; ++mode) {
            fx.SetMode(PopupOf(mode));
            ASSERT_EQ(vltest::FreshInstanceAgainstPlain(fx, in), "")
                << "mode " << mode << " " << c.w << "x" << c.h << "+" << c.pad;
        }
    }
}

// One instance through frames whose keys, mode and size change: every frame as a fresh
// instance renders it (the chain table follows the keys; the modes' rows share storage).
TEST(Vuriduvore, TablesFollowTheKeysBetweenFramesOfOneInstance) {
    const int keysA[veilwork::kKeyCount] = {10, 3, 7, 12, 5, 9, 2, 14};
    const int keysB[veilwork::kKeyCount] = {10, 3, 7, 12, 5, 9, 2, 15};
    struct Step { int mode; const int (*keys)[veilwork::kKeyCount]; int32_t w, h; } steps[] = {
        {veilwork::kNoiseEncryption, &keysA, 64, 40}, {veilwork::kNoiseEncryption, &keysB, 64, 40},
        {veilwork::kNoiseEncryption, &keysA, 64, 40}, {veilwork::kRandix, &keysA, 300, 200},
        {veilwork::kSinus, &keysB, 301, 199},        {veilwork::kRandix, &keysB, 30, 20},
        {veilwork::kWeak, &keysA, 300, 200},         {veilwork::kNoiseEncryption, &keysB, 33, 21},
        {veilwork::kMixed, &keysA, 300, 200},
    };
    vltest::Instance kept = vltest::NewInstance();
    vltest::Effect fx;
    uint32_t seed = 8;
    for (const Step& step : steps) {
        fx.SetMode(PopupOf(step.mode));
        SetKeyValues(fx, *step.keys);
        World in = vltest::RandomWorld(step.w, step.h, 1, seed++);
        ASSERT_EQ(vltest::KeptInstanceAgainstFresh(*kept, fx, in), "") << "mode " << step.mode << " " << step.w << "x" << step.h;
    }
}

// Two instances of different frame sizes, frames interleaved: each renders as alone.
TEST(Vuriduvore, InstancesOfDifferentSizesRenderInterleaved) {
    vltest::Instance wide = vltest::NewInstance(), tall = vltest::NewInstance();
    World wideIn = vltest::RandomWorld(vl::kMaxFrameSide, 3, 4, 81), tallIn = vltest::RandomWorld(5, 700, 0, 82);
    vltest::Effect fx;
    std::mt19937 rng(83);
    vl::Generator widePlain, tallPlain;
    for (int mode : {veilwork::kRadial, veilwork::kRandix, veilwork::kSinus, veilwork::kNoiseEncryption,
                     veilwork::kNoiseDecryption, veilwork::kErode, veilwork::kMixed})
        for (int round = 0; round < 2; ++round) {
            fx.SetMode(PopupOf(mode));
            RandomKeys(fx, rng);
            ASSERT_EQ(vltest::InstanceAgainstPlain(*wide, widePlain, fx, wideIn), "") << "mode " << mode;
            ASSERT_EQ(vltest::InstanceAgainstPlain(*tall, tallPlain, fx, tallIn), "") << "mode " << mode;
        }
}

}  // namespace
