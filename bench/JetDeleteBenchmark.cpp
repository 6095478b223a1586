// The cost of one delete on the 100,000-article file, and of a delete with
// its undo: with the flushes of the journal, the undo record and the file
// (on tmpfs they cost little but the calls are made), and with the flushes
// taken out, which is the engine's own work.
//   DORVAK_BENCH_DIR=/var/tmp ./jet_delete_bench   (a disk instead of tmpfs)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/FilePageFile.h"
#include "jet/detail/Journal.h"
#include "jet/detail/RowDeleter.h"

using namespace jet;
using namespace jet::detail;

namespace {

std::string unpackBig() {
    // tmpfs by default, so the figure is the engine's; DORVAK_BENCH_DIR on a
    // real disk shows what the flushes cost there.
    const char* base = std::getenv("DORVAK_BENCH_DIR");
    std::string dir = std::string(base ? base : "/dev/shm") + "/dorvak-bench-delete-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::string path = dir + "/Dorvak.mdb";
    std::string cmd = "gunzip -c '" + std::string(DORVAK_SOURCE_DIR) + "/tests/data/big/Dorvak-100k.mdb.gz' > '" +
                      path + "'";
    if (std::system(cmd.c_str()) != 0) return "";
    return path;
}

class NoFlushFile : public PageFile {
public:
    explicit NoFlushFile(std::unique_ptr<PageFile> f) : f_(std::move(f)) {}
    std::uint64_t size() override { return f_->size(); }
    void read(std::uint64_t o, std::span<std::uint8_t> out) override { f_->read(o, out); }
    void write(std::uint64_t o, std::span<const std::uint8_t> d) override { f_->write(o, d); }
    void sync() override {}
    void lockShared() override { f_->lockShared(); }
    void lockExclusive() override { f_->lockExclusive(); }
    void unlock() override { f_->unlock(); }

private:
    std::unique_ptr<PageFile> f_;
};

class NoFlushFileSystem : public JournalFileSystem {
public:
    std::unique_ptr<PageFile> create(const std::string& p) override {
        return std::make_unique<NoFlushFile>(real().create(p));
    }
    std::unique_ptr<PageFile> open(const std::string& p) override { return real().open(p); }
    bool exists(const std::string& p) override { return real().exists(p); }
    void remove(const std::string& p) override { std::filesystem::remove(p); }
    void rename(const std::string& from, const std::string& to) override { real().rename(from, to); }
    void replace(const std::string& from, const std::string& to) override { real().replace(from, to); }
    void syncDirectory(const std::string&) override {}
};

// A fresh copy of the 100,000-article file, open, with its journal's
// flushes made or left out; the copy goes with it.
struct Workbench {
    explicit Workbench(bool flushes) : path(unpackBig()) {
        if (path.empty()) return;
        std::unique_ptr<PageFile> file = std::make_unique<FilePageFile>(path);
        if (!flushes) file = std::make_unique<NoFlushFile>(std::move(file));
        db = std::make_unique<DatabaseImpl>(path, std::move(file));
        fs = flushes ? &JournalFileSystem::real() : &noFlush;
    }
    ~Workbench() {
        if (!path.empty()) std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }
    std::string path;
    std::unique_ptr<DatabaseImpl> db;
    NoFlushFileSystem noFlush;
    JournalFileSystem* fs = nullptr;
};

void deleteRows(benchmark::State& state, bool flushes) {
    Workbench w(flushes);
    if (!w.db) return state.SkipWithError("cannot unpack the 100k fixture");
    ResultSet rs = w.db->readTable("Dorvak");
    std::size_t step = 7919;  // spread the deletes over the file
    std::size_t i = 0;
    for (auto _ : state) {
        if (rs.rowCount() == 0) break;
        i = (i + step) % rs.rowCount();
        deleteRowInFile(*w.db, rs, i, *w.fs);
        rs.removeRow(i);
    }
}

// A delete and its undo, as Ctrl+Z in the window runs it: the undo's own
// cost is this less a delete's. The undo puts the row back where it stood,
// so one snapshot serves every round.
void deleteAndUndo(benchmark::State& state, bool flushes) {
    Workbench w(flushes);
    if (!w.db) return state.SkipWithError("cannot unpack the 100k fixture");
    ResultSet rs = w.db->readTable("Dorvak");
    std::size_t i = 0;
    for (auto _ : state) {
        i = (i + 7919) % rs.rowCount();
        deleteRowInFile(*w.db, rs, i, *w.fs);
        w.db->undoLastDelete(*w.fs);
    }
}

void BM_DeleteWithFlushes(benchmark::State& state) { deleteRows(state, true); }
void BM_DeleteWithoutFlushes(benchmark::State& state) { deleteRows(state, false); }
void BM_DeleteAndUndoWithFlushes(benchmark::State& state) { deleteAndUndo(state, true); }
void BM_DeleteAndUndoWithoutFlushes(benchmark::State& state) { deleteAndUndo(state, false); }

}  // namespace

BENCHMARK(BM_DeleteWithFlushes)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_DeleteWithoutFlushes)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_DeleteAndUndoWithFlushes)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_DeleteAndUndoWithoutFlushes)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_MAIN();
