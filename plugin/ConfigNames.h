#pragma once

#include <cstddef>
#include <cstdint>

// How the reader hashes and compares section and key names: with A to Z folded, whatever the
// locale, and never past a stored name's end. Shared by the store and the section lookup.
namespace ConfigNames {

inline char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The name with A to Z folded, eight bytes to a word, each word mixed in with one multiplication
// (a level's digits are one word) after the section's number; the high half, where the product mixes
// every byte, is what picks the slot.
inline uint32_t HashName(uint32_t section, const char* name, std::size_t size) {
    uint64_t hash = section;
    for (std::size_t i = 0; i < size; i += 8) {
        uint64_t word = 0;
        for (std::size_t b = 0; b < 8 && i + b < size; ++b)
            word |= uint64_t{static_cast<unsigned char>(FoldCase(name[i + b]))} << (8 * b);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    }
    return static_cast<uint32_t>(hash >> 32);
}

// Whether the C string a is name (size bytes) with A to Z folded; a name holding a NUL byte is none
// of the stored ones, and the comparison stops at a's end.
inline bool SameFolded(const char* a, const char* name, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] == '\0' || FoldCase(a[i]) != FoldCase(name[i])) return false;
    }
    return a[size] == '\0';
}

inline bool SameBytes(const char* a, const char* name, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] == '\0' || a[i] != name[i]) return false;
    }
    return a[size] == '\0';
}

} // namespace ConfigNames
