#include "plugin_finder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vlhost {
namespace {

#if defined(_WIN32)
constexpr const char kSuffix[] = ".AEX";
#else
constexpr const char kSuffix[] = ".so";
#endif

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& path) {
    const std::string base = BaseName(path);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

bool IsFile(const std::string& path) {
#if defined(_WIN32)
    const DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

std::optional<PluginFile> Inspect(const std::string& path, std::string* error) {
    std::optional<std::vector<uint8_t>> bytes = ReadPiplBytes(path, error);
    if (!bytes) return std::nullopt;
    std::optional<PiplInfo> info = ParsePipl(*bytes, error);
    if (!info) {
        *error = path + ": " + *error;
        return std::nullopt;
    }
    return PluginFile{path, Stem(path), *info};
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
#if defined(_WIN32)
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do names.push_back(found.cFileName);
        while (FindNextFileA(h, &found));
        FindClose(h);
    }
#else
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
    }
#endif
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string DefaultPluginDir() {
    char buf[4096];
#if defined(_WIN32)
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return "plugins";
    std::string exe(buf, n);
#else
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return "plugins";
    std::string exe(buf, size_t(n));
#endif
    const size_t slash = exe.find_last_of("/\\");
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/plugins";
}

std::vector<PluginFile> ListPlugins(const std::string& dir) {
    std::vector<PluginFile> plugins;
    for (const std::string& name : FilesIn(dir)) {
        if (!EndsWith(name, kSuffix)) continue;
        std::string ignored;
        if (std::optional<PluginFile> f = Inspect(dir + "/" + name, &ignored)) plugins.push_back(*f);
    }
    return plugins;
}

std::optional<PluginFile> FindPlugin(const std::string& name, const std::string& dir, std::string* error) {
    if (name.find_first_of("/\\") != std::string::npos || EndsWith(name, kSuffix)) {
        if (!IsFile(name)) {
            *error = "no plug-in library at " + name;
            return std::nullopt;
        }
        return Inspect(name, error);
    }
    for (const PluginFile& f : ListPlugins(dir))
        if (f.pipl.name == name || f.stem == name) return f;
    *error = "unknown plug-in \"" + name + "\" (looked in " + dir + ")";
    return std::nullopt;
}

bool MakeDirectory(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/' && path[at] != '\\') continue;
        const std::string part = path.substr(0, at);
#if defined(_WIN32)
        if (_mkdir(part.c_str()) != 0 && errno != EEXIST) return false;
#else
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
#endif
    }
    return true;
}

}  // namespace vlhost
