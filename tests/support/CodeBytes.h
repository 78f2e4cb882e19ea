#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bytes of code and addresses as the hook's tests build, compare and print them.

constexpr std::size_t kPage = 4096;
constexpr uint64_t k4GiB = uint64_t{1} << 32;

inline std::vector<uint8_t> BytesAt(const uint8_t* p, std::size_t n) {
    return std::vector<uint8_t>(p, p + n);
}

inline std::string HexOf(uint64_t value) {
    char text[19];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

inline void AppendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The stub's length: 73 bytes, or 68 when the table lies below 4 GiB, where its address takes the
// five-byte MOV ECX.
inline std::size_t StubSize(uint64_t table) {
    return table >= k4GiB ? 73 : 68;
}
