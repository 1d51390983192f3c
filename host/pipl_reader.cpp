#include "pipl_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "file_read.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vlhost {
namespace {

// Far more than any of the pack's libraries; a larger file is not read at all.
constexpr uint64_t kMaxLibraryBytes = uint64_t(256) << 20;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Four-character codes are stored with their characters reversed.
std::string Code(const uint8_t* p) { return std::string{char(p[3]), char(p[2]), char(p[1]), char(p[0])}; }

std::string Pascal(const uint8_t* data, uint32_t length) {
    if (length == 0) return {};
    const uint32_t n = data[0];
    return std::string(reinterpret_cast<const char*>(data + 1), n < length ? n : length - 1);
}

// Whether [offset, offset + length) lies inside size bytes, written so that no sum can wrap.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

std::optional<PiplInfo> ParsePipl(const std::vector<uint8_t>& bytes, std::string* error) {
    if (bytes.size() < 10 || Le16(bytes.data()) != 1) {
        *error = "not a PiPL record";
        return std::nullopt;
    }
    const uint32_t count = Le32(bytes.data() + 6);
    PiplInfo info;
    size_t at = 10;
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes.size() - at < 16) {
            *error = "PiPL record truncated";
            return std::nullopt;
        }
        const uint8_t* prop = bytes.data() + at;
        const std::string key = Code(prop + 4);
        const uint32_t length = Le32(prop + 12);
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t{3};  // no wrap with a 32-bit size_t
        if (bytes.size() - at - 16 < padded) {
            *error = "PiPL property runs past the record";
            return std::nullopt;
        }
        const uint8_t* data = prop + 16;
        if (key == "kind" && length >= 4) info.kind = Code(data);
        else if (key == "name") info.name = Pascal(data, length);
        else if (key == "catg") info.category = Pascal(data, length);
        else if (key == "eMNA") info.matchName = Pascal(data, length);
        else if (key == "wx86") info.entryPoint = std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
        else if (key == "eVER" && length >= 4) info.version = Le32(data);
        else if (key == "eGLO" && length >= 4) info.outFlags = Le32(data);
        at += 16 + size_t(padded);
    }
    return info;
}

std::string VersionText(uint32_t v) {
    return std::to_string((v >> 19) & 0x7) + "." + std::to_string((v >> 15) & 0xF) + "." +
           std::to_string((v >> 11) & 0xF);
}

// A minimal ELF64/ELF32 little-endian section reader: enough to find one named section.
std::optional<std::vector<uint8_t>> PiplSectionOfElf(const std::vector<uint8_t>& elf, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<std::vector<uint8_t>> {
        *error = why;
        return std::nullopt;
    };
    if (elf.empty()) return fail("empty file, not a plug-in library");
    if (elf.size() < 64 || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[5] != 1)
        return fail(elf.size() < 64 && std::memcmp(elf.data(), "\x7f" "ELF", std::min<size_t>(4, elf.size())) == 0
                        ? "cut short: not a whole library"
                        : "not a little-endian ELF library");
    const bool is64 = elf[4] == 2;
    const uint64_t fileSize = elf.size();
    auto u16 = [&](uint64_t off) { return Inside(off, 2, fileSize) ? Le16(elf.data() + off) : uint16_t(0); };
    auto u32 = [&](uint64_t off) { return Inside(off, 4, fileSize) ? Le32(elf.data() + off) : 0u; };
    auto u64 = [&](uint64_t off) { return uint64_t(u32(off)) | uint64_t(u32(off + 4)) << 32; };
    const uint64_t shoff = is64 ? u64(0x28) : u32(0x20);
    const uint16_t shentsize = u16(is64 ? 0x3A : 0x2E);
    const uint16_t shnum = u16(is64 ? 0x3C : 0x30);
    const uint16_t shstrndx = u16(is64 ? 0x3E : 0x32);
    const uint16_t minEntry = is64 ? 0x28 : 0x18;  // up to the size field of a section header
    if (shentsize < minEntry || shstrndx >= shnum || !Inside(shoff, uint64_t(shnum) * shentsize, fileSize))
        return fail("malformed section table (cut short or damaged)");
    auto section = [&](uint16_t index, uint64_t* offset, uint64_t* size) {
        const uint64_t h = shoff + uint64_t(index) * shentsize;  // inside the file: checked above
        *offset = is64 ? u64(h + 0x18) : u32(h + 0x10);
        *size = is64 ? u64(h + 0x20) : u32(h + 0x14);
        return u32(h);  // name offset
    };
    uint64_t strOff, strSize;
    section(shstrndx, &strOff, &strSize);
    if (!Inside(strOff, strSize, fileSize)) return fail("malformed section names (cut short or damaged)");
    for (uint16_t i = 0; i < shnum; ++i) {
        uint64_t off, size;
        const uint32_t nameOff = section(i, &off, &size);
        if (nameOff >= strSize) continue;
        const char* name = reinterpret_cast<const char*>(elf.data() + strOff + nameOff);
        if (strnlen(name, size_t(strSize - nameOff)) == 8 && std::memcmp(name, ".vl_pipl", 8) == 0) {
            if (!Inside(off, size, fileSize)) return fail("PiPL section runs past the file");
            return std::vector<uint8_t>(elf.begin() + std::ptrdiff_t(off), elf.begin() + std::ptrdiff_t(off + size));
        }
    }
    return fail("no PiPL section: not a plug-in of this pack");
}

#if defined(_WIN32)

std::optional<std::vector<uint8_t>> ReadPiplBytes(const std::string& path, std::string* error) {
    uint64_t size = 0;
    std::string reason;
    if (!RegularFileSize(path, &size, &reason)) {
        *error = path + ": " + reason;
        return std::nullopt;
    }
    if (size == 0) {
        *error = path + ": empty file, not a plug-in library";
        return std::nullopt;
    }
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        *error = path + ": cannot be opened as a Windows library";
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> result;
    HRSRC res = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(16000), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) {
        const auto* p = static_cast<const uint8_t*>(data);
        result.emplace(p, p + SizeofResource(module, res));
    } else {
        *error = path + " has no PiPL resource";
    }
    FreeLibrary(module);
    return result;
}

#else

std::optional<std::vector<uint8_t>> ReadPiplBytes(const std::string& path, std::string* error) {
    std::string file, reason;
    if (!ReadFileStart(path, kMaxLibraryBytes + 1, &file, &reason)) {
        *error = path + ": " + reason;
        return std::nullopt;
    }
    if (file.size() > kMaxLibraryBytes) {
        *error = path + ": too large for a plug-in library";
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> pipl = PiplSectionOfElf(std::vector<uint8_t>(file.begin(), file.end()), &reason);
    if (!pipl) *error = path + ": " + reason;
    return pipl;
}

#endif

}  // namespace vlhost
