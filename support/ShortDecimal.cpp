#include "RealText.h"

#include "RealTextChars.h"

#include <cstdint>
#include <string>

// The quick reading of the common number, apart from the full scan so that brindle.dll can build it
// for speed: it runs for every level's value.

using namespace RealTextChars;

std::size_t ReadShortDecimal(const char* text, double* value) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int64_t kMaxPower = 22;
    constexpr std::size_t kMaxDigits = 15;
    std::size_t n = 0;
    while (IsSpace(text[n])) ++n;
    const bool negative = text[n] == '-';
    if (text[n] == '+' || text[n] == '-') ++n;
    if (text[n] == '0' && Lower(text[n + 1]) == 'x') return 0;
    // Zeros before the first other digit are not significant, after the point neither; the digits
    // after them all are, trailing zeros included.
    const std::size_t integerStart = n;
    while (text[n] == '0') ++n;
    uint64_t mantissa = 0;
    const std::size_t significantStart = n;
    for (; IsDigit(text[n]); ++n) mantissa = mantissa * 10 + static_cast<uint64_t>(text[n] - '0');
    std::size_t significant = n - significantStart;
    bool digit = n != integerStart;
    int64_t fractionDigits = 0;
    if (text[n] == '.') {
        const std::size_t fractionStart = ++n;
        if (significant == 0)
            while (text[n] == '0') ++n;
        const std::size_t digitsStart = n;
        for (; IsDigit(text[n]); ++n) mantissa = mantissa * 10 + static_cast<uint64_t>(text[n] - '0');
        significant += n - digitsStart;
        fractionDigits = static_cast<int64_t>(n - fractionStart);
        digit = digit || n != fractionStart;
    }
    // More digits wrap the mantissa, which is then not used.
    if (!digit || significant > kMaxDigits) return 0;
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
