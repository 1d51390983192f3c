// vlhost's PNG reader on files written here (chunks with their CRCs, image data in
// stored deflate blocks with its Adler-32): every colour type and bit depth, interlaced
// and not, and files damaged on purpose. The same tables run in every build, so the
// native and the Windows decoders are held to the same bytes and the same refusals.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_io.h"

namespace {

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? crc >> 1 ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

std::string BigEndian32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A zlib stream of stored (uncompressed) deflate blocks.
std::string StoredZlib(const std::string& raw) {
    std::string z = "\x78\x01";
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        z += char(pos + n == raw.size());  // the last block's flag; type 0, stored
        z += {char(n), char(n >> 8), char(~n), char(~n >> 8)};
        z += raw.substr(pos, n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    return z + BigEndian32(b << 16 | a);
}

struct Chunk {
    std::string type, data;
};

std::string Serialise(const std::vector<Chunk>& chunks) {
    std::string file = "\x89PNG\r\n\x1a\n";
    for (const Chunk& c : chunks)
        file += BigEndian32(uint32_t(c.data.size())) + c.type + c.data + BigEndian32(Crc32(c.type + c.data));
    return file;
}

enum ColourType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

int Channels(int colourType) {
    return colourType == kRgb ? 3 : colourType == kGreyAlpha ? 2 : colourType == kRgba ? 4 : 1;
}

struct Image {
    uint32_t width = 0, height = 0;
    int colourType = kGrey, bitDepth = 8;
    std::vector<uint16_t> samples;            // row by row, Channels() a pixel
    std::vector<uint8_t> palette;             // R, G, B
    std::vector<uint8_t> paletteAlpha;        // tRNS of a palette image
    std::vector<uint16_t> transparentColour;  // tRNS of a grey or RGB image
    uint16_t& At(uint32_t x, uint32_t y, int c) { return samples[(size_t(y) * width + x) * Channels(colourType) + c]; }
    uint16_t At(uint32_t x, uint32_t y, int c) const {
        return samples[(size_t(y) * width + x) * Channels(colourType) + c];
    }
};

std::string Header(uint32_t width, uint32_t height, int bitDepth, int colourType, bool interlaced) {
    return BigEndian32(width) + BigEndian32(height) +
           std::string{char(bitDepth), char(colourType), 0, 0, char(interlaced)};
}

// The rows as the file holds them, each after a filter byte of 0: the whole image, or
// Adam7's seven sub-images (an empty one holds nothing).
std::string Scanlines(const Image& image, bool interlaced) {
    static const uint32_t kWhole[1][4] = {{0, 0, 1, 1}};
    static const uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
    std::string raw;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const uint32_t* pass = interlaced ? kAdam7[p] : kWhole[0];
        if (pass[0] >= image.width) continue;
        for (uint32_t y = pass[1]; y < image.height; y += pass[3]) {
            raw += '\0';
            unsigned bits = 0, filled = 0;
            for (uint32_t x = pass[0]; x < image.width; x += pass[2])
                for (int c = 0; c < Channels(image.colourType); ++c) {
                    const uint16_t v = image.At(x, y, c);
                    if (image.bitDepth == 16) {
                        raw += {char(v >> 8), char(v)};
                    } else {
                        bits = bits << image.bitDepth | v;
                        filled += unsigned(image.bitDepth);
                        if (filled == 8) raw += char(bits), bits = 0, filled = 0;
                    }
                }
            if (filled > 0) raw += char(bits << (8 - filled));
        }
    }
    return raw;
}

std::vector<Chunk> PngChunks(const Image& image, bool interlaced) {
    std::vector<Chunk> chunks{
        {"IHDR", Header(image.width, image.height, image.bitDepth, image.colourType, interlaced)}};
    if (!image.palette.empty()) chunks.push_back({"PLTE", std::string(image.palette.begin(), image.palette.end())});
    if (!image.paletteAlpha.empty())
        chunks.push_back({"tRNS", std::string(image.paletteAlpha.begin(), image.paletteAlpha.end())});
    if (!image.transparentColour.empty()) {
        std::string key;
        for (uint16_t v : image.transparentColour) key += {char(v >> 8), char(v)};
        chunks.push_back({"tRNS", key});
    }
    chunks.push_back({"IDAT", StoredZlib(Scanlines(image, interlaced))});
    chunks.push_back({"IEND", ""});
    return chunks;
}

uint32_t Hash(uint32_t x, uint32_t y, uint32_t c) {
    uint32_t h = x * 73856093u ^ y * 19349663u ^ c * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ h >> 15;
}

// A picture of scattered samples; with transparency, pixel (0, 0)'s colour is the
// transparent one, and pixel (1, 0) differs from it in the lowest bit only.
Image MakeImage(int colourType, int bitDepth, bool transparency, uint32_t width, uint32_t height) {
    Image image;
    image.width = width, image.height = height, image.colourType = colourType, image.bitDepth = bitDepth;
    const int channels = Channels(colourType);
    image.samples.resize(size_t(width) * height * channels);
    uint32_t limit = 1u << bitDepth;  // sample values below this
    if (colourType == kPalette) {
        const uint32_t colours = bitDepth == 1 ? 2 : bitDepth == 2 ? 3 : bitDepth == 4 ? 11 : 200;
        for (uint32_t i = 0; i < 3 * colours; ++i) image.palette.push_back(uint8_t(Hash(i, 7, 9)));
        if (transparency)
            for (uint32_t i = 0; i < (colours + 1) / 2; ++i) image.paletteAlpha.push_back(uint8_t(i * 97));
        limit = colours;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) image.At(x, y, c) = uint16_t(Hash(x, y, uint32_t(c)) % limit);
    if (transparency && colourType != kPalette) {
        for (int c = 0; c < channels; ++c) image.transparentColour.push_back(image.At(0, 0, c));
        if (width > 1)
            for (int c = 0; c < channels; ++c) image.At(1, 0, c) = image.At(0, 0, c) ^ (c == 0 ? 1 : 0);
    }
    return image;
}

// What the host should see: A, R, G, B; low bit depths scaled to 0..255, 16-bit
// samples rounded to the nearest 8-bit value.
std::vector<uint8_t> ExpectedPixels(const Image& image) {
    auto scale = [&](unsigned v) {
        return uint8_t(image.bitDepth == 16 ? (v + 128) / 257 : v * 255 / ((1u << image.bitDepth) - 1));
    };
    std::vector<uint8_t> argb;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const unsigned s0 = image.At(x, y, 0);
            bool keyed = !image.transparentColour.empty();
            for (size_t c = 0; c < image.transparentColour.size(); ++c)
                keyed = keyed && image.At(x, y, int(c)) == image.transparentColour[c];
            switch (image.colourType) {
                case kPalette:
                    argb.insert(argb.end(),
                                {s0 < image.paletteAlpha.size() ? image.paletteAlpha[s0] : uint8_t(255),
                                 image.palette[3 * s0], image.palette[3 * s0 + 1], image.palette[3 * s0 + 2]});
                    break;
                case kGrey: argb.insert(argb.end(), {uint8_t(keyed ? 0 : 255), scale(s0), scale(s0), scale(s0)}); break;
                case kGreyAlpha:
                    argb.insert(argb.end(), {scale(image.At(x, y, 1)), scale(s0), scale(s0), scale(s0)});
                    break;
                case kRgb:
                    argb.insert(argb.end(), {uint8_t(keyed ? 0 : 255), scale(s0), scale(image.At(x, y, 1)),
                                             scale(image.At(x, y, 2))});
                    break;
                default:
                    argb.insert(argb.end(), {scale(image.At(x, y, 3)), scale(s0), scale(image.At(x, y, 1)),
                                             scale(image.At(x, y, 2))});
            }
        }
    return argb;
}

struct Kind {
    const char* name;
    int colourType, bitDepth;
    bool transparency;
};

const Kind kKinds[] = {
    {"Grey1", kGrey, 1, false},
    {"Grey2", kGrey, 2, false},
    {"Grey4", kGrey, 4, false},
    {"Grey8", kGrey, 8, false},
    {"Grey16", kGrey, 16, false},
    {"Grey1Keyed", kGrey, 1, true},
    {"Grey2Keyed", kGrey, 2, true},
    {"Grey4Keyed", kGrey, 4, true},
    {"Grey8Keyed", kGrey, 8, true},
    {"Grey16Keyed", kGrey, 16, true},
    {"Rgb8", kRgb, 8, false},
    {"Rgb16", kRgb, 16, false},
    {"Rgb8Keyed", kRgb, 8, true},
    {"Rgb16Keyed", kRgb, 16, true},
    {"Palette1", kPalette, 1, false},
    {"Palette2", kPalette, 2, false},
    {"Palette4", kPalette, 4, false},
    {"Palette8", kPalette, 8, false},
    {"Palette1Alpha", kPalette, 1, true},
    {"Palette4Alpha", kPalette, 4, true},
    {"Palette8Alpha", kPalette, 8, true},
    {"GreyAlpha8", kGreyAlpha, 8, false},
    {"GreyAlpha16", kGreyAlpha, 16, false},
    {"Rgba8", kRgba, 8, false},
    {"Rgba16", kRgba, 16, false},
};

class EveryKind : public ::testing::TestWithParam<Kind> {};

TEST_P(EveryKind, DecodesToTheExpectedBytesInterlacedOrNot) {
    const Kind kind = GetParam();
    // Sizes that leave Adam7 passes empty, and rows that end inside a byte.
    const uint32_t sizes[][2] = {{1, 1}, {3, 2}, {13, 11}};
    for (const auto& size : sizes)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) + (interlaced ? " interlaced" : ""));
            const Image image = MakeImage(kind.colourType, kind.bitDepth, kind.transparency, size[0], size[1]);
            vlhost::World world;
            std::string error;
            ASSERT_TRUE(vlhost::DecodeImage(Serialise(PngChunks(image, interlaced)), &world, &error)) << error;
            EXPECT_EQ(world.width, int32_t(size[0]));
            EXPECT_EQ(world.height, int32_t(size[1]));
            EXPECT_EQ(world.rowbytes, int32_t(4 * size[0]));
            EXPECT_EQ(world.bytes, ExpectedPixels(image));
        }
}

INSTANTIATE_TEST_SUITE_P(ImageDecode, EveryKind, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// Every 16-bit value in every channel, each to the nearest 8-bit value (checked here as
// |out * 257 - v| <= 128, so no ties and no truncation).
TEST(ImageDecode, RoundsEvery16BitValueToTheNearest) {
    for (int colourType : {kGrey, kRgba})
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(colourType == kGrey ? "grey" : "RGBA") + (interlaced ? " interlaced" : ""));
            Image image;
            image.width = 256, image.height = 256, image.colourType = colourType, image.bitDepth = 16;
            for (uint32_t v = 0; v < 65536; ++v) {
                image.samples.push_back(uint16_t(v));
                // The other channels run through every value too, in other orders.
                if (colourType == kRgba)
                    image.samples.insert(image.samples.end(), {uint16_t(~v), uint16_t(v * 7), uint16_t(v ^ 0xaaaa)});
            }
            vlhost::World world;
            std::string error;
            ASSERT_TRUE(vlhost::DecodeImage(Serialise(PngChunks(image, interlaced)), &world, &error)) << error;
            ASSERT_EQ(world.bytes.size(), 4u * 65536);
            int wrong = 0;
            for (uint32_t i = 0; i < 65536; ++i) {
                const uint8_t* argb = &world.bytes[4 * i];
                const int channels = Channels(colourType);
                for (int c = 0; c < channels; ++c) {
                    const int v = image.samples[i * channels + c];
                    const int out = colourType == kGrey ? argb[1] : c == 3 ? argb[0] : argb[1 + c];
                    if (std::abs(out * 257 - v) > 128 && ++wrong <= 5)
                        ADD_FAILURE() << "sample " << v << " became " << out;
                }
                if (colourType == kGrey) {
                    EXPECT_TRUE(argb[0] == 255 && argb[2] == argb[1] && argb[3] == argb[1]);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
}

// Files that are odd but whole decode as if they were plain.
TEST(ImageDecode, AcceptsOddButWholeFiles) {
    const Image image = MakeImage(kRgb, 8, false, 6, 8);
    const std::vector<Chunk> plain = PngChunks(image, false);
    const std::string idat = plain[1].data;
    struct Case {
        const char* name;
        std::function<std::string()> file;
    };
    const Case cases[] = {
        {"empty first IDAT",
         [&] {
             return Serialise({plain[0], {"IDAT", ""}, plain[1], plain[2]});
         }},
        {"IDAT in pieces of one to seven bytes",
         [&] {
             std::vector<Chunk> chunks{plain[0]};
             for (size_t pos = 0, n = 1; pos < idat.size(); pos += n, n = n % 7 + 1)
                 chunks.push_back({"IDAT", idat.substr(pos, n)});
             chunks.push_back(plain[2]);
             return Serialise(chunks);
         }},
        {"unknown ancillary chunks",
         [&] {
             return Serialise({plain[0], {"vlTs", "abc"}, plain[1], {"vlTe", ""}, plain[2]});
         }},
        // Applied, a gamma of 1.0 would brighten every mid-tone.
        {"gamma and colour-space chunks",
         [&] {
             return Serialise(
                 {plain[0], {"gAMA", BigEndian32(100000)}, {"cHRM", std::string(32, '\1')}, plain[1], plain[2]});
         }},
        {"bytes after IEND", [&] { return Serialise(plain) + "trailing"; }},
        {"suggested palette in an RGB image",
         [&] {
             return Serialise({plain[0], {"PLTE", std::string(6, '\x40')}, plain[1], plain[2]});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vlhost::World world;
        std::string error;
        ASSERT_TRUE(vlhost::DecodeImage(c.file(), &world, &error)) << error;
        EXPECT_EQ(world.bytes, ExpectedPixels(image));
    }
}

TEST(ImageDecode, RefusesDamagedFilesWithTheReason) {
    const Image rgb = MakeImage(kRgb, 8, false, 6, 8);
    const std::vector<Chunk> plain = PngChunks(rgb, false);
    const std::string rawRows = Scanlines(rgb, false);
    const std::string file = Serialise(plain);
    auto withIdat = [&](const std::string& data) { return Serialise({plain[0], {"IDAT", data}, plain[2]}); };
    auto withChunks = [&](std::vector<Chunk> chunks) { return Serialise(chunks); };
    Image palette = MakeImage(kPalette, 4, false, 6, 8);
    palette.palette.resize(3 * 4);
    for (uint16_t& index : palette.samples) index %= 4;
    const std::vector<Chunk> paletted = PngChunks(palette, false);

    struct Case {
        const char* name;
        std::function<std::string()> file;
        std::string reason;
        int64_t maxPixels;
    };
    const int64_t kDefault = int64_t(1) << 26;
    const Case cases[] = {
        {"not a PNG", [] { return std::string("GIF89a\x06\0\x08\0", 10); }, "not a PNG file", kDefault},
        {"empty file", [] { return std::string(); }, "not a PNG file", kDefault},
        {"IHDR height 8 -> 4 with the stale CRC",
         [&] {
             std::string f = file;
             f[8 + 8 + 7] = 4;  // the height's low byte, after the signature, IHDR's length and type, the width
             return f;
         },
         "damaged PNG: CRC mismatch in chunk IHDR", kDefault},
        {"ancillary chunk with a wrong CRC",
         [&] {
             std::string text = Serialise({{"tEXt", std::string("Title\0x", 7)}});
             text.back() ^= 1;
             return Serialise({plain[0]}) + text.substr(8) + Serialise({plain[1], plain[2]}).substr(8);
         },
         "damaged PNG: CRC mismatch in chunk tEXt", kDefault},
        {"one image byte flipped, chunk CRC recomputed",
         [&] {
             std::string data = plain[1].data;
             data[2 + 5 + 10] ^= 0x01;  // past the zlib header and the stored block's header
             return withIdat(data);
         },
         "damaged PNG: image data checksum (Adler-32) mismatch", kDefault},
        // libpng and Wine's WIC take a wrong checksum for a warning once the last row is out.
        {"one image byte flipped, the checksum in an IDAT chunk of its own",
         [&] {
             std::string data = plain[1].data;
             data[2 + 5 + 10] ^= 0x01;
             const size_t rows = data.size() - 4;
             return withChunks({plain[0], {"IDAT", data.substr(0, rows)}, {"IDAT", data.substr(rows)}, plain[2]});
         },
         "damaged PNG: image data checksum (Adler-32) mismatch", kDefault},
        {"palette index past the palette's end",
         [&] {
             Image damaged = palette;
             damaged.At(3, 5, 0) = 7;
             return Serialise(PngChunks(damaged, false));
         },
         "palette index 7 is past the palette's 4 colours", kDefault},
        {"palette index one past the palette's end",
         [&] {
             Image damaged = palette;
             damaged.At(5, 7, 0) = 4;
             return Serialise(PngChunks(damaged, true));
         },
         "palette index 4 is past the palette's 4 colours", kDefault},
        {"cut short inside the image data", [&] { return file.substr(0, file.size() - 40); }, "PNG file cut short",
         kDefault},
        {"no IEND",
         [&] {
             return withChunks({plain[0], plain[1]});
         },
         "PNG file cut short", kDefault},
        {"huge dimensions",
         [] {
             return Serialise({{"IHDR", Header(100000, 100000, 8, kRgba, false)}});
         },
         "image is too large (100000 x 100000 pixels; at most 67108864)", kDefault},
        {"more pixels than the caller allows", [&] { return file; }, "image is too large (6 x 8 pixels; at most 47)",
         47},
        {"no rows",
         [] {
             return Serialise({{"IHDR", Header(6, 0, 8, kRgb, false)}});
         },
         "image has no pixels (6 x 0 pixels)", kDefault},
        {"compressed stream cut short, CRC recomputed",
         [&] { return withIdat(plain[1].data.substr(0, plain[1].data.size() - 6)); },
         "damaged PNG: compressed image data cut short", kDefault},
        {"a row missing", [&] { return withIdat(StoredZlib(rawRows.substr(0, rawRows.size() - 19))); },
         "damaged PNG: not enough image data for the image's rows", kDefault},
        // The next two decode without complaint through libpng or Wine's WIC alone.
        {"a row too many", [&] { return withIdat(StoredZlib(rawRows + rawRows.substr(0, 19))); },
         "damaged PNG: more image data than the image's rows hold", kDefault},
        {"data after the compressed stream", [&] { return withIdat(plain[1].data + std::string(2, '\0')); },
         "damaged PNG: data after the end of the compressed image", kDefault},
        {"unknown row filter",
         [&] {
             std::string rows = rawRows;
             rows[19 * 3] = 5;
             return withIdat(StoredZlib(rows));
         },
         "damaged PNG: unknown row filter 5", kDefault},
        {"unknown critical chunk",
         [&] {
             return withChunks({plain[0], {"ABCD", ""}, plain[1], plain[2]});
         },
         "damaged PNG: unknown critical chunk ABCD", kDefault},
        {"IHDR not first",
         [&] {
             return withChunks({{"gAMA", BigEndian32(45455)}, plain[0], plain[1], plain[2]});
         },
         "damaged PNG: the first chunk is gAMA, not IHDR", kDefault},
        {"IDAT chunks split by another",
         [&] {
             return withChunks({plain[0],
                                {"IDAT", plain[1].data.substr(0, 9)},
                                {"tEXt", std::string("a\0b", 3)},
                                {"IDAT", plain[1].data.substr(9)},
                                plain[2]});
         },
         "damaged PNG: IDAT chunks are not consecutive", kDefault},
        {"bit depth 4 in an RGB image",
         [&] {
             return withChunks({{"IHDR", Header(6, 8, 4, kRgb, false)}, plain[1], plain[2]});
         },
         "damaged PNG: bit depth 4 is not allowed for colour type 2", kDefault},
        {"palette image without PLTE",
         [&] {
             return withChunks({paletted[0], paletted[2], paletted[3]});
         },
         "damaged PNG: palette image without a palette (PLTE) before its data", kDefault},
        {"more palette alpha values than colours",
         [&] {
             return withChunks({paletted[0], paletted[1], {"tRNS", "\1\2\3\4\5"}, paletted[2], paletted[3]});
         },
         "damaged PNG: tRNS holds 5 alpha values for 4 palette colours", kDefault},
        {"transparent grey beyond the bit depth",
         [&] {
             const Image grey = MakeImage(kGrey, 4, false, 6, 8);
             std::vector<Chunk> chunks = PngChunks(grey, false);
             chunks.insert(chunks.begin() + 1, {"tRNS", std::string("\0\x10", 2)});
             return withChunks(chunks);
         },
         "damaged PNG: tRNS colour does not fit 4-bit samples", kDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused file leaves the caller's world as it was.
        vlhost::World world(2, 3, 8);
        world.bytes.assign(world.bytes.size(), 0x5a);
        const vlhost::World before = world;
        std::string error;
        EXPECT_FALSE(vlhost::DecodeImage(c.file(), &world, &error, c.maxPixels));
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(world.width, before.width);
        EXPECT_EQ(world.height, before.height);
        EXPECT_EQ(world.bytes, before.bytes);
    }
}

}  // namespace
