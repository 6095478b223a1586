/*
 * Reads pages of the database file for one statement. page() serves single pages through a map
 * from page number to PagePtr, and pages() reads a batch by grouping neighbouring page numbers
 * into runs placed in shared 64-page blocks drawn from a small pool of spare buffers. Each PagePtr
 * shares ownership of the Block that holds its bytes, so a page stays readable after the cache
 * forgets it, and a pooled block's buffer returns to the pool when its last page is dropped.
 * refresh() must run at each statement, since every range check uses the page count it sets.
 */
#include "jet/detail/Pager.h"

#include <algorithm>

#include "jet/Error.h"

namespace jet::detail {

namespace {

// One batch buffer holds kBlockPages pages, so a run of neighbouring pages always fits in one
// buffer.
constexpr std::size_t kBlockBytes = std::size_t(Pager::kBlockPages) * format::kPageSize;
// Blocks kept for reuse: a scan holds a few at a time.
constexpr std::size_t kSpareBlocks = 8;

}  // namespace

// The pool is shared by the Pager and, weakly, by every pooled Block. take() reuses the most
// recently returned buffer or allocates an unzeroed one, and give() keeps at most kSpareBlocks,
// letting any more be freed.
struct Pager::Buffers {
    std::vector<std::unique_ptr<std::uint8_t[]>> spare;

    std::unique_ptr<std::uint8_t[]> take() {
        if (spare.empty()) return std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes);
        auto b = std::move(spare.back());
        spare.pop_back();
        return b;
    }
    void give(std::unique_ptr<std::uint8_t[]> b) {
        if (spare.size() < kSpareBlocks) spare.push_back(std::move(b));
    }
};

namespace {

// Pages read together share one allocation; each Page views its part. A
// batch block goes back to the spare buffers when its last page is dropped.
struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::vector<Page> pages;
    // Empty for blocks made by page(), whose single-page buffer is freed rather than pooled. Being
    // weak, it lets pages outlive the Pager without giving a buffer to a destroyed pool.
    std::weak_ptr<Pager::Buffers> home;
    ~Block() {
        if (auto h = home.lock(); h && bytes) h->give(std::move(bytes));
    }
};

}  // namespace

Pager::Pager(PageFile& file, std::string fileName)
    : file_(&file), fileName_(std::move(fileName)), buffers_(std::make_shared<Buffers>()) {}

Pager::~Pager() = default;

void Pager::refresh() {
    cache_.clear();
    std::uint64_t size = file_->size();
    // Only whole pages count, clamped to what a 32-bit page number can name, so in a file of two
    // and a half pages pageCount_ is 2 and the partial tail lies beyond the file.
    pageCount_ =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size / format::kPageSize, 0xFFFFFFFFu));
}

void Pager::beyondFile(std::uint32_t number, const char* what) const {
    throw Error(ErrorCategory::Corruption, "The database file '" + fileName_ + "' is damaged: " + what + " " +
                                               std::to_string(number) + " lies beyond its " +
                                               std::to_string(pageCount_) + " pages.");
}

PagePtr Pager::page(std::uint32_t number, const char* what) {
    // A hit skips the range check: it was checked when read, and refresh() empties the cache
    // whenever it changes pageCount_.
    if (auto it = cache_.find(number); it != cache_.end()) return it->second;
    if (number >= pageCount_) beyondFile(number, what);
    // A full cache is emptied whole rather than trimmed; pages already handed out stay alive
    // through their PagePtr.
    if (cache_.size() >= kCacheLimit) cache_.clear();
    auto block = std::make_shared<Block>();
    // Not zeroed: the read fills every byte or throws.
    block->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(format::kPageSize);
    file_->read(std::uint64_t(number) * format::kPageSize, std::span<std::uint8_t>(block->bytes.get(), format::kPageSize));
    block->pages.emplace_back(block->bytes.get());
    // Aliasing shared_ptr: it owns the Block but points at its Page.
    PagePtr p(block, &block->pages[0]);
    cache_[number] = p;
    return p;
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

void Pager::willNeed(std::span<const std::uint32_t> numbers) {
    // Sorting merges duplicates and neighbours into one hint each: {7, 3, 4, 4, 5, 9} becomes the
    // ranges 3..5, 7 and 9; with pageCount_ 8 the range at 9 is skipped, and a range running past
    // the end is cut at the last page.
    std::vector<std::uint32_t> sorted(numbers.begin(), numbers.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j] <= sorted[j - 1] + 1) ++j;
        if (sorted[i] < pageCount_) {
            std::uint32_t last = std::min(sorted[j - 1], pageCount_ - 1);
            file_->willNeed(std::uint64_t(sorted[i]) * format::kPageSize,
                            std::uint64_t(last - sorted[i] + 1) * format::kPageSize);
        }
        i = j;
    }
}

std::vector<PagePtr> Pager::pages(std::span<const std::uint32_t> numbers, const char* what,
                                  const std::function<void()>& onMiss) {
    std::vector<PagePtr> out(numbers.size());
    // Positions in `numbers`, by page number, of the pages not cached.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wanted;
    wanted.reserve(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Every number is checked before any read, so a bad number throws before anything is
        // fetched.
        if (numbers[i] >= pageCount_) beyondFile(numbers[i], what);
        if (auto it = cache_.find(numbers[i]); it != cache_.end())
            out[i] = it->second;
        else
            wanted.emplace_back(numbers[i], std::uint32_t(i));
    }
    if (wanted.empty()) return out;
    // Sorting by page, then by position, groups every request for one page in the order of
    // `distinct`, which the assignment loop below walks with a single cursor.
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::uint32_t> distinct;
    for (const auto& w : wanted)
        if (distinct.empty() || distinct.back() != w.first) distinct.push_back(w.first);

    // Runs of neighbouring pages, each given its place in a block.
    struct Run {
        std::size_t first, count;  // into `distinct`
        std::uint8_t* at;
    };
    std::vector<Run> runs;
    std::vector<std::shared_ptr<Block>> blocks;
    std::size_t next = 0;  // into `wanted`
    for (std::size_t i = 0; i < distinct.size();) {
        std::size_t j = i + 1;
        while (j < distinct.size() && distinct[j] == distinct[j - 1] + 1 && j - i < kBlockPages) ++j;
        std::size_t run = j - i;
        if (blocks.empty() || blocks.back()->pages.size() + run > kBlockPages) {
            auto block = std::make_shared<Block>();
            block->bytes = buffers_->take();
            block->home = buffers_;
            // Reserved up front because each PagePtr points into this vector, and a reallocation
            // would leave them dangling.
            block->pages.reserve(kBlockPages);
            blocks.push_back(std::move(block));
        }
        Block& block = *blocks.back();
        std::uint8_t* at = block.bytes.get() + block.pages.size() * format::kPageSize;
        runs.push_back({i, run, at});
        for (std::size_t k = 0; k < run; ++k) {
            block.pages.emplace_back(at + k * format::kPageSize);
            PagePtr p(blocks.back(), &block.pages.back());
            // Repeats share one PagePtr. For {10, 11, 10, 40}, wanted sorts to (10,0) (10,2)
            // (11,1) (40,3), the runs are 10..11 and 40, and out[0] and out[2] get the same page.
            for (; next < wanted.size() && wanted[next].first == distinct[i + k]; ++next) out[wanted[next].second] = p;
        }
        i = j;
    }
    // What the system holds is read at once; announcing it would only cost
    // a call per run. The rest is announced together, then read.
    std::vector<const Run*> missed;
    for (const Run& r : runs)
        if (!file_->readIfCached(std::uint64_t(distinct[r.first]) * format::kPageSize,
                                 std::span<std::uint8_t>(r.at, r.count * format::kPageSize)))
            missed.push_back(&r);
    if (missed.empty()) return out;
    // Called only when some page must wait for the disk, and before this batch's hint and reads.
    if (onMiss) onMiss();
    // A single missing page is simply read, because a hint would not let anything overlap its
    // fetch.
    if (missed.size() > 1 || missed.front()->count > 1) {
        std::vector<std::uint32_t> late;
        for (const Run* r : missed)
            for (std::size_t k = 0; k < r->count; ++k) late.push_back(distinct[r->first + k]);
        willNeed(late);
    }
    // Each missed run is read in one request, filling the bytes of pages already placed in `out`.
    for (const Run* r : missed)
        file_->read(std::uint64_t(distinct[r->first]) * format::kPageSize,
                    std::span<std::uint8_t>(r->at, r->count * format::kPageSize));
    return out;
}

ByteReader Pager::reader(const PagePtr& page, std::uint32_t number) const {
    return ByteReader(*page, "'" + fileName_ + "' page " + std::to_string(number));
}

}  // namespace jet::detail
