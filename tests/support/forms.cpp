// Linked into each test binary: VL_FORMS=sse2 in the environment makes every routine take
// its SSE2 form, so that a machine with AVX2 proves those forms too.
#include <cstdlib>
#include <cstring>

#include "avx2.h"

namespace {

const bool kFormsChosen = [] {
#if defined(VL_HAS_AVX2)
    const char* forms = std::getenv("VL_FORMS");
    if (forms && std::strcmp(forms, "sse2") == 0) vl::g_allowAvx2 = false;
#endif
    return true;
}();

}  // namespace
