#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t kNewHeader = 0x80;

// Writes the PE headers that MappedImageSize reads: a PE32+ image of the given size.
inline void WriteHeaders(uint8_t* image, uint32_t sizeOfImage) {
    std::memset(image, 0, 0x200);
    image[0] = 'M';
    image[1] = 'Z';
    std::memcpy(image + 0x3C, &kNewHeader, 4);
    uint8_t* nt = image + kNewHeader;
    std::memcpy(nt, "PE\0\0", 4);
    const uint16_t optionalSize = 0xF0, magic = 0x20B;
    std::memcpy(nt + 20, &optionalSize, 2);
    std::memcpy(nt + 24, &magic, 2);
    std::memcpy(nt + 24 + 56, &sizeOfImage, 4);
}
