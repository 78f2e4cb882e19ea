#include "ByteChecks.h"
#include "Utf8.h"

#include "ConfigText.h"

#include <algorithm>
#include <cstdio>

namespace Preview {
namespace {

// A Windows program or library: "MZ", and the offset at 0x3C leads to "PE\0\0".
bool IsPeImage(const std::string& bytes) {
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return false;
    uint32_t offset = 0;
    for (int i = 3; i >= 0; --i) offset = offset << 8 | static_cast<unsigned char>(bytes[0x3C + i]);
    return offset <= bytes.size() - 4 && bytes.compare(offset, 4, std::string("PE\0\0", 4)) == 0;
}

} // namespace

void AddProblem(Result* result, int line, ProblemKind kind, const std::string& text, int level) {
    int64_t& count = result->problemCounts[static_cast<int>(kind)];
    if (count++ < kMaxMessagesPerKind) result->problems.push_back({line, kind, text, level});
}

// Told by the NUL bytes that characters of the first 256 carry in UTF-16 (one of every two bytes)
// and UTF-32 (three of every four), and by UTF-32's byte-order marks.
Undecodable SeeUndecodable(const std::string& bytes) {
    if (bytes.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0) return Undecodable::Utf32LittleEndian;
    if (bytes.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0) return Undecodable::Utf32BigEndian;
    if (DetectConfigEncoding(bytes.data(), bytes.size()) != ConfigEncoding::Bytes) return Undecodable::None;
    const std::size_t quads = bytes.size() / 4;
    if (quads == 0) return Undecodable::None;
    std::size_t zeros[4] = {};
    for (std::size_t i = 0; i < quads * 4; ++i) {
        if (bytes[i] == '\0') ++zeros[i % 4];
    }
    // Nearly all of the bytes that ASCII leaves empty are NUL, and nearly none of the others.
    const auto most = [](std::size_t count, std::size_t of) { return count * 10 >= of * 9; };
    const auto few = [](std::size_t count, std::size_t of) { return count * 10 < of; };
    if (most(zeros[1] + zeros[2] + zeros[3], 3 * quads) && few(zeros[0], quads))
        return Undecodable::Utf32LittleEndian;
    if (most(zeros[0] + zeros[1] + zeros[2], 3 * quads) && few(zeros[3], quads))
        return Undecodable::Utf32BigEndian;
    if (most(zeros[1] + zeros[3], 2 * quads) && few(zeros[0] + zeros[2], 2 * quads))
        return Undecodable::Utf16LittleEndian;
    if (most(zeros[0] + zeros[2], 2 * quads) && few(zeros[1] + zeros[3], 2 * quads))
        return Undecodable::Utf16BigEndian;
    return Undecodable::None;
}

std::string UndecodableMessage(Undecodable form, const std::string& bytes) {
    const bool utf16 = form == Undecodable::Utf16LittleEndian || form == Undecodable::Utf16BigEndian;
    const bool little = form == Undecodable::Utf16LittleEndian || form == Undecodable::Utf32LittleEndian;
    const std::string name = std::string(utf16 ? "UTF-16" : "UTF-32") + (little ? " LE" : " BE");
    const bool markTakenForUtf16 = DetectConfigEncoding(bytes.data(), bytes.size()) != ConfigEncoding::Bytes;
    std::string how;
    if (utf16)
        how = name +
              " without a byte-order mark, which the plugin cannot decode: it takes the bytes as they are, "
              "a NUL byte beside every character";
    else if (markTakenForUtf16)
        how = name +
              ", which the plugin cannot decode: it takes the byte-order mark for UTF-16's and decodes "
              "the text into a NUL character beside every character";
    else
        how = name +
              ", which the plugin cannot decode: it takes the bytes as they are, three NUL bytes beside "
              "every character";
    return "the file looks saved as " + how +
           ", and reads each line only up to its first NUL, so it misses the file's sections and keys; save "
           "the file as UTF-8";
}

// Bytes that the plugin's reading on Windows takes differently from an editor: a CTRL+Z byte ends
// the file.
void SeeCtrlZ(const std::string& bytes, Result* result) {
    const std::size_t ctrlZ = bytes.find(kCtrlZ);
    if (ctrlZ == std::string::npos) return;
    std::size_t after = ctrlZ + 1;
    while (after < bytes.size() && (IsWhiteSpace(bytes[after]) || bytes[after] == kCtrlZ)) ++after;
    if (after >= bytes.size()) return;
    const int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + ctrlZ, '\n'));
    AddProblem(result, line, ProblemKind::FileBytes,
               "a CTRL+Z byte, where the plugin's reading on Windows ends the file: it never reads the " +
                   std::to_string(bytes.size() - ctrlZ - 1) +
                   " bytes after it; delete the CTRL+Z (it shows as a box or as ^Z)");
}

// A CR without LF breaks no line for the plugin. Text is what the line parser is handed, but for
// the CR of CR LF pairs that may still be in it: a CR followed by nothing but white space up to LF
// or the end is harmless either way.
void SeeLoneCr(const char* text, std::size_t size, Result* result) {
    int line = 1;
    int64_t lone = 0;
    int firstLine = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') ++line;
        if (text[i] != '\r') continue;
        std::size_t next = i + 1;
        while (next < size && text[next] != '\n' && IsWhiteSpace(text[next])) ++next;
        if (next < size && text[next] != '\n') {
            if (lone++ == 0) firstLine = line;
        }
    }
    if (lone > 0) {
        AddProblem(result, firstLine, ProblemKind::FileBytes,
                   std::to_string(lone) + (lone == 1 ? " line end" : " line ends") +
                       " of a CR byte alone (old Mac style): the plugin sees no line break there and reads "
                       "what follows as part of this line, so keys are lost; save the file with Windows "
                       "(CR LF) line ends");
    }
}

NonUtf8 SeeNonUtf8(const char* text, std::size_t size) {
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text);
    NonUtf8 seen;
    int line = 1, lastLine = 0;
    for (std::size_t i = 0; i < size;) {
        if (bytes[i] == '\n') ++line;
        const std::size_t length = Utf8Length(text, i, size);
        if (length > 0) {
            i += length;
            continue;
        }
        if (seen.lines == 0) {
            seen.firstLine = line;
            seen.firstByte = bytes[i];
        }
        if (lastLine != line) ++seen.lines;
        lastLine = line;
        ++i;
    }
    return seen;
}

// A problem when the plugin keeps such bytes in a name or value; in comments, which it skips, a note.
void TellNonUtf8(const NonUtf8& seen, bool inText, Result* result) {
    if (seen.lines == 0) return;
    char byte[3];
    std::snprintf(byte, sizeof(byte), "%02X", seen.firstByte);
    const std::string what = std::to_string(seen.lines) + (seen.lines == 1 ? " line holds" : " lines hold") +
                             " bytes that are not UTF-8 (the first: byte " + byte + ")";
    if (inText) {
        AddProblem(
            result, seen.firstLine, ProblemKind::FileBytes,
            what + ", as text saved in an ANSI code page such as Windows-1252 has: the plugin decodes "
                   "nothing there and takes the bytes as they are, so names and values keep them; save the "
                   "file as UTF-8");
    } else {
        result->notes.push_back(
            result->path + ":" + std::to_string(seen.firstLine) + ": " + what +
            " in comments only, as text saved in an ANSI code page such as Windows-1252 has: "
            "the plugin skips comments, so its table is the same; save the file as UTF-8 for "
            "other editors to show them right");
    }
}

std::string NotConfigBytes(const std::string& bytes) {
    if (IsPeImage(bytes))
        return std::string("not a brindle.ini but a Windows program or library") + kWhereThePluginReads;
    if (DetectConfigEncoding(bytes.data(), bytes.size()) != ConfigEncoding::Bytes) return "";
    const auto nuls = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
    if (nuls >= 8 && nuls * 10 >= bytes.size())
        return "not a brindle.ini: it holds " + std::to_string(nuls) + " NUL bytes, as no text file does" +
               kWhereThePluginReads;
    return "";
}

} // namespace Preview
