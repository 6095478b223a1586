// The pages a seek for a search text needs, and nothing else: the index
// pages from the root down to the range of keys the text can match and the
// data pages of the rows those keys name. Prints their numbers, one a line,
// for read_pages, the yardstick a seek is held to.
//
//   seek_pages FILE TEXT [TABLE [COLUMN]]
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include "jet/Database.h"
#include "jet/Text.h"
#include "jet/detail/DatabaseImpl.h"
#include "jet/detail/GeneralSortOrder.h"
#include "jet/detail/IndexPage.h"

using namespace jet::detail;

namespace {

std::set<std::uint32_t> pages;
std::vector<std::uint8_t> key;

int where(std::span<const std::uint8_t> k) {
    std::size_t n = std::min(k.size(), key.size());
    int c = std::memcmp(k.data(), key.data(), n);
    if (c) return c < 0 ? -1 : 1;
    return k.size() >= key.size() ? 0 : -1;
}

// Walks the range under `page` as a seek must; false once past it.
bool walk(DatabaseImpl& db, std::uint32_t page) {
    pages.insert(page);
    auto p = db.pager().page(page);
    auto r = db.pager().reader(p, page);
    IndexPage ip(r);
    bool more = true;
    if (ip.leaf()) {
        ip.forEach([&](std::span<const std::uint8_t> k, std::uint32_t rowPage, std::uint8_t, std::uint32_t) {
            if (!more) return;
            int w = where(k);
            if (w == 0) pages.insert(rowPage);
            if (w > 0) more = false;
        });
        return more;
    }
    std::vector<std::uint32_t> kids;
    bool past = false;
    ip.forEach([&](std::span<const std::uint8_t> k, std::uint32_t, std::uint8_t, std::uint32_t child) {
        if (past) return;
        int w = where(k);
        if (w < 0) return;
        kids.push_back(child);
        if (w > 0) past = true;
    });
    if (!past && ip.tailPage()) kids.push_back(ip.tailPage());
    for (auto k : kids)
        if (!walk(db, k)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: seek_pages FILE TEXT [TABLE [COLUMN]]\n");
        return 2;
    }
    auto opened = jet::Database::open(argv[1]);
    auto& db = dynamic_cast<DatabaseImpl&>(*opened);
    db.pager().refresh();
    auto t = db.table(argc > 3 ? argv[3] : "Dorvak");
    int column = t.findColumn(argc > 4 ? argv[4] : "SIFRA");
    if (column < 0 || !GeneralSortOrder::seekPrefix(jet::utf8ToUtf16(argv[2]), key)) return 1;
    for (const auto& li : t.logicalIndexes) {
        const auto& ix = t.physicalIndexes[li.physical];
        if (ix.columns.at(0).columnNumber != t.columns[std::size_t(column)].number) continue;
        walk(db, ix.rootPage);
        break;
    }
    for (auto p : pages) std::printf("%u\n", p);
    std::fprintf(stderr, "%zu pages, %.1f MB\n", pages.size(), pages.size() * 4096.0 / 1e6);
    return 0;
}
