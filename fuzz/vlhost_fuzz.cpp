// Fuzzes what a user feeds vlhost: the command line (parsed, then its --set values
// applied to a linked-in plug-in), image files (truncated and corrupted ones) and
// library files (their section table and PiPL record).
// Nothing is executed that could touch the file system.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "effect.h"
#include "image_io.h"
#include "pipl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const bool image = fdp.ConsumeBool();
    if (!image && fdp.ConsumeBool()) {  // a library file's bytes: its section table, then its PiPL
        std::string error;
        const std::vector<uint8_t> bytes = fdp.ConsumeRemainingBytes<uint8_t>();
        if (std::optional<std::vector<uint8_t>> pipl = vlhost::PiplSectionOfElf(bytes, &error))
            vlhost::ParsePipl(*pipl, &error);
        vlhost::ParsePipl(bytes, &error);
        return 0;
    }
    if (image) {
        vlhost::World image;
        std::string error, png;
        if (vlhost::DecodeImage(fdp.ConsumeRemainingBytesAsString(), &image, &error, 1 << 16))
            vlhost::EncodePng(image, &png, &error);
        return 0;
    }
    std::vector<std::string> args;
    while (fdp.remaining_bytes() > 0 && args.size() < 24) args.push_back(fdp.ConsumeRandomLengthString(64));
    try {
        const vlhost::Invocation inv = vlhost::ParseCommandLine(args);
        vlhost::EffectHost host(&EffectMain);
        host.Setup();
        vlhost::ApplySettings(host, inv);
        if (!inv.inPath.empty()) vlhost::FramePath(inv.inPath, 7);
        if (!inv.outPath.empty()) vlhost::FramePath(inv.outPath, 12345);
    } catch (const vlhost::UsageError&) {
    }
    return 0;
}
