// "Vuriduvore": scrambles the colour bytes of a layer by exclusive or with eight keys,
// so that the same effect with the same keys unscrambles them again. Each key is picked
// by the low three bits of a value derived from the pixel's position (or, for "Noise",
// from the neighbouring colour bytes).
#include <cstdint>
#include <cstring>
#include <new>

#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "params.h"
#include "rows.h"
#include "veilwork.h"
#include "vlmath.h"
#include "working_state.h"

namespace veilwork {
namespace {

// The largest row count, middle row and middle column of a frame the fast rows serve.
// With x < kMaxCols and y < kMaxFrameSide: x y < 2^27, r < 2^14.
inline bool FitsRows(const vl::Frame& f, const Setup& s) {
    return s.hw >= 0 && s.hh >= 0 && s.hw <= kMaxSpan && s.hh <= vl::kMaxFrameSide && f.cols <= kMaxCols &&
           f.height <= vl::kMaxFrameSide;
}

inline bool KeysAreBytes(const Setup& s) {
    for (int32_t k : s.K)
        if (k < 0 || k > 255) return false;
    return true;
}

// The seeded modes reseed the generator with Key8 at every pixel and draw once, so every
// pixel draws the same value and the generator ends one step past the seed; that is done
// once here, and only when the frame has a pixel. Other modes leave the generator alone.
int32_t SeededKey(int mode, const vl::Frame& f, const Setup& s, vl::Generator& generator) {
    if (!IsSeeded(mode) || f.height <= 0 || f.cols <= 0) return 0;
    generator.Seed(static_cast<uint32_t>(s.K[kKeyCount - 1]));
    if (mode == kErode) return s.K[vl::ToInt(generator.Range(0, 6))];  // index 0..2
    return Key(s, vl::ToInt(generator.Range(0, 255)));                  // 0..127, wrapped onto the keys
}

}  // namespace

#if defined(__GNUC__) && defined(__i386__)
// The host may call with a stack aligned to 4 bytes only; the vector code needs 16.
__attribute__((force_align_arg_pointer))
#endif
bool RenderFast(int mode, const vl::Frame& f, const Setup& s, int32_t seededKey, Work& work) {
    if (!FitsRows(f, s) || !KeysAreBytes(s) || f.height <= 0 || f.cols <= 0) return false;
    Fast k;
    for (int i = 0; i < kKeyCount; ++i) k.K[i] = static_cast<uint8_t>(s.K[i]);
    k.maxA = s.hw > f.cols - 1 - s.hw ? s.hw : f.cols - 1 - s.hw;
    k.maxD = s.hh > f.height - 1 - s.hh ? s.hh : f.height - 1 - s.hh;
    k.left = s.hw < f.cols ? s.hw : f.cols;
    std::memset(work.key.bytes, 0, static_cast<size_t>(4 * f.cols));
    const uint8_t seeded = static_cast<uint8_t>(seededKey);
    switch (mode) {
        case kColor:
            FastUniformKeys(f, work.key, static_cast<uint8_t>(s.colorR), static_cast<uint8_t>(s.colorG),
                            static_cast<uint8_t>(s.colorB));
            return true;
        case kErode: FastUniformKeys(f, work.key, seeded, seeded, seeded); return true;
        case kCrossEncryption:
            for (int32_t y = 0; y < f.height; ++y) MixRow(f, y, CrossEncrypt{seeded});
            return true;
        case kCrossDecryption:
            for (int32_t y = 0; y < f.height; ++y) MixRow(f, y, CrossDecrypt{seeded});
            return true;
        case kNail: FastNail(f, k, work.key); return true;
        case kRadial: FastRadial(f, s, k, work); return true;
        case kWeak: FastWeak(f, s, k, work); return true;
        case kMoire: FastMoire(f, s, k, work); return true;
        case kNoiseEncryption: FastNoiseEncryption(f, s, k, work); return true;
        case kNoiseDecryption: FastNoiseDecryption(f, s, k, work); return true;
        case kSinus: FastSinus(f, s, k, work); return true;
        case kRandix:
            if (!work.angleUnits.Prepare()) return false;
            FastRandix(f, s, k, work);
            return true;
        case kMixed:
            if (!work.angleUnits.Prepare()) return false;
            FastMixed(f, s, k, work);
            return true;
        default: return false;
    }
}

}  // namespace veilwork

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, veilwork::kParams);
}

struct EffectInstance {
    vl::Generator generator;
    veilwork::Work work;
};
// All an instance allocates, in one block.
static_assert(sizeof(EffectInstance) <= 1 << 20, "an instance stays within 1 MiB");

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace veilwork;
    const vl::Frame frame = vl::MakeFrame(params, output);
    const int mode = ModeOf(params);
    const Setup s = ReadSetup(params, output);
    const int32_t seededKey = SeededKey(mode, frame, s, instance.generator);
    if (RenderFast(mode, frame, s, seededKey, instance.work)) return;
    RenderPerPixel(mode, frame, s, seededKey, instance.work.mode.wideKeys);
}
