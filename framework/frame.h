// One frame as the render routines see it: the host's input layer and output world
// read once into a plain struct, with bounds so that no read or write leaves a buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "host_api.h"
#include "vlmath.h"

namespace vl {

struct Frame {
    const uint8_t* in;     // input layer, first pixel of the first row
    int32_t inRowbytes;
    int32_t inRowPixels;   // input rowbytes / 4: the row length every linear index uses
    int64_t inBytes;       // readable input bytes; reads beyond them give zeros
    uint8_t* out;
    int32_t outRowbytes;
    int32_t width;         // output width and height
    int32_t height;
    int32_t cols;          // output rowbytes >> 2: the columns visited, padding included
};

inline Frame MakeFrame(PF_ParamDef* params[], PF_LayerDef* output) {
    const PF_LayerDef& input = params[0]->u.ld;
    Frame f;
    f.in = reinterpret_cast<const uint8_t*>(input.data);
    f.inRowbytes = input.rowbytes;
    f.inRowPixels = input.rowbytes / 4;
    f.inBytes = (f.in && input.rowbytes > 0 && input.height > 0)
                    ? static_cast<int64_t>(input.rowbytes) * input.height
                    : 0;
    f.out = reinterpret_cast<uint8_t*>(output->data);
    f.outRowbytes = output->rowbytes;
    f.width = output->width;
    f.height = output->height;
    f.cols = output->rowbytes >> 2;
    if (!f.out) f.height = 0;
    return f;
}

// Input pixel (x, y) of the shared loop: four zero bytes outside the input buffer.
struct Pixel {
    int a, r, g, b;
};

inline Pixel ReadInput(const Frame& f, int32_t x, int32_t y) {
    const int64_t offset = static_cast<int64_t>(y) * f.inRowbytes + 4 * static_cast<int64_t>(x);
    if (offset < 0 || offset + 4 > f.inBytes) return Pixel{0, 0, 0, 0};
    const uint8_t* p = f.in + offset;
    return Pixel{p[0], p[1], p[2], p[3]};
}

// Clamped linear sample of the input (rows of inRowPixels, the output height as row count).
inline uint8_t Sample(const Frame& f, int32_t x, int32_t y, int channel) {
    return FetchChannel(x, y, channel, f.in, f.inRowPixels, f.height, 4, f.inBytes);
}

inline uint8_t* OutputPixel(const Frame& f, int32_t x, int32_t y) {
    return f.out + static_cast<int64_t>(y) * f.outRowbytes + 4 * static_cast<int64_t>(x);
}

inline void StorePixel(uint8_t* out, int alpha, int r, int g, int b) {
    out[0] = static_cast<uint8_t>(alpha);
    out[1] = static_cast<uint8_t>(r);
    out[2] = static_cast<uint8_t>(g);
    out[3] = static_cast<uint8_t>(b);
}

// The shared loop: rows outermost, every column of the output stride (padding included).
// fn(x, y, inputPixel, outputBytes) is inlined; rows that lie wholly inside the input
// buffer skip the per-pixel bounds test.
template <typename PixelFn>
inline void ForEachPixel(const Frame& f, PixelFn&& fn) {
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        const bool rowInside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
        if (rowInside) {
            const uint8_t* inRow = f.in + rowStart;
            for (int32_t x = 0; x < f.cols; ++x) {
                const uint8_t* p = inRow + 4 * x;
                fn(x, y, Pixel{p[0], p[1], p[2], p[3]}, outRow + 4 * x);
            }
        } else {
            for (int32_t x = 0; x < f.cols; ++x) fn(x, y, ReadInput(f, x, y), outRow + 4 * x);
        }
    }
}

// Pixels the shared loop visits in output (padding columns included): each draws the same
// number of times in a random mode.
inline uint64_t VisitedPixels(const PF_LayerDef* output) {
    const int32_t cols = output->rowbytes >> 2;
    if (!output->data || cols <= 0 || output->height <= 0) return 0;
    return static_cast<uint64_t>(cols) * static_cast<uint64_t>(output->height);
}

// Popup value (1-based) to the mode index: low 16 bits as signed, minus 1, held as 16 bits.
inline int16_t ModeIndex(const PF_ParamDef* popup) {
    return static_cast<int16_t>(static_cast<int16_t>(popup->u.pd.value) - 1);
}

}  // namespace vl
