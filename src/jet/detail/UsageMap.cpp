#include "jet/detail/UsageMap.h"

#include "jet/Error.h"
#include "jet/detail/DataPage.h"
#include "jet/detail/Format.h"

namespace jet::detail {

namespace f = format;

namespace {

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

}  // namespace

std::vector<std::uint32_t> usageMapPages(Pager& pager, std::uint32_t pointer) {
    PagePtr holder;
    auto row = rowByPointer(pager, pointer, holder, "usage map");
    ByteReader r(row, pager.fileName() + " usage map at page " + std::to_string(pointer >> f::kRowPointerPageShift));
    std::vector<std::uint32_t> pages;
    std::uint8_t type = r.u8(0, "usage map type");
    if (type == f::kUsageMapInline) {
        std::uint32_t start = r.u32(f::kUsageMapInlineStartOffset, "usage map start");
        r.require(f::kUsageMapInlineBitmapOffset, 0, "usage map bitmap");
        addBits(row.subspan(f::kUsageMapInlineBitmapOffset), start, pager, pointer >> f::kRowPointerPageShift, pages);
    } else if (type == f::kUsageMapIndirect) {
        for (std::size_t i = 0; 1 + (i + 1) * 4 <= row.size(); ++i) {
            std::uint32_t mapPage = r.u32(1 + i * 4);
            if (mapPage == 0) continue;
            PagePtr mp = pager.page(mapPage, f::PageType::UsageMap, "usage map page");
            addBits(std::span<const std::uint8_t>(*mp).subspan(f::kUsageMapPageBitmapOffset),
                    std::uint64_t(i) * f::kUsageMapPagesPerMapPage, pager, mapPage, pages);
        }
    } else {
        throw Error(ErrorCategory::Corruption, r.place() + ": unknown usage map type " + std::to_string(type) + ".");
    }
    return pages;
}


std::optional<UsageMapBit> globalUsageMapBit(Pager& pager, const PageChanges* staged, std::uint32_t number) {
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
    const std::uint8_t type = map.bytes[s.start];
    if (type == f::kUsageMapInline) {
        std::uint32_t first = loadU32(map.bytes.data() + s.start + f::kUsageMapInlineStartOffset);
        std::size_t bits = std::size_t(s.end - s.start - f::kUsageMapInlineBitmapOffset) * 8;
        if (number < first || number - first >= bits) return std::nullopt;
        std::size_t bit = number - first;
        return UsageMapBit{f::kGlobalUsageMapPage, s.start + f::kUsageMapInlineBitmapOffset + bit / 8,
                           std::uint8_t(1u << (bit % 8))};
    }
    if (type != f::kUsageMapIndirect) throw damaged("has the unknown type " + std::to_string(type));
    std::size_t at = s.start + 1 + std::size_t(number / f::kUsageMapPagesPerMapPage) * 4;
    if (at + 4 > s.end) return std::nullopt;
    std::uint32_t mapPage = loadU32(map.bytes.data() + at);
    if (mapPage == 0) return std::nullopt;
    View bitmap = view(pager, staged, mapPage, "usage map page");
    if (bitmap.bytes[f::kPageTypeOffset] != std::uint8_t(f::PageType::UsageMap))
        throw damaged("names page " + std::to_string(mapPage) + ", which is no usage map page");
    std::size_t bit = number % f::kUsageMapPagesPerMapPage;
    return UsageMapBit{mapPage, f::kUsageMapPageBitmapOffset + bit / 8, std::uint8_t(1u << (bit % 8))};
}

bool globalUsageMapCallsFree(Pager& pager, const PageChanges* staged, std::uint32_t number) {
    auto bit = globalUsageMapBit(pager, staged, number);
    return bit && (view(pager, staged, bit->page, "usage map page").bytes[bit->byte] & bit->mask);
}

}  // namespace jet::detail
