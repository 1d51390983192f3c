// Finding the pack's libraries: by effect name, by deliverable name or by path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pipl_reader.h"

namespace vlhost {

struct PluginFile {
    std::string path;
    std::string stem;  // file name without folder and extension ("VLTinter")
    PiplInfo pipl;
};

// The folder "plugins" beside the vlhost executable: where the build puts the libraries.
std::string DefaultPluginDir();

// Libraries in dir that carry a PiPL, sorted by file name.
std::vector<PluginFile> ListPlugins(const std::string& dir);

// name is an effect name, a deliverable name, or a path to a library file.
std::optional<PluginFile> FindPlugin(const std::string& name, const std::string& dir, std::string* error);

bool MakeDirectory(const std::string& path);

}  // namespace vlhost
