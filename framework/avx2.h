// Wider forms of a plug-in's hottest loops: a routine may also be compiled for AVX2 (the
// same operations lane for lane, no fused multiply-add) and chosen per frame when the
// processor has it, in the 64-bit builds and in the 32-bit Windows build alike (there
// with 8 vector registers instead of 16). Processors without AVX2 take the SSE2 forms.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>

#include <cstdint>
#define VL_HAS_AVX2 1
#define VL_AVX2 __attribute__((target("avx2")))

namespace vl {

// Cleared, every routine takes its SSE2 form as on a processor without AVX2: the tests
// run the equality suites both ways (a machine with AVX2 would never run the SSE2 forms).
inline bool g_allowAvx2 = true;

// Whether the AVX2 forms run (the runtime answers from a cached probe).
inline bool CpuHasAvx2() { return g_allowAvx2 && __builtin_cpu_supports("avx2"); }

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
