#pragma once

#include <cstddef>
#include <string>

// brindle.ini as Windows tools save it. Notepad's "Unicode" and Windows PowerShell 5's ">" write
// UTF-16 behind a byte-order mark; anything else is 8-bit text and is read as it is.
enum class ConfigEncoding { Bytes, Utf16LittleEndian, Utf16BigEndian };

// The "C" locale's white space, whatever locale the process has set: space, \t, \n, \v, \f, \r.
inline bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Only the letters A to Z fold: a locale's idea of case must not merge or split players' names.
inline char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// What a file's first bytes (size of them, fewer than two for a shorter file) announce.
ConfigEncoding DetectConfigEncoding(const char* start, std::size_t size);

// What the Windows C runtime's text mode makes of an 8-bit file's bytes as it reads them, applied on
// every platform: a CR right before an LF is dropped, and a CTRL+Z byte ends the file. Done in place.
void ApplyTextMode(std::string* bytes);

// The text of a UTF-16 file (bytes: the whole file, byte-order mark included) in UTF-8, as the
// Windows C runtime's text mode hands the same text saved as UTF-8 to the line parser: CR LF becomes
// LF and U+001A (CTRL+Z) ends the text. A last odd byte and a surrogate without its partner each
// become U+FFFD.
std::string DecodeUtf16(const std::string& bytes);
