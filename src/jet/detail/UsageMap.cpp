#include "jet/detail/UsageMap.h"

#include <optional>
#include <string>

#include "jet/Error.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/DataPage.h"
#include "jet/detail/Format.h"

namespace jet::detail {

namespace f = format;

namespace {

// A usage map row in either layout: inline, a bitmap in the row whose bit 0
// is page `first`; by reference, the 4-byte numbers of usage map pages, the
// i-th a bitmap of the kUsageMapPagesPerMapPage pages from i times that.
struct MapRow {
    bool inlined = false;
    std::uint32_t first = 0;
    std::span<const std::uint8_t> bitmap;    // inline
    std::span<const std::uint8_t> mapPages;  // by reference
    std::size_t mapPageCount() const { return mapPages.size() / 4; }
    std::uint32_t mapPage(std::size_t i) const { return loadU32(mapPages.data() + 4 * i); }
};

// The map in `row`; nullopt for a type of neither layout. Error(Corruption)
// naming the row when it is cut short.
std::optional<MapRow> mapRow(const ByteReader& row) {
    MapRow m;
    std::uint8_t type = row.u8(0, "usage map type");
    if (type == f::kUsageMapInline) {
        m.inlined = true;
        m.first = row.u32(f::kUsageMapInlineStartOffset, "usage map start");
        m.bitmap = row.bytes().subspan(f::kUsageMapInlineBitmapOffset);
    } else if (type == f::kUsageMapIndirect) {
        m.mapPages = row.slice(1, (row.size() - 1) / 4 * 4, "usage map pages");
    } else {
        return std::nullopt;
    }
    return m;
}

// A page as a caller sees it: staged, else as in the file.
struct View {
    PagePtr held;
    std::span<const std::uint8_t> bytes;
};

View view(Pager& pager, const PageChanges* staged, std::uint32_t n, const char* what) {
    View v;
    if (const auto* image = staged ? staged->modified(n) : nullptr) {
        v.bytes = *image;
    } else {
        v.held = pager.page(n, what);
        v.bytes = *v.held;
    }
    return v;
}

// A page the map marks but the file does not hold means the file was cut
// short (an interrupted copy): reading on would return part of the table as
// if it were all of it.
void addBits(std::span<const std::uint8_t> bitmap, std::uint64_t base, const Pager& pager, std::uint32_t mapPage,
             std::vector<std::uint32_t>& out) {
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        if (!bitmap[i]) continue;
        for (int b = 0; b < 8; ++b) {
            if (!(bitmap[i] & (1u << b))) continue;
            std::uint64_t page = base + i * 8 + b;
            if (page >= pager.pageCount()) [[unlikely]]
                throw Error(ErrorCategory::Corruption,
                            "The database file '" + pager.fileName() + "' is damaged: the usage map at page " +
                                std::to_string(mapPage) + " names page " + std::to_string(page) + " beyond its " +
                                std::to_string(pager.pageCount()) + " pages.");
            out.push_back(static_cast<std::uint32_t>(page));
        }
    }
}

// Where the global usage map keeps one page's bit; a set bit says the page
// is free for reuse.
struct MapBit {
    std::uint32_t page = 0;  // the page holding the bit
    std::size_t byte = 0;    // the bit's byte in that page
    std::uint8_t mask = 0;
};

// Page `number`'s bit in the global usage map; nullopt when the map does not
// cover the page.
std::optional<MapBit> globalMapBit(Pager& pager, const PageChanges* staged, std::uint32_t number) {
    auto damaged = [&](const std::string& what) {
        return Error(ErrorCategory::Corruption,
                     "The database file '" + pager.fileName() + "' is damaged: its global usage map " + what + ".");
    };
    View map = view(pager, staged, f::kGlobalUsageMapPage, "global usage map page");
    if (map.bytes[f::kPageTypeOffset] != std::uint8_t(f::PageType::Data)) throw damaged("is not on a data page");
    ByteReader r(map.bytes, "'" + pager.fileName() + "' global usage map page");
    DataPage dp(r);
    if (dp.rowCount() == 0) throw damaged("is missing");
    RowSlot s = dp.slot(0);
    if (s.deleted || std::size_t(s.end - s.start) < f::kUsageMapInlineBitmapOffset) throw damaged("is cut short");
    auto m = mapRow(ByteReader(r.slice(s.start, s.end - s.start, "global usage map"), r.place()));
    if (!m) throw damaged("has the unknown type " + std::to_string(map.bytes[s.start]));
    if (m->inlined) {
        if (number < m->first || number - m->first >= m->bitmap.size() * 8) return std::nullopt;
        std::size_t bit = number - m->first;
        return MapBit{f::kGlobalUsageMapPage, s.start + f::kUsageMapInlineBitmapOffset + bit / 8,
                      std::uint8_t(1u << (bit % 8))};
    }
    std::size_t i = number / f::kUsageMapPagesPerMapPage;
    if (i >= m->mapPageCount()) return std::nullopt;
    std::uint32_t mapPage = m->mapPage(i);
    if (mapPage == 0) return std::nullopt;
    View bitmap = view(pager, staged, mapPage, "usage map page");
    if (bitmap.bytes[f::kPageTypeOffset] != std::uint8_t(f::PageType::UsageMap))
        throw damaged("names page " + std::to_string(mapPage) + ", which is no usage map page");
    std::size_t bit = number % f::kUsageMapPagesPerMapPage;
    return MapBit{mapPage, f::kUsageMapPageBitmapOffset + bit / 8, std::uint8_t(1u << (bit % 8))};
}

}  // namespace

std::vector<std::uint32_t> usageMapPages(Pager& pager, std::uint32_t pointer) {
    PagePtr holder;
    auto row = rowByPointer(pager, pointer, holder, "usage map");
    const std::uint32_t rowPage = pointer >> f::kRowPointerPageShift;
    ByteReader r(row, pager.fileName() + " usage map at page " + std::to_string(rowPage));
    std::vector<std::uint32_t> pages;
    auto m = mapRow(r);
    if (!m)
        throw Error(ErrorCategory::Corruption, r.place() + ": unknown usage map type " + std::to_string(row[0]) + ".");
    if (m->inlined) {
        addBits(m->bitmap, m->first, pager, rowPage, pages);
        return pages;
    }
    for (std::size_t i = 0; i < m->mapPageCount(); ++i) {
        std::uint32_t mapPage = m->mapPage(i);
        if (mapPage == 0) continue;
        PagePtr mp = pager.page(mapPage, f::PageType::UsageMap, "usage map page");
        addBits(std::span<const std::uint8_t>(*mp).subspan(f::kUsageMapPageBitmapOffset),
                std::uint64_t(i) * f::kUsageMapPagesPerMapPage, pager, mapPage, pages);
    }
    return pages;
}

bool globalUsageMapCallsFree(Pager& pager, const PageChanges* staged, std::uint32_t number) {
    auto bit = globalMapBit(pager, staged, number);
    return bit && (view(pager, staged, bit->page, "usage map page").bytes[bit->byte] & bit->mask);
}

bool markFreeInGlobalUsageMap(Pager& pager, PageChanges& changes, std::uint32_t number) {
    auto bit = globalMapBit(pager, &changes, number);
    if (!bit) return false;
    View now = view(pager, &changes, bit->page, "usage map page");
    std::vector<std::uint8_t> image(now.bytes.begin(), now.bytes.end());
    const std::string place = "'" + pager.fileName() + "' usage map page " + std::to_string(bit->page);
    std::uint8_t byte = ByteReader(image, place).u8(bit->byte, "usage map bit");
    ByteWriter(image, place).putU8(bit->byte, std::uint8_t(byte | bit->mask), "usage map bit");
    changes.stage(bit->page, *pager.page(bit->page, "usage map page"), std::move(image));
    return true;
}

}  // namespace jet::detail
