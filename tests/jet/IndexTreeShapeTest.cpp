// Deleting every row under one child of an index node must leave each node
// page shaped as Access writes them: the last of several children at the
// tail (offset 20), a single child as a stored entry. Access may go by the
// tail to add a new highest key, so a node with entries and no tail, or with
// nothing but a tail, risks a file it misreads. The rows that stay must be
// found through the tree in the order the fixture's own index gave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "MdbTools.h"
#include "TestFiles.h"
#include "jet/Database.h"
#include "jet/detail/IndexEditor.h"

using jettest::TempDir;

namespace jet {
void PrintTo(const RowLocation& l, std::ostream* out) { *out << l.page << ":" << l.row; }
}  // namespace jet

namespace {

constexpr std::size_t kPage = 4096;

struct Node {
    std::vector<std::uint32_t> stored;  // children named by entries, in order
    std::uint32_t tail = 0;
    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Node& n) {
    out << "entries [";
    for (std::size_t i = 0; i < n.stored.size(); ++i) out << (i ? " " : "") << n.stored[i];
    return out << "] tail " << n.tail;
}

// The shape Access gives a node with these children, left to right.
Node shapeFor(std::vector<std::uint32_t> children) {
    Node n;
    if (children.size() >= 2) {
        n.tail = children.back();
        children.pop_back();
    }
    n.stored = std::move(children);
    return n;
}

// An index tree as it stands in the file, read by descending through every
// entry and tail rather than along the leaf chain the search follows.
struct Tree {
    std::map<std::uint32_t, Node> nodes;
    std::vector<jet::RowLocation> rows;  // leaf entries in tree order
};

class TreeReader {
public:
    explicit TreeReader(const std::string& path) : in_(path, std::ios::binary) {}

    Tree read(std::uint32_t top) {
        Tree t;
        walk(top, 0, t);
        return t;
    }

private:
    jet::detail::EditableIndexPage page(std::uint32_t number) {
        std::vector<std::uint8_t> bytes(kPage);
        in_.seekg(std::streamoff(number) * std::streamoff(kPage));
        in_.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(kPage));
        if (!in_) throw std::runtime_error("cannot read page " + std::to_string(number));
        return jet::detail::EditableIndexPage::decode(number, bytes, "test");
    }
    void walk(std::uint32_t number, int depth, Tree& t) {
        if (depth > 32)
            throw std::runtime_error("index tree loops at page " + std::to_string(number));
        auto p = page(number);
        if (p.leaf) {
            for (const auto& e : p.entries) {
                const std::uint8_t* ptr = e.bytes.data() + e.bytes.size() - 4;
                t.rows.push_back(
                    {std::uint32_t(ptr[0]) << 16 | std::uint32_t(ptr[1]) << 8 | ptr[2], ptr[3]});
            }
            return;
        }
        Node n;
        for (std::size_t i = 0; i < p.entries.size(); ++i) n.stored.push_back(p.childOf(i));
        n.tail = p.tail;
        t.nodes[number] = n;
        for (auto child : n.stored) walk(child, depth + 1, t);
        if (n.tail) walk(n.tail, depth + 1, t);
    }

    std::ifstream in_;
};

std::vector<std::uint32_t> childrenOf(const Node& n) {
    auto c = n.stored;
    if (n.tail) c.push_back(n.tail);
    return c;
}

// Node pages not shaped as Access shapes them, as text for the failure.
std::string misshapen(const Tree& t) {
    std::string out;
    for (const auto& [number, n] : t.nodes)
        if (!(n == shapeFor(childrenOf(n))))
            out += "node " + std::to_string(number) + " has " + std::to_string(n.stored.size()) +
                   " entries, tail " + std::to_string(n.tail) + "; ";
    return out;
}

using Key = std::pair<std::uint32_t, std::uint16_t>;
Key keyOf(jet::RowLocation l) { return {l.page, l.row}; }

std::vector<jet::RowLocation> searchOrder(jet::Database& db, const std::string& column) {
    auto rs = db.execute("select * from Dorvak where " + column + " like ?", {u"%"});
    std::vector<jet::RowLocation> out;
    for (std::size_t r = 0; r < rs.rowCount(); ++r) out.push_back(rs.location(r));
    return out;
}

struct Case {
    const char* what;
    const char* fixture;
    const char* column;     // first key column of the index
    std::uint32_t root;     // the index's root page in the fixture
    std::uint32_t parent;   // a node page of that tree
    std::uint32_t emptied;  // the child of `parent` whose rows all go
};

class EmptyingAChild : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(EmptyingAChild, LeavesEveryNodeShapedAsAccessShapesItAndEveryRowReachable) {
    const Case& c = GetParam();
    TempDir dir;
    std::string path = dir.copy(c.fixture);
    const auto initialLines = jettest::mdbExportLines(path, "Dorvak");

    const Tree before = TreeReader(path).read(c.root);
    ASSERT_EQ(misshapen(before), "");
    ASSERT_TRUE(before.nodes.contains(c.parent));
    auto remaining = childrenOf(before.nodes.at(c.parent));
    auto at = std::find(remaining.begin(), remaining.end(), c.emptied);
    ASSERT_NE(at, remaining.end()) << "page " << c.emptied << " is not a child of " << c.parent;
    remaining.erase(at);
    const auto doomed = TreeReader(path).read(c.emptied).rows;
    ASSERT_FALSE(doomed.empty());

    auto db = jet::Database::open(path);
    // The root belongs to the searched column's index: the search answers in
    // its tree order (leaving out what "%" does not match, a null code).
    const auto initialOrder = searchOrder(*db, c.column);
    const auto without = [](const std::vector<jet::RowLocation>& rows, const std::set<Key>& drop) {
        std::vector<jet::RowLocation> out;
        for (auto l : rows)
            if (!drop.contains(keyOf(l))) out.push_back(l);
        return out;
    };
    std::set<Key> unmatched;
    for (auto l : before.rows) unmatched.insert(keyOf(l));
    for (auto l : initialOrder) unmatched.erase(keyOf(l));
    ASSERT_EQ(without(before.rows, unmatched), initialOrder);

    jet::ResultSet rs = db->readTable("Dorvak");
    ASSERT_EQ(initialLines.size(), rs.rowCount() + 1);
    std::map<Key, std::string> lineOf;
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        lineOf[keyOf(rs.location(r))] = initialLines[r + 1];

    // Shuffled, so that the emptied child's own children (where it is a
    // node) empty in no particular order and its tail goes at any point.
    auto order = doomed;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::set<Key> gone;
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::size_t row = 0;
        while (row < rs.rowCount() && !(rs.location(row) == order[i])) ++row;
        ASSERT_LT(row, rs.rowCount())
            << "row " << order[i].page << ":" << order[i].row << " not in the table";
        db->deleteRow(rs, row);
        rs.removeRow(row);
        gone.insert(keyOf(order[i]));
        ASSERT_EQ(misshapen(TreeReader(path).read(c.root)), "") << "after delete " << i;
    }
    ASSERT_EQ(db->check(), std::vector<std::string>{});
    db.reset();

    const Tree after = TreeReader(path).read(c.root);
    EXPECT_EQ(after.nodes.at(c.parent), shapeFor(remaining));
    EXPECT_FALSE(after.nodes.contains(c.emptied));

    // Every surviving row, in the fixture's own index order, through the tree
    // and through the search, from a fresh open.
    EXPECT_EQ(after.rows, without(before.rows, gone));
    EXPECT_EQ(after.rows.size(), before.rows.size() - doomed.size());
    auto reopened = jet::Database::open(path);
    EXPECT_EQ(searchOrder(*reopened, c.column), without(initialOrder, gone));
    EXPECT_EQ(reopened->check(), std::vector<std::string>{});

    // Another reader of the format sees exactly the surviving rows, unchanged.
    std::vector<std::string> survivors{initialLines[0]};
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        survivors.push_back(lineOf.at(keyOf(rs.location(r))));
    EXPECT_EQ(jettest::mdbExportLines(path, "Dorvak"), survivors);
    EXPECT_EQ(jettest::mdbCount(path, "Dorvak"), rs.rowCount());
    EXPECT_EQ(rs.rowCount(), initialLines.size() - 1 - doomed.size());
}

// In the fixtures: demo's SIFRA tree is root 26 over 36 leaves, the last (53)
// at its tail; demo's NAZIV tree is root 27 over node 280 (an entry) and node
// 279 (the tail), each over some 46 leaves, 62 at 280's tail; edge's SIFRA
// tree is root 27 over leaf 39 (an entry) and leaf 38 (the tail).
INSTANTIATE_TEST_SUITE_P(
    Fixtures, EmptyingAChild,
    ::testing::Values(
        Case{"the tail of a node with many children", "demo/Dorvak.mdb", "SIFRA", 26, 26, 53},
        Case{"the only stored child: the tail stays alone", "edge/Dorvak.mdb", "SIFRA", 27, 27, 39},
        Case{"the tail of a node with two children", "edge/Dorvak.mdb", "SIFRA", 27, 27, 38},
        Case{"the tail of a node named by an entry above it", "demo/Dorvak.mdb", "NAZIV", 27, 280,
             62},
        Case{"a node named by the only entry, beside a node at the tail", "demo/Dorvak.mdb",
             "NAZIV", 27, 27, 280}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });
