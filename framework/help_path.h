// Where Help looks for the manual: the library's own folder, found by cutting the
// library's file name (by its length only) from the module path.
#pragma once

#include <cstddef>

namespace vl {

constexpr size_t kHelpPathChars = 1024;  // buffer size of both paths, terminator included
constexpr const char kManualName[] = "manual.htm";

// Writes the manual's path into out (outSize bytes) and returns true; returns false
// and writes an empty string when the module path is shorter than the file name,
// was not obtained (modulePathLength 0, or the path filled its whole buffer and may be
// cut short), or the result would not fit.
bool HelpPath(const char* modulePath, size_t modulePathLength, const char* ownFileName, char* out, size_t outSize);

}  // namespace vl
