// pipl_tool ARCH NAME OUT: writes the PiPL record of the effect NAME for the hosts of
// ARCH (x86: 32-bit, x64: 64-bit) to the file OUT, the bytes a Windows deliverable
// carries as its resource.
#include <cstdio>
#include <cstring>

#include "pipl.h"

int main(int argc, char** argv) {
    const bool archKnown = argc == 4 && (std::strcmp(argv[1], "x86") == 0 || std::strcmp(argv[1], "x64") == 0);
    if (!archKnown) {
        std::fprintf(stderr, "usage: pipl_tool x86|x64 EFFECT_NAME OUTPUT_FILE\n");
        return 2;
    }
    const vl::HostArch arch = std::strcmp(argv[1], "x64") == 0 ? vl::HostArch::kX64 : vl::HostArch::kX86;
    const char* effectName = argv[2];
    const char* outputPath = argv[3];
    // A longer name would not fit the builder's fixed buffer; the pack's are at most 10.
    const size_t length = std::strlen(effectName);
    if (length == 0 || length > 64) {
        std::fprintf(stderr, "pipl_tool: the effect name must have 1 to 64 characters\n");
        return 2;
    }
    const vl::pipl_detail::Writer pipl = vl::BuildPipl(effectName, arch);
    std::FILE* out = std::fopen(outputPath, "wb");
    if (!out) {
        std::fprintf(stderr, "pipl_tool: cannot write %s\n", outputPath);
        return 1;
    }
    const bool written = std::fwrite(pipl.bytes.data(), 1, pipl.size, out) == pipl.size;
    if (std::fclose(out) != 0 || !written) {
        std::remove(outputPath);
        std::fprintf(stderr, "pipl_tool: cannot write %s\n", outputPath);
        return 1;
    }
    return 0;
}
