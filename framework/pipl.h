// The PiPL record a host reads to learn what a library is: built at compile time
// from the effect's name, so every deliverable carries exactly the same layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "effect.h"

namespace vl {

constexpr const char kCategory[] = "Vivid Lantern";
constexpr size_t kMaxPiplBytes = 512;

// The Windows host a record is for. 32-bit hosts find the entry point under "wx86" and
// implement effect API version 12.0; hosts of the 64-bit-only generation find it
// under "8664" and implement 13.0. Everything else is the same for both.
enum class HostArch { kX86, kX64 };

namespace pipl_detail {

constexpr size_t Length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
constexpr size_t Pad4(size_t n) { return (n + 3) & ~size_t{3}; }

struct Writer {
    std::array<uint8_t, kMaxPiplBytes> bytes{};
    size_t size = 0;

    constexpr void U8(uint8_t v) { bytes[size++] = v; }
    constexpr void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    constexpr void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    // A four-character code is the little-endian integer whose big-endian bytes are the
    // characters, so the characters land in reverse order.
    constexpr void Code(const char* c) {
        for (int i = 3; i >= 0; --i) U8(static_cast<uint8_t>(c[i]));
    }
    constexpr void Header(const char* key, uint32_t length) {
        Code("8BIM");
        Code(key);
        U32(0);
        U32(length);
    }
    constexpr void ZeroTo(size_t end) {
        while (size < end) U8(0);
    }
    constexpr void Pascal(const char* key, const char* s) {
        const size_t n = Length(s);
        const size_t length = Pad4(n + 1);
        Header(key, static_cast<uint32_t>(length));
        const size_t end = size + length;
        U8(static_cast<uint8_t>(n));
        for (size_t i = 0; i < n; ++i) U8(static_cast<uint8_t>(s[i]));
        ZeroTo(end);
    }
};

}  // namespace pipl_detail

// Names up to 255 characters fit a Pascal string; the pack's are at most 10.
constexpr pipl_detail::Writer BuildPipl(const char* effectName, HostArch arch = HostArch::kX86) {
    const bool x64 = arch == HostArch::kX64;
    pipl_detail::Writer w;
    w.U16(1);   // reserved
    w.U32(0);   // PiPL version
    w.U32(11);  // property count
    w.Header("kind", 4);
    w.Code("eFKT");
    w.Pascal("name", effectName);
    w.Pascal("catg", kCategory);
    w.Header(x64 ? "8664" : "wx86", 8);
    for (char c : {'m', 'a', 'i', 'n'}) w.U8(static_cast<uint8_t>(c));
    w.ZeroTo(w.size + 4);
    w.Header("ePVR", 4);
    w.U16(2);
    w.U16(0);
    w.Header("eSVR", 4);
    w.U16(x64 ? 13 : 12);
    w.U16(0);
    w.Header("eVER", 4);
    w.U32(kVersion);
    w.Header("eINF", 2);
    w.U16(0);
    w.ZeroTo(w.size + 2);  // alignment of the 2-byte datum
    w.Header("eGLO", 4);
    w.U32(static_cast<uint32_t>(kOutFlags));
    w.Pascal("eMNA", effectName);
    w.Header("aeFL", 4);
    w.U32(0);
    return w;
}

constexpr size_t PiplSize(const char* effectName) { return BuildPipl(effectName).size; }

template <size_t N>
constexpr std::array<uint8_t, N> PiplBytes(const char* effectName) {
    const auto w = BuildPipl(effectName);
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = w.bytes[i];
    return out;
}

}  // namespace vl
