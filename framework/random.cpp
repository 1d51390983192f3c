#include "vlmath.h"

namespace vl {
uint32_t g_randomState = 1;
}
