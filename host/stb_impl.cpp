// The one translation unit that compiles stb's image reader and writer.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
// PNG only: the pack reads and writes PNG, and the other decoders of this stb release
// are a needless attack surface (its JPEG reader writes out of bounds on damaged headers).
#define STBI_ONLY_PNG
#include <stb_image.h>
#include <stb_image_write.h>
