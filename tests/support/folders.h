// Test support: folders the file-handling tests make, empty, and what they hold.
#pragma once

#include <string>
#include <vector>

namespace vltest {

// An empty folder at path (removed first with all it holds, if it was there); its parents
// are made as needed.
void MakeFreshFolder(const std::string& path);

// The names in a folder, sorted ("." and ".." left out).
std::vector<std::string> Entries(const std::string& dir);

}  // namespace vltest
