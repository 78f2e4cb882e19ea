#pragma once

#include <cstddef>
#include <cstdint>

// The characters of the "C" locale's numbers, shared by the full scan and the quick reading.
namespace RealTextChars {

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Far beyond any double's range, and far from int64_t's: adding a text's digit count cannot wrap.
constexpr int64_t kExponentCap = 1000000000;

// An optional exponent: the letter, an optional sign and at least one digit, else nothing.
inline std::size_t ScanExponent(const char* text, char letter, int64_t* exponent) {
    // Both cases compared here rather than through Lower: in brindle.dll the size-built copy of Lower
    // is the one linked, and called out of line for every value read.
    if (text[0] != letter && text[0] != static_cast<char>(letter - 'a' + 'A')) return 0;
    std::size_t n = 1;
    const bool negative = text[n] == '-';
    if (text[n] == '+' || text[n] == '-') ++n;
    if (!IsDigit(text[n])) return 0;
    int64_t value = 0;
    for (; IsDigit(text[n]); ++n)
        if (value < kExponentCap) value = value * 10 + (text[n] - '0');
    *exponent = negative ? -value : value;
    return n;
}

} // namespace RealTextChars
