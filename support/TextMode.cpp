#include "TextMode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether any byte of word is c.
bool HasByte(uint64_t word, char c) {
    const uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(c));
    return ((x - kEveryByte) & ~x & kHighBits) != 0;
}

} // namespace

void ApplyWindowsTextMode(std::string* bytes) {
    const std::size_t size = bytes->size();
    char* const data = &(*bytes)[0];
    std::size_t from = 0;
    std::size_t to = 0;
    while (from < size) {
        // Eight bytes at a time while there is neither a CR nor a CTRL+Z: a file saved with LF line
        // ends is not copied at all, one saved with CR LF a line at a time.
        while (size - from >= 8) {
            uint64_t word;
            std::memcpy(&word, data + from, sizeof(word));
            if (HasByte(word, '\r') || HasByte(word, kCtrlZ)) break;
            if (to != from) std::memcpy(data + to, &word, sizeof(word));
            from += 8;
            to += 8;
        }
        const std::size_t stop = size - from >= 8 ? from + 8 : size;
        for (; from < stop; ++from) {
            const char c = data[from];
            if (c == kCtrlZ) {
                bytes->resize(to);
                return;
            }
            if (c == '\r' && from + 1 < size && data[from + 1] == '\n') continue;
            data[to++] = c;
        }
    }
    bytes->resize(to);
}
