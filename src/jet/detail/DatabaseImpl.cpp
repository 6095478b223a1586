#include "jet/detail/DatabaseImpl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "jet/Error.h"
#include "jet/detail/DataPage.h"
#include "jet/detail/FilePageFile.h"
#include "jet/detail/Format.h"
#include "jet/detail/Header.h"
#include "jet/detail/GeneralSortOrder.h"
#include "jet/detail/IndexPage.h"
#include "jet/detail/IndexRange.h"
#include "jet/detail/IntegrityCheck.h"
#include "jet/detail/Journal.h"
#include "jet/detail/LikePattern.h"
#include "jet/detail/ResultSetStorage.h"
#include "jet/detail/RowDeleter.h"
#include "jet/detail/RowRestorer.h"
#include "jet/detail/Statement.h"
#include "jet/detail/UsageMap.h"

namespace jet::detail {

namespace f = format;

namespace {

// Pages a scan announces ahead of the ones it reads: enough to keep a disk
// busy, little enough not to crowd the system's cache.
constexpr std::size_t kLookaheadPages = 2048;

// Holds the shared lock for as long as a statement reads pages, so our own
// deleting process never hands us a half-written page set, and one that
// crashed has its write rolled back first.
class SharedLock {
public:
    SharedLock(PageFile& file, const std::string& path) : file_(file) {
        lockSharedForReading(path, file_);
    }
    ~SharedLock() { file_.unlock(); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    PageFile& file_;
};


}  // namespace

DatabaseImpl::DatabaseImpl(std::string path, std::unique_ptr<PageFile> file)
    : Database(std::move(path)), file_(std::move(file)), pager_(*file_, this->path()) {
    recoverJournal(this->path(), *file_);
    validateHeader(*file_, this->path());
    SharedLock lock(*file_, this->path());
    pager_.refresh();
    // The catalog must be readable now, so a damaged file fails at open.
    catalog();
}

DatabaseImpl::~DatabaseImpl() = default;

void DatabaseImpl::followReplacement() {
    if (file_->stillNamedBy(path())) return;
    auto fresh = std::make_unique<FilePageFile>(path());
    recoverJournal(path(), *fresh);
    validateHeader(*fresh, path());
    // The writer, and a failure it remembers, belonged to the old file.
    writer_.reset();
    file_ = std::move(fresh);
    pager_.rebind(*file_);
}

Journal& DatabaseImpl::writer(JournalFileSystem& fs) {
    if (!writer_) writer_ = std::make_unique<Journal>(path(), *file_, fs);
    return *writer_;
}

std::vector<CatalogEntry> DatabaseImpl::catalog() {
    TableDefinition sys = TableDefinition::read(pager_, f::kCatalogPage, "MSysObjects");
    int id = sys.findColumn("Id"), name = sys.findColumn("Name"), type = sys.findColumn("Type"),
        flags = sys.findColumn("Flags");
    if (id < 0 || name < 0 || type < 0 || flags < 0)
        throw Error(ErrorCategory::Corruption,
                    "The database file '" + path() + "' is damaged: its catalog lacks the columns it needs.");
    std::vector<CatalogEntry> out;
    std::u16string text;
    std::vector<std::uint8_t> cell;
    scan(sys, [&](RowLocation, RowDecoder& row) {
        CatalogEntry e;
        row.text(std::size_t(name), text);
        e.name = utf16ToUtf8(text);
        auto num = [&](int column) -> std::int64_t {
            if (!row.cellImage(std::size_t(column), cell)) return 0;
            if (cell.size() == 2) return std::int16_t(loadU16(cell.data()));
            if (cell.size() >= 4) return std::int32_t(loadU32(cell.data()));
            return 0;
        };
        e.page = static_cast<std::uint32_t>(num(id)) & f::kObjectIdPageMask;
        e.type = static_cast<std::int32_t>(num(type));
        e.flags = static_cast<std::uint32_t>(num(flags));
        out.push_back(std::move(e));
    });
    return out;
}

TableDefinition DatabaseImpl::table(std::string_view name) {
    for (const auto& e : catalog())
        if (e.type == f::kObjectTypeTable && equalsIgnoreAsciiCase(e.name, name))
            return TableDefinition::read(pager_, e.page, e.name);
    throw Error(ErrorCategory::NotFound, "The database engine cannot find the input table or query '" +
                                             std::string(name) +
                                             "'. Make sure it exists and that its name is spelled correctly.");
}

std::vector<std::string> DatabaseImpl::tableNames() {
    followReplacement();
    SharedLock lock(*file_, path());
    pager_.refresh();
    std::vector<std::string> out;
    for (const auto& e : catalog())
        if (e.type == f::kObjectTypeTable && !e.systemTable()) out.push_back(e.name);
    return out;
}

template <typename Visit>
void DatabaseImpl::forEachPage(std::span<const std::uint32_t> pages, const char* what, Visit&& visit) {
    std::size_t announced = 0;
    for (std::size_t k = 0; k < pages.size(); k += Pager::kBlockPages) {
        std::size_t end = std::min(pages.size(), k + Pager::kBlockPages);
        // Once the disk has to be asked, the next stretch is asked for too,
        // to be on its way while this one is worked on; announced in
        // bursts, not block by block.
        auto ahead = [&] {
            if (announced >= std::min(pages.size(), end + kLookaheadPages / 2)) return;
            std::size_t from = std::max(announced, end);
            announced = std::min(pages.size(), end + kLookaheadPages);
            if (from < announced) pager_.willNeed(pages.subspan(from, announced - from));
        };
        std::vector<PagePtr> held = pager_.pages(pages.subspan(k, end - k), what, ahead);
        for (std::size_t i = k; i < end; ++i) visit(pages[i], held[i - k]);
    }
}

std::vector<std::uint32_t> DatabaseImpl::dataPages(const TableDefinition& t) {
    std::vector<std::uint32_t> out;
    auto pages = usageMapPages(pager_, t.usedPagesPointer);
    forEachPage(pages, "data page", [&](std::uint32_t p, const PagePtr& page) {
        if ((*page)[0] == static_cast<std::uint8_t>(f::PageType::Data) &&
            loadU32(page->data() + f::kDataOwnerOffset) == t.firstPage)
            out.push_back(p);
    });
    return out;
}

void DatabaseImpl::scan(const TableDefinition& t, const std::function<void(RowLocation, RowDecoder&)>& visit) {
    scanRows(t, visit);
}

// The scan itself, templated so that the statement's own visitor inlines
// into the loop over every row of the table.
template <typename Visit>
void DatabaseImpl::scanRows(const TableDefinition& t, Visit&& visit) {
    RowDecoder decoder(pager_, t);
    auto pages = usageMapPages(pager_, t.usedPagesPointer);
    forEachPage(pages, "data page", [&](std::uint32_t p, const PagePtr& page) {
        if ((*page)[0] != static_cast<std::uint8_t>(f::PageType::Data) ||
            loadU32(page->data() + f::kDataOwnerOffset) != t.firstPage)
            return;
        ByteReader r = pager_.reader(page, p);
        DataPage dp(r);
        for (std::uint16_t i = 0; i < dp.rowCount(); ++i) {
            RowSlot s = dp.slot(i);
            if (s.deleted) continue;
            PagePtr holder;
            std::span<const std::uint8_t> row = s.overflow ? followMovedRow(pager_, r, s, i, holder)
                                                           : std::span<const std::uint8_t>(page->data() + s.start, s.end - s.start);
            decoder.load(row, p, i);
            visit(RowLocation{p, i}, decoder);
        }
    });
}

std::optional<std::span<const std::uint8_t>> DatabaseImpl::rowAt(RowLocation location, PagePtr& holder) {
    PagePtr page = pager_.page(location.page, f::PageType::Data, "row page");
    ByteReader r = pager_.reader(page, location.page);
    DataPage dp(r);
    RowSlot s = dp.slot(location.row);
    if (s.deleted) return std::nullopt;
    if (s.overflow) return followMovedRow(pager_, r, s, location.row, holder);
    holder = page;
    return std::span<const std::uint8_t>(page->data() + s.start, s.end - s.start);
}

std::uint64_t DatabaseImpl::indexEntryCount(const PhysicalIndex& index) {
    // A level of the tree at a time, each in file order: the leaves lie
    // scattered among the rows, and read in order they come in few
    // requests, announced ahead.
    auto damaged = [&](const std::string& what) {
        return Error(ErrorCategory::Corruption, "The database file '" + path() + "' is damaged: " + what);
    };
    std::vector<std::uint32_t> level{index.rootPage}, next;
    std::unordered_set<std::uint32_t> seen{index.rootPage};
    std::uint64_t count = 0;
    for (int depth = 0; !level.empty(); ++depth) {
        if (depth > 32) throw damaged("an index tree is deeper than 32 levels.");
        std::sort(level.begin(), level.end());
        next.clear();
        forEachPage(level, "index page", [&](std::uint32_t number, const PagePtr& page) {
            ByteReader r = pager_.reader(page, number);
            IndexPage ip(r);
            if (ip.leaf()) {
                count += ip.entryCount();
                return;
            }
            auto child = [&](std::uint32_t c) {
                if (!seen.insert(c).second)
                    throw damaged("index page " + std::to_string(c) + " is named twice in its tree.");
                next.push_back(c);
            };
            ip.forEach([&](std::span<const std::uint8_t>, std::uint32_t, std::uint8_t, std::uint32_t c) { child(c); });
            if (ip.tailPage()) child(ip.tailPage());
        });
        level.swap(next);
    }
    return count;
}

template <typename Visit>
void DatabaseImpl::fetchRows(const TableDefinition& t, const std::vector<RowLocation>& rows, Visit&& visit) {
    // Rows are read page by page, each page once; every row keeps its
    // place among `rows`. A row named twice by a damaged index counts at
    // its first place, as in the scan.
    std::vector<std::uint32_t> byPlace(rows.size());
    for (std::uint32_t i = 0; i < byPlace.size(); ++i) byPlace[i] = i;
    std::sort(byPlace.begin(), byPlace.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (rows[a].page != rows[b].page) return rows[a].page < rows[b].page;
        return rows[a].row != rows[b].row ? rows[a].row < rows[b].row : a < b;
    });
    std::vector<std::uint32_t> pages;
    for (std::uint32_t i : byPlace)
        if (pages.empty() || pages.back() != rows[i].page) pages.push_back(rows[i].page);
    RowDecoder decoder(pager_, t);
    std::size_t next = 0;
    forEachPage(pages, "data page", [&](std::uint32_t p, const PagePtr& page) {
        ByteReader r = pager_.reader(page, p);
        if ((*page)[0] != static_cast<std::uint8_t>(f::PageType::Data) ||
            loadU32(page->data() + f::kDataOwnerOffset) != t.firstPage)
            throw Error(ErrorCategory::Corruption, "The database file '" + path() + "' is damaged: the index on '" +
                                                       t.name + "' names a row on page " + std::to_string(p) +
                                                       ", which holds no rows of the table.");
        DataPage dp(r);
        for (; next < byPlace.size() && rows[byPlace[next]].page == p; ++next) {
            RowLocation loc = rows[byPlace[next]];
            if (next > 0 && rows[byPlace[next - 1]] == loc) continue;
            RowSlot s = dp.slot(loc.row);
            // A deleted row the index still names is not in the table.
            if (s.deleted) continue;
            PagePtr holder;
            std::span<const std::uint8_t> row = s.overflow ? followMovedRow(pager_, r, s, loc.row, holder)
                                                           : std::span<const std::uint8_t>(page->data() + s.start, s.end - s.start);
            decoder.load(row, p, loc.row);
            visit(loc, decoder, byPlace[next]);
        }
    });
}

void DatabaseImpl::visitRows(const TableDefinition& table, const std::vector<RowLocation>& rows,
                             const std::function<void(RowLocation, RowDecoder&)>& visit) {
    fetchRows(table, rows, [&](RowLocation loc, RowDecoder& row, std::uint32_t) { visit(loc, row); });
}

const PhysicalIndex* DatabaseImpl::orderIndex(const TableDefinition& t, std::size_t column) {
    // The reference engine answers through an index on the searched column
    // when there is one, so its rows come in that index's order.
    for (const auto& li : t.logicalIndexes) {
        const PhysicalIndex& pi = t.physicalIndexes[li.physical];
        if (!pi.columns.empty() && pi.columns[0].columnNumber == t.columns[column].number) return &pi;
    }
    return nullptr;
}

namespace {

// Collects the rows of a result as they are read, each value decoded
// straight into its packed form, and the place in the result of each.
class RowCollector {
public:
    explicit RowCollector(const TableDefinition& t) : storage_(std::make_shared<ResultSet::Storage>()) {
        storage_->tableName = t.name;
        std::vector<StoredRows::Shape> shapes;
        for (const auto& c : t.columns) {
            storage_->columns.push_back(c.column);
            shapes.push_back({c.column.type, RowDecoder::valueWidth(c), std::size_t(c.column.length / 2)});
        }
        rows_ = std::make_shared<StoredRows>(shapes);
    }
    static constexpr std::uint32_t kLast = 0xFFFFFFFFu;
    void reserve(std::size_t rows) {
        rows_->reserve(rows);
        places_.reserve(rows);
    }
    // A row at `place` among `places` (see finish), or after them all.
    void add(RowLocation loc, RowDecoder& row, std::uint32_t place = kLast) {
        rows_->addRow(loc);
        places_.push_back(place);
        for (std::size_t c = 0; c < storage_->columns.size(); ++c) row.appendCell(c, *rows_);
    }
    // The result: rows with a place in the order of their places (of
    // `places` in all, some perhaps not taken), then the others in the
    // order they came.
    ResultSet finish(std::size_t places) {
        std::vector<std::uint32_t> order(places, kLast);
        std::vector<std::uint32_t> after;
        for (std::uint32_t i = 0; i < places_.size(); ++i) {
            if (places_[i] == kLast)
                after.push_back(i);
            else
                order[places_[i]] = i;
        }
        places_ = {};
        order.erase(std::remove(order.begin(), order.end(), kLast), order.end());
        order.insert(order.end(), after.begin(), after.end());
        rows_->finish(order);
        storage_->count = rows_->size();
        storage_->rows = std::move(rows_);
        return ResultSet(std::move(storage_));
    }

private:
    std::shared_ptr<ResultSet::Storage> storage_;
    std::shared_ptr<StoredRows> rows_;
    std::vector<std::uint32_t> places_;  // of each stored row
};

// Where each row stands in an index's order: the entries' places grouped by
// page, so that a scan, which reads rows page by page, finds a row's place
// from its slot without a search.
class IndexPlaces {
public:
    // `entries` in index order; `pages` is the file's page count.
    IndexPlaces(const std::vector<std::uint32_t>& entries, std::uint32_t pages) : first_(std::size_t(pages) + 1, 0) {
        for (std::uint32_t e : entries)
            if ((e >> 8) < pages) ++first_[(e >> 8) + 1];
        for (std::size_t p = 1; p < first_.size(); ++p) first_[p] += first_[p - 1];
        byPage_.resize(first_.back());
        std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
        for (std::uint32_t place = 0; place < entries.size(); ++place) {
            std::uint32_t page = entries[place] >> 8;
            if (page < pages) byPage_[fill[page]++] = std::uint64_t(place) << 8 | (entries[place] & 0xFF);
        }
        slotPlace_.fill(kNone);
    }
    // Makes page `page` the one place() answers for.
    void turnTo(std::uint32_t page) {
        for (std::uint8_t s : used_) slotPlace_[s] = kNone;
        used_.clear();
        if (page + 1 >= first_.size()) return;
        for (std::uint32_t i = first_[page]; i < first_[page + 1]; ++i) {
            auto slot = std::uint8_t(byPage_[i] & 0xFF);
            auto place = std::uint32_t(byPage_[i] >> 8);
            // Entries of a page come in index order: a row named twice keeps
            // its first place.
            if (slotPlace_[slot] == kNone) {
                slotPlace_[slot] = place;
                used_.push_back(slot);
            }
        }
    }
    // The place of slot `slot` of the current page, kNone when no entry names it.
    std::uint32_t place(std::uint16_t slot) const { return slot < slotPlace_.size() ? slotPlace_[slot] : kNone; }
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

private:
    std::vector<std::uint32_t> first_;
    std::vector<std::uint64_t> byPage_;  // place << 8 | slot
    std::array<std::uint32_t, f::kRowsPerPageLimit> slotPlace_{};
    std::vector<std::uint8_t> used_;
};

}  // namespace

bool DatabaseImpl::seekKey(const TableDefinition& t, std::size_t column, const PhysicalIndex& index,
                           const LikePattern& like, std::vector<std::uint8_t>& key) {
    const ColumnDefinition& c = t.columns[column];
    // Only a run of plain characters and the final "%": a pattern
    // character anywhere leaves the matching to the scan.
    if (!like.prefixOnly() || like.literalPrefix().size() != like.foldedPrefix().size()) return false;
    if (!index.columns[0].ascending || !GeneralSortOrder::isGeneral(c.sortOrder, c.sortVersion)) return false;
    // A prefix the keys do not see (spaces, hyphens) would walk the whole index.
    return GeneralSortOrder::seekPrefix(like.literalPrefix(), key) && key.size() > 1;
}

ResultSet DatabaseImpl::run(const TableDefinition& t, int column, const std::u16string* pattern) {
    // Every page is named before it is read; guesses would only add pages.
    ReadAheadOff exactReads(*file_);
    RowCollector rows(t);
    // Every row, or as good as every row: room for them all at once, as
    // many as the definition counts (a damaged count cannot claim more
    // than a few dozen rows per page).
    if (!pattern || std::all_of(pattern->begin(), pattern->end(), [](char16_t c) { return c == u'%'; }))
        rows.reserve(std::min<std::size_t>(t.rowCount, std::size_t(pager_.pageCount()) * 32));
    if (!pattern) {
        scanRows(t, [&](RowLocation loc, RowDecoder& row) { rows.add(loc, row); });
        return rows.finish(0);
    }
    LikePattern like(*pattern);
    auto col = std::size_t(column);
    std::u16string text;
    auto matches = [&](RowDecoder& row) {
        if (like.prefixOnly()) return row.textBeginsWith(col, like.foldedPrefix());
        return row.text(col, text) && like.matches(text);
    };
    const PhysicalIndex* index = orderIndex(t, col);
    std::string place = "the index on '" + t.name + "'";
    std::vector<std::uint8_t> key;
    if (index && seekKey(t, col, *index, like, key)) {
        std::vector<RowLocation> found;
        IndexRange(pager_, place).rows(index->rootPage, key, [&](RowLocation l) { found.push_back(l); });
        fetchRows(t, found, [&](RowLocation loc, RowDecoder& row, std::uint32_t at) {
            if (matches(row)) rows.add(loc, row, at);
        });
        return rows.finish(found.size());
    }
    if (!index) {
        scanRows(t, [&](RowLocation loc, RowDecoder& row) {
            if (matches(row)) rows.add(loc, row);
        });
        return rows.finish(0);
    }
    // The rows come in the index's order: read the index first, so that
    // the scan knows each matching row's place as it meets it. Rows the
    // index does not hold (it ignores nulls, or is damaged) keep their
    // physical order after the indexed ones.
    std::vector<std::uint32_t> entries;
    IndexRange(pager_, place).rows(index->rootPage, {}, [&](RowLocation l) {
        if (l.page >= pager_.pageCount()) [[unlikely]]
            throw Error(ErrorCategory::Corruption, "The database file '" + path() + "' is damaged: an index of table '" +
                                                       t.name + "' names a row on page " + std::to_string(l.page) +
                                                       ", beyond its " + std::to_string(pager_.pageCount()) + " pages.");
        entries.push_back(l.page << 8 | l.row);
    });
    IndexPlaces places(entries, pager_.pageCount());
    std::size_t count = entries.size();
    entries = {};
    std::uint32_t page = IndexPlaces::kNone;
    scanRows(t, [&](RowLocation loc, RowDecoder& row) {
        if (!matches(row)) return;
        if (loc.page != page) places.turnTo(page = loc.page);
        std::uint32_t at = places.place(loc.row);
        rows.add(loc, row, at == IndexPlaces::kNone ? RowCollector::kLast : at);
    });
    return rows.finish(count);
}

ResultSet DatabaseImpl::readTable(std::string_view name) {
    followReplacement();
    SharedLock lock(*file_, path());
    pager_.refresh();
    return run(table(name), -1, nullptr);
}

ResultSet DatabaseImpl::execute(std::string_view statement, const std::vector<std::u16string>& parameters) {
    Statement st = Statement::parse(statement);
    std::size_t wanted = st.hasCondition() ? 1 : 0;
    if (parameters.size() != wanted)
        throw Error(ErrorCategory::InvalidArgument, "The statement takes " + std::to_string(wanted) +
                                                        " parameter(s), " + std::to_string(parameters.size()) +
                                                        " given.");
    followReplacement();
    SharedLock lock(*file_, path());
    pager_.refresh();
    TableDefinition t = table(st.table);
    if (!st.hasCondition()) return run(t, -1, nullptr);
    int column = t.findColumn(st.column);
    if (column < 0)
        throw Error(ErrorCategory::NotFound, "No value given for one or more required parameters: the table '" +
                                                 t.name + "' has no column '" + st.column + "'.");
    ColumnType type = t.columns[std::size_t(column)].column.type;
    if (type != ColumnType::Text && type != ColumnType::Memo)
        throw Error(ErrorCategory::NotSupported, "LIKE is supported on text columns only; column '" + st.column +
                                                     "' is not text.");
    return run(t, column, &parameters[0]);
}

void DatabaseImpl::deleteRow(const ResultSet& result, std::size_t row) { deleteRowInFile(*this, result, row); }

Database::RestoredRow DatabaseImpl::undoLastDelete() { return undoLastDelete(JournalFileSystem::real()); }

Database::RestoredRow DatabaseImpl::undoLastDelete(JournalFileSystem& fs) {
    followReplacement();
    return undoLastDeleteInFile(path(), *file_, writer(fs), fs);
}

std::vector<std::string> DatabaseImpl::check() {
    followReplacement();
    SharedLock lock(*file_, path());
    pager_.refresh();
    return checkIntegrity(*this);
}

}  // namespace jet::detail
