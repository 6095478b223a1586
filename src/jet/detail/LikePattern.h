// The LIKE of the price-list statement: letter case ignored, accents kept;
// "%" any run, "_" one character, "[...]" a list with ranges and "!"
// negation, everything else literal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jet/Text.h"

namespace jet::detail {

class LikePattern {
public:
    // Throws Error(InvalidArgument) "Invalid pattern string." for a "[" that
    // is never closed, as the reference engine's pattern matcher does.
    explicit LikePattern(std::u16string_view pattern);

    bool matches(std::u16string_view text) const;
    // The literal text every match must begin with (case as typed): what an
    // index seek can start from. Empty when the pattern starts with a wildcard.
    const std::u16string& literalPrefix() const { return prefix_; }
    // True when the pattern is nothing but a literal run and one final "%"
    // (the search box's form): a text then matches exactly when it begins
    // with foldedPrefix() after folding, and no full decode is needed.
    bool prefixOnly() const { return prefixOnly_; }
    const std::u16string& foldedPrefix() const { return foldedPrefix_; }

    // Simple case folding to upper case for the scripts a price list uses.
    // Inline for ASCII, which most codes are: the search folds every
    // character it compares.
    static char16_t fold(char16_t c) {
        if (c < 0x80) return foldAsciiCase(c);
        return foldBeyondAscii(c);
    }

private:
    static char16_t foldBeyondAscii(char16_t c);

    struct Token {
        enum Kind { Literal, AnyOne, AnyRun, Set } kind = Literal;
        char16_t ch = 0;
        bool negated = false;
        std::vector<std::pair<char16_t, char16_t>> ranges;  // folded
        bool emptySet = false;  // "[]" matches the empty string
    };
    bool matchSet(const Token& t, char16_t c) const;

    std::vector<Token> tokens_;
    std::u16string prefix_;
    std::u16string foldedPrefix_;
    bool prefixOnly_ = false;
};

}  // namespace jet::detail
