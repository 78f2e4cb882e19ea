/*
 * Compacts the string in place: the write index never passes the read index, so no unread byte is
 * overwritten.
 */
#include "TextMode.h"

#include <cstddef>

void ApplyWindowsTextMode(std::string* bytes) {
    constexpr char kCtrlZ = '\x1A';
    std::string& text = *bytes;
    std::size_t to = 0;
    for (std::size_t from = 0; from < text.size(); ++from) {
        const char c = text[from];
        if (c == kCtrlZ) break;
        // In "\r\r\n" only the second CR goes; a CR that ends the text stays.
        if (c == '\r' && from + 1 < text.size() && text[from + 1] == '\n') continue;
        text[to++] = c;
    }
    text.resize(to);
}
