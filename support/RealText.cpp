#include "RealText.h"

#include <cstdint>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsNanChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of word at text, compared without regard to case, or 0.
std::size_t Matches(const char* text, const char* word) {
    std::size_t n = 0;
    for (; word[n]; ++n)
        if (Lower(text[n]) != word[n]) return 0;
    return n;
}

// Far beyond any double's range, and far from int64_t's: adding a text's digit count cannot wrap.
constexpr int64_t kExponentCap = 1000000000;

// An optional exponent: the letter, an optional sign and at least one digit, else nothing.
std::size_t ScanExponent(const char* text, char letter, int64_t* exponent) {
    if (Lower(text[0]) != letter) return 0;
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
    while (IsSpace(text[n])) ++n;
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
    if (text[n] == '0' && Lower(text[n + 1]) == 'x') {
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

std::size_t ReadShortDecimal(const char* text, double* value) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int64_t kMaxPower = 22;
    constexpr int kMaxDigits = 15;
    std::size_t n = 0;
    while (IsSpace(text[n])) ++n;
    const bool negative = text[n] == '-';
    if (text[n] == '+' || text[n] == '-') ++n;
    if (text[n] == '0' && Lower(text[n + 1]) == 'x') return 0;
    uint64_t mantissa = 0;
    int significant = 0; // digits from the first that is not a zero on, trailing zeros included
    int64_t fractionDigits = 0;
    bool point = false;
    bool digit = false;
    for (;; ++n) {
        const char c = text[n];
        if (IsDigit(c)) {
            digit = true;
            if (point) ++fractionDigits;
            if (significant > 0 || c != '0') {
                if (++significant > kMaxDigits) return 0;
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digit) return 0;
    int64_t exponent = 0;
    n += ScanExponent(text + n, 'e', &exponent);
    const int64_t power = exponent - fractionDigits;
    if (power > kMaxPower || power < -kMaxPower) return 0;
    const double whole = static_cast<double>(mantissa);
    const double result = power < 0 ? whole / kPowersOfTen[-power] : whole * kPowersOfTen[power];
    *value = negative ? -result : result;
    return n;
}

double ParseRealWith(const char* text, char** end, double (*convert)(const char*, char**)) {
    double value = 0.0;
    if (const std::size_t length = ReadShortDecimal(text, &value)) {
        *end = const_cast<char*>(text) + length;
        return value;
    }
    std::string plain;
    const std::size_t length = ScanReal(text, &plain);
    *end = const_cast<char*>(text) + length;
    return length == 0 ? 0.0 : convert(plain.c_str(), nullptr);
}
