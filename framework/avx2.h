// Wider forms of a plug-in's hottest loops: on x86-64 a routine may also be compiled
// for AVX2 (the same operations lane for lane, no fused multiply-add) and chosen per
// frame when the processor has it. The 32-bit Windows build has no such forms.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstdint>
#define VL_HAS_AVX2 1
#define VL_AVX2 __attribute__((target("avx2")))

namespace vl {

// Whether this processor runs the AVX2 forms (the runtime answers from a cached probe).
inline bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }

// For each 8-bit mask of lanes kept, the kept lanes' indices packed to the front and
// their count: widened to 32 bits, the permutation that packs an eight-lane vector.
struct CompressTable8 {
    uint8_t lanes[256][8];
    uint8_t count[256];
};
constexpr CompressTable8 MakeCompressTable8() {
    CompressTable8 t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            if (m >> i & 1) t.lanes[m][n++] = static_cast<uint8_t>(i);
        t.count[m] = static_cast<uint8_t>(n);
    }
    return t;
}
inline constexpr CompressTable8 kCompress8 = MakeCompressTable8();

// The packing permutation of mask m as eight 32-bit lanes.
VL_AVX2 inline __m256i CompressLanes8(unsigned m) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress8.lanes[m])));
}

}  // namespace vl
#endif
