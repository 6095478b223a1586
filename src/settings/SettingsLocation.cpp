// The choice between the two layouts is made on every access from what the
// file system allows at that moment, so a shop that makes the program's
// folder writable (or takes that away) needs no restart and no setting.

#include "settings/SettingsLocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "settings/IniWriteError.h"
#include "settings/WritableFolder.h"

namespace dorvak {

namespace {

// The user's settings live in a folder of the program's own name, as other
// desktop programs keep theirs under ~/.config.
const char* const kUserFolder = "Dorvak";

std::string& PinnedDirectory() {
    static std::string directory;
    return directory;
}

std::string& ExecutableDirectoryOverride() {
    static std::string directory;
    return directory;
}

std::string ExecutableDirectory() {
    if (!ExecutableDirectoryOverride().empty()) return ExecutableDirectoryOverride();
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(n));
    auto slash = buffer.rfind('/');
    if (slash == std::string::npos) return {};
    return buffer.substr(0, slash == 0 ? 1 : slash);
}

std::string Join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// Relative values are ignored, as the base directory rules ask: they would
// depend on whatever folder the program was started in.
std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(xdg)) return xdg;
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) return Join(home, ".config");
    // Started without a HOME (from a service, su without -l): the account's
    // own home folder is still the user's.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        IsAbsolute(found->pw_dir)) {
        return Join(found->pw_dir, ".config");
    }
    return {};
}

// Each missing folder of the path, made private to the user: the discount
// is nobody else's business. A parent without write bits is left alone even
// by root, as the settings file's own folder is.
void CreateDirectories(const std::string& directory) {
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const std::string prefix = directory.substr(0, slash);
        struct stat info {};
        if (::stat(prefix.c_str(), &info) != 0) {
            if (!IsWritableDirectory(DirectoryOf(prefix)) || ::mkdir(prefix.c_str(), 0700) != 0)
                return;
        }
        if (slash == std::string::npos) return;
    }
}

}  // namespace

std::string SettingsFilePath(const std::string& FileName) {
    if (!PinnedDirectory().empty()) return Join(PinnedDirectory(), FileName);
    return Join(ExecutableDirectory(), FileName);
}

std::string UserSettingsFilePath(const std::string& FileName) {
    const std::string base = ConfigHome();
    if (base.empty()) return {};
    return Join(Join(base, kUserFolder), FileName);
}

bool CanWriteBesideExecutable(const std::string& FileName) {
    const std::string path = SettingsFilePath(FileName);
    if (path.find('/') == std::string::npos) return false;
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        return errno == ENOENT && IsWritableDirectory(DirectoryOf(path));
    }
    // The write replaces the file through a new one in the same folder, so
    // the folder must be writable as well as the file.
    return S_ISREG(info.st_mode) && (info.st_mode & 0222) != 0 &&
           ::access(target.c_str(), W_OK) == 0 && IsWritableDirectory(DirectoryOf(target));
}

std::vector<std::string> SettingsReadPaths(const std::string& FileName) {
    if (!PinnedDirectory().empty()) return {SettingsFilePath(FileName)};
    const std::string beside = SettingsFilePath(FileName);
    const bool besideKnown = beside.find('/') != std::string::npos;
    if (CanWriteBesideExecutable(FileName)) return {beside};
    std::vector<std::string> paths;
    if (std::string user = UserSettingsFilePath(FileName); !user.empty()) {
        paths.push_back(std::move(user));
    }
    if (besideKnown) paths.push_back(beside);
    return paths;
}

std::string SettingsWritePath(const std::string& FileName) {
    if (!PinnedDirectory().empty()) return SettingsFilePath(FileName);
    const std::string beside = SettingsFilePath(FileName);
    if (CanWriteBesideExecutable(FileName)) return beside;
    if (std::string user = UserSettingsFilePath(FileName); !user.empty()) {
        CreateDirectories(DirectoryOf(user));
        return user;
    }
    // Without a folder the write would land in the working directory.
    if (beside.find('/') == std::string::npos) throw IniWriteError(FileName);
    return beside;
}

void SetSettingsDirectoryForTesting(std::string directory) {
    PinnedDirectory() = std::move(directory);
}

void SetExecutableDirectoryForTesting(std::string directory) {
    ExecutableDirectoryOverride() = std::move(directory);
}

}  // namespace dorvak
