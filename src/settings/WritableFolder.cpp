#include "settings/WritableFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace dorvak {

std::string DirectoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool IsWritableDirectory(const std::string& directory) {
    struct stat info {};
    return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 0222) != 0 && ::access(directory.c_str(), W_OK) == 0;
}

}  // namespace dorvak
