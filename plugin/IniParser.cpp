#include "IniParser.h"

#include "ConfigText.h"

#include <algorithm>
#include <cstring>

namespace IniParser {
namespace {

// White space cut off the end of the text from begin to end; returns where the text now ends.
char* TrimEnd(char* begin, char* end) {
    while (end > begin && IsWhiteSpace(end[-1])) --end;
    *end = '\0';
    return end;
}

char* SkipSpace(char* text) {
    while (IsWhiteSpace(*text)) ++text;
    return text;
}

// The first `wanted` in the C string at text, or the inline comment (a ";" right after white space,
// never text's own first byte) or the end that comes first.
char* FindUnlessComment(char* text, char wanted) {
    char* at = text;
    while (*at && *at != wanted && !(*at == ';' && at > text && IsWhiteSpace(at[-1]))) ++at;
    return at;
}

// The name or section kept for later lines, cut to its first kMaxNameBytes bytes.
void CopyCut(char (&out)[kMaxNameBytes + 1], const char* text, std::size_t length) {
    if (length > kMaxNameBytes) length = kMaxNameBytes;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

} // namespace

int ParseText(const char* text, std::size_t size, ValueHandler handler, void* user, LineObserver observer,
              void* observerUser) {
    char line[kMaxLinePiece + 1];
    char observed[kMaxLinePiece + 1];
    char section[kMaxNameBytes + 1] = "";
    char previousName[kMaxNameBytes + 1] = "";
    int lineNumber = 0;
    int firstBadLine = 0;
    bool lastPieceEndedLine = true;

    for (std::size_t at = 0; at < size;) {
        // A piece as fgets reads it: up to and including a line feed, at most kMaxLinePiece bytes.
        std::size_t length = std::min(kMaxLinePiece, size - at);
        if (const void* const end = std::memchr(text + at, '\n', length))
            length = static_cast<const char*>(end) - (text + at) + 1;
        std::memcpy(line, text + at, length);
        line[length] = '\0';
        at += length;
        ++lineNumber;
        const bool restOfLongerLine = !lastPieceEndedLine;
        lastPieceEndedLine = line[length - 1] == '\n';
        // Like fgets' caller, the parser sees the piece only up to its first NUL byte.
        const std::size_t visible = std::strlen(line);
        const bool nulByte = visible < length;

        char* lineStart = line;
        if (lineNumber == 1 && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) lineStart += 3;
        TrimEnd(lineStart, line + visible);
        char* const start = SkipSpace(lineStart);
        if (observer) std::strcpy(observed, start);

        bool good = true;
        LineKind kind = LineKind::Blank;
        BadReason reason = BadReason::None;
        const char* name = "";
        const char* value = "";

        if (*start == ';' || *start == '#') {
            // A comment, indented or not.
            kind = LineKind::Comment;
        } else if (previousName[0] && *start && start > lineStart) {
            // An indented line after a key line is a further value of that key, whatever it looks like.
            kind = LineKind::Continuation;
            name = previousName;
            value = start;
            good = handler(user, {section, previousName, start});
        } else if (*start == '[') {
            kind = LineKind::Header;
            char* const bracket = FindUnlessComment(start + 1, ']');
            if (*bracket == ']') {
                *bracket = '\0';
                CopyCut(section, start + 1, bracket - (start + 1));
                previousName[0] = '\0';
            } else {
                good = false;
                reason = *bracket == ';' ? BadReason::CommentBeforeBracket : BadReason::HeaderUnclosed;
            }
        } else if (*start) {
            kind = LineKind::Key;
            // ":" separates only on a line without "=", and neither counts after an inline comment.
            char* separator = FindUnlessComment(start, '=');
            if (*separator != '=') separator = FindUnlessComment(start, ':');
            if (*separator == '=' || *separator == ':') {
                const char* const nameEnd = TrimEnd(start, separator);
                name = start;
                char* const valueStart = SkipSpace(separator + 1);
                TrimEnd(valueStart, FindUnlessComment(valueStart, '\0'));
                value = valueStart;
                CopyCut(previousName, name, nameEnd - name);
                good = handler(user, {section, name, value});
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

} // namespace IniParser
