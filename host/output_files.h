// Writing a run's output files all or nothing: each file goes to a fresh temporary
// file beside its target as soon as it is made (so memory stays flat however many
// frames a run has), and the targets are replaced only when every file was written.
// On an error, or when the process is interrupted (Ctrl-C, SIGTERM), the temporary
// files are removed and every file that existed before is as it was.
#pragma once

#include <string>
#include <vector>

namespace vlhost {

class StagedFiles {
public:
    StagedFiles();
    ~StagedFiles();  // removes whatever was staged and not committed
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Writes bytes to a new temporary file in target's folder (never an existing file,
    // whatever its name). Refuses a target staged before in this run and a folder.
    bool Stage(const std::string& target, const std::string& bytes, std::string* error);
    // The same with an empty temporary file whose name *tempPath the caller writes to
    // (a muxer writing a video as it goes); Commit moves it into place like the others.
    bool StageEmpty(const std::string& target, std::string* tempPath, std::string* error);
    // Moves every staged file into place. If one move fails, the targets moved so far
    // get their earlier contents back (or are removed where there were none).
    bool Commit(std::string* error);

private:
    // Creates the temporary file and records it; its descriptor, or -1 with *error set.
    int CreateStaged(const std::string& target, std::string* tempPath, std::string* error);
    struct Entry {
        std::string target, temp;
        std::string backup;  // the target's earlier file during Commit, if it had one
    };
    std::vector<Entry> entries_;
    std::vector<std::string> temps_;  // the temporary names alone, for an interrupt
};

}  // namespace vlhost
