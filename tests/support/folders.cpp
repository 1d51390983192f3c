#include "folders.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

#include "plugin_finder.h"

namespace vltest {

void MakeFreshFolder(const std::string& path) {
#if defined(_WIN32)
    std::system(("rmdir /s /q \"" + path + "\" 2>nul").c_str());
#else
    std::system(("rm -rf \"" + path + "\"").c_str());
#endif
    vlhost::MakeDirectory(path);
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vltest
