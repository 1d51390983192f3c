#include "file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

namespace vlhost {

bool RegularFileSize(const std::string& path, uint64_t* size, std::string* reason) {
#if defined(_WIN32)
    struct _stat64 st;
    const int status = _stat64(path.c_str(), &st);
#else
    struct stat st;
    const int status = stat(path.c_str(), &st);
#endif
    if (status != 0) {
        *reason = errno == ENOENT ? "no such file" : std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *reason = "it is a folder, not a file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = "not a regular file";
        return false;
    }
    *size = uint64_t(st.st_size);
    return true;
}

bool ReadFileStart(const std::string& path, uint64_t maxBytes, std::string* bytes, std::string* reason) {
    uint64_t size = 0;
    if (!RegularFileSize(path, &size, reason)) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *reason = std::strerror(errno);
        return false;
    }
    const uint64_t wanted = size < maxBytes ? size : maxBytes;
    bytes->assign(size_t(wanted), '\0');
    // The file may have shrunk since it was measured: keep what is really there.
    const size_t got = wanted ? std::fread(&(*bytes)[0], 1, size_t(wanted), f) : 0;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *reason = "read error";
        return false;
    }
    bytes->resize(got);
    return true;
}

}  // namespace vlhost
