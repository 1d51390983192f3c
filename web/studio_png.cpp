// vlhost's DecodeImage for the browser build, over stb's PNG reader: Emscripten has no
// libpng. For a sound file it gives the pixels vlhost's reader gives (palettes and
// transparency expanded, grey to RGB, 16-bit samples rounded to the nearest 8-bit
// value); unlike vlhost it does not check every CRC and the zlib checksum, so a damaged
// file that vlhost refuses may still be shown.
#include <climits>
#include <string>

#include "image_io.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

namespace vlhost {

namespace {

// v * 255 / 65535 = v / 257, rounded, as vlhost rounds (257 is odd: no ties).
uint8_t Round16To8(unsigned v) { return uint8_t((v + 128) / 257); }

}  // namespace

bool DecodeImage(const std::string& bytes, World* image, std::string* error, int64_t maxPixels) {
    if (bytes.size() > size_t(INT_MAX)) {
        *error = "image file too large";
        return false;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = int(bytes.size());
    int width = 0, height = 0, channels = 0;
    // The size first, so that a huge header cannot exhaust the module's memory.
    if (!stbi_info_from_memory(data, size, &width, &height, &channels)) {
        *error = stbi_failure_reason();
        return false;
    }
    if (width <= 0 || height <= 0 || int64_t(width) * height > maxPixels) {
        *error = "image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    World decoded(width, height, 4 * width);
    const size_t samples = size_t(width) * size_t(height) * 4;
    // stb gives R, G, B, A; the host's pixels are A, R, G, B.
    auto store = [&](auto* rgba, auto to8) {
        for (size_t i = 0; i < samples; i += 4) {
            uint8_t* d = decoded.bytes.data() + i;
            d[0] = to8(rgba[i + 3]), d[1] = to8(rgba[i]), d[2] = to8(rgba[i + 1]), d[3] = to8(rgba[i + 2]);
        }
    };
    if (stbi_is_16_bit_from_memory(data, size)) {
        stbi_us* rgba = stbi_load_16_from_memory(data, size, &width, &height, &channels, 4);
        if (!rgba) {
            *error = stbi_failure_reason();
            return false;
        }
        store(rgba, [](stbi_us v) { return Round16To8(v); });
        stbi_image_free(rgba);
    } else {
        stbi_uc* rgba = stbi_load_from_memory(data, size, &width, &height, &channels, 4);
        if (!rgba) {
            *error = stbi_failure_reason();
            return false;
        }
        store(rgba, [](stbi_uc v) { return v; });
        stbi_image_free(rgba);
    }
    *image = std::move(decoded);
    return true;
}

}  // namespace vlhost
