// Page-sized reads of the database file for one statement at a time, so
// every statement sees the file as it is now: single pages through a small
// cache, and the many pages of a scan or a seek in batches that name every
// page first and read each once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/detail/ByteReader.h"
#include "jet/detail/Format.h"
#include "jet/detail/PageFile.h"

namespace jet::detail {

// One page's bytes as read for the current statement: a read-only view into
// the block it was read with. Holders keep the block alive through PagePtr.
class Page {
public:
    explicit Page(const std::uint8_t* data) : data_(data) {}

    const std::uint8_t* data() const { return data_; }
    static constexpr std::size_t size() { return format::kPageSize; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size(); }
    operator std::span<const std::uint8_t>() const { return {data_, size()}; }
    // A private copy, for writers that build a new image of the page.
    std::vector<std::uint8_t> copy() const { return {begin(), end()}; }

private:
    const std::uint8_t* data_;
};

using PagePtr = std::shared_ptr<const Page>;

class Pager {
public:
    // Pages read by one batch request at most; batches of more are split.
    static constexpr std::uint32_t kBlockPages = 64;
    // The spare batch buffers (opaque).
    struct Buffers;

    Pager(PageFile& file, std::string fileName);
    ~Pager();
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    // Reads from `file` from now on (the same name, reopened); forgets every page.
    void rebind(PageFile& file) {
        file_ = &file;
        cache_.clear();
    }

    // Forgets cached pages and re-reads the file size; call at each statement.
    void refresh();
    std::uint32_t pageCount() const { return pageCount_; }
    // Page `number`; Error(Corruption) when it lies outside the file.
    PagePtr page(std::uint32_t number, const char* what = "page");
    // Same, and also checks the page type byte.
    PagePtr page(std::uint32_t number, format::PageType type, const char* what);
    // Pages `numbers`, in that order (repeats allowed). Each page is read
    // once, with one request per run of neighbouring pages, into reused
    // buffers: cached pages from the cache, pages the system holds at once,
    // and the others after all of them are announced together, so that a
    // cold file is fetched in parallel; `onMiss`, when given, is called
    // first, to announce pages that later calls will want. The result holds
    // the pages; the cache does not. Error(Corruption) naming `what` for a
    // number beyond the file.
    std::vector<PagePtr> pages(std::span<const std::uint32_t> numbers, const char* what = "page",
                               const std::function<void()>& onMiss = {});
    // Announces pages a later pages() call will read, so that the system
    // fetches them while earlier ones are worked on. Numbers beyond the file
    // are ignored here and reported by the read.
    void willNeed(std::span<const std::uint32_t> numbers);
    ByteReader reader(const PagePtr& page, std::uint32_t number) const;
    const std::string& fileName() const { return fileName_; }
    PageFile& file() { return *file_; }

private:
    static constexpr std::size_t kCacheLimit = 512;

    [[noreturn]] void beyondFile(std::uint32_t number, const char* what) const;

    PageFile* file_;
    std::string fileName_;
    std::uint32_t pageCount_ = 0;
    std::unordered_map<std::uint32_t, PagePtr> cache_;
    // Batch buffers come back here when their pages are dropped, so a scan
    // of a large table reuses a few blocks instead of asking the system for
    // fresh memory, and faulting it in, block after block.
    std::shared_ptr<Buffers> buffers_;
};

// Turns the system's own read-ahead off for as long as it lives: for
// statements that announce every page they read.
class ReadAheadOff {
public:
    explicit ReadAheadOff(PageFile& file) : file_(file) { file_.readAhead(false); }
    ~ReadAheadOff() { file_.readAhead(true); }
    ReadAheadOff(const ReadAheadOff&) = delete;
    ReadAheadOff& operator=(const ReadAheadOff&) = delete;

private:
    PageFile& file_;
};

}  // namespace jet::detail
