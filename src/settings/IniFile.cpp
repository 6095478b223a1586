// The settings file is the only copy of the user's discount, so a write must
// never leave it half written: the new content goes to a temporary file in
// the same directory, is synced, and is renamed over the old one. What the
// bytes mean, and which of them a write changes, is IniText's business.

#include "settings/IniFile.h"

#include "settings/IniText.h"
#include "settings/SettingsLocation.h"
#include "settings/WritableFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace dorvak {

namespace {

// A settings file is a few lines; anything far larger is not one, and
// reading it whole could exhaust memory.
constexpr off_t kMaxFileSize = 256 * 1024 * 1024;

enum class FileState { Missing, Readable, Unusable };

struct LoadedFile {
    FileState state = FileState::Unusable;
    std::string content;
    struct stat info {};
};

LoadedFile Load(const std::string& path) {
    LoadedFile file;
    // Non-blocking, so that a FIFO or device named like the file cannot
    // hang the window; such a thing is then refused as not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) file.state = FileState::Missing;
        return file;
    }
    if (::fstat(fd, &file.info) != 0 || !S_ISREG(file.info.st_mode) ||
        file.info.st_size > kMaxFileSize) {
        ::close(fd);
        return file;
    }
    file.content.resize(static_cast<std::size_t>(file.info.st_size));
    std::size_t done = 0;
    bool ok = true;
    while (true) {
        if (done == file.content.size()) file.content.resize(done + 4096);
        ssize_t n = ::read(fd, file.content.data() + done, file.content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        if (done > static_cast<std::size_t>(kMaxFileSize)) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    file.content.resize(done);
    if (ok) file.state = FileState::Readable;
    return file;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file the name stands for: a symbolic link is written through, so the
// link itself survives the rename.
std::string WriteTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

void ReplaceAtomically(const std::string& path, const std::string& shownPath,
                       const std::string& content, const LoadedFile& old) {
    const std::string directory = DirectoryOf(path);
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // 0666 lets the umask decide a new file's mode, as for any new file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw IniWriteError(shownPath);
    bool ok = true;
    if (old.state == FileState::Readable) {
        ok = ::fchmod(fd, old.info.st_mode & 07777) == 0;
        // Root editing a user's file must not take it away from the user.
        if (ok && (old.info.st_uid != ::geteuid() || old.info.st_gid != ::getegid())) {
            (void)!::fchown(fd, old.info.st_uid, old.info.st_gid);
        }
    }
    ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw IniWriteError(shownPath);
    }
    // The rename itself must reach the disk, or a crash could bring back
    // the old file after the user was told the value is saved.
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace

std::string ReadIniValue(const std::string& Section, const std::string& Key,
                         const std::string& FileName) {
    // The first file that holds the key gives its value: the user's own
    // file, where it is consulted, over the one beside the executable.
    for (const std::string& path : SettingsReadPaths(FileName)) {
        try {
            LoadedFile file = Load(path);
            if (file.state != FileState::Readable) continue;
            if (auto value = IniText(file.content).value(Section, Key)) return *value;
        } catch (...) {
            // Out of memory on a huge file is one more unreadable file.
        }
    }
    return {};
}

void WriteIniValue(const std::string& Section, const std::string& Key, const std::string& Value,
                   const std::string& FileName) {
    const std::string path = SettingsWritePath(FileName);
    try {
        const std::string target = WriteTarget(path);
        LoadedFile old = Load(target);
        if (old.state == FileState::Unusable) throw IniWriteError(path);
        // A file nobody may write is read-only on purpose, even for root.
        if (old.state == FileState::Readable &&
            ((old.info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
            throw IniWriteError(path);
        }
        if (!IsWritableDirectory(DirectoryOf(target))) throw IniWriteError(path);
        const auto content = IniText(old.content).withValue(Section, Key, Value);
        if (!content) throw IniWriteError(path);
        ReplaceAtomically(target, path, *content, old);
    } catch (const IniWriteError&) {
        throw;
    } catch (...) {
        throw IniWriteError(path);
    }
}

}  // namespace dorvak
