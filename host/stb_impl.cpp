// The one translation unit that compiles stb's image writer (PNG files are read through
// image_decode.cpp).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
