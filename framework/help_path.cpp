#include "help_path.h"

#include <cstring>

namespace vl {

bool HelpPath(const char* modulePath, size_t modulePathLength, const char* ownFileName, char* out, size_t outSize) {
    if (outSize == 0) return false;
    out[0] = '\0';
    const size_t nameLength = std::strlen(ownFileName);
    if (modulePath == nullptr || modulePathLength == 0 || modulePathLength >= kHelpPathChars - 1 ||
        modulePathLength < nameLength)
        return false;
    const size_t folderLength = modulePathLength - nameLength;
    const size_t manualLength = sizeof kManualName - 1;
    if (folderLength + manualLength + 1 > outSize) return false;
    std::memcpy(out, modulePath, folderLength);
    std::memcpy(out + folderLength, kManualName, manualLength + 1);
    return true;
}

}  // namespace vl
