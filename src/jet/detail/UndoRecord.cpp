// Undo record.
//
// A delete changes a handful of pages, and which they are and what they held
// before and after is known when it is written. "<database>-undo" keeps that
// for the most recent deletes of the file, so that the most recent one can be
// taken back exactly: every page it changed put back as it was, the rows it
// deleted (cascaded ones too) back in place, the file byte for byte as before
// the delete. The record lies beside the real file, as the journal does, and
// is found through every symbolic link to it.
//
// Record layout (little-endian):
//   header:  "DRVKUNDO" | u32 version (1) | u32 page size | u32 entry count
//   entries, oldest first:
//            u64 device | u64 inode | u64 file size | u32 row page |
//            u16 row slot | u16 table name length | u32 rows deleted |
//            u32 pages changed | u32 images kept (1) or not (0) |
//            table name (UTF-8) |
//            when kept, for each page: u32 page number | original | new image
//   trailer: u32 CRC-32 of everything before it
//
// At most kKeptDeletes deletes are kept, and at most kImageLimit bytes of
// page images between them; older deletes drop out first. A delete whose
// images alone exceed the limit (a cascade over hundreds of pages) is kept
// without them, so that an undo can say why it cannot take it back, and the
// deletes before it go: they cannot be taken back before it is.
// A record this build cannot use (damaged, or another version's) refuses
// every undo, and the next delete replaces it with a record of its own.
//
// A delete in the record is, with respect to the file as it is now:
//   in effect   every page it changed holds the image it wrote, and the file
//               is the one it changed (device and inode) at the same size;
//   no effect   every page holds the image it found: its write failed or
//               crashed and was rolled back, or it was taken back already;
//   overtaken   anything else: another program or another change of ours
//               wrote to one of its pages since, or the file was replaced,
//               restored or compacted, or its images were not kept.
//
// Invariants
//   1. A delete's entry is in the record, flushed with its folder entry,
//      before the delete's journal is written, and so before any page of the
//      delete reaches the file: a delete that reached the file is in the
//      record (until newer ones push it out).
//   2. The record is only ever replaced whole: a new file is written and
//      flushed under "<record>.new" and renamed over the record, and the
//      folder flushed. A crash leaves the old record or the new one; a record
//      that fails its checksum is not used at all.
//   3. An undo takes back the most recent delete in effect, and only if no
//      delete recorded after it is overtaken: deletes without effect above it
//      are passed over, an overtaken one stops the undo. So an earlier delete
//      never comes back while a later one is still in the file.
//   4. An undo writes only while every page of the delete holds exactly what
//      the delete wrote, in the same file at the same size; it puts the
//      originals back through the journal, so a crash leaves the file as
//      before or as after the undo.
//   5. An undo rewrites the record only after its pages are committed. A
//      crash in between leaves the delete in the record with no effect,
//      which the next undo passes over (3).
//   6. A refused undo writes nothing: neither the database nor the record.
//   7. The record is read and written only under the database's exclusive
//      lock, like the journal, so our processes never race on it.
//
// The life of an entry (the operation making each step in brackets)
//
//   [deleteRowInFile: record written] --> recorded, no effect yet
//   recorded --[journal committed]--> in effect
//   recorded --[the write fails or crashes and is rolled back]--> no effect
//   in effect --[another program or a later delete writes its pages]--> overtaken
//   in effect --[undoLastDelete: pages put back]--> no effect
//       --[record rewritten]--> gone
//   no effect --[the next undo passes over it]--> gone
//   any --[newer deletes beyond the limits, or the file replaced]--> gone
//       (at the next delete)
#include "jet/detail/UndoRecord.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "jet/Error.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/Format.h"

namespace jet::detail {

namespace {

constexpr char kMagic[8] = {'D', 'R', 'V', 'K', 'U', 'N', 'D', 'O'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 4;
constexpr std::size_t kEntryHeadSize = 8 + 8 + 8 + 4 + 2 + 2 + 4 + 4 + 4;
constexpr std::size_t kPageRecordSize = 4 + 2 * format::kPageSize;
// Far above what the limits let a record grow to: a larger file is not ours.
constexpr std::uint64_t kLargestRecord = 2 * UndoRecord::kImageLimit + (std::uint64_t(1) << 20);

std::vector<std::uint8_t> encode(const std::vector<UndoEntry>& entries) {
    std::vector<std::uint8_t> bytes(kMagic, kMagic + 8);
    ByteWriter w(bytes);
    w.u32(kVersion);
    w.u32(format::kPageSize);
    w.u32(static_cast<std::uint32_t>(entries.size()));
    for (const UndoEntry& e : entries) {
        w.u64(e.file.device);
        w.u64(e.file.inode);
        w.u64(e.fileSize);
        w.u32(e.row.page);
        w.u16(e.row.row);
        w.u16(static_cast<std::uint16_t>(e.table.size()));
        w.u32(e.rows);
        w.u32(e.pageCount);
        w.u32(e.kept ? 1 : 0);
        w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(e.table.data()), e.table.size()));
        if (!e.kept) continue;
        for (const auto& [page, images] : e.pages.pages()) {
            w.u32(page);
            w.bytes(images.original);
            w.bytes(images.modified);
        }
    }
    w.u32(crc32(bytes));
    return bytes;
}

UndoEntry decodeEntry(const ByteReader& r, std::size_t& at) {
    UndoEntry e;
    r.require(at, kEntryHeadSize, "entry");
    e.file.device = r.u64(at);
    e.file.inode = r.u64(at + 8);
    e.fileSize = r.u64(at + 16);
    e.row.page = r.u32(at + 24);
    e.row.row = r.u16(at + 28);
    const std::size_t nameLength = r.u16(at + 30);
    e.rows = r.u32(at + 32);
    e.pageCount = r.u32(at + 36);
    e.kept = r.u32(at + 40) != 0;
    at += kEntryHeadSize;
    auto name = r.slice(at, nameLength, "table name");
    e.table.assign(name.begin(), name.end());
    at += nameLength;
    if (!e.kept) return e;
    for (std::uint32_t i = 0; i < e.pageCount; ++i) {
        r.require(at, kPageRecordSize, "page images");
        std::uint32_t page = r.u32(at);
        auto original = r.slice(at + 4, format::kPageSize, "original image");
        auto modified = r.slice(at + 4 + format::kPageSize, format::kPageSize, "new image");
        e.pages.stage(page, original, {modified.begin(), modified.end()});
        at += kPageRecordSize;
    }
    return e;
}

}  // namespace

std::size_t UndoEntry::imageBytes() const { return pages.pages().size() * 2 * format::kPageSize; }

std::string undoRecordPath(const std::string& dbPath) {
    // The journal's rule, so that every link to the file finds the record.
    std::string journal = journalPath(dbPath);
    return journal.substr(0, journal.size() - std::strlen("-journal")) + "-undo";
}

UndoRecord UndoRecord::read(const std::string& dbPath, JournalFileSystem& fs) {
    UndoRecord record;
    const std::string path = undoRecordPath(dbPath);
    auto file = fs.open(path);
    if (!file) return record;
    const std::uint64_t size = file->size();
    record.status_ = Status::Damaged;
    if (size < kHeaderSize + 4 || size > kLargestRecord) return record;
    std::vector<std::uint8_t> bytes(size);
    file->read(0, bytes);
    ByteReader r(bytes, "The undo record '" + path + "'");
    if (std::memcmp(bytes.data(), kMagic, 8) != 0) return record;
    const std::size_t body = bytes.size() - 4;
    if (r.u32(body) != crc32(std::span(bytes).first(body))) return record;
    if (r.u32(8) != kVersion || r.u32(12) != format::kPageSize) {
        record.status_ = Status::OtherVersion;
        return record;
    }
    try {
        ByteReader entries{std::span<const std::uint8_t>(bytes).first(body), r.place()};
        std::size_t at = kHeaderSize;
        const std::uint32_t count = r.u32(16);
        for (std::uint32_t i = 0; i < count; ++i) record.entries_.push_back(decodeEntry(entries, at));
        if (at != body) throw Error(ErrorCategory::Corruption, "bytes left over");
    } catch (const Error&) {
        // A checksum that matches a malformed body: not a record we wrote.
        record.entries_.clear();
        return record;
    }
    record.status_ = Status::Sound;
    return record;
}

void UndoRecord::add(UndoEntry entry) {
    if (entry.kept && entry.imageBytes() > kImageLimit) {
        entry.kept = false;
        entry.pages = PageChanges();
    }
    // What was recorded against another file, or against this one at
    // another size, can never be taken back: no page of it can still hold
    // what that delete wrote in the file as it is now.
    std::erase_if(entries_, [&](const UndoEntry& e) {
        return !entry.kept || !(e.file == entry.file) || e.fileSize != entry.fileSize;
    });
    entries_.push_back(std::move(entry));
    status_ = Status::Sound;
    std::size_t bytes = 0;
    for (const UndoEntry& e : entries_) bytes += e.imageBytes();
    while (entries_.size() > kKeptDeletes || bytes > kImageLimit) {
        bytes -= entries_.front().imageBytes();
        entries_.erase(entries_.begin());
    }
}

void UndoRecord::keepOldest(std::size_t count) {
    if (count < entries_.size()) entries_.resize(count);
}

void UndoRecord::write(const std::string& dbPath, JournalFileSystem& fs) const {
    const std::string path = undoRecordPath(dbPath);
    const std::string fresh = path + ".new";
    const std::vector<std::uint8_t> bytes = encode(entries_);
    try {
        auto file = fs.create(fresh);
        file->write(0, bytes);
        file->sync();
        file.reset();
        fs.replace(fresh, path);
    } catch (...) {
        try {
            fs.remove(fresh);
        } catch (...) {
            // A leftover "<record>.new" is never read; the next write replaces it.
        }
        throw;
    }
    fs.syncDirectory(path);  // invariant 1: the record is on disk before the journal
}

}  // namespace jet::detail
