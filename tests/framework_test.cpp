// The shared framework: numeric helpers, command dispatch, parameter registration
// and the PiPL record.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "about_texts.h"
#include "avx2.h"
#include "effect.h"
#include "help_path.h"
#include "mix_simd.h"
#include "harness.h"
#include "params.h"
#include "pipl.h"
#include "platform.h"
#include "vlmath.h"

namespace {

// A plug-in of every kind, ordered so that the leftovers of the shared record show:
// a checkbox after a slider, a colour after a checkbox.
const vl::ParamSpec kTestTable[] = {
    vl::Popup("Effect", "One|Two|Three"),
    vl::FloatSlider("Amount", -127, 128, 28.5, 2),
    vl::Checkbox("Invert"),
    vl::Color("Color"),
    vl::FloatSlider("Whole", 0, 32, 4, 0),
    vl::Point("Center"),
};

}  // namespace

// A plug-in that counts its renders.
struct EffectInstance {
    vl::Generator generator;
    int renders = 0;
};
EffectInstance* NewEffectInstance() { return new EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }
void RenderInstance(EffectInstance& instance, PF_ParamDef*[], PF_LayerDef*) { ++instance.renders; }

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kTestTable);
}

namespace {

using vl::ToInt;

// The value is cut toward zero to a 64-bit integer and its low 32 bits are kept. NaN, the
// infinities and values beyond 64 bits give 0.
TEST(ConversionRule, TruncatesAndKeepsLow32Bits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Worked cases: 4294967297.5 is cut to 2^32 + 1, whose low half is 1; -2147483649 is -(2^31 +
    // 1), whose low half is 0x7FFFFFFF. 9.3e18 lies above 2^63 and gives 0, while 2^63 - 1024, the
    // largest double below that limit, still converts and leaves -1024.
    struct Case { double in; int32_t out; } cases[] = {
        {2.9, 2}, {-2.9, -2}, {0.0, 0}, {nan, 0}, {inf, 0}, {-inf, 0},
        {2147483648.0, INT32_MIN}, {4294967297.5, 1}, {-2147483649.0, INT32_MAX},
        {9.3e18, 0}, {-9223372036854775808.0, 0}, {9223372036854774784.0, -1024},
    };
    for (const Case& c : cases) EXPECT_EQ(ToInt(c.in), c.out) << c.in;
    // Infinity times zero yields a NaN that comes out of arithmetic instead of numeric_limits.
    EXPECT_EQ(ToInt(1.0 / 0.0 * 0.0), 0);
}

TEST(RandomGenerator, MatchesTheRuntimeSequenceReseedsAndJumps) {
    vl::Generator generator;
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(generator.Next(), e);
    generator.Seed(1);
    EXPECT_DOUBLE_EQ(generator.Range(0, 1), 41.0 / 65536.0);
    for (int i = 0; i < 2000; ++i) {
        const double r = generator.Range(10, 30);
        EXPECT_GE(r, 10.0);
        EXPECT_LT(r, 20.0);
        const double down = generator.Range(30, 10);
        EXPECT_LE(down, 30.0);
        EXPECT_GT(down, 20.0);
    }
    // A jump of n draws is n draws, from any state (0 draws leaves it).
    for (uint64_t draws : {0ull, 1ull, 2ull, 7ull, 1000ull, 1920ull * 1080ull * 3ull}) {
        vl::Generator stepped, jumped;
        stepped.Seed(0xDEADBEEFu);
        jumped.Seed(0xDEADBEEFu);
        for (uint64_t i = 0; i < draws; ++i) stepped.Next();
        jumped.Skip(draws);
        EXPECT_EQ(jumped.state, stepped.state) << draws;
    }
    // Jumps compose in order; a seed forgets the state before it.
    EXPECT_EQ(vl::JumpOf(5).Then(vl::JumpOf(7)).Apply(99), vl::JumpOf(12).Apply(99));
    EXPECT_EQ(vl::JumpOf(5).Then(vl::SeedJump(42)).Then(vl::JumpOf(1)).Apply(12345), 42u * 214013u + 2531011u);
}

TEST(MathHelpers, EdgeValues) {
    // Input outside the source range is held at its nearer end before mapping, so 300 counts as
    // 255, and the reversed target 255..0 turns that into 0.
    EXPECT_EQ(vl::MapRange(300, 0, 255, 255, 0), 0.0);
    EXPECT_EQ(vl::MapRange(-5, 0, 255, 255, 0), 255.0);
    EXPECT_EQ(vl::MapRange(255, 0, 255, 255, 0), 0.0);
    EXPECT_EQ(vl::MapRange(0, 0, 255, 255, 0), 255.0);
    EXPECT_EQ(vl::MapRange(127.5f, 0, 255, -255, 255), 0.0);
    // Degrees are made with 3.14 in place of pi: atan(1) = 0.785398, times 180 / 3.14, is 45.0228.
    // Using the exact constant would break these values.
    EXPECT_NEAR(vl::AtanDegrees(1, 1), 45.0228, 1e-4);
    EXPECT_NEAR(vl::AtanDegrees(1, 0), 90.0456, 1e-4);
    // 0 / 0 has no quotient, and the NaN is handed on to the caller instead of being replaced.
    EXPECT_TRUE(std::isnan(vl::AtanDegrees(0, 0)));

    // The first pair is the point and the second the centre. A point to the right is 0 degrees,
    // and the angle grows toward larger y.
    EXPECT_EQ(vl::PointAngle(15, 10, 10, 10), 0.0);
    // t is held as a float, so "180" is float(3.14) * 180 / 3.14, a hair above 180.
    EXPECT_EQ(vl::PointAngle(5, 10, 10, 10), double(3.14f) * 180.0 / 3.14);
    // 3.14f exceeds 3.14 by about 1.05e-7, which adds roughly 6e-6 degrees and stays within this
    // tolerance.
    EXPECT_NEAR(vl::PointAngle(5, 10, 10, 10), 180.0, 1e-5);
    // Straight below is 3.14 minus the true quarter turn 1.570796, or 1.569204, rounded to float.
    // In degrees that is 89.954, so the float cast must stay for the exact comparison on the next
    // line.
    const double below = double(float(3.14 - std::atan(1.0) * 2)) * 180.0 / 3.14;
    EXPECT_EQ(vl::PointAngle(10, 15, 10, 10), below);
    EXPECT_NEAR(below, 89.954, 1e-3);
    EXPECT_NEAR(vl::PointAngle(10, 5, 10, 10), 269.954, 1e-3);
    EXPECT_TRUE(std::isnan(vl::PointAngle(10, 10, 10, 10)));
    // A point on the centre has no direction; the NaN becomes angle 0 once ToInt converts it.
    EXPECT_EQ(ToInt(vl::PointAngle(10, 10, 10, 10)), 0);

    // A turn has 1024 steps and the amplitude is 512. Step 256 is 1.57 radians with the short pi,
    // just before the quarter turn, so the sine misses 512 slightly and the cosine is 0.40771
    // instead of 0.
    EXPECT_NEAR(vl::Sin1024(256), 511.99983, 1e-5);
    EXPECT_NEAR(vl::Cos1024(256), 0.40771, 1e-5);
    EXPECT_DOUBLE_EQ(vl::Tan1024(100), vl::Sin1024(100) * 512 / vl::Cos1024(100));
    EXPECT_EQ(vl::ScaledCos(0, 100), 51200);
    EXPECT_EQ(vl::ScaledSin(0, 12345), 0);
    EXPECT_EQ(vl::ScaledSin(0, -32768), 0);
    // Angle 16384 must act like -32768, the value its double takes in a signed 16-bit integer.
    // That is -200.96 radians with 3.14, about 0.102 short of 32 true turns, hence 509 and not
    // 512.
    EXPECT_EQ(vl::ScaledCos(16384, 1), ToInt(vl::Cos1024(-32768)));
    EXPECT_EQ(vl::ScaledCos(16384, 1), 509);
}

TEST(FetchChannel, ClampsTheLinearIndexAsAWhole) {
    // 3 x 2 pixels; byte value = 10 * pixel index + channel.
    uint8_t data[24];
    // The value names its own origin: 42 can only be channel 2 of pixel 4, so a wrong index shows
    // directly in the failure message.
    for (int i = 0; i < 24; ++i) data[i] = uint8_t(10 * (i / 4) + i % 4);
    auto fetch = [&](int x, int y, int c) { return vl::FetchChannel(x, y, c, data, 3, 2, 4, sizeof data); };
    EXPECT_EQ(fetch(1, 1, 2), 42);   // pixel 4
    EXPECT_EQ(fetch(-1, 1, 1), 21);  // column -1 continues in the previous row
    EXPECT_EQ(fetch(3, 0, 3), 33);   // column past the row is the next row's first pixel
    EXPECT_EQ(fetch(-5, 0, 1), 1);   // index <= 0: pixel 0
    EXPECT_EQ(fetch(0, 2, 0), 30);   // index w * h: the first pixel of the last row
    // Index 9 * 3 + 2 = 29 is past the end too. It falls back to pixel 3, the start of the last
    // row, and does not keep column 2.
    EXPECT_EQ(fetch(2, 9, 3), 33);
    // The index is 4 * INT32_MAX = 2^33 - 4, whose low 32 bits are -4, so it counts as below the
    // start.
    EXPECT_EQ(fetch(INT32_MAX, INT32_MAX, 1), 1);  // wraps negative: pixel 0, no overflow trap
    // An input with fewer rows than the row count: bytes beyond the buffer read as 0.
    EXPECT_EQ(vl::FetchChannel(0, 5, 1, data, 3, 6, 4, sizeof data), 0);
}

#if defined(_WIN32)
}  // namespace
// The attach handler as the runtime's start-up code calls it (BOOL WINAPI DllMain).
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved);
namespace {

TEST(AttachHandler, KeepsTheHandleOfTheProcessAttachAndAnswersTrueForEveryReason) {
    int first = 0, second = 0;
    const unsigned long kProcessDetach = 0, kProcessAttach = 1, kThreadAttach = 2, kThreadDetach = 3;
    // The process attach has to come first, since the loop below checks that later calls with
    // another handle do not replace this one.
    EXPECT_EQ(DllMain(&first, kProcessAttach, nullptr), 1);
    EXPECT_EQ(vl::ModuleHandle(), &first);
    // 99 is no defined reason and must still be answered with 1, because Windows treats a zero
    // answer to a process attach as a failed load.
    for (unsigned long reason : {kThreadAttach, kThreadDetach, kProcessDetach, 99ul}) {
        EXPECT_EQ(DllMain(&second, reason, nullptr), 1) << reason;
        EXPECT_EQ(vl::ModuleHandle(), &first) << reason;
    }
}
#endif

TEST(Dispatch, AnswersEverySelector) {
    vlhost::EffectHost host(&EffectMain);
    PF_OutData& out = host.outData();
    // Commands that do nothing leave out_data untouched and answer 0.
    std::memset(&out, 0xAB, sizeof out);
    PF_OutData before = out;
    for (PF_Cmd cmd : {0, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 22, 23, 1000, -1, INT32_MIN}) {
        EXPECT_EQ(host.Send(cmd), PF_Err_NONE) << cmd;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << cmd;
    }
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
        EXPECT_EQ(out.my_version, 0x00080600u);
        EXPECT_EQ(out.out_flags, 0x04008454);
    }
    const int renders = ProcessInstance()->renders;
    EXPECT_EQ(host.Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(ProcessInstance()->renders, renders + 1);
}

TEST(Registration, FillsOneRecordInTableOrder) {
    vlhost::EffectHost host(&EffectMain);
    ASSERT_EQ(host.Setup(), PF_Err_NONE);
    // The host's input layer is parameter 0, so six table entries make seven parameters and entry
    // i - 1 is found at defs[i].
    EXPECT_EQ(host.outData().num_params, 7);
    const auto& defs = host.registered();
    ASSERT_EQ(defs.size(), 7u);
    for (size_t i = 1; i < defs.size(); ++i) {
        // Index -1 asks the host to append, so the order of the calls alone decides each
        // parameter's index.
        EXPECT_EQ(host.callbackLog[i - 1], std::string("add_param -1 ") + kTestTable[i - 1].name);
        EXPECT_EQ(defs[i].uu.id, 0);
        EXPECT_EQ(defs[i].ui_flags, 0);
        EXPECT_EQ(defs[i].ui_width, 0);
        EXPECT_EQ(defs[i].ui_height, 0);
        EXPECT_EQ(defs[i].flags, 0);
    }
    const PF_PopupDef& popup = defs[1].u.pd;
    EXPECT_EQ(defs[1].param_type, PF_Param_POPUP);
    EXPECT_STREQ(defs[1].name, "Effect");
    EXPECT_EQ(popup.num_choices, 3);
    // Popup choices count from 1, so 1 selects the first name.
    EXPECT_EQ(popup.value, 1);
    EXPECT_EQ(popup.dephault, 1);
    EXPECT_STREQ(popup.u.namesptr, "One|Two|Three");

    const PF_FloatSliderDef& slider = defs[2].u.fs_d;
    EXPECT_EQ(defs[2].param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_EQ(slider.valid_min, -127.0f);
    EXPECT_EQ(slider.slider_min, -127.0f);
    EXPECT_EQ(slider.valid_max, 128.0f);
    EXPECT_EQ(slider.slider_max, 128.0f);
    EXPECT_EQ(slider.value, 28.5);
    EXPECT_EQ(slider.dephault, 28.5f);
    EXPECT_EQ(slider.precision, 2);
    EXPECT_EQ(slider.display_flags, 0);
    EXPECT_EQ(slider.fs_flags, 0u);
    // The bits are copied out so that the stored float is compared exactly; 0x3D4CCCCD is 0.05f.
    uint32_t toleranceBits;
    std::memcpy(&toleranceBits, &slider.curve_tolerance, 4);
    EXPECT_EQ(toleranceBits, 0x3D4CCCCDu);
    EXPECT_EQ(slider.value_desc[0], 0);
    EXPECT_EQ(defs[5].u.fs_d.display_flags, 4);  // precision 0

    // The checkbox overwrites the slider's double only where its own fields lie.
    EXPECT_EQ(defs[3].param_type, PF_Param_CHECKBOX);
    EXPECT_EQ(defs[3].u.bd.value, 0);
    EXPECT_EQ(defs[3].u.bd.dephault, 0);
    EXPECT_STREQ(defs[3].u.bd.u.nameptr, "");
    // The slider's 28.5 ends in the bytes 80 3C 40. The checkbox writes bytes 0 to 4 of the union,
    // so these three must survive, which shows that one record is reused without being cleared.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&defs[3].u) + 5,
                          reinterpret_cast<const char*>(&defs[2].u) + 5, 3), 0);

    // The colour's alpha byte is what the checkbox value left there.
    const PF_ColorDef& color = defs[4].u.cd;
    EXPECT_EQ(defs[4].param_type, PF_Param_COLOR);
    const uint8_t argb[4] = {0, 255, 255, 255};
    EXPECT_EQ(std::memcmp(&color.value, argb, 4), 0);
    EXPECT_EQ(std::memcmp(&color.dephault, argb, 4), 0);

    const PF_PointDef& point = defs[6].u.td;
    EXPECT_EQ(defs[6].param_type, PF_Param_POINT);
    // 0x00320000 is 50 in 16.16 fixed point. Point defaults are percentages of the layer, so this
    // is its centre.
    EXPECT_EQ(point.x_value, 0x00320000);
    EXPECT_EQ(point.y_value, 0x00320000);
    EXPECT_EQ(point.x_dephault, 0x00320000);
    EXPECT_EQ(point.y_dephault, 0x00320000);
    EXPECT_EQ(point.restrict_bounds, 0);
}

TEST(Registration, StopsAtTheFirstHostError) {
    for (int failAt = 1; failAt <= 6; ++failAt) {
        vlhost::EffectHost host(&EffectMain);
        // 77 is a marker: the count may be written only after the last parameter was accepted, so
        // a failure at any of the six entries must leave it alone.
        host.outData().num_params = 77;
        int calls = 0;
        host.onAddParam = [&](const PF_ParamDef&) { return ++calls == failAt ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE; };
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(calls, failAt) << "no callback after the failing one";
        EXPECT_EQ(host.outData().num_params, 77);
    }
}

TEST(Registration, OnePopupAndOneSliderMakeThreeParams) {
    // The count follows the array handed in, here 2 + 1 for the input layer, and is independent of
    // kTestTable.
    const vl::ParamSpec two[] = {vl::Popup("Effect", "A|B"), vl::FloatSlider("Intensity", 0, 32, 4, 0)};
    vlhost::EffectHost host(&EffectMain);
    ASSERT_EQ(vl::RegisterParams(&host.inData(), &host.outData(), two), PF_Err_NONE);
    EXPECT_EQ(host.outData().num_params, 3);
}

TEST(Pipl, BytesForEveryDeliverable) {
    // The name is stored as a length byte plus text, padded to a multiple of 4: "Grid" needs 5
    // bytes and takes 8, "Colorize" needs 9 and takes 12. It occurs twice, so the longer field
    // adds 8 bytes in total, 254 to 262.
    struct Case { const char* name; size_t size; size_t nameField; } cases[] = {
        {"Smokel", 254, 8}, {"Colorize", 262, 12}, {"Edge Tool", 262, 12}, {"Redezorav", 262, 12},
        {"Grattle", 254, 8}, {"Grid", 254, 8}, {"Vuriduvore", 262, 12}, {"Feedback", 262, 12},
    };
    for (const Case& c : cases) {
        const auto w = vl::BuildPipl(c.name);
        // Stops here on a wrong size, because the fixed offsets below would then compare unrelated
        // bytes.
        ASSERT_EQ(w.size, c.size) << c.name;
        const uint8_t* b = w.bytes.data();
        // Four-letter codes are stored as little-endian integers and so read backwards: "MIB8" is
        // 8BIM, "dnik" is kind. The 11 is the number of properties in the record.
        const uint8_t head[] = {1, 0, 0, 0, 0, 0, 11, 0, 0, 0, 'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0,
                                'T', 'K', 'F', 'e', 'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(b, head, sizeof head), 0) << c.name;
        EXPECT_EQ(b[42], c.nameField);
        const size_t n = std::strlen(c.name);
        EXPECT_EQ(b[46], n);
        EXPECT_EQ(std::memcmp(b + 47, c.name, n), 0);
        // "Grid" leaves bytes 51 to 53 to be zero; "Grattle" fills its field, so the loop does not
        // run.
        for (size_t i = 47 + n; i < 46 + c.nameField; ++i) EXPECT_EQ(b[i], 0) << c.name << " padding " << i;
        const size_t catg = 46 + c.nameField;
        const uint8_t tail[] = {
            'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 16, 0, 0, 0, 13, 'V', 'i', 'v', 'i', 'd', ' ', 'L', 'a',
            'n', 't', 'e', 'r', 'n', 0, 0,
            'M', 'I', 'B', '8', '6', '8', 'x', 'w', 0, 0, 0, 0, 8, 0, 0, 0, 'm', 'a', 'i', 'n', 0, 0, 0, 0,
            'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
            'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 12, 0, 0, 0,
            'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x06, 0x08, 0x00,
            'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
            'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x54, 0x84, 0x00, 0x04,
            'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(b + catg, tail, sizeof tail), 0) << c.name;
        // The fixed block ends with the match name's header, so its length field comes next and
        // its text 4 bytes later.
        const size_t mna = catg + sizeof tail;
        EXPECT_EQ(b[mna], c.nameField);
        EXPECT_EQ(std::memcmp(b + mna + 4, b + 42 + 4, c.nameField), 0) << "match name equals name";
        const uint8_t last[] = {'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(b + c.size - 20, last, 20), 0) << c.name;
    }
    // A 7-character name fills its 8 bytes without a terminating zero.
    EXPECT_EQ(vl::BuildPipl("Grattle").bytes[46 + 7], 'e');
}

// The record for 64-bit hosts differs from the 32-bit one in exactly two places: the
// entry point's key ("8664" instead of "wx86", stored reversed) and the effect API
// version (13.0 instead of 12.0). Found by position, for both name lengths.
TEST(Pipl, SixtyFourBitHostsFindTheEntryUnderItsOwnKeyAndApiVersion13) {
    for (const char* name : {"Grid", "Grattle", "Vuriduvore"}) {
        const auto x86 = vl::BuildPipl(name, vl::HostArch::kX86);
        const auto x64 = vl::BuildPipl(name, vl::HostArch::kX64);
        ASSERT_EQ(x64.size, x86.size) << name;
        const size_t entryKey = 46 + x86.bytes[42] + 32 + 4;  // after name and catg, past "8BIM"
        const size_t specVersion = entryKey - 4 + 24 + 20 + 16;  // after wx86 and ePVR, past the header
        ASSERT_EQ(std::memcmp(&x86.bytes[entryKey], "68xw", 4), 0) << name;
        EXPECT_EQ(std::memcmp(&x64.bytes[entryKey], "4668", 4), 0) << name;
        ASSERT_EQ(x86.bytes[specVersion], 12) << name;
        EXPECT_EQ(x64.bytes[specVersion], 13) << name;
        for (size_t i = 0; i < x86.size; ++i) {
            if (i >= entryKey && i < entryKey + 4) continue;
            if (i == specVersion) continue;
            EXPECT_EQ(x64.bytes[i], x86.bytes[i]) << name << " byte " << i;
        }
    }
}

}  // namespace

namespace {

TEST(HelpPath, CutsTheOwnFileNameByItsLength) {
    char out[vl::kHelpPathChars];
    // The cut removes as many characters as the own name has: "C:\Plug-ins\Tint.AEX" has 20, less
    // 12 leaves "C:\Plug-", to which "manual.htm" is added.
    struct Case { const char* module; const char* own; bool ok; const char* path; } cases[] = {
        {"C:\\Plug-ins\\VLTinter.AEX", "VLTinter.AEX", true, "C:\\Plug-ins\\manual.htm"},
        // Renamed to a name of another length: the cut lands elsewhere, by design.
        {"C:\\Plug-ins\\Tint.AEX", "VLTinter.AEX", true, "C:\\Plug-manual.htm"},
        {"VLTinter.AEX", "VLTinter.AEX", true, "manual.htm"},
        {"X.AEX", "VLTinter.AEX", false, ""},  // shorter than the name: nothing to open
        {"", "VLTinter.AEX", false, ""},       // the path could not be obtained
    };
    for (const Case& c : cases) {
        // The fill makes a missing terminator visible, and refused paths must still leave an empty
        // string.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(vl::HelpPath(c.module, std::strlen(c.module), c.own, out, sizeof out), c.ok) << c.module;
        EXPECT_STREQ(out, c.path) << c.module;
    }
}

TEST(AboutTexts, LinksShowTheHostNameOfTheirPage) {
    // The text starts after "://" if present and ends at the first port colon, slash or end of
    // string. A size of 5 leaves room for four characters and the terminator.
    struct Case { const char* page; size_t size; const char* text; } cases[] = {
        {"https://vividlantern.example.com/", 64, "vividlantern.example.com"},
        {"http://example.org", 64, "example.org"},
        {"https://example.net:8080/a/b?c#d", 64, "example.net"},
        {"example.com/path", 64, "example.com"},  // no scheme
        {"https://example.com/", 5, "exam"},      // cut to the buffer, terminated
        {"https://", 64, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        EXPECT_STREQ(vl::LinkText(c.page, out, c.size), c.text) << c.page;
    }
    char untouched = 'x';
    // With size 0 there is no room even for a terminator, so nothing may be written.
    vl::LinkText("https://example.com/", &untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

TEST(AboutTexts, AreWindowsLatinWithTheRegisteredSign) {
    // The resource template and the terminal printout decode the same bytes.
    EXPECT_EQ(vl::WindowsLatin(0xAE), 0xAEu);
    // Windows-1252 differs from Latin-1 between 0x80 and 0x9F: 0x80 is the euro sign U+20AC. 0xAE
    // has the same code in both.
    EXPECT_EQ(vl::WindowsLatin(0x80), 0x20ACu);
    EXPECT_EQ(vl::WindowsLatin(0x9F), 0x178u);
    EXPECT_EQ(vl::WindowsLatin('A'), unsigned('A'));
    const std::string title = VL_ABOUT_TITLE;
    EXPECT_EQ(std::count(title.begin(), title.end(), '\xAE'), 2);
    // The tail is exactly 20 bytes only while each sign takes one byte; saving the header as UTF-8
    // would make it 22 and fail here.
    EXPECT_EQ(title.substr(title.size() - 20), "Adobe\xAE AfterEffects\xAE");
}

TEST(HelpPath, RefusesPathsThatDoNotFit) {
    char out[vl::kHelpPathChars];
    // A path that filled the module-path buffer may have been cut short.
    std::string full(vl::kHelpPathChars - 1, 'a');
    EXPECT_FALSE(vl::HelpPath(full.c_str(), full.size(), "VLTinter.AEX", out, sizeof out));
    EXPECT_STREQ(out, "");
    // The longest folder that still fits with the manual's name and the terminator.
    std::string folder(vl::kHelpPathChars - 11, 'b');
    std::string module = folder + "VLTinter.AEX";
    // One character shorter than the refused length. The resize also clips the file name, which
    // does not matter because only its length is used.
    module.resize(vl::kHelpPathChars - 2);
    const size_t cut = module.size() - 12;
    EXPECT_TRUE(vl::HelpPath(module.c_str(), module.size(), "VLTinter.AEX", out, sizeof out));
    // 12 characters go and the 10 of "manual.htm" come, so the result is shorter than the module
    // path.
    EXPECT_EQ(std::strlen(out), cut + 10);
    char small[16];
    // The folder's 7 characters, the manual's 10 and the terminator need 18 bytes, two more than
    // the buffer has.
    EXPECT_FALSE(vl::HelpPath("C:\\dir\\VLTinter.AEX", 19, "VLTinter.AEX", small, sizeof small));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(vl::HelpPath(nullptr, 5, "VLTinter.AEX", out, sizeof out));
}

}  // namespace

// The test switch really decides which forms run: the ".sse2" runs of the equality
// suites prove the SSE2 forms, the others the processor's best.
TEST(Forms, TheSwitchForcesTheSse2Forms) {
#if defined(VL_HAS_AVX2)
    const char* forms = std::getenv("VL_FORMS");
    if (forms && std::strcmp(forms, "sse2") == 0) EXPECT_FALSE(vl::CpuHasAvx2());
    else EXPECT_EQ(vl::CpuHasAvx2(), __builtin_cpu_supports("avx2") != 0);
#else
    GTEST_SKIP() << "no AVX2 forms in this build";
#endif
}

namespace {

// The alpha mix's one formula, value * a / 255 + (255 - a) * input / 255 with each quotient
// truncated, against each of its forms: for every alpha and input byte pair and every
// result byte (and results outside the bytes, which the scalar form clamps first).
TEST(AlphaMixForms, EveryFormGivesTheFormulaForEveryByte) {
    auto formula = [](int value, int a, int input) { return value * a / 255 + (255 - a) * input / 255; };
    int wrong = 0;
    for (int a = 0; a < 256; ++a)
        for (int input = 0; input < 256; ++input) {
            for (int value = 0; value < 256; ++value) {
                const int expected = formula(value, a, input);
                wrong += vl::MixByte(uint32_t(value), uint32_t(a), uint32_t(input)) != expected;
                wrong += vl::AlphaMix(value, a, input) != expected;
            }
            for (int32_t outside : {-1, -100000, INT32_MIN, 256, 70000, INT32_MAX}) {
                const int expected = formula(outside < 0 ? 0 : 255, a, input);
                wrong += vl::AlphaMix(outside, a, input) != expected;
            }
        }
    EXPECT_EQ(wrong, 0);
    // Four pixels at a time: the input pixel's alpha weighs each of its channels.
    wrong = 0;
    for (int a = 0; a < 256; ++a)
        for (int input = 0; input < 256; input += 1)
            for (int value = 0; value < 256; value += 4) {
                alignas(16) uint8_t in[16], result[16], out[16];
                for (int p = 0; p < 4; ++p) {
                    in[4 * p] = uint8_t(a);
                    result[4 * p] = uint8_t(255 - a);  // a result's alpha is not used
                    for (int c = 1; c < 4; ++c) {
                        in[4 * p + c] = uint8_t(input);
                        result[4 * p + c] = uint8_t(value + p);
                    }
                }
                const __m128i mixed = vl::MixFour(_mm_load_si128(reinterpret_cast<const __m128i*>(in)),
                                                  _mm_load_si128(reinterpret_cast<const __m128i*>(result)));
                _mm_store_si128(reinterpret_cast<__m128i*>(out), mixed);
                for (int p = 0; p < 4; ++p) {
                    wrong += out[4 * p] != a;
                    for (int c = 1; c < 4; ++c) wrong += out[4 * p + c] != formula(value + p, a, input);
                }
            }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
