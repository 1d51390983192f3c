// pipl_tool NAME OUT: writes the PiPL record of the effect NAME to the file OUT, the
// bytes a Windows deliverable carries as its resource.
#include <cstdio>
#include <cstring>

#include "pipl.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pipl_tool EFFECT_NAME OUTPUT_FILE\n");
        return 2;
    }
    // A longer name would not fit the builder's fixed buffer; the pack's are at most 10.
    const size_t length = std::strlen(argv[1]);
    if (length == 0 || length > 64) {
        std::fprintf(stderr, "pipl_tool: the effect name must have 1 to 64 characters\n");
        return 2;
    }
    const vl::pipl_detail::Writer pipl = vl::BuildPipl(argv[1]);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "pipl_tool: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool written = std::fwrite(pipl.bytes.data(), 1, pipl.size, out) == pipl.size;
    if (std::fclose(out) != 0 || !written) {
        std::remove(argv[2]);
        std::fprintf(stderr, "pipl_tool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
