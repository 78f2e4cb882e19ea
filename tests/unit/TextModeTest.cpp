/*
 * Checks ApplyTextMode, which edits a byte string in place into the text that a Windows text-mode
 * read of those bytes yields. A table of byte and text pairs drives the first test. On Windows the
 * same bytes and generated ones are also written to files, and the runtime's own reading is
 * compared with the function's result.
 */
#include "ConfigText.h"
#include "Platform.h"
#include "TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using namespace std::string_literals; // NUL bytes

struct TextModeCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// Only a CR directly before an LF is dropped, so "a\r\r\nb" keeps its first CR. The CtrlZFirst
// literal is in two pieces because \x takes every hex digit that follows: "\x1A5" would be a
// single escape.
const TextModeCase kTextModeCases[] = {
    {"Empty", "", ""},
    {"LineFeedsAsTheyAre", "a = 1\nb = 2\n", "a = 1\nb = 2\n"},
    {"CrLfBecomesLf", "a = 1\r\nb = 2\r\n", "a = 1\nb = 2\n"},
    {"LoneCrStays", "a\rb\r", "a\rb\r"},
    {"CrBeforeCrLf", "a\r\r\nb", "a\r\nb"},
    {"CrLfAtEveryOffsetOfAWord", "0123456\r\n789\r\nabcdefghijk\r\n\r\n", "0123456\n789\nabcdefghijk\n\n"},
    {"CtrlZEndsTheFile", "5 = 1\n\x1A\n6 = 2\n", "5 = 1\n"},
    {"CtrlZFirst",
     "\x1A"
     "5 = 1\n",
     ""},
    {"CtrlZDeepInALongLine", std::string(40, 'x') + "\x1A" + std::string(40, 'y'), std::string(40, 'x')},
    {"CrThenCtrlZ", "a\r\x1A\n", "a\r"},
    {"NulBytesAreBytes", "a\0b\r\n\0"s, "a\0b\n\0"s},
};

class TextModeTest : public testing::TestWithParam<TextModeCase> {};

TEST_P(TextModeTest, TurnsBytesAsTheWindowsRuntimeReadsThem) {
    std::string bytes = GetParam().bytes;
    ApplyTextMode(&bytes);
    EXPECT_EQ(bytes, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Bytes, TextModeTest, testing::ValuesIn(kTextModeCases),
                         [](const testing::TestParamInfo<TextModeCase>& info) {
                             return std::string(info.param.name);
                         });

#ifdef _WIN32
// The Windows C runtime itself, reading the same bytes through text mode, is the reference: the
// table's files and generated ones with CR, LF and CTRL+Z anywhere, across its 4096-byte buffer.
std::string ReadInTextMode(const std::string& path) {
    std::string text;
    std::FILE* file = Platform::OpenFile(path.c_str(), "r");
    if (!file) return "(cannot open)";
    char chunk[1000];
    // Appending by count keeps NUL bytes in the text.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) text.append(chunk, n);
    std::fclose(file);
    return text;
}

TEST(TextModeRuntimeTest, ReadsAsTheWindowsRuntimeDoes) {
    std::vector<std::string> files;
    for (const TextModeCase& c : kTextModeCases) files.push_back(c.bytes);
    // The fixed seed gives the same files on each run, so a traced index leads back to the same
    // input.
    std::mt19937 random(20261230);
    const char alphabet[] = {'a', '=', ' ', '\r', '\n', '\r', '\n', '\x1A', '\0'};
    for (int i = 0; i < 60; ++i) {
        std::string bytes(i < 30 ? 20 + random() % 60 : 4000 + random() % 300, 'x');
        // CTRL+Z ends the text, so two files in three rarely get one and are mostly compared to
        // their end.
        const unsigned ctrlZOdds = i % 3 == 0 ? 50 : 100000;
        for (char& c : bytes) {
            // Indexes 0 to 6 leave out CTRL+Z and NUL, which only the next line puts in.
            c = alphabet[random() % 7];
            if (random() % ctrlZOdds == 0) c = alphabet[7 + random() % 2];
        }
        files.push_back(bytes);
    }
    // The CR lands at offset 4095 and its LF at 4096, on either side of the buffer's end.
    files.push_back(std::string(4095, 'x') + "\r\n" + std::string(10, 'y') + "\r\n");
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string path = WriteTempFile("text_mode_" + std::to_string(i) + ".bin", files[i]);
        std::string turned = files[i];
        ApplyTextMode(&turned);
        EXPECT_EQ(turned, ReadInTextMode(path));
    }
}
#endif

} // namespace
