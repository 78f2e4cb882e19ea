#pragma once

#include <cstddef>

// brindle.ini's line parser. Players write the file by hand, so its rules are fixed here rather than
// left to whatever a general INI library happens to accept.
namespace IniParser {

// Pieces of a line longer than this are read, numbered and parsed as lines of their own.
constexpr std::size_t kMaxLinePiece = 199;
// The current section and the previous key name keep at most this many bytes.
constexpr std::size_t kMaxNameBytes = 49;

// A value met: the section in force, the key name and the value, each a C string that lasts only
// for the handler's call.
struct Value {
    const char* section;
    const char* name;
    const char* value;
};
// Called for every value met; a false result counts the line as bad.
using ValueHandler = bool (*)(void* user, const Value& value);

// What a line turned out to be, for tools that explain a file to its author. The plugin passes no
// observer: it skips bad lines without a word.
enum class LineKind { Blank, Comment, Header, Key, Continuation, Bad };
enum class BadReason {
    None,
    HeaderUnclosed,         // "[" without "]" on the line
    CommentBeforeBracket,   // an inline comment starts before any "]"
    NoSeparator,            // neither "=" nor ":"
    CommentBeforeSeparator, // an inline comment starts before any "=" or ":"
    ValueRefused,           // the value handler returned false
};

struct Line {
    int number = 0; // as counted for the parse result: every piece counts
    LineKind kind = LineKind::Blank;
    BadReason reason = BadReason::None;
    const char* text = "";         // the piece without white space at either end
    const char* section = "";      // the section in force after the line
    const char* name = "";         // key lines and continuations: the key name
    const char* value = "";        // key lines and continuations: the value handed to the handler
    bool restOfLongerLine = false; // the piece before had no line end: this is its line's rest
    bool nulByte = false;          // the piece holds a NUL byte: the parser sees only what precedes it
};
using LineObserver = void (*)(void* user, const Line& line);

// Parses text in memory (size bytes, NUL bytes included) in the pieces fgets would read from a file
// holding those bytes. Returns 0 when every line was good, else the first bad line's number. The
// observer, when given, hears of every line after it has been handled.
int ParseText(const char* text, std::size_t size, ValueHandler handler, void* user,
              LineObserver observer = nullptr, void* observerUser = nullptr);

} // namespace IniParser
