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

// What a plug-in folder holds: its libraries that carry a PiPL, sorted by file name,
// and for every other entry named like a library a line "path: reason".
struct PluginScan {
    std::vector<PluginFile> found;
    std::vector<std::string> skipped;
};
// False with a reason when the folder cannot be read.
bool ScanPlugins(const std::string& dir, PluginScan* scan, std::string* error);
// The libraries alone (none when the folder cannot be read).
std::vector<PluginFile> ListPlugins(const std::string& dir);

// name is an effect name, a deliverable name, or a path to a library file.
std::optional<PluginFile> FindPlugin(const std::string& name, const std::string& dir, std::string* error);

// Creates path and any missing parent folders; the folders it created are appended
// to created (parents first), so that a failed run can take them away again.
bool MakeDirectory(const std::string& path, std::vector<std::string>* created = nullptr);
// Removes a folder if it is empty (and nothing otherwise).
void RemoveEmptyFolder(const std::string& path);

}  // namespace vlhost
