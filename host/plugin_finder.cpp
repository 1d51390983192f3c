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

// A library file's PiPL; a reason ("path: why") when it is not a plug-in of the pack.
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

bool FilesIn(const std::string& dir, std::vector<std::string>* names, std::string* error) {
#if defined(_WIN32)
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        *error = "cannot read the plug-in folder " + dir + ": " +
                 (GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES ? "no such folder" : "not a folder");
        return false;
    }
    do names->push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
#else
    DIR* d = opendir(dir.c_str());
    if (!d) {
        *error = "cannot read the plug-in folder " + dir + ": " + (errno == ENOENT ? "no such folder" : std::strerror(errno));
        return false;
    }
    while (dirent* e = readdir(d)) names->push_back(e->d_name);
    closedir(d);
#endif
    std::sort(names->begin(), names->end());
    return true;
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

bool ScanPlugins(const std::string& dir, PluginScan* scan, std::string* error) {
    std::vector<std::string> names;
    if (!FilesIn(dir, &names, error)) return false;
    for (const std::string& name : names) {
        if (!EndsWith(name, kSuffix)) continue;
        std::string why;
        if (std::optional<PluginFile> f = Inspect(dir + "/" + name, &why)) scan->found.push_back(*f);
        else scan->skipped.push_back(why);
    }
    return true;
}

std::vector<PluginFile> ListPlugins(const std::string& dir) {
    PluginScan scan;
    std::string ignored;
    ScanPlugins(dir, &scan, &ignored);
    return scan.found;
}

std::optional<PluginFile> FindPlugin(const std::string& name, const std::string& dir, std::string* error) {
    if (name.find_first_of("/\\") != std::string::npos || EndsWith(name, kSuffix)) return Inspect(name, error);
    PluginScan scan;
    if (!ScanPlugins(dir, &scan, error)) return std::nullopt;
    for (const PluginFile& f : scan.found)
        if (f.pipl.name == name || f.stem == name) return f;
    // A library of that file name that could not be read says why.
    for (const std::string& line : scan.skipped)
        if (Stem(line.substr(0, line.find(": "))) == name) {
            *error = "cannot use " + line;
            return std::nullopt;
        }
    *error = "unknown plug-in \"" + name + "\" (looked in " + dir + ")";
    if (!scan.skipped.empty()) {
        *error += "; skipped";
        for (const std::string& line : scan.skipped) *error += " " + line + ";";
        error->pop_back();
    }
    return std::nullopt;
}

bool MakeDirectory(const std::string& path, std::vector<std::string>* created) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/' && path[at] != '\\') continue;
        const std::string part = path.substr(0, at);
#if defined(_WIN32)
        const int status = _mkdir(part.c_str());
#else
        const int status = mkdir(part.c_str(), 0777);
#endif
        if (status == 0 && created) created->push_back(part);
        if (status != 0 && errno != EEXIST) return false;
    }
    return true;
}

void RemoveEmptyFolder(const std::string& path) {
#if defined(_WIN32)
    _rmdir(path.c_str());
#else
    rmdir(path.c_str());
#endif
}

}  // namespace vlhost
