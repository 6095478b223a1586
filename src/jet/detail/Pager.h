// Page-sized reads of the database file with a small cache that lives for
// one statement, so every statement sees the file as it is now.
#pragma once

#include <cstdint>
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
    Pager(PageFile& file, std::string fileName) : file_(&file), fileName_(std::move(fileName)) {}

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
    // Reads pages [first, first + count) in one request into the cache, so a
    // scan over neighbouring pages costs one system call, not one per page,
    // and no copy beyond the read itself.
    void prefetch(std::uint32_t first, std::uint32_t count);
    ByteReader reader(const PagePtr& page, std::uint32_t number) const;
    const std::string& fileName() const { return fileName_; }
    PageFile& file() { return *file_; }

private:
    static constexpr std::size_t kCacheLimit = 512;

    // Reads `count` pages from `first` into one new block and caches each.
    void readBlock(std::uint32_t first, std::uint32_t count);

    PageFile* file_;
    std::string fileName_;
    std::uint32_t pageCount_ = 0;
    std::unordered_map<std::uint32_t, PagePtr> cache_;
};

}  // namespace jet::detail
