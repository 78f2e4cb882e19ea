#include "RealText.h"

#include "ConfigText.h"
#include "Platform.h"

#include <cstdint>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Far beyond any double's range, and far from int64_t's: adding a text's digit count cannot wrap.
constexpr int64_t kExponentCap = 1000000000;

// An optional exponent: the letter (either case), an optional sign and at least one digit, else
// nothing.
std::size_t ScanExponent(const char* text, char letter, int64_t* exponent) {
    if (FoldCase(text[0]) != letter) return 0;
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

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsNanChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Length of word at text, compared without regard to case, or 0.
std::size_t Matches(const char* text, const char* word) {
    std::size_t n = 0;
    for (; word[n]; ++n)
        if (FoldCase(text[n]) != word[n]) return 0;
    return n;
}

// Digits with at most one "." among them, at least one digit in all; the digits after the point are
// counted in fractionDigits.
std::size_t ScanMantissa(const char* text, bool (*isDigit)(char), std::string* digits,
                         int64_t* fractionDigits) {
    std::size_t n = 0;
    bool point = false;
    for (;; ++n) {
        if (isDigit(text[n])) {
            *digits += text[n];
            if (point) ++*fractionDigits;
        } else if (text[n] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    return digits->empty() ? 0 : n;
}

} // namespace

std::size_t ScanReal(const char* text, std::string* plain) {
    plain->clear();
    std::size_t n = 0;
    while (IsWhiteSpace(text[n])) ++n;
    std::string sign;
    if (text[n] == '+' || text[n] == '-') sign = text[n++];

    if (const std::size_t inf = Matches(text + n, "infinity") ? 8 : Matches(text + n, "inf")) {
        *plain = sign + "inf";
        return n + inf;
    }
    if (const std::size_t nan = Matches(text + n, "nan")) {
        // The payload in parentheses is part of the number, but no caller looks at it.
        std::size_t end = n + nan;
        if (text[end] == '(') {
            std::size_t close = end + 1;
            while (IsNanChar(text[close])) ++close;
            if (text[close] == ')') end = close + 1;
        }
        *plain = sign + "nan";
        return end;
    }

    std::string digits;
    int64_t fractionDigits = 0;
    int64_t exponent = 0;
    if (text[n] == '0' && FoldCase(text[n + 1]) == 'x') {
        if (const std::size_t mantissa = ScanMantissa(text + n + 2, IsHexDigit, &digits, &fractionDigits)) {
            std::size_t end = n + 2 + mantissa;
            end += ScanExponent(text + end, 'p', &exponent);
            // A hexadecimal digit after the point is worth four binary places.
            *plain = sign + "0x" + digits + "p" + std::to_string(exponent - 4 * fractionDigits);
            return end;
        }
        // "0x" without a hexadecimal digit after it: only the zero is a number.
        *plain = sign + "0";
        return n + 1;
    }
    if (const std::size_t mantissa = ScanMantissa(text + n, IsDigit, &digits, &fractionDigits)) {
        std::size_t end = n + mantissa;
        end += ScanExponent(text + end, 'e', &exponent);
        *plain = sign + digits + "e" + std::to_string(exponent - fractionDigits);
        return end;
    }
    return 0;
}

double ParseReal(const char* text, char** end) {
    std::string plain;
    const std::size_t length = ScanReal(text, &plain);
    *end = const_cast<char*>(text) + length;
    return length == 0 ? 0.0 : Platform::Strtod(plain.c_str(), nullptr);
}
