// Wider forms of a plug-in's hottest loops: on x86-64 a routine may also be compiled
// for AVX2 (the same operations lane for lane, no fused multiply-add) and chosen per
// frame when the processor has it. The 32-bit Windows build has no such forms.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VL_HAS_AVX2 1
#define VL_AVX2 __attribute__((target("avx2")))

namespace vl {

// Whether this processor runs the AVX2 forms (the runtime answers from a cached probe).
inline bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }

}  // namespace vl
#endif
