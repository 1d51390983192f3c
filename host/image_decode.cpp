// PNG files into worlds. The file's chunks, their CRCs and the compressed image stream
// are checked here, the same way on every platform, before the platform's decoder
// (libpng, or WIC on Windows) turns the image data into samples; the samples become the
// host's pixels here again. So both builds give the same bytes, and refuse the same
// files for the same reasons.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "image_io.h"

#if defined(_WIN32)
#include <windows.h>
#include <wincodec.h>
#else
#include <csetjmp>

#include <png.h>
#endif

namespace vlhost {
namespace {

enum ColourType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// A row's bytes must fit a World's int32 rowbytes at 4 bytes a pixel.
const uint32_t kWidestImage = INT32_MAX / 4;

// What the chunk walk learns about a file.
struct PngLayout {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    bool interlaced = false;
    int paletteColours = 0;  // PLTE entries of a palette image
    // Where each IDAT chunk's data lies in the file, in file order.
    std::vector<std::pair<size_t, uint32_t>> imageData;
};

bool Fail(std::string* error, std::string reason) {
    *error = std::move(reason);
    return false;
}

uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

int Channels(int colourType) {
    switch (colourType) {
        case kRgb: return 3;
        case kGreyAlpha: return 2;
        case kRgba: return 4;
        default: return 1;
    }
}

bool ColourTypeKnown(int colourType) {
    return colourType == kGrey || colourType == kRgb || colourType == kPalette || colourType == kGreyAlpha ||
           colourType == kRgba;
}

bool BitDepthAllowed(int colourType, int bitDepth) {
    switch (colourType) {
        case kGrey: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        case kPalette: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case kRgb:
        case kGreyAlpha:
        case kRgba: return bitDepth == 8 || bitDepth == 16;
        default: return false;
    }
}

std::string Dimensions(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

bool ReadHeader(const unsigned char* body, uint32_t length, int64_t maxPixels, PngLayout* png, std::string* error) {
    if (length != 13) return Fail(error, "damaged PNG: IHDR holds " + std::to_string(length) + " bytes instead of 13");
    png->width = BigEndian32(body);
    png->height = BigEndian32(body + 4);
    png->bitDepth = body[8];
    png->colourType = body[9];
    png->interlaced = body[12] == 1;
    if (!ColourTypeKnown(png->colourType))
        return Fail(error, "damaged PNG: unknown colour type " + std::to_string(png->colourType));
    if (!BitDepthAllowed(png->colourType, png->bitDepth))
        return Fail(error, "damaged PNG: bit depth " + std::to_string(png->bitDepth) +
                               " is not allowed for colour type " + std::to_string(png->colourType));
    if (body[10] != 0) return Fail(error, "damaged PNG: unknown compression method " + std::to_string(body[10]));
    if (body[11] != 0) return Fail(error, "damaged PNG: unknown filter method " + std::to_string(body[11]));
    if (body[12] > 1) return Fail(error, "damaged PNG: unknown interlace method " + std::to_string(body[12]));
    if (png->width == 0 || png->height == 0)
        return Fail(error, "image has no pixels (" + Dimensions(png->width, png->height) + ")");
    if (int64_t(png->width) * int64_t(png->height) > maxPixels || png->height > uint32_t(INT32_MAX))
        return Fail(error, "image is too large (" + Dimensions(png->width, png->height) + "; at most " +
                               std::to_string(maxPixels) + ")");
    if (png->width > kWidestImage)
        return Fail(error, "image is too wide (" + std::to_string(png->width) + " pixels; at most " +
                               std::to_string(kWidestImage) + ")");
    // The 16-bit samples of the whole image are held at once (8 bytes a pixel).
    if (uint64_t(png->width) * png->height > SIZE_MAX / 8) return Fail(error, "not enough memory to decode the image");
    return true;
}

// Walks the chunks: each must lie inside the file with its CRC right, IHDR first, the
// palette and transparency before the image data, the IDAT chunks in one run, IEND last.
// Bytes after IEND are ignored, as every decoder does.
bool ReadChunks(const std::string& bytes, int64_t maxPixels, PngLayout* png, std::string* error) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    if (!StartsLikePng(bytes)) return Fail(error, "not a PNG file");
    bool seenHeader = false, seenPalette = false, seenTransparency = false, imageDataEnded = false;
    for (size_t pos = kPngSignatureBytes;;) {
        // length, type, data, CRC
        if (size - pos < 12) return Fail(error, "PNG file cut short");
        const uint32_t length = BigEndian32(data + pos);
        const unsigned char* type = data + pos + 4;
        const unsigned char* body = type + 4;
        if (length > uint32_t(INT32_MAX)) return Fail(error, "damaged PNG: a chunk's length is out of range");
        if (size - pos - 12 < length) return Fail(error, "PNG file cut short");
        for (int i = 0; i < 4; ++i)
            if ((type[i] | 0x20) < 'a' || (type[i] | 0x20) > 'z')
                return Fail(error, "damaged PNG: a chunk's type is not a name");
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (crc32(0, type, length + 4) != BigEndian32(body + length))
            return Fail(error, "damaged PNG: CRC mismatch in chunk " + name);
        const size_t bodyAt = pos + 8;
        pos += 12 + size_t(length);

        if (!seenHeader && name != "IHDR") return Fail(error, "damaged PNG: the first chunk is " + name + ", not IHDR");
        const bool inImageData = !png->imageData.empty();
        if (inImageData && name != "IDAT") imageDataEnded = true;
        if (name == "IHDR") {
            if (seenHeader) return Fail(error, "damaged PNG: a second IHDR chunk");
            if (!ReadHeader(body, length, maxPixels, png, error)) return false;
            seenHeader = true;
        } else if (name == "PLTE") {
            if (seenPalette) return Fail(error, "damaged PNG: a second PLTE chunk");
            if (inImageData) return Fail(error, "damaged PNG: PLTE after the image data");
            if (png->colourType == kGrey || png->colourType == kGreyAlpha)
                return Fail(error, "damaged PNG: PLTE in a grey image");
            const uint32_t colours = length / 3;
            if (length % 3 != 0 || colours == 0 || colours > 256 ||
                (png->colourType == kPalette && colours > (1u << png->bitDepth)))
                return Fail(error, "damaged PNG: PLTE holds " + std::to_string(length) + " bytes, not a palette for " +
                                       std::to_string(png->bitDepth) + "-bit pixels");
            // Colour images may carry a suggested palette, which the pixels do not use.
            if (png->colourType == kPalette) png->paletteColours = int(colours);
            seenPalette = true;
        } else if (name == "tRNS") {
            if (seenTransparency) return Fail(error, "damaged PNG: a second tRNS chunk");
            if (inImageData) return Fail(error, "damaged PNG: tRNS after the image data");
            if (png->colourType == kGreyAlpha || png->colourType == kRgba)
                return Fail(error, "damaged PNG: tRNS in an image with an alpha channel");
            if (png->colourType == kPalette) {
                if (!seenPalette) return Fail(error, "damaged PNG: tRNS before PLTE");
                if (length == 0 || length > uint32_t(png->paletteColours))
                    return Fail(error, "damaged PNG: tRNS holds " + std::to_string(length) + " alpha values for " +
                                           std::to_string(png->paletteColours) + " palette colours");
            } else {
                // One 16-bit sample per channel: the colour that is transparent.
                if (length != 2u * uint32_t(Channels(png->colourType)))
                    return Fail(error, "damaged PNG: tRNS holds " + std::to_string(length) + " bytes instead of " +
                                           std::to_string(2 * Channels(png->colourType)));
                for (uint32_t i = 0; i < length; i += 2)
                    if ((uint32_t(body[i]) << 8 | body[i + 1]) >> png->bitDepth != 0)
                        return Fail(error, "damaged PNG: tRNS colour does not fit " + std::to_string(png->bitDepth) +
                                               "-bit samples");
            }
            seenTransparency = true;
        } else if (name == "IDAT") {
            if (imageDataEnded) return Fail(error, "damaged PNG: IDAT chunks are not consecutive");
            if (png->colourType == kPalette && !seenPalette)
                return Fail(error, "damaged PNG: palette image without a palette (PLTE) before its data");
            png->imageData.emplace_back(bodyAt, length);
        } else if (name == "IEND") {
            if (png->imageData.empty()) return Fail(error, "damaged PNG: no image data");
            return true;
        } else if ((type[0] & 0x20) == 0) {
            // An upper-case first letter says a decoder must not skip the chunk.
            return Fail(error, "damaged PNG: unknown critical chunk " + name);
        }
    }
}

// A pass of the image data: the whole image, or one of Adam7's seven sub-images.
struct Pass {
    uint32_t columns, rows;
};

// The passes that hold rows (an interlaced image smaller than 8 x 8 has empty ones, which
// hold no bytes at all).
std::vector<Pass> Passes(const PngLayout& png) {
    if (!png.interlaced) return {{png.width, png.height}};
    static const uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
    std::vector<Pass> passes;
    for (const auto& p : kAdam7) {
        const uint32_t columns = png.width > p[0] ? (png.width - p[0] + p[2] - 1) / p[2] : 0;
        const uint32_t rows = png.height > p[1] ? (png.height - p[1] + p[3] - 1) / p[3] : 0;
        if (columns > 0 && rows > 0) passes.push_back({columns, rows});
    }
    return passes;
}

// Inflates the joined image data with zlib: the stream must be whole, its Adler-32
// checksum right, and it must hold exactly the image's rows, each with a known filter.
// (Decoders differ here: some take a wrong checksum or surplus data for a warning.)
bool CheckImageData(const std::string& bytes, const PngLayout& png, std::string* error) {
    const std::vector<Pass> passes = Passes(png);
    const int bitsPerPixel = Channels(png.colourType) * png.bitDepth;
    std::vector<uint64_t> rowLength;  // per pass: the filter byte and the pixels' bytes
    uint64_t expected = 0;
    for (const Pass& pass : passes) {
        rowLength.push_back(1 + (uint64_t(pass.columns) * uint64_t(bitsPerPixel) + 7) / 8);
        expected += rowLength.back() * pass.rows;
    }

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return Fail(error, "not enough memory to decode the image");
    unsigned char out[1 << 15];
    uint64_t produced = 0, nextFilterAt = 0;
    size_t pass = 0, chunk = 0;
    uint32_t row = 0;
    int status = Z_OK;
    std::string reason;
    while (status == Z_OK) {
        while (stream.avail_in == 0 && chunk < png.imageData.size()) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + png.imageData[chunk].first));
            stream.avail_in = png.imageData[chunk].second;
            ++chunk;
        }
        stream.next_out = out;
        stream.avail_out = sizeof out;
        status = inflate(&stream, Z_NO_FLUSH);
        const uint64_t got = sizeof out - stream.avail_out;
        if (got > expected - produced) {
            reason = "damaged PNG: more image data than the image's rows hold";
            break;
        }
        while (reason.empty() && nextFilterAt < produced + got) {
            const unsigned filter = out[nextFilterAt - produced];
            if (filter > 4) reason = "damaged PNG: unknown row filter " + std::to_string(filter);
            nextFilterAt += rowLength[pass];
            if (++row == passes[pass].rows) ++pass, row = 0;
        }
        if (!reason.empty()) break;
        produced += got;
    }
    uint64_t unread = stream.avail_in;
    for (; chunk < png.imageData.size(); ++chunk) unread += png.imageData[chunk].second;
    const std::string zlibMessage = stream.msg ? stream.msg : "";
    inflateEnd(&stream);
    if (!reason.empty()) return Fail(error, reason);
    switch (status) {
        case Z_STREAM_END:
            if (produced < expected) return Fail(error, "damaged PNG: not enough image data for the image's rows");
            if (unread > 0) return Fail(error, "damaged PNG: data after the end of the compressed image");
            return true;
        case Z_BUF_ERROR: return Fail(error, "damaged PNG: compressed image data cut short");
        case Z_NEED_DICT: return Fail(error, "damaged PNG: compressed image data needs a preset dictionary");
        case Z_MEM_ERROR: return Fail(error, "not enough memory to decode the image");
        default:
            if (zlibMessage == "incorrect data check")
                return Fail(error, "damaged PNG: image data checksum (Adler-32) mismatch");
            return Fail(error, "damaged PNG: bad compressed image data (" + zlibMessage + ")");
    }
}

// A 16-bit sample to the nearest 8-bit one: v * 255 / 65535 = v / 257, rounded (257 is
// odd, so there are no ties).
uint8_t Round16To8(unsigned v) { return uint8_t((v + 128) / 257); }

// Palette colours are 0xAARRGGBB. An index past the palette's end is refused rather
// than given a colour the file does not define.
bool MapPaletteRow(const uint8_t* indices, uint32_t width, const uint32_t* palette, unsigned colours, uint8_t* argb,
                   std::string* error) {
    for (uint32_t x = 0; x < width; ++x, argb += 4) {
        if (indices[x] >= colours)
            return Fail(error, "palette index " + std::to_string(indices[x]) + " is past the palette's " +
                                   std::to_string(colours) + (colours == 1 ? " colour" : " colours"));
        const uint32_t colour = palette[indices[x]];
        argb[0] = uint8_t(colour >> 24);
        argb[1] = uint8_t(colour >> 16);
        argb[2] = uint8_t(colour >> 8);
        argb[3] = uint8_t(colour);
    }
    return true;
}

#if !defined(_WIN32)

// libpng leaves a failing call through longjmp: everything that crosses it is plain
// data, and the frame that calls setjmp holds nothing with a destructor.
struct LibpngRun {
    const unsigned char* file;
    size_t fileSize, readPos;
    bool indexed;           // palette indices, one a byte; otherwise R, G, B, A samples
    png_bytep* rows;        // where each image row goes, in the caller's buffers
    size_t rowBytes;        // what the caller allotted a row
    uint32_t palette[256];  // 0xAARRGGBB
    int paletteColours;
    char message[200];
};

void ReadFromFile(png_structp png, png_bytep out, size_t length) {
    LibpngRun* run = static_cast<LibpngRun*>(png_get_io_ptr(png));
    if (run->fileSize - run->readPos < length) png_error(png, "PNG file cut short");
    std::memcpy(out, run->file + run->readPos, length);
    run->readPos += length;
}

void OnLibpngError(png_structp png, png_const_charp message) {
    LibpngRun* run = static_cast<LibpngRun*>(png_get_error_ptr(png));
    std::snprintf(run->message, sizeof run->message, "%s", message);
    png_longjmp(png, 1);
}

// Whatever libpng warns about was checked before it ran, or does not change the pixels.
void OnLibpngWarning(png_structp, png_const_charp) {}

bool RunLibpng(LibpngRun* run) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, run, OnLibpngError, OnLibpngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(run->message, sizeof run->message, "not enough memory to decode the image");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, run, ReadFromFile);
    // The image's size was judged already (libpng's own limit is a million pixels a side).
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Gamma, colour spaces, text and the like: nothing the host uses, so none is read.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    if (run->indexed) {
        png_set_packing(png);
        png_colorp colours = nullptr;
        png_get_PLTE(png, info, &colours, &run->paletteColours);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (!png_get_tRNS(png, info, &alpha, &alphaCount, nullptr)) alphaCount = 0;
        for (int i = 0; i < run->paletteColours; ++i)
            run->palette[i] = uint32_t(i < alphaCount ? alpha[i] : 255) << 24 | uint32_t(colours[i].red) << 16 |
                              uint32_t(colours[i].green) << 8 | colours[i].blue;
    } else {
        png_set_expand(png);  // 1, 2 and 4 bits to 8; a tRNS colour to alpha
        png_set_gray_to_rgb(png);
        if (!(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != run->rowBytes) png_error(png, "unexpected row layout");
    png_read_image(png, run->rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool DecodePixels(const std::string& bytes, const PngLayout& png, World* world, std::string* error) {
    const bool indexed = png.colourType == kPalette;
    const bool sixteenBit = png.bitDepth == 16;
    const size_t rowBytes = size_t(png.width) * (indexed ? 1 : sixteenBit ? 8 : 4);
    // 8-bit R, G, B, A go straight into the world and are reordered there.
    std::vector<uint8_t> samples(indexed || sixteenBit ? rowBytes * png.height : 0);
    uint8_t* target = samples.empty() ? world->bytes.data() : samples.data();
    std::vector<png_bytep> rows(png.height);
    for (uint32_t y = 0; y < png.height; ++y) rows[y] = target + y * rowBytes;

    LibpngRun run{};
    run.file = reinterpret_cast<const unsigned char*>(bytes.data());
    run.fileSize = bytes.size();
    run.indexed = indexed;
    run.rows = rows.data();
    run.rowBytes = rowBytes;
    if (!RunLibpng(&run)) return Fail(error, std::string("damaged PNG: ") + run.message);

    for (uint32_t y = 0; y < png.height; ++y) {
        uint8_t* argb = world->Pixel(0, int32_t(y));
        if (indexed) {
            if (!MapPaletteRow(rows[y], png.width, run.palette, unsigned(run.paletteColours), argb, error))
                return false;
        } else if (sixteenBit) {
            const uint8_t* rgba = rows[y];  // big-endian
            for (uint32_t x = 0; x < png.width; ++x, rgba += 8, argb += 4) {
                argb[0] = Round16To8(unsigned(rgba[6]) << 8 | rgba[7]);
                for (int c = 0; c < 3; ++c) argb[1 + c] = Round16To8(unsigned(rgba[2 * c]) << 8 | rgba[2 * c + 1]);
            }
        } else {
            for (uint32_t x = 0; x < png.width; ++x, argb += 4) std::rotate(argb, argb + 3, argb + 4);
        }
    }
    return true;
}

#else  // _WIN32

template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p_) p_->Release();
    }
    T** put() { return &p_; }
    void** putVoid() { return reinterpret_cast<void**>(&p_); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// COM for the length of one decode, on a thread that may have it already: a thread in
// the other apartment model answers RPC_E_CHANGED_MODE and is left as it was.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

bool WicFailure(std::string* error, const char* step, HRESULT result) {
    char text[120];
    std::snprintf(text, sizeof text, "cannot decode the PNG (%s failed with 0x%08lX)", step, (unsigned long)result);
    return Fail(error, text);
}

int IndexBits(const WICPixelFormatGUID& format) {
    if (format == GUID_WICPixelFormat1bppIndexed) return 1;
    if (format == GUID_WICPixelFormat2bppIndexed) return 2;
    if (format == GUID_WICPixelFormat4bppIndexed) return 4;
    if (format == GUID_WICPixelFormat8bppIndexed) return 8;
    return 0;
}

// Copies source's rows in stripes of about 4 MB (CopyPixels takes 32-bit sizes), each
// into its own place in directRows (rows stride apart) if given, else into one stripe
// buffer, and hands each stripe to useStripe(first row, rows, bytes); S_FALSE if that
// refuses one.
template <class UseStripe>
HRESULT CopyInStripes(IWICBitmapSource* source, uint32_t width, uint32_t height, UINT stride, BYTE* directRows,
                      UseStripe useStripe) {
    const UINT stripeRows = std::max<UINT>(1, std::min<UINT>(height, (UINT(1) << 22) / stride));
    std::vector<BYTE> stripe(directRows ? 0 : size_t(stride) * stripeRows);
    for (uint32_t y = 0; y < height; y += stripeRows) {
        const UINT rows = std::min<UINT>(stripeRows, height - y);
        BYTE* buffer = directRows ? directRows + size_t(y) * stride : stripe.data();
        const WICRect rect = {0, INT(y), INT(width), INT(rows)};
        const HRESULT result = source->CopyPixels(&rect, stride, stride * rows, buffer);
        if (FAILED(result)) return result;
        if (!useStripe(y, rows, buffer)) return S_FALSE;
    }
    return S_OK;
}

// 16-bit pixel formats of WIC's PNG decoder: samples a pixel (little-endian 16 bits
// each) and which of them is R, G, B and A (-1: none, opaque).
struct WideLayout {
    const GUID* format;
    int samples, r, g, b, a;
};
const WideLayout kWideLayouts[] = {
    {&GUID_WICPixelFormat64bppRGBA, 4, 0, 1, 2, 3},
    {&GUID_WICPixelFormat48bppRGB, 3, 0, 1, 2, -1},
    {&GUID_WICPixelFormat16bppGray, 1, 0, 0, 0, -1},
};

bool DecodePixels(const std::string& bytes, const PngLayout& png, World* world, std::string* error) {
    ComScope com;
    if (!com.usable()) return Fail(error, "cannot decode the PNG (COM is not available)");
    ComRef<IWICImagingFactory> factory;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      factory.putVoid());
    if (FAILED(result)) return WicFailure(error, "creating the imaging factory", result);
    ComRef<IWICStream> stream;
    result = factory->CreateStream(stream.put());
    if (SUCCEEDED(result))
        result =
            stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), DWORD(bytes.size()));
    if (FAILED(result)) return WicFailure(error, "opening the file's bytes", result);
    ComRef<IWICBitmapDecoder> decoder;
    result = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put());
    if (SUCCEEDED(result)) result = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    ComRef<IWICBitmapFrameDecode> frame;
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, frame.put());
    UINT width = 0, height = 0;
    if (SUCCEEDED(result)) result = frame->GetSize(&width, &height);
    WICPixelFormatGUID format;
    if (SUCCEEDED(result)) result = frame->GetPixelFormat(&format);
    if (FAILED(result)) return WicFailure(error, "reading the PNG", result);
    if (width != png.width || height != png.height)
        return Fail(error, "cannot decode the PNG (the decoder sees " + Dimensions(width, height) + ")");

    if (const int indexBits = IndexBits(format)) {
        ComRef<IWICPalette> palette;
        result = factory->CreatePalette(palette.put());
        if (SUCCEEDED(result)) result = frame->CopyPalette(palette.get());
        UINT colours = 0;
        if (SUCCEEDED(result)) result = palette->GetColorCount(&colours);
        std::vector<WICColor> colourValues(std::max<UINT>(colours, 1));
        if (SUCCEEDED(result)) result = palette->GetColors(colours, colourValues.data(), &colours);
        if (FAILED(result)) return WicFailure(error, "reading the palette", result);
        std::vector<uint8_t> indices(png.width);
        const UINT stride = UINT((uint64_t(png.width) * unsigned(indexBits) + 7) / 8);
        const unsigned mask = (1u << indexBits) - 1;
        result = CopyInStripes(frame.get(), png.width, png.height, stride, nullptr,
                               [&](uint32_t y0, UINT rows, BYTE* packed) {
                                   for (UINT r = 0; r < rows; ++r) {
                                       const BYTE* row = packed + size_t(r) * stride;
                                       for (uint32_t x = 0; x < png.width; ++x) {
                                           // Packed from the most significant bits down.
                                           const uint64_t bit = uint64_t(x) * unsigned(indexBits);
                                           indices[x] = uint8_t(row[bit / 8] >> (8 - indexBits - bit % 8) & mask);
                                       }
                                       if (!MapPaletteRow(indices.data(), png.width, colourValues.data(), colours,
                                                          world->Pixel(0, int32_t(y0 + r)), error))
                                           return false;
                                   }
                                   return true;
                               });
        if (result == S_FALSE) return false;
        if (FAILED(result)) return WicFailure(error, "copying the pixels", result);
        return true;
    }

    if (png.bitDepth == 16) {
        // 16-bit samples are rounded here, not by a converter. Wine converts neither
        // 16bppGray nor 48bppRGB to 64bppRGBA, so those are read as they are.
        const WideLayout* layout = nullptr;
        for (const WideLayout& candidate : kWideLayouts)
            if (format == *candidate.format) layout = &candidate;
        ComRef<IWICBitmapSource> converted;
        IWICBitmapSource* source = frame.get();
        if (!layout) {
            result = WICConvertBitmapSource(GUID_WICPixelFormat64bppRGBA, frame.get(), converted.put());
            if (FAILED(result)) return WicFailure(error, "converting the pixels", result);
            source = converted.get();
            layout = &kWideLayouts[0];  // 64bppRGBA
        }
        const UINT pixelBytes = UINT(2 * layout->samples);
        result = CopyInStripes(
            source, png.width, png.height, pixelBytes * png.width, nullptr, [&](uint32_t y0, UINT rows, BYTE* samples) {
                for (UINT r = 0; r < rows; ++r) {
                    uint8_t* argb = world->Pixel(0, int32_t(y0 + r));
                    for (uint32_t x = 0; x < png.width; ++x, samples += pixelBytes, argb += 4) {
                        auto sample = [&](int i) { return unsigned(samples[2 * i + 1]) << 8 | samples[2 * i]; };
                        argb[0] = layout->a < 0 ? 255 : Round16To8(sample(layout->a));
                        argb[1] = Round16To8(sample(layout->r));
                        argb[2] = Round16To8(sample(layout->g));
                        argb[3] = Round16To8(sample(layout->b));
                    }
                }
                return true;
            });
    } else {
        ComRef<IWICBitmapSource> converted;
        result = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), converted.put());
        if (FAILED(result)) return WicFailure(error, "converting the pixels", result);
        // B, G, R, A land in the world's own rows; A, R, G, B is that backwards.
        result = CopyInStripes(converted.get(), png.width, png.height, UINT(4 * png.width), world->bytes.data(),
                               [&](uint32_t, UINT rows, BYTE* bgra) {
                                   for (BYTE* p = bgra; p < bgra + size_t(rows) * 4 * png.width; p += 4)
                                       std::reverse(p, p + 4);
                                   return true;
                               });
    }
    if (FAILED(result)) return WicFailure(error, "copying the pixels", result);
    return true;
}

#endif

}  // namespace

bool DecodeImage(const std::string& bytes, World* image, std::string* error, int64_t maxPixels) {
    try {
        PngLayout png;
        if (!ReadChunks(bytes, maxPixels, &png, error) || !CheckImageData(bytes, png, error)) return false;
        World decoded(int32_t(png.width), int32_t(png.height), int32_t(4 * png.width));
        if (!DecodePixels(bytes, png, &decoded, error)) return false;
        *image = std::move(decoded);
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(error, "not enough memory to decode the image");
    }
}

}  // namespace vlhost
