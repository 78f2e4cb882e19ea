/*
 * Decides which bytes form a valid UTF-8 character and makes text fit to display. Utf8Length is
 * the one test: IsUtf8 steps by its result until it meets a 0, and Shown uses the same result to
 * copy, escape or replace one character at a time.
 */
#include "Utf8.h"

#include <cstdint>
#include <cstdio>

namespace Preview {

std::size_t Utf8Length(const char* text, std::size_t i, std::size_t size) {
    const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range, narrower after some leads
    // C0 and C1 are left out, as they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length is checked first, so a character cut off at the end gives 0 without a read past
    // size.
    if (i + length > size || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        length = Utf8Length(text.data(), i, text.size());
        if (length == 0) return false;
    }
    return true;
}

std::string Shown(const std::string& text, ShownFor where) {
    const bool xml = where == ShownFor::Xml;
    std::string out;
    char escaped[16];
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8Length(text.data(), i, text.size());
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // Bytes that form no character are escaped one at a time, and the next byte is tried
        // afresh.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            if (byte == '\r')
                out += "\\r";
            else if (byte == '\t')
                out += "\\t";
            else {
                std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
                out += escaped;
            }
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits, 0x1F for two bytes: C3 A9 gives 3, then 3 << 6 |
        // 0x29 = 0xE9.
        uint32_t code = length == 1 ? byte : byte & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        // U+0080 to U+009F are valid two-byte characters, so the byte test above let them through.
        if ((code >= 0x80 && code <= 0x9F) || (xml && (code == 0xFFFE || code == 0xFFFF))) {
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(code));
            out += escaped;
        } else if (xml && byte == '&') {
            out += "&amp;";
        } else if (xml && byte == '<') {
            out += "&lt;";
        } else if (xml && byte == '>') {
            out += "&gt;";
        } else if (xml && byte == '"') {
            out += "&quot;";
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

} // namespace Preview
