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

// The next piece of a line from the text in memory, by fgets' rule: at most capacity - 1 bytes, up to
// and including a line feed. NUL bytes are copied like any other, so the piece's length comes back
// beside it.
struct PieceSource {
    const char* text = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    bool Next(char* line, std::size_t capacity, std::size_t* pieceLength) {
        if (at >= size) return false;
        std::size_t length = 0;
        while (length + 1 < capacity && at < size) {
            const char c = text[at++];
            line[length++] = c;
            if (c == '\n') break;
        }
        line[length] = '\0';
        *pieceLength = length;
        return true;
    }
};

int Parse(PieceSource& source, ValueHandler handler, void* user, LineObserver observer, void* observerUser) {
    char line[kMaxLinePiece + 1];
    char section[kMaxNameBytes + 1] = "";
    char previousName[kMaxNameBytes + 1] = "";
    char observed[kMaxLinePiece + 1] = "";
    int lineNumber = 0;
    int firstBadLine = 0;
    bool pieceEndedLine = true;

    std::size_t length = 0;
    while (source.Next(line, sizeof(line), &length)) {
        ++lineNumber;
        const bool restOfLongerLine = !pieceEndedLine;
        const bool nulByte = std::strlen(line) < length;
        pieceEndedLine = length > 0 && line[length - 1] == '\n';
        char* const lineStart = (lineNumber == 1 && StartsWithByteOrderMark(line)) ? line + 3 : line;
        char* start = SkipSpace(TrimEnd(lineStart));
        // Parsing cuts the text apart, so the observer gets a copy taken first.
        if (observer) std::strcpy(observed, start);
        bool good = true;
        LineKind kind = LineKind::Blank;
        BadReason reason = BadReason::None;
        const char* name = "";
        const char* value = "";

        if (*start == ';' || *start == '#') {
            // A comment, indented or not.
            kind = LineKind::Comment;
        } else if (previousName[0] != '\0' && *start != '\0' && start > lineStart) {
            // An indented line after a key line is a further value of that key, whatever it looks like.
            kind = LineKind::Continuation;
            name = previousName;
            value = start;
            good = handler(user, section, previousName, start);
        } else if (*start == '[') {
            kind = LineKind::Header;
            char* const end = FindUnlessComment(start + 1, ']');
            if (*end == ']') {
                *end = '\0';
                CopyCut(section, start + 1);
                previousName[0] = '\0';
            } else {
                good = false;
                reason = *end == ';' ? BadReason::CommentBeforeBracket : BadReason::HeaderUnclosed;
            }
        } else if (*start != '\0') {
            kind = LineKind::Key;
            // "=" wins over ":" wherever they stand; ":" counts only on a line without "=".
            char* separator = FindUnlessComment(start, '=');
            if (*separator != '=') separator = FindUnlessComment(start, ':');
            if (*separator == '=' || *separator == ':') {
                *separator = '\0';
                name = TrimEnd(start);
                char* const valueStart = SkipSpace(separator + 1);
                *FindUnlessComment(valueStart, '\0') = '\0';
                value = TrimEnd(valueStart);
                CopyCut(previousName, name);
                good = handler(user, section, name, value);
            } else {
                good = false;
                reason = *separator == ';' ? BadReason::CommentBeforeSeparator : BadReason::NoSeparator;
            }
        }

        if (!good && reason == BadReason::None) reason = BadReason::ValueRefused;
        if (!good && firstBadLine == 0) firstBadLine = lineNumber;
        if (observer) {
            Line seen;
            seen.number = lineNumber;
            seen.kind = good ? kind : LineKind::Bad;
            seen.reason = reason;
            seen.text = observed;
            seen.section = section;
            seen.name = name;
            seen.value = value;
            seen.restOfLongerLine = restOfLongerLine;
            seen.nulByte = nulByte;
            observer(observerUser, seen);
        }
    }
    return firstBadLine;
}

} // namespace

int ParseText(const char* text, std::size_t size, ValueHandler handler, void* user, LineObserver observer,
              void* observerUser) {
    PieceSource source;
    source.text = text;
    source.size = size;
    return Parse(source, handler, user, observer, observerUser);
}

} // namespace IniParser
