#pragma once

#include <cstddef>
#include <cstdio>

// brindle.ini's line parser. Players write the file by hand, so its rules are fixed here rather than
// left to whatever a general INI library happens to accept.
namespace IniParser {

// Pieces of a line longer than this are read, numbered and parsed as lines of their own.
constexpr std::size_t kMaxLinePiece = 199;
// The current section and the previous key name keep at most this many bytes.
constexpr std::size_t kMaxNameBytes = 49;

// Called for every value met; a false result counts the line as bad.
using ValueHandler = bool (*)(void* user, const char* section, const char* name, const char* value);

// Reads the stream to its end. Returns 0 when every line was good, else the first bad line's number.
int ParseFile(std::FILE* file, ValueHandler handler, void* user);

} // namespace IniParser
