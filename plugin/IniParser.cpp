#include "IniParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace IniParser {
namespace {

// Exactly the "C" locale's white space, whatever locale the host has set: space, \t, \n, \v, \f, \r.
inline bool IsSpace(char c) {
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

// White space cut off the end of [start, end), which is then a C string.
inline char* TrimEnd(char* start, char* end) {
    while (end > start && IsSpace(end[-1])) --end;
    *end = '\0';
    return end;
}

inline char* SkipSpace(char* text, const char* end) {
    while (text < end && IsSpace(*text)) ++text;
    return text;
}

// An inline comment: a ";" right after white space, never at the start of the text scanned.
inline bool StartsComment(const char* at, const char* from) {
    return *at == ';' && at > from && IsSpace(at[-1]);
}

// The first `wanted` or inline comment in [text, end), or end.
char* FindUnlessComment(char* text, char* end, char wanted) {
    char* at = text;
    while (at < end && *at != wanted && !StartsComment(at, text)) ++at;
    return at;
}

// The bytes a piece is scanned for; every other byte is skipped with one table lookup.
enum ByteKind : unsigned char { kPlain, kLineFeed, kNul, kEquals, kColon, kSemicolon };

struct ByteKinds {
    unsigned char kind[256] = {};
    constexpr ByteKinds() {
        kind[static_cast<unsigned char>('\n')] = kLineFeed;
        kind[0] = kNul;
        kind[static_cast<unsigned char>('=')] = kEquals;
        kind[static_cast<unsigned char>(':')] = kColon;
        kind[static_cast<unsigned char>(';')] = kSemicolon;
    }
};
constexpr ByteKinds kByteKinds;

// One pass over a piece: where it ends (past its line feed, or at limit), whether it holds a NUL
// byte, and where its first "=", ":" and ";" stand before any NUL byte (null when there is none).
struct PieceScan {
    char* end;
    bool nulByte = false;
    char* equals = nullptr;
    char* colon = nullptr;
    char* semicolon = nullptr;
};

// Takes in one byte the table found; true at the line feed, which ends the piece.
inline bool TakeByte(PieceScan& scan, char* at, unsigned char kind) {
    if (kind == kLineFeed) {
        scan.end = at + 1;
        return true;
    }
    if (kind == kNul) {
        scan.nulByte = true;
    } else if (!scan.nulByte) {
        char*& first = kind == kEquals ? scan.equals : kind == kColon ? scan.colon : scan.semicolon;
        if (!first) first = at;
    }
    return false;
}

PieceScan ScanPiece(char* line, char* limit) {
    PieceScan scan{limit};
    char* at = line;
#if defined(__SSE2__)
    // Sixteen bytes at a time while they lie before the limit: a key line is mostly one block, in
    // which only its separator and line feed are looked at one by one.
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i semicolon = _mm_set1_epi8(';');
    for (; limit - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i ends =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
        const __m128i marks =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, equals),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, colon), _mm_cmpeq_epi8(bytes, semicolon)));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, marks))); mask != 0;
             mask &= mask - 1) {
            char* const hit = at + __builtin_ctz(mask);
            if (TakeByte(scan, hit, kByteKinds.kind[static_cast<unsigned char>(*hit)])) return scan;
        }
    }
#endif
    for (; at < limit; ++at) {
        const unsigned char kind = kByteKinds.kind[static_cast<unsigned char>(*at)];
        if (kind != kPlain && TakeByte(scan, at, kind)) break;
    }
    return scan;
}

// The first inline comment in [from, end), given the first ";" at or after from (null or end when
// there is none).
char* FirstComment(char* from, char* end, char* semicolon) {
    if (!semicolon) return end;
    for (char* at = semicolon; at < end; ++at) {
        if (StartsComment(at, from)) return at;
    }
    return end;
}

// The name or section kept for later lines, cut to its first kMaxNameBytes bytes.
void CopyCut(char (&out)[kMaxNameBytes + 1], const char* text, std::size_t length) {
    if (length > kMaxNameBytes) length = kMaxNameBytes;
    for (std::size_t i = 0; i < length; ++i) out[i] = text[i];
    out[length] = '\0';
}

bool StartsWithByteOrderMark(const char* text, std::size_t length) {
    return length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

// The text is cut into pieces by fgets' rule (at most kMaxLinePiece bytes, up to and including a line
// feed) and each is parsed where it lies, cut apart with NUL bytes as it goes: the byte after a piece
// may be overwritten and is put back before the next piece.
int Parse(char* text, std::size_t size, bool textStays, ValueHandler handler, void* user,
          LineObserver observer, void* observerUser) {
    char section[kMaxNameBytes + 1] = "";
    // The last key line's name, for continuations: where it lies in the text, cut apart there, and
    // copied cut to kMaxNameBytes only when a continuation needs it and it is longer.
    const char* previousName = "";
    std::size_t previousNameSize = 0;
    char previousNameCut[kMaxNameBytes + 1] = "";
    char observed[kMaxLinePiece + 1] = "";
    int lineNumber = 0;
    int firstBadLine = 0;
    bool pieceEndedLine = true;
    bool newSection = true;
    char* const textEnd = text + size;

    for (char* line = text; line < textEnd;) {
        ++lineNumber;
        char* const limit =
            textEnd - line > static_cast<std::ptrdiff_t>(kMaxLinePiece) ? line + kMaxLinePiece : textEnd;
        const PieceScan scan = ScanPiece(line, limit);
        char* const pieceEnd = scan.end;
        const bool nulByte = scan.nulByte;
        const char after = pieceEnd < textEnd ? *pieceEnd : '\0';
        const bool restOfLongerLine = !pieceEndedLine;
        pieceEndedLine = pieceEnd[-1] == '\n';
        // The parser sees the piece up to its first NUL byte.
        const std::size_t visible = nulByte ? std::strlen(line) : static_cast<std::size_t>(pieceEnd - line);
        char* const lineStart = (lineNumber == 1 && StartsWithByteOrderMark(line, visible)) ? line + 3 : line;
        char* const end = TrimEnd(lineStart, line + visible);
        char* const start = SkipSpace(lineStart, end);
        // Whether a value ending at valueEnd stays in the text: the byte after the piece is put back,
        // so one that ends there does not.
        const auto staysUpTo = [&](const char* valueEnd) {
            return textStays && (valueEnd < pieceEnd || pieceEnd == textEnd);
        };
        // Parsing cuts the text apart, so the observer gets a copy taken first.
        if (observer) std::memcpy(observed, start, static_cast<std::size_t>(end - start) + 1);
        bool good = true;
        LineKind kind = LineKind::Blank;
        BadReason reason = BadReason::None;
        const char* name = "";
        const char* value = "";

        if (*start == ';' || *start == '#') {
            // A comment, indented or not.
            kind = LineKind::Comment;
        } else if (previousNameSize != 0 && start < end && start > lineStart) {
            // An indented line after a key line is a further value of that key, whatever it looks like.
            kind = LineKind::Continuation;
            if (previousNameSize > kMaxNameBytes) {
                CopyCut(previousNameCut, previousName, previousNameSize);
                previousName = previousNameCut;
                previousNameSize = kMaxNameBytes;
            }
            name = previousName;
            value = start;
            good = handler(user, {section, previousName, previousNameSize, start,
                                  static_cast<std::size_t>(end - start), newSection, false, staysUpTo(end)});
            newSection = false;
        } else if (*start == '[') {
            kind = LineKind::Header;
            char* const bracket = FindUnlessComment(start + 1, end, ']');
            if (*bracket == ']') {
                CopyCut(section, start + 1, static_cast<std::size_t>(bracket - (start + 1)));
                previousNameSize = 0;
                newSection = true;
            } else {
                good = false;
                reason = *bracket == ';' ? BadReason::CommentBeforeBracket : BadReason::HeaderUnclosed;
            }
        } else if (start < end) {
            kind = LineKind::Key;
            // "=" wins over ":" wherever they stand; ":" counts only on a line without "=", and
            // neither after an inline comment.
            char* const comment = FirstComment(start, end, scan.semicolon);
            char* separator = comment;
            if (scan.equals && scan.equals < comment) {
                separator = scan.equals;
            } else if (scan.colon && scan.colon < comment) {
                separator = scan.colon;
            }
            if (*separator == '=' || *separator == ':') {
                char* const nameEnd = TrimEnd(start, separator);
                name = start;
                char* const valueStart = SkipSpace(separator + 1, end);
                // Only spaces lie between the separator and the value, so the line's first comment
                // is the value's, or, when it is the value's first byte, the next one.
                char* const valueComment = FirstComment(valueStart, end, comment);
                char* const valueEnd = TrimEnd(valueStart, valueComment);
                value = valueStart;
                const auto nameSize = static_cast<std::size_t>(nameEnd - start);
                previousName = start;
                previousNameSize = nameSize;
                good = handler(user, {section, name, nameSize, value,
                                      static_cast<std::size_t>(valueEnd - valueStart), newSection, textStays,
                                      staysUpTo(valueEnd)});
                newSection = false;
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
        // Written back only when cut: a store there would stall the next piece's first block, read
        // before the byte has landed.
        if (pieceEnd < textEnd && *pieceEnd != after) *pieceEnd = after;
        line = pieceEnd;
    }
    return firstBadLine;
}

} // namespace

int ParseText(const char* text, std::size_t size, ValueHandler handler, void* user, LineObserver observer,
              void* observerUser) {
    std::string copy(text, size);
    return Parse(&copy[0], size, false, handler, user, observer, observerUser);
}

int ParseInPlace(char* text, std::size_t size, ValueHandler handler, void* user, LineObserver observer,
                 void* observerUser) {
    return Parse(text, size, true, handler, user, observer, observerUser);
}

} // namespace IniParser
