// Reading a library's PiPL record without running the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlhost {

struct PiplInfo {
    std::string kind;       // "eFKT" for an effect
    std::string name;       // effect name in the menu
    std::string category;
    std::string entryPoint; // export name of the entry point
    std::string matchName;
    uint32_t version = 0;   // eVER
    uint32_t outFlags = 0;  // eGLO
};

// Parses PiPL bytes; nullopt (with a reason) when they are not a well-formed record.
std::optional<PiplInfo> ParsePipl(const std::vector<uint8_t>& bytes, std::string* error);

// The raw PiPL bytes of a library file: the ".vl_pipl" section of an ELF library, or
// resource PIPL 16000 of a Windows library (read through the resource API).
std::optional<std::vector<uint8_t>> ReadPiplBytes(const std::string& path, std::string* error);

// The ".vl_pipl" section of an ELF library's bytes; nullopt (with a reason) when the
// bytes are no ELF library or carry no such section.
std::optional<std::vector<uint8_t>> PiplSectionOfElf(const std::vector<uint8_t>& elf, std::string* error);

// "1.0.0" style text of a packed version word.
std::string VersionText(uint32_t version);

}  // namespace vlhost
