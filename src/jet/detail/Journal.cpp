// Rollback journal.
//
// A write to the database (one delete with everything it touches, or the
// undo of one) changes a handful of pages that must change together. The
// journal keeps the original image of each of those pages in
// "<database>-journal" while the pages are overwritten, so that a crash at
// any moment leaves either the old file (rolled back from the journal at the
// next open) or the new one.
//
// Journal file layout (little-endian):
//   header:  "DRVKJRNL" | u32 version (2) | u32 page size | u32 salt |
//            u32 record count | u64 database size | u32 CRC-32 of the above
//   records: u32 page number | original image | new image |
//            u32 CRC-32 of salt, number and both images
//
// A journal names no file, and a name is a poor witness anyway: after a crash
// a backup may be copied over the price list, or another database's journal
// put beside it. What a journal can recognise is the state its own write can
// have left the file in, and it rolls back no other (invariant 9):
//   - the file has the size recorded in the header (a write never changes the
//     size: a delete frees pages in place);
//   - every journaled page lies inside the file, and each of its 512-byte
//     sectors holds that sector of the original image or of the new one. A
//     disk writes a sector whole or not at all, so a page written when the
//     power went may be torn between the two images at sector boundaries,
//     and a write undone from memory may have gone back part of the way; a
//     sector holding anything else was written by someone else.
// Any other file is not touched: the journal is renamed aside to
// "<journal>.orphaned-<date>-<time>-<random>" and the open fails with a
// message naming it. The file may then be used as it is; the journal is kept
// for whoever wants to look at it.
//
// The journal lies beside the real file: a database name that is a symbolic
// link (or lies in a linked folder) is resolved first, so every name that
// leads to the file finds its journal. A second hard link cannot be found
// from the other name: a crash while deleting through one leaves the journal
// beside that name, and opening through the other reads the half-written
// file (and a delete through it writes on top). Do not keep a price list
// under two hard links.
//
// Invariants
//   1. No page of the database is written before the journal holding the
//      original and the new image of every page of the write is complete
//      and flushed, together with its directory entry.
//   2. Hence a journal that is incomplete (bad header, a record missing or
//      failing its checksum) belongs to a write that never touched the
//      database: it is removed, never applied.
//   3. A complete journal is applied whole: every original goes back, the
//      database is flushed, and only then is the journal removed.
//   4. The journal is removed only after the database has been flushed; its
//      removal is the moment a write becomes permanent.
//   5. Every writer holds the database's exclusive lock from before it reads
//      the originals until after the journal is gone, and recovery takes the
//      same lock; so a journal seen under that lock is a crashed writer's.
//   6. After any failure once the database may have been touched, the writer
//      refuses all further writes (Failed is sticky) until the database is
//      reopened, because its idea of the file may no longer be true.
//   7. The salt is new for every write, so records can never be mistaken for
//      those of an earlier journal that happened to occupy the same bytes.
//   8. No page of the database is ever written without a complete journal
//      on disk. The removal of the journal's name is the commit point: after
//      it nothing of the database is written again, not even the originals
//      when the folder flush that follows fails (the writer only becomes
//      Failed), because a second error while writing them, with no journal
//      left to finish the job, would leave the file half old and half new.
//      Until then a failed write is undone at once from memory, and only
//      while the journal is still there (a removal that reported an error
//      may have happened all the same).
//   9. A complete journal is applied only to a file its own write can have
//      left (the rule above); it is never applied to another file, nor
//      removed unapplied: it is moved aside, and nothing is written.
//
// States of a Journal (the function making each transition in brackets)
//
//   Idle --[commit: journal written and flushed]--> Journaling
//   Journaling --[commit: first page written]--> Writing
//   Writing --[commit: all pages written]--> Syncing
//   Syncing --[commit: database flushed]--> Finishing
//   Finishing --[commit: journal removed: the commit point]--> Committing
//   Committing --[commit: folder flushed]--> Idle
//   Journaling failed before any database write --> Idle (file untouched)
//   Writing / Syncing / Finishing failed --[rollBackInPlace: the originals
//       go back only while the journal is there]--> Failed
//   Committing failed --> Failed (nothing written: invariant 8)
//   Failed --(reopen: recoverJournal)--> a new Journal in Idle
//
// A journal found at the next open (recoverJournal), by what it holds
//
//   incomplete --> removed (the database was never touched: invariant 2)
//   complete, the file one its write can have left --> applied, removed
//   complete, any other file, or written by another version --> moved
//       aside, nothing written, Error(Conflict) (invariant 9)
#include "jet/detail/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "jet/Error.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/FilePageFile.h"
#include "jet/detail/Format.h"

namespace jet::detail {

namespace {

constexpr char kMagic[8] = {'D', 'R', 'V', 'K', 'J', 'R', 'N', 'L'};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 4 + 4 + 8;  // without its checksum
constexpr std::size_t kRecordSize = 4 + 2 * format::kPageSize + 4;
// The unit a disk writes whole: a page may be torn between two images only
// at these boundaries.
constexpr std::size_t kSectorSize = 512;
static_assert(format::kPageSize % kSectorSize == 0);

std::uint32_t recordChecksum(std::uint32_t salt, std::uint32_t page,
                             std::span<const std::uint8_t> original,
                             std::span<const std::uint8_t> modified) {
    std::vector<std::uint8_t> head;
    ByteWriter w(head);
    w.u32(salt);
    w.u32(page);
    return crc32(modified, crc32(original, crc32(head)));
}

struct JournalRecord {
    std::uint32_t page = 0;
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> modified;
};

struct JournalContents {
    enum class Status {
        Incomplete,    // torn, cut short or not a journal at all (invariant 2)
        OtherVersion,  // a sound header of a layout this build does not read
        Complete,
    };
    Status status = Status::Incomplete;
    std::uint64_t databaseSize = 0;
    std::vector<JournalRecord> records;
};

JournalContents readJournal(PageFile& journal, const std::string& path) {
    using Status = JournalContents::Status;
    JournalContents out;
    const std::uint64_t size = journal.size();
    if (size < kHeaderSize + 4) return out;
    std::vector<std::uint8_t> header(kHeaderSize + 4);
    journal.read(0, header);
    ByteReader h(header, "The journal '" + path + "'");
    if (std::memcmp(header.data(), kMagic, 8) != 0) return out;
    if (h.u32(kHeaderSize) != crc32(std::span(header).first(kHeaderSize))) return out;
    if (h.u32(8) != kVersion || h.u32(12) != format::kPageSize) {
        out.status = Status::OtherVersion;
        return out;
    }
    const std::uint32_t salt = h.u32(16);
    const std::uint32_t count = h.u32(20);
    out.databaseSize = h.u64(24);
    if ((size - header.size()) / kRecordSize < count) return out;
    std::vector<std::uint8_t> bytes(kRecordSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        journal.read(header.size() + std::uint64_t(i) * kRecordSize, bytes);
        ByteReader r(bytes, h.place());
        JournalRecord record;
        record.page = r.u32(0);
        auto original = r.slice(4, format::kPageSize, "original image");
        auto modified = r.slice(4 + format::kPageSize, format::kPageSize, "new image");
        if (r.u32(4 + 2 * format::kPageSize) != recordChecksum(salt, record.page, original, modified)) {
            out.records.clear();
            return out;
        }
        record.original.assign(original.begin(), original.end());
        record.modified.assign(modified.begin(), modified.end());
        out.records.push_back(std::move(record));
    }
    out.status = Status::Complete;
    return out;
}

// Why `file` is not a state the journal's own write can have left it in, or
// empty when it is one (invariant 9).
std::string whyNotLeftBy(const JournalContents& journal, PageFile& file) {
    const std::uint64_t size = file.size();
    if (size != journal.databaseSize)
        return "the database is " + std::to_string(size) + " bytes long, the interrupted change left it " +
               std::to_string(journal.databaseSize);
    std::vector<std::uint8_t> current(format::kPageSize);
    for (const JournalRecord& record : journal.records) {
        const std::uint64_t offset = std::uint64_t(record.page) * format::kPageSize;
        if (offset + format::kPageSize > size)
            return "page " + std::to_string(record.page) + " lies beyond the end of the database";
        file.read(offset, current);
        for (std::size_t at = 0; at < format::kPageSize; at += kSectorSize) {
            auto sector = [&](const std::vector<std::uint8_t>& image) {
                return std::memcmp(current.data() + at, image.data() + at, kSectorSize) == 0;
            };
            if (!sector(record.original) && !sector(record.modified))
                return "bytes " + std::to_string(at) + " to " + std::to_string(at + kSectorSize - 1) + " of page " +
                       std::to_string(record.page) +
                       " hold neither what the interrupted change found there nor what it wrote";
        }
    }
    return {};
}

// "<journal>.orphaned-<date>-<time>-<random>", a name no file has yet.
std::string orphanedName(const std::string& journal, JournalFileSystem& fs) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        std::string name = journal + ".orphaned-" + stamp + "-" + suffix;
        if (!fs.exists(name)) return name;
    }
    throw Error(ErrorCategory::Io, "no free name beside '" + journal + "'");
}

// Moves a journal that does not belong to the file out of the way, writing
// nothing to the file, and says so (invariant 9).
[[noreturn]] void setAside(const std::string& dbPath, const std::string& journal, const std::string& why,
                           JournalFileSystem& fs) {
    const std::string refused = "The journal '" + journal + "' of an interrupted change does not belong to the database '" +
                                dbPath + "' as it is now (" + why +
                                "), for example because the database was restored from a copy. "
                                "The database was not changed; ";
    std::string aside;
    try {
        aside = orphanedName(journal, fs);
        fs.rename(journal, aside);
    } catch (const Error& e) {
        throw Error(ErrorCategory::Io, refused + "the journal could not be moved aside (" + e.what() +
                                           "), so move it away before the database is used again.");
    }
    try {
        fs.syncDirectory(journal);
    } catch (const Error&) {
        // Should a power cut bring the old name back, the next open sets the
        // journal aside again: nothing is lost either way.
    }
    throw Error(ErrorCategory::Conflict, refused + "the journal was moved aside to '" + aside + "'.");
}

class RealFileSystem : public JournalFileSystem {
public:
    std::unique_ptr<PageFile> create(const std::string& path) override {
        // A folder nobody may write is read-only on purpose, as a file is:
        // root could still create the journal there, but must not.
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        struct stat info{};
        bool protectedFolder = ::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 &&
                               S_ISDIR(info.st_mode) && (info.st_mode & 0222) == 0;
        int fd = -1;
        if (protectedFolder)
            errno = EACCES;
        else
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            int err = errno;
            if (err == EACCES || err == EROFS || err == EPERM)
                throw Error(ErrorCategory::ReadOnly,
                            "Cannot write in the folder of the database: the file '" + path +
                                "' cannot be created (" + std::strerror(err) + ").");
            throw Error(ErrorCategory::Io,
                        "Cannot create the file '" + path + "': " + std::strerror(err));
        }
        // Writable by us whatever the umask: a file without write bits opens
        // read-only below, as a protected price list does.
        ::fchmod(fd, 0644);
        ::close(fd);
        return std::make_unique<FilePageFile>(path);
    }
    std::unique_ptr<PageFile> open(const std::string& path) override {
        if (!exists(path)) return nullptr;
        return std::make_unique<FilePageFile>(path);
    }
    bool exists(const std::string& path) override {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0;
    }
    void remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw Error(ErrorCategory::Io,
                        "Cannot remove the journal '" + path + "': " + std::strerror(errno));
    }
    void rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw Error(ErrorCategory::Io, "Cannot rename the journal '" + from + "' to '" + to +
                                               "': " + std::strerror(errno));
    }
    void replace(const std::string& from, const std::string& to) override {
        // rename() swaps the name over atomically.
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw Error(ErrorCategory::Io,
                        "Cannot rename '" + from + "' to '" + to + "': " + std::strerror(errno));
    }
    void syncDirectory(const std::string& path) override {
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        std::string dir = parent.empty() ? std::string(1, '.') : parent.string();
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw Error(ErrorCategory::Io, "Cannot open the folder '" + dir + "': " + std::strerror(errno));
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        int err = errno;
        ::close(fd);
        // Some file systems cannot flush a directory; the data is then as
        // durable as they make it, which is all we can have there.
        if (rc != 0 && err != EINVAL && err != ENOTSUP)
            throw Error(ErrorCategory::Io, "Cannot flush the folder '" + dir + "': " + std::strerror(err));
    }
};

}  // namespace

JournalFileSystem& JournalFileSystem::real() {
    static RealFileSystem fs;
    return fs;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // Eight bytes a step ("slicing by 8"): table k holds what a byte does to
    // the remainder k bytes before the end of the step. Each delete checks
    // and writes its undo record whole, a few hundred kilobytes, so the
    // byte-at-a-time loop was a fifth of a delete's time.
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t k = 1; k < 8; ++k)
            for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    crc = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t low = crc ^ loadU32(p);
        const std::uint32_t high = loadU32(p + 4);
        crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
              tables[4][low >> 24] ^ tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^
              tables[1][(high >> 16) & 0xFF] ^ tables[0][high >> 24];
    }
    for (; n > 0; ++p, --n) crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string journalPath(const std::string& dbPath) {
    // Beside the real file, so that every symbolic link to it, or to its
    // folder, finds the same journal.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(dbPath, ec);
    return (ec || real.empty() ? dbPath : real.string()) + "-journal";
}

void recoverJournal(const std::string& dbPath, PageFile& file, JournalFileSystem& fs) {
    if (!fs.exists(journalPath(dbPath))) return;  // the common case costs one stat
    file.lockExclusive();
    struct Unlock {
        PageFile& f;
        ~Unlock() {
            try {
                f.unlock();
            } catch (...) {
            }
        }
    } unlock{file};
    recoverJournalLocked(dbPath, file, fs);
}

void lockSharedForReading(const std::string& dbPath, PageFile& file) {
    file.lockShared();
    if (::access(journalPath(dbPath).c_str(), F_OK) == 0) {
        file.unlock();
        recoverJournal(dbPath, file);
        file.lockShared();
    }
}

void recoverJournalLocked(const std::string& dbPath, PageFile& file, JournalFileSystem& fs) {
    const std::string path = journalPath(dbPath);
    auto journal = fs.open(path);
    if (!journal) return;  // the writer finished while we waited (invariant 5)
    const JournalContents contents = readJournal(*journal, path);
    journal.reset();
    using Status = JournalContents::Status;
    if (contents.status == Status::OtherVersion)
        setAside(dbPath, path, "it was written by another version of the program", fs);
    if (contents.status == Status::Complete) {
        const std::string why = whyNotLeftBy(contents, file);
        if (!why.empty()) setAside(dbPath, path, why, fs);
        for (const JournalRecord& record : contents.records)
            file.write(std::uint64_t(record.page) * format::kPageSize, record.original);
        file.sync();
    }
    fs.remove(path);
    fs.syncDirectory(path);
}

void PageChanges::stage(std::uint32_t page, std::span<const std::uint8_t> original,
                        std::vector<std::uint8_t> modified) {
    auto it = pages_.find(page);
    if (it == pages_.end())
        pages_.emplace(page, Images{{original.begin(), original.end()}, std::move(modified)});
    else
        it->second.modified = std::move(modified);
}

const std::vector<std::uint8_t>* PageChanges::modified(std::uint32_t page) const {
    auto it = pages_.find(page);
    return it == pages_.end() ? nullptr : &it->second.modified;
}

Journal::Journal(std::string dbPath, PageFile& file, JournalFileSystem& fs)
    : dbPath_(std::move(dbPath)), journalPath_(journalPath(dbPath_)), file_(file), fs_(fs) {
    std::random_device rd;
    salt_ = rd();
}

void Journal::commit(const PageChanges& changes) {
    if (state_ == State::Failed)
        throw Error(ErrorCategory::Io,
                    "An earlier write to '" + dbPath_ +
                        "' failed; close and reopen the database before changing it again.");
    if (changes.empty()) return;
    ++salt_;  // invariant 7
    // Where the name leads now: a link may have been turned since the last write.
    journalPath_ = journalPath(dbPath_);

    // Journaling: nothing of the database is touched yet, so a failure here
    // leaves the file as it was and a later commit may try again.
    {
        std::vector<std::uint8_t> bytes(kMagic, kMagic + 8);
        ByteWriter w(bytes);
        w.u32(kVersion);
        w.u32(format::kPageSize);
        w.u32(salt_);
        w.u32(static_cast<std::uint32_t>(changes.pages().size()));
        w.u64(file_.size());
        w.u32(crc32(bytes));
        for (const auto& [page, images] : changes.pages()) {
            w.u32(page);
            w.bytes(images.original);
            w.bytes(images.modified);
            w.u32(recordChecksum(salt_, page, images.original, images.modified));
        }
        state_ = State::Journaling;
        try {
            auto journal = fs_.create(journalPath_);
            journal->write(0, bytes);
            journal->sync();
            journal.reset();
            fs_.syncDirectory(journalPath_);  // invariant 1
        } catch (...) {
            state_ = State::Idle;
            try {
                fs_.remove(journalPath_);
            } catch (...) {
                // A leftover journal is harmless: it was never complete, or
                // it is complete and holds the pages as they still are.
            }
            throw;
        }
    }

    try {
        state_ = State::Writing;
        for (const auto& [page, images] : changes.pages())
            file_.write(std::uint64_t(page) * format::kPageSize, images.modified);
        state_ = State::Syncing;
        file_.sync();
        state_ = State::Finishing;
        fs_.remove(journalPath_);
    } catch (...) {
        rollBackInPlace(changes);
        throw;
    }
    // The journal is gone: the write is permanent (invariant 4), and from
    // here on nothing may be written without a journal (invariant 8).
    state_ = State::Committing;
    try {
        fs_.syncDirectory(journalPath_);
    } catch (const Error& e) {
        state_ = State::Failed;
        throw Error(e.category(), "The change to '" + dbPath_ +
                                      "' is written, but a power cut may still undo it: " + e.what());
    } catch (...) {
        state_ = State::Failed;
        throw;
    }
    state_ = State::Idle;
}

void Journal::rollBackInPlace(const PageChanges& changes) {
    state_ = State::Failed;  // invariant 6, whatever happens below
    try {
        // Only a journal on disk makes these writes safe (invariant 8): if
        // its removal went through after all, the write is committed.
        if (!fs_.exists(journalPath_)) return;
        for (const auto& [page, images] : changes.pages())
            file_.write(std::uint64_t(page) * format::kPageSize, images.original);
        file_.sync();
        fs_.remove(journalPath_);
        fs_.syncDirectory(journalPath_);
    } catch (...) {
        // The journal file is still there (or the file already matches it);
        // the next open rolls back from it.
    }
}

}  // namespace jet::detail
