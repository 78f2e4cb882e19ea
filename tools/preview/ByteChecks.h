#pragma once
// What the file's bytes alone tell, apart from the reader: encodings the plugin cannot decode, a
// CTRL+Z that ends the file, lone CRs, bytes that are not UTF-8, and files that are no brindle.ini.

#include "Preview.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Preview {

constexpr char kCtrlZ = '\x1A';

// Closes every message that says a file is no brindle.ini.
inline constexpr char kWhereThePluginReads[] =
    "; the plugin reads Data\\Ombrix\\Plugins\\brindle.ini below the game's "
    "folder: drag that file onto brindle-preview";

// Keeps the first messages of each kind in file order and counts them all.
void AddProblem(Result* result, int line, ProblemKind kind, const std::string& text, int level = 0);

// Text in an encoding that the plugin cannot decode: it takes the bytes as they are.
enum class Undecodable { None, Utf16LittleEndian, Utf16BigEndian, Utf32LittleEndian, Utf32BigEndian };

Undecodable SeeUndecodable(const std::string& bytes);
std::string UndecodableMessage(Undecodable form, const std::string& bytes);

void SeeCtrlZ(const std::string& bytes, Result* result);
void SeeLoneCr(const char* text, std::size_t size, Result* result);

// 8-bit text that is not UTF-8, as an ANSI code page writes it: the plugin keeps the bytes.
struct NonUtf8 {
    int64_t lines = 0;
    int firstLine = 0;
    unsigned firstByte = 0;
};

NonUtf8 SeeNonUtf8(const char* text, std::size_t size);
void TellNonUtf8(const NonUtf8& seen, bool inText, Result* result);

// What the bytes alone tell of a file that is no brindle.ini; empty when they tell nothing.
std::string NotConfigBytes(const std::string& bytes);

} // namespace Preview
