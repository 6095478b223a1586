#include "jet/detail/Pager.h"

#include <algorithm>

#include "jet/Error.h"

namespace jet::detail {

namespace {

// Pages read together share one allocation; each Page views its part.
struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::vector<Page> pages;
};

}  // namespace

void Pager::refresh() {
    cache_.clear();
    std::uint64_t size = file_->size();
    pageCount_ =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size / format::kPageSize, 0xFFFFFFFFu));
}

PagePtr Pager::page(std::uint32_t number, const char* what) {
    if (auto it = cache_.find(number); it != cache_.end()) return it->second;
    if (number >= pageCount_)
        throw Error(ErrorCategory::Corruption, "The database file '" + fileName_ +
                                                   "' is damaged: " + what + " " +
                                                   std::to_string(number) + " lies beyond its " +
                                                   std::to_string(pageCount_) + " pages.");
    if (cache_.size() >= kCacheLimit) cache_.clear();
    readBlock(number, 1);
    return cache_.at(number);
}

PagePtr Pager::page(std::uint32_t number, format::PageType type, const char* what) {
    PagePtr p = page(number, what);
    if ((*p)[format::kPageTypeOffset] != static_cast<std::uint8_t>(type))
        throw Error(ErrorCategory::Corruption,
                    "The database file '" + fileName_ + "' is damaged: " + what + " " +
                        std::to_string(number) + " has page type " + std::to_string((*p)[0]) +
                        ", expected " + std::to_string(static_cast<int>(type)) + ".");
    return p;
}

void Pager::prefetch(std::uint32_t first, std::uint32_t count) {
    if (first >= pageCount_) return;
    count = std::min<std::uint32_t>({count, pageCount_ - first, std::uint32_t(kCacheLimit / 2)});
    if (count < 2) return;
    if (cache_.size() + count > kCacheLimit) cache_.clear();
    readBlock(first, count);
}

void Pager::readBlock(std::uint32_t first, std::uint32_t count) {
    auto block = std::make_shared<Block>();
    std::size_t bytes = std::size_t(count) * format::kPageSize;
    // Not zeroed: the read fills every byte or throws.
    block->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    file_->read(std::uint64_t(first) * format::kPageSize,
               std::span<std::uint8_t>(block->bytes.get(), bytes));
    block->pages.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        block->pages.emplace_back(block->bytes.get() + std::size_t(i) * format::kPageSize);
    for (std::uint32_t i = 0; i < count; ++i) cache_[first + i] = PagePtr(block, &block->pages[i]);
}

ByteReader Pager::reader(const PagePtr& page, std::uint32_t number) const {
    return ByteReader(*page, "'" + fileName_ + "' page " + std::to_string(number));
}

}  // namespace jet::detail
