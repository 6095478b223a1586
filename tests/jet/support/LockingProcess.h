// Another program holding a lock on a file: a child process that takes a
// byte-range lock (fcntl, as Samba, Wine and Jet under them do) or a
// whole-file lock (flock) and keeps it until released, so that tests see
// exactly what a lock of a separate process does to the engine.
#pragma once

#include <sys/types.h>

#include <string>

namespace jet::test {

class LockingProcess {
public:
    enum class Kind { ByteRange, WholeFile };

    // Starts the child and returns once it holds the lock, or once it has
    // failed to take it (see held()). `start` and `length` are the byte
    // range (length 0: to the end of the file, however it grows); a
    // whole-file lock ignores them.
    LockingProcess(const std::string& path, Kind kind, bool exclusive, off_t start = 0,
                   off_t length = 0);
    // Releases the lock (the child ends).
    ~LockingProcess();
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    // Whether the child took the lock and still holds it.
    bool held() const { return pid_ > 0; }
    // Ends the child now; the lock is gone when this returns.
    void release();

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
};

}  // namespace jet::test
