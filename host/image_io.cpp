#include "image_io.h"

#include "file_read.h"
#include "media_io.h"
#include "output_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <stb_image_write.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vlhost {

namespace {

// The signature and the IHDR chunk: enough to know how large the file may be.
constexpr size_t kPngHeadBytes = 33;

// The most bytes a PNG of the size its header gives can sensibly take: its pixels at 8
// bytes each with a filter byte per row, twice over (stored blocks, many small chunks),
// plus room for metadata. Files whose header is no PNG's, or whose size the decoder
// refuses anyway, are read no further than the header.
uint64_t PngFileLimit(const std::string& head, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || uint64_t(width) * height > uint64_t(kMaxImagePixels)) return head.size();
    const uint64_t raw = uint64_t(height) * (1 + 8 * uint64_t(width));
    return 2 * raw + (uint64_t(16) << 20);
}

#if defined(VL_FFMPEG)
bool IsPngName(const std::string& path) {
    return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".png") == 0 || path.compare(path.size() - 4, 4, ".PNG") == 0);
}
#endif

}  // namespace

bool StartsLikePng(const std::string& bytes) { return bytes.compare(0, kPngSignatureBytes, "\x89PNG\r\n\x1a\n") == 0; }

bool PngHeaderSize(const std::string& head, uint32_t* width, uint32_t* height) {
    // The IHDR chunk right after the signature: its length, its type, then width and height.
    constexpr size_t kIhdr = kPngSignatureBytes;
    if (!StartsLikePng(head) || head.size() < kIhdr + 16 || head.compare(kIhdr + 4, 4, "IHDR") != 0) return false;
    auto bigEndian32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(head[at + i]);
        return v;
    };
    *width = bigEndian32(kIhdr + 8);
    *height = bigEndian32(kIhdr + 12);
    return true;
}

bool ReadImage(const std::string& path, World* image, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = "cannot read image " + path + ": " + why;
        return false;
    };
    uint64_t size = 0;
    std::string head, bytes, why;
    if (!RegularFileSize(path, &size, &why) || !ReadFileStart(path, kPngHeadBytes, &head, &why)) return fail(why);
#if defined(VL_FFMPEG)
    // Other still formats go to FFmpeg; a file named .png, or that starts like one, is
    // always PNG, whose checked decoder refuses damage FFmpeg's would paint over.
    const bool png = StartsLikePng(head) || IsPngName(path);
    if (!png) {
        // A still's pixels at 8 bytes each, plus room for metadata.
        const uint64_t stillLimit = 8 * uint64_t(kMaxImagePixels) + (uint64_t(16) << 20);
        if (size > stillLimit)
            return fail("the file is " + std::to_string(size) + " bytes, more than a picture vlhost takes can need (" +
                        std::to_string(stillLimit) + ")");
        if (!ReadFileStart(path, stillLimit, &bytes, &why) || !DecodeStill(bytes, image, &why, kMaxImagePixels))
            return fail(why);
        return true;
    }
#endif
    uint32_t width = 0, height = 0;
    const uint64_t limit = PngHeaderSize(head, &width, &height) ? PngFileLimit(head, width, height) : head.size();
    if (size > limit && limit > head.size())
        return fail("the file is " + std::to_string(size) + " bytes, more than a " + std::to_string(width) + " x " +
                    std::to_string(height) + " PNG image can take (" + std::to_string(limit) + ")");
    if (!ReadFileStart(path, limit, &bytes, &why)) return fail(why);
    if (!DecodeImage(bytes, image, &why)) return fail(why);
    return true;
}

bool ReadImageSize(const std::string& path, int32_t* width, int32_t* height, std::string* error) {
    std::string head, why;
    uint32_t pngWidth = 0, pngHeight = 0;
    if (!ReadFileStart(path, kPngHeadBytes, &head, &why)) {
        *error = "cannot read image " + path + ": " + why;
        return false;
    }
    if (PngHeaderSize(head, &pngWidth, &pngHeight) && pngWidth > 0 && pngHeight > 0 &&
        int64_t(pngWidth) * pngHeight <= kMaxImagePixels) {
        *width = int32_t(pngWidth);
        *height = int32_t(pngHeight);
        return true;
    }
    World image;
    if (!ReadImage(path, &image, error)) return false;
    *width = image.width;
    *height = image.height;
    return true;
}

namespace {
void AppendToString(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}
}  // namespace

bool EncodePng(const World& image, std::string* png, std::string* error) {
    const int32_t fullWidth = image.rowbytes / 4;
    std::vector<uint8_t> rgba(size_t(fullWidth) * size_t(image.height) * 4);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < fullWidth; ++x) {
            const uint8_t* s = image.bytes.data() + size_t(y) * size_t(image.rowbytes) + 4 * size_t(x);
            uint8_t* d = rgba.data() + (size_t(y) * size_t(fullWidth) + size_t(x)) * 4;
            d[0] = s[1];
            d[1] = s[2];
            d[2] = s[3];
            d[3] = s[0];
        }
    png->clear();
    if (fullWidth <= 0 || image.height <= 0 ||
        !stbi_write_png_to_func(AppendToString, png, fullWidth, image.height, 4, rgba.data(), fullWidth * 4)) {
        *error = "cannot encode the output image";
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    StagedFiles file;
    return file.Stage(path, bytes, error) && file.Commit(error);
}

namespace {

uint8_t Byte(double v) { return uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : std::lround(v)); }

void Hue(double h, double* r, double* g, double* b) {
    const double k[3] = {5, 3, 1};
    double* out[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        const double t = std::fmod(k[i] + h * 6, 6);
        *out[i] = 1 - std::fmax(0, std::fmin(std::fmin(t, 4 - t), 1));
    }
}

}  // namespace

World MakeTestCard(int32_t width, int32_t height) {
    World card(width, height, 4 * width);
    static const uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int32_t y = 0; y < height; ++y) {
        const double v = (y + 0.5) / height;
        for (int32_t x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            double r, g, b, a = 255;
            if (v < 0.35) {
                // Hue across, fading from full colour to white at the top.
                Hue(u, &r, &g, &b);
                const double whiten = 1 - v / 0.35;
                r = 255 * (r + (1 - r) * whiten * 0.6);
                g = 255 * (g + (1 - g) * whiten * 0.6);
                b = 255 * (b + (1 - b) * whiten * 0.6);
            } else if (v < 0.55) {
                // Colour bars with hard edges.
                const uint8_t* bar = kBars[std::min(7, int(u * 8))];
                r = bar[0], g = bar[1], b = bar[2];
            } else if (v < 0.8) {
                if (u < 0.5) {
                    // Fine detail: stripes of 1, 2 and 4 pixels, then a checkerboard.
                    const int band = int(u * 8);
                    const int period = band < 3 ? (1 << band) : 4;
                    const bool on = band < 3 ? (x / period) % 2 : ((x / period) + (y / period)) % 2;
                    r = g = b = on ? 230 : 25;
                } else {
                    // Soft-edged rings about a point, over a grey ramp.
                    const double dx = (u - 0.75) * width, dy = (v - 0.675) * height;
                    const double ring = 0.5 + 0.5 * std::cos(std::sqrt(dx * dx + dy * dy) * 0.25);
                    r = 255 * ring;
                    g = 128 + 100 * (u - 0.75) * 4 * ring;
                    b = 255 * (1 - ring);
                }
            } else {
                // Grey ramp under an alpha ramp: transparent at the left, opaque at the right.
                r = g = b = 255 * u;
                a = 255 * std::fmin(1, std::fmax(0, (u - 0.15) / 0.7));
                if (v > 0.9) r = 255 * (1 - u), g = 64, b = 255 * u;
            }
            uint8_t* p = card.Pixel(x, y);
            p[0] = Byte(a);
            p[1] = Byte(r);
            p[2] = Byte(g);
            p[3] = Byte(b);
        }
    }
    return card;
}

}  // namespace vlhost
