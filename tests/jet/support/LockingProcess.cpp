#include "LockingProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jet::test {

LockingProcess::LockingProcess(const std::string& path, Kind kind, bool exclusive, off_t start,
                               off_t length) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(hold) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        for (int fd : {ready[0], ready[1], hold[0], hold[1]}) ::close(fd);
        return;
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls from here: the parent may have threads.
        // Keep none of the parent's descriptors, so that the child holds no
        // share in the parent's open files and their locks.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != ready[1] && fd != hold[0]) ::close(fd);
        int fd = ::open(path.c_str(), exclusive ? O_RDWR : O_RDONLY);
        bool locked = false;
        if (fd >= 0) {
            if (kind == Kind::ByteRange) {
                struct flock fl{};
                fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = start;
                fl.l_len = length;
                locked = ::fcntl(fd, F_SETLK, &fl) == 0;
            } else {
                locked = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
            }
        }
        char status = locked ? '1' : '0';
        (void)::write(ready[1], &status, 1);
        char c;
        while (::read(hold[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    releaseFd_ = hold[1];
    char status = '0';
    bool locked = ::read(ready[0], &status, 1) == 1 && status == '1';
    ::close(ready[0]);
    if (!locked) release();
}

LockingProcess::~LockingProcess() { release(); }

void LockingProcess::release() {
    if (pid_ <= 0) return;
    ::close(releaseFd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace jet::test
