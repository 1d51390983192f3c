// Reading the files a user names: only regular files (a folder, a FIFO or a device such
// as /dev/zero is refused before anything is read), and never more than the caller
// allows, so a huge or endless input cannot exhaust memory.
#pragma once

#include <cstdint>
#include <string>

namespace vlhost {

// The size of path if it is a regular file; false with a reason otherwise.
bool RegularFileSize(const std::string& path, uint64_t* size, std::string* reason);

// Reads the first maxBytes bytes of a regular file (all of it if it is shorter).
bool ReadFileStart(const std::string& path, uint64_t maxBytes, std::string* bytes, std::string* reason);

}  // namespace vlhost
