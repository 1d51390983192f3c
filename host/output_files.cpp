#include "output_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vlhost {
namespace {

// The temporary files an interrupt must remove. Process-wide because a signal handler
// can reach nothing else; one StagedFiles is active at a time (vlhost runs one command).
const std::vector<std::string>* g_activeTemps = nullptr;

#if defined(_WIN32)
// Windows runs the Ctrl-C handler on a thread of its own: a lock keeps it off a list
// being changed, and makes it wait while the targets are being replaced.
std::mutex g_lock;
struct Quiet {
    std::lock_guard<std::mutex> hold{g_lock};
};
#else
// A POSIX handler interrupts this very thread, so the signals are held back instead
// while the list changes and while the targets are being replaced.
struct Quiet {
    sigset_t before;
    Quiet() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~Quiet() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};
#endif

const int kSignals[] = {
    SIGINT, SIGTERM,
#if !defined(_WIN32)
    SIGHUP,
#endif
};
using Handler = void (*)(int);
Handler g_previous[sizeof kSignals / sizeof kSignals[0]];

void RemoveTempsAndDie(int sig) {
    {
#if defined(_WIN32)
        std::lock_guard<std::mutex> hold(g_lock);
#endif
        if (g_activeTemps)
            for (const std::string& temp : *g_activeTemps) std::remove(temp.c_str());
    }
    // Die of the same signal, so the caller sees the interrupt for what it was.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string Reason() { return std::strerror(errno); }

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}
std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
#if defined(_WIN32)
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
#endif
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Permissions of a newly created file (mkstemp makes its file private to the user).
#if !defined(_WIN32)
mode_t NewFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}
#endif

// Creates a new empty file beside target under a name no file has; its descriptor,
// or -1 with errno set.
int CreateUnique(const std::string& target, const char* purpose, std::string* name) {
    const std::string stem = FolderOf(target) + "/." + BaseOf(target) + ".vlhost-" + purpose + "-";
#if defined(_WIN32)
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        *name = stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(GetTickCount() & 0xFFFF);
        const int fd = _open(name->c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
#else
    std::string templ = stem + "XXXXXX";
    const int fd = mkstemp(&templ[0]);
    if (fd >= 0) {
        fchmod(fd, NewFileMode());
        *name = templ;
    }
    return fd;
#endif
}

bool Replace(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool HardLink(const std::string& existing, const std::string& name) {
#if defined(_WIN32)
    return CreateHardLinkA(name.c_str(), existing.c_str(), nullptr) != 0;
#else
    return link(existing.c_str(), name.c_str()) == 0;
#endif
}

void CloseFile(int fd) {
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
}

// Keeps target's present file under a new name beside it. A hard link leaves the target
// in place until the new file replaces it in one step; where the file system has no
// links, the file is moved aside instead.
bool KeepAside(const std::string& target, std::string* backup) {
    // A fresh name, held by an empty placeholder until the link or the move takes it.
    auto reserve = [&] {
        const int fd = CreateUnique(target, "old", backup);
        if (fd >= 0) CloseFile(fd);
        return fd >= 0;
    };
    if (!reserve()) return false;
    if (std::remove(backup->c_str()) == 0 && HardLink(target, *backup)) return true;
    if (!reserve()) return false;
    if (Replace(target, *backup)) return true;
    std::remove(backup->c_str());
    return false;
}

}  // namespace

StagedFiles::StagedFiles() {
    Quiet quiet;
    g_activeTemps = &temps_;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        g_previous[i] = std::signal(kSignals[i], RemoveTempsAndDie);
}

StagedFiles::~StagedFiles() {
    Quiet quiet;
    for (const Entry& e : entries_)
        if (!e.temp.empty()) std::remove(e.temp.c_str());
    if (g_activeTemps == &temps_) {
        g_activeTemps = nullptr;
        for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) std::signal(kSignals[i], g_previous[i]);
    }
}

int StagedFiles::CreateStaged(const std::string& target, std::string* tempPath, std::string* error) {
    for (const Entry& e : entries_)
        if (e.target == target) {
            *error = "two outputs of this run would both be " + target + ": give each frame its own file name";
            return -1;
        }
    if (IsFolder(target)) {
        *error = "cannot write " + target + ": it is a folder";
        return -1;
    }
    int fd;
    {
        Quiet quiet;  // the file and its place in the list come into being together
        fd = CreateUnique(target, "new", tempPath);
        if (fd >= 0) {
            entries_.push_back(Entry{target, *tempPath, {}});
            temps_.push_back(*tempPath);
        }
    }
    if (fd < 0) *error = "cannot write " + target + ": " + Reason();
    return fd;
}

bool StagedFiles::StageEmpty(const std::string& target, std::string* tempPath, std::string* error) {
    const int fd = CreateStaged(target, tempPath, error);
    if (fd < 0) return false;
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
    return true;
}

bool StagedFiles::Stage(const std::string& target, const std::string& bytes, std::string* error) {
    std::string temp;
    const int fd = CreateStaged(target, &temp, error);
    if (fd < 0) return false;
#if defined(_WIN32)
    FILE* f = _fdopen(fd, "wb");
#else
    FILE* f = fdopen(fd, "wb");
#endif
    if (!f) {
        *error = "cannot write " + target + ": " + Reason();
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        errno = written ? errno : writeErrno;
        *error = "cannot write " + target + ": " + Reason();
        return false;
    }
    return true;
}

bool StagedFiles::Commit(std::string* error) {
    Quiet quiet;  // an interrupt now would leave some targets new and some old
    size_t done = 0;
    bool ok = true;
    for (; done < entries_.size(); ++done) {
        Entry& e = entries_[done];
        if (Exists(e.target) && !KeepAside(e.target, &e.backup)) {
            *error = "cannot replace " + e.target + ": " + Reason();
            ok = false;
            break;
        }
        if (!Replace(e.temp, e.target)) {
            *error = "cannot write " + e.target + ": " + Reason();
            if (!e.backup.empty() && !Exists(e.target)) Replace(e.backup, e.target);
            else if (!e.backup.empty()) std::remove(e.backup.c_str());
            e.backup.clear();
            ok = false;
            break;
        }
        e.temp.clear();
    }
    if (!ok) {
        // Undo in reverse order: every target as it was before the run.
        for (size_t i = done; i-- > 0;) {
            Entry& e = entries_[i];
            if (!e.backup.empty()) Replace(e.backup, e.target);
            else std::remove(e.target.c_str());
        }
        return false;
    }
    for (Entry& e : entries_)
        if (!e.backup.empty()) std::remove(e.backup.c_str());
    entries_.clear();
    temps_.clear();
    return true;
}

}  // namespace vlhost
