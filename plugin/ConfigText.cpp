#include "ConfigText.h"

#include <cstdint>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kCarriageReturn = 0x0D;
constexpr uint32_t kLineFeed = 0x0A;
constexpr uint32_t kEndOfFile = 0x1A;

bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

ConfigEncoding DetectConfigEncoding(const char* start, std::size_t size) {
    if (size < 2) return ConfigEncoding::Bytes;
    const unsigned char first = static_cast<unsigned char>(start[0]);
    const unsigned char second = static_cast<unsigned char>(start[1]);
    if (first == 0xFF && second == 0xFE) return ConfigEncoding::Utf16LittleEndian;
    if (first == 0xFE && second == 0xFF) return ConfigEncoding::Utf16BigEndian;
    return ConfigEncoding::Bytes;
}

void ApplyTextMode(std::string* bytes) {
    std::string& text = *bytes;
    std::size_t to = 0;
    for (std::size_t from = 0; from < text.size(); ++from) {
        const char c = text[from];
        if (c == static_cast<char>(kEndOfFile)) break;
        if (c == '\r' && from + 1 < text.size() && text[from + 1] == '\n') continue;
        text[to++] = c;
    }
    text.resize(to);
}

std::string DecodeUtf16(const std::string& bytes) {
    const bool bigEndian = DetectConfigEncoding(bytes.data(), bytes.size()) == ConfigEncoding::Utf16BigEndian;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) {
        const uint32_t a = static_cast<unsigned char>(bytes[2 * i]);
        const uint32_t b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };

    std::string text;
    text.reserve(bytes.size());
    // Unit 0 is the byte-order mark.
    for (std::size_t i = 1; i < units; ++i) {
        uint32_t c = unit(i);
        if (c == kEndOfFile) return text;
        if (c == kCarriageReturn && i + 1 < units && unit(i + 1) == kLineFeed) continue;
        if (IsHighSurrogate(c) && i + 1 < units && IsLowSurrogate(unit(i + 1))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
        }
        AppendUtf8(c, &text);
    }
    if (bytes.size() % 2 != 0) AppendUtf8(kReplacement, &text);
    return text;
}
