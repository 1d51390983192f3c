// Image files in and out: PNG read through libpng (WIC on Windows), written through stb,
// so that a failed run leaves no file behind; and the pack's built-in test card.
#pragma once

#include <string>

#include "effect_host.h"

namespace vlhost {

// The most pixels an input picture or video frame may have (a larger one is refused
// before it is decoded): 8192 x 8192.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// Reads a PNG file (any bit depth and colour type) as 8-bit RGBA into a world (alpha 255 where the
// file has none); rowbytes = 4 x width. Only a regular file is read, and no more of it than
// its header says such a picture can take. Outside Windows, JPEG, TIFF, BMP and WebP files
// are read too (through FFmpeg, no larger than the largest picture can need). False with
// a reason on failure.
bool ReadImage(const std::string& path, World* image, std::string* error);
// A picture's size as ReadImage would read it: a PNG's from its header alone (the rest
// unread and unchecked), other files' by reading them.
bool ReadImageSize(const std::string& path, int32_t* width, int32_t* height, std::string* error);
// The same from the bytes of a PNG file. The file is refused, with a one-line reason and
// *image untouched, unless every chunk is whole with its CRC right and the compressed
// image data is whole with its checksum right; images of more than maxPixels pixels
// are refused before any is decoded. 16-bit samples are rounded to the nearest 8-bit
// value; no gamma or colour-space correction is applied.
bool DecodeImage(const std::string& bytes, World* image, std::string* error, int64_t maxPixels = kMaxImagePixels);
// Whether bytes begin with the PNG signature (its 8 bytes).
constexpr size_t kPngSignatureBytes = 8;
bool StartsLikePng(const std::string& bytes);
// The width and height in a PNG's header (the signature and the IHDR chunk's start, the
// first 24 bytes); false where the bytes do not begin so. Nothing else is checked.
bool PngHeaderSize(const std::string& head, uint32_t* width, uint32_t* height);

// Encodes a world's full rows (padding included) as RGBA PNG into memory.
bool EncodePng(const World& image, std::string* png, std::string* error);

// Writes bytes to path through a new temporary file in the same folder and a rename, so
// the path holds either the whole new file or what it held before.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

// A deterministic picture that shows what every effect does: hue and brightness
// ramps, colour bars, hard and soft edges, fine detail and an alpha ramp with fully
// transparent and fully opaque areas.
World MakeTestCard(int32_t width, int32_t height);

}  // namespace vlhost
