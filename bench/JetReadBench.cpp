// Open and search timings of the engine on a large price list, beside the
// yardsticks measured in the same run: a plain read of the file, a read of
// just the pages a seek needs, and mdb-export piped into grep. Each search
// also runs cold, the file dropped from the system's cache before every
// iteration. The file comes from DORVAK_BENCH_MDB, the selective search
// text from DORVAK_BENCH_PREFIX (see bench/README.md).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jet/Database.h"
#include "jet/Text.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/GeneralSortOrder.h"
#include "jet/detail/IndexRange.h"

namespace {

std::string file() {
    const char* p = std::getenv("DORVAK_BENCH_MDB");
    return p ? p : "Dorvak-100k.mdb";
}

std::u16string prefix() {
    const char* p = std::getenv("DORVAK_BENCH_PREFIX");
    return jet::utf8ToUtf16(p ? p : "BOS 0986");
}

const char* kSearch = "select * from Dorvak\r\nwhere SIFRA like :sifra";

void evict() {
    int fd = ::open(file().c_str(), O_RDONLY);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Drops the file from the cache before each iteration when `cold`.
template <typename Body>
void run(benchmark::State& state, bool cold, Body&& body) {
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            evict();
            state.ResumeTiming();
        }
        body();
    }
}

// The pages a seek for prefix() needs: the index pages down to and along
// the range, and the data pages of the rows it names.
std::vector<std::uint32_t> seekPages() {
    auto db = jet::Database::open(file());
    auto& impl = dynamic_cast<jet::detail::DatabaseImpl&>(*db);
    impl.pager().refresh();
    auto t = impl.table("Dorvak");
    std::vector<std::uint8_t> key;
    jet::detail::GeneralSortOrder::seekPrefix(prefix(), key);
    std::vector<std::uint32_t> pages;
    // The engine's own walk, with each index page it reads counted once.
    struct Counting : jet::detail::PageFile {
        jet::detail::PageFile* inner;
        std::vector<std::uint32_t>* pages;
        std::uint64_t size() override { return inner->size(); }
        void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
            for (std::uint64_t p = offset / 4096; p < (offset + out.size()) / 4096; ++p) pages->push_back(std::uint32_t(p));
            inner->read(offset, out);
        }
        void write(std::uint64_t, std::span<const std::uint8_t>) override {}
        void sync() override {}
    } counting;
    counting.inner = &impl.file();
    counting.pages = &pages;
    jet::detail::Pager pager(counting, file());
    pager.refresh();
    std::vector<jet::RowLocation> rows;
    jet::detail::IndexRange(pager, "SIFRA").rows(t.physicalIndexes[0].rootPage, key,
                                                 [&](jet::RowLocation l) { rows.push_back(l); });
    for (auto l : rows) pages.push_back(l.page);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

void Open(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(jet::Database::open(file()));
}

void SelectiveSearch(benchmark::State& state) {
    auto db = jet::Database::open(file());
    std::size_t rows = 0;
    run(state, state.range(0), [&] { rows = db->execute(kSearch, {prefix() + u"%"}).rowCount(); });
    state.counters["rows"] = double(rows);
}

void ReadSeekPages(benchmark::State& state) {
    static const std::vector<std::uint32_t> pages = seekPages();
    std::vector<char> buffer(4096);
    run(state, state.range(0), [&] {
        int fd = ::open(file().c_str(), O_RDONLY);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        for (auto p : pages) ::posix_fadvise(fd, off_t(p) * 4096, 4096, POSIX_FADV_WILLNEED);
        for (auto p : pages) benchmark::DoNotOptimize(::pread(fd, buffer.data(), 4096, off_t(p) * 4096));
        ::close(fd);
    });
    state.counters["pages"] = double(pages.size());
}

void MatchEveryRow(benchmark::State& state) {
    auto db = jet::Database::open(file());
    std::size_t rows = 0;
    run(state, state.range(0), [&] { rows = db->execute(kSearch, {u"%%%"}).rowCount(); });
    state.counters["rows"] = double(rows);
}

void PlainRead(benchmark::State& state) {
    std::vector<char> buffer(1 << 17);
    run(state, state.range(0), [&] {
        int fd = ::open(file().c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    });
}

void MdbExportGrep(benchmark::State& state) {
    std::string cmd = "mdb-export '" + file() + "' Dorvak | grep -c '^[0-9]*,\"' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("mdb-export failed");
}

}  // namespace

// Argument 0: the file in the system's cache; 1: dropped before each run.
BENCHMARK(Open)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectiveSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSeekPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MatchEveryRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MdbExportGrep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
