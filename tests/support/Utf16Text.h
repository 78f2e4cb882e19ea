#pragma once

#include <string>

// Files as Windows tools save them, made from the same text for every encoding.

// text in UTF-16 behind its byte-order mark, little or big endian.
std::string Utf16Bytes(const std::u16string& text, bool bigEndian);

// text with CR LF in place of every LF, for either kind of string.
template <typename Text> Text WithCarriageReturns(const Text& text) {
    Text out;
    for (const auto c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
