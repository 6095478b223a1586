/*
 * Checks page 0 of a file before it is opened as a database. It reads up to one page and tests, in
 * order, the page type byte, the format id text, the version byte, whether the size is a whole
 * number of pages, the password area and whether there are enough pages for the catalog. The first
 * failing test throws its Error. The password test XORs the masked header area with a key stream
 * built from a fixed key. It then compares the password bytes against the stored creation date
 * taken in whole days.
 */
#include "jet/detail/Header.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "jet/Error.h"
#include "jet/detail/ByteReader.h"
#include "jet/detail/ByteWriter.h"
#include "jet/detail/Format.h"

namespace jet::detail {

namespace f = format;

namespace {

// The RC4 key stream under the fixed key: XOR with it masks and unmasks the
// header's masked area.
std::array<std::uint8_t, f::kMaskedHeaderLength> headerMask() {
    // Key scheduling: the state starts as the identity permutation of 0..255, and each step swaps
    // entry i with an index driven by the key bytes, which repeat every four bytes.
    std::array<std::uint8_t, 256> state;
    std::iota(state.begin(), state.end(), std::uint8_t(0));
    std::vector<std::uint8_t> key;
    ByteWriter(key).u32(f::kHeaderRc4Key);
    for (std::size_t i = 0, j = 0; i < state.size(); ++i) {
        j = (j + state[i] + key[i % key.size()]) & 0xFF;
        std::swap(state[i], state[j]);
    }
    std::array<std::uint8_t, f::kMaskedHeaderLength> out;
    // Generation: i, j and the state carry across iterations, so each output byte depends on every
    // byte produced before it.
    for (std::size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + state[i]) & 0xFF;
        std::swap(state[i], state[j]);
        out[n] = state[(state[i] + state[j]) & 0xFF];
    }
    return out;
}

// Whether page 0 (at least the masked area) holds a database password.
bool hasPassword(const std::vector<std::uint8_t>& head) {
    // Built once, on the first call, and shared by every later call.
    static const auto mask = headerMask();
    auto unmasked = [&](std::size_t offset) {
        // The offset is absolute within page 0, and subtracting the masked area's start turns it
        // into an index into the mask; it must therefore lie inside the masked area.
        return static_cast<std::uint8_t>(head[offset] ^ mask[offset - f::kMaskedHeaderOffset]);
    };
    std::uint8_t dateBytes[8];
    for (std::size_t i = 0; i < 8; ++i) dateBytes[i] = unmasked(f::kCreationDateOffset + i);
    // Reads the eight unmasked creation-date bytes as a double through their 64-bit integer value.
    double date = std::bit_cast<double>(loadU64(dateBytes));
    // Whole days as Access takes them; a date no integer can hold (a damaged
    // header) saturates rather than overflow.
    std::int32_t days = std::isnan(date)             ? 0
                        : date >= 2147483647.0       ? std::numeric_limits<std::int32_t>::max()
                        : date <= -2147483648.0      ? std::numeric_limits<std::int32_t>::min()
                                                     : static_cast<std::int32_t>(date);
    std::vector<std::uint8_t> dayBytes;
    ByteWriter(dayBytes).u32(static_cast<std::uint32_t>(days));
    // The password bytes are compared against the four day bytes repeated, so the index i % 4
    // cycles over them. The file counts as having no password only when every unmasked byte equals
    // its day byte.
    for (std::size_t i = 0; i < f::kPasswordLength; ++i)
        if ((unmasked(f::kPasswordOffset + i) ^ dayBytes[i % dayBytes.size()]) != 0) return true;
    return false;
}

}  // namespace

void validateHeader(PageFile& file, const std::string& name) {
    std::uint64_t size = file.size();
    auto notDb = [&] {
        return Error(ErrorCategory::Corruption,
                     "Unrecognized database format '" + name + "': the file is not a Microsoft Access database.");
    };
    if (size < 32) throw notDb();
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, f::kPageSize));
    file.read(0, head);
    static const char jet[] = "Standard Jet DB";
    static const char ace[] = "Standard ACE DB";
    if (head[f::kPageTypeOffset] != static_cast<std::uint8_t>(f::PageType::Database)) throw notDb();
    // sizeof minus one compares the text without its terminating null.
    bool isJet = std::memcmp(head.data() + f::kFormatIdOffset, jet, sizeof jet - 1) == 0;
    bool isAce = std::memcmp(head.data() + f::kFormatIdOffset, ace, sizeof ace - 1) == 0;
    if (!isJet && !isAce) throw notDb();
    std::uint8_t version = head[f::kVersionOffset];
    // The version tests come before the size test, so an ACE or Jet 3 file gets its NotSupported
    // message even when its size is not a whole number of pages.
    if (isAce || version > f::kVersionJet4)
        throw Error(ErrorCategory::NotSupported, "Unrecognized database format '" + name +
                                                     "': it is an Access 2007 or later (ACE) file; only Access "
                                                     "2000-2003 (Jet 4) files can be opened.");
    if (version == f::kVersionJet3)
        throw Error(ErrorCategory::NotSupported, "Unrecognized database format '" + name +
                                                     "': it is an Access 97 (Jet 3) file; only Access 2000-2003 "
                                                     "(Jet 4) files can be opened.");
    // Tested before the password check, so a truncated file is reported as damaged.
    if (size % f::kPageSize != 0)
        throw Error(ErrorCategory::Corruption, "The database file '" + name + "' is damaged: its size of " +
                                                   std::to_string(size) + " bytes is not a whole number of pages.");
    // The program never gives a password, and the reference engine given none
    // answers with this sentence.
    if (hasPassword(head))
        throw Error(ErrorCategory::NotSupported, "Not a valid password. The database file '" + name +
                                                     "' is protected by a database password.");
    // Page 0, the global usage map and the catalog's definition at the least.
    if (size <= f::kCatalogPage * f::kPageSize)
        throw Error(ErrorCategory::Corruption, "The database file '" + name + "' is damaged: it has only " +
                                                   std::to_string(size / f::kPageSize) +
                                                   " pages, too few to hold its catalog.");
}

}  // namespace jet::detail
