#include "IniParser.h"

#include <cstring>

namespace IniParser {
namespace {

// Exactly the "C" locale's white space, whatever locale the host has set.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char* TrimEnd(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && IsSpace(text[length - 1])) text[--length] = '\0';
    return text;
}

char* SkipSpace(char* text) {
    while (IsSpace(*text)) ++text;
    return text;
}

// The first `wanted` (none when 0) or inline comment (";" right after white space) in text, or its end.
// The first character never starts a comment, since nothing precedes it within the text.
char* FindUnlessComment(char* text, char wanted) {
    bool afterSpace = false;
    for (; *text; ++text) {
        if (wanted != '\0' && *text == wanted) break;
        if (afterSpace && *text == ';') break;
        afterSpace = IsSpace(*text);
    }
    return text;
}

void CopyCut(char (&out)[kMaxNameBytes + 1], const char* text) {
    std::size_t length = std::strlen(text);
    if (length > kMaxNameBytes) length = kMaxNameBytes;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

bool StartsWithByteOrderMark(const char* text) {
    return static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
           static_cast<unsigned char>(text[2]) == 0xBF;
}

} // namespace

int ParseFile(std::FILE* file, ValueHandler handler, void* user) {
    char line[kMaxLinePiece + 1];
    char section[kMaxNameBytes + 1] = "";
    char previousName[kMaxNameBytes + 1] = "";
    int lineNumber = 0;
    int firstBadLine = 0;

    while (std::fgets(line, sizeof(line), file)) {
        ++lineNumber;
        char* const lineStart = (lineNumber == 1 && StartsWithByteOrderMark(line)) ? line + 3 : line;
        char* start = SkipSpace(TrimEnd(lineStart));
        bool good = true;

        if (*start == ';' || *start == '#') {
            // A comment, indented or not.
        } else if (previousName[0] != '\0' && *start != '\0' && start > lineStart) {
            // An indented line after a key line is a further value of that key, whatever it looks like.
            good = handler(user, section, previousName, start);
        } else if (*start == '[') {
            char* const end = FindUnlessComment(start + 1, ']');
            if (*end == ']') {
                *end = '\0';
                CopyCut(section, start + 1);
                previousName[0] = '\0';
            } else {
                good = false;
            }
        } else if (*start != '\0') {
            // "=" wins over ":" wherever they stand; ":" counts only on a line without "=".
            char* separator = FindUnlessComment(start, '=');
            if (*separator != '=') separator = FindUnlessComment(start, ':');
            if (*separator == '=' || *separator == ':') {
                *separator = '\0';
                const char* const name = TrimEnd(start);
                char* const value = SkipSpace(separator + 1);
                *FindUnlessComment(value, '\0') = '\0';
                TrimEnd(value);
                CopyCut(previousName, name);
                good = handler(user, section, name, value);
            } else {
                good = false;
            }
        }

        if (!good && firstBadLine == 0) firstBadLine = lineNumber;
    }
    return firstBadLine;
}

} // namespace IniParser
