#include "ConfigText.h"
#include "Config.h"
#include "TestFiles.h"
#include "Utf16Text.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals; // bytes may be NUL

std::string TempFile(const std::string& name, const std::string& bytes) {
    const std::string path = testing::TempDir() + "brindle_text_" + name + ".ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

struct DetectCase {
    const char* name;
    std::string start;
    ConfigEncoding expected;
};

const DetectCase kDetectCases[] = {
    {"Empty", "", ConfigEncoding::Bytes},
    {"OneByte", "\xFF", ConfigEncoding::Bytes},
    {"LittleEndianMark", "\xFF\xFE", ConfigEncoding::Utf16LittleEndian},
    {"BigEndianMark", "\xFE\xFF", ConfigEncoding::Utf16BigEndian},
    {"Utf8Mark", "\xEF\xBB", ConfigEncoding::Bytes},
    {"Text", "[p", ConfigEncoding::Bytes},
    {"HalfAMark", "\xFE\xFE", ConfigEncoding::Bytes},
};

class DetectConfigEncodingTest : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectConfigEncodingTest, ReadsTheFirstTwoBytes) {
    const DetectCase& c = GetParam();
    EXPECT_EQ(DetectConfigEncoding(c.start.data(), c.start.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Starts, DetectConfigEncodingTest, testing::ValuesIn(kDetectCases),
                         [](const testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

struct DecodeCase {
    const char* name;
    std::string bytes; // the whole file, byte-order mark included
    std::string utf8;
};

const DecodeCase kDecodeCases[] = {
    {"MarkOnly", "\xFF\xFE", ""},
    {"LittleEndianAscii",
     "\xFF\xFE"
     "5\0=\0002\0"s,
     "5=2"},
    {"BigEndianAscii",
     "\xFE\xFF"
     "\0005\0=\0002"s,
     "5=2"},
    {"TwoAndThreeByteCharacters", "\xFF\xFE\xE9\x00\xE5\x65\xAC\x20"s, "\xC3\xA9\xE6\x97\xA5\xE2\x82\xAC"},
    {"SurrogatePair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
    {"BigEndianSurrogatePair", "\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
    {"CarriageReturnLineFeedBecomesLineFeed",
     "\xFF\xFE"
     "a\0\r\0\n\0b\0"s,
     "a\nb"},
    {"LoneCarriageReturnStays",
     "\xFF\xFE"
     "a\0\r\0b\0\r\0"s,
     "a\rb\r"},
    {"DoubleCarriageReturnKeepsOne",
     "\xFF\xFE"
     "\r\0\r\0\n\0"s,
     "\r\n"},
    {"LineFeedCarriageReturnStays",
     "\xFF\xFE"
     "\n\0\r\0"s,
     "\n\r"},
    {"CtrlZEndsTheText",
     "\xFF\xFE"
     "a\0\x1A\0b\0"s,
     "a"},
    {"BigEndianCtrlZEndsTheText", "\xFE\xFF\0a\0\x1A\0b"s, "a"},
    {"CtrlZByteInACharacterDoesNot",
     "\xFF\xFE\x1A\x01"
     "b\0"s,
     "\xC4\x9A"
     "b"},
    {"NulIsKept",
     "\xFF\xFE"
     "a\0\0\0b\0"s,
     "a\0b"s},
    {"OddByteCountEndsInReplacement",
     "\xFF\xFE"
     "a\0b"s,
     "a\xEF\xBF\xBD"},
    {"OddByteAfterMarkOnly", "\xFF\xFE\x41", "\xEF\xBF\xBD"},
    {"HighSurrogateThenCharacter",
     "\xFF\xFE\x00\xD8"
     "a\0"s,
     "\xEF\xBF\xBD"
     "a"},
    {"HighSurrogateAtTheEnd",
     "\xFF\xFE"
     "a\0\x00\xD8"s,
     "a\xEF\xBF\xBD"},
    {"LowSurrogateAlone",
     "\xFF\xFE\x00\xDC"
     "a\0"s,
     "\xEF\xBF\xBD"
     "a"},
    {"TwoHighSurrogatesThenLow", "\xFF\xFE\x00\xD8\x3D\xD8\x00\xDE"s, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"HighSurrogateThenCarriageReturnLineFeed", "\xFF\xFE\x00\xD8\r\0\n\0"s, "\xEF\xBF\xBD\n"},
    {"SecondMarkIsText", "\xFF\xFE\xFF\xFE"s, "\xEF\xBB\xBF"},
};

// Code points on either side of each UTF-8 length, little-endian, each alone after the mark.
const DecodeCase kLengthBoundaryCases[] = {
    {"U007F", "\xFF\xFE\x7F\x00"s, "\x7F"},
    {"U0080", "\xFF\xFE\x80\x00"s, "\xC2\x80"},
    {"U07FF", "\xFF\xFE\xFF\x07"s, "\xDF\xBF"},
    {"U0800", "\xFF\xFE\x00\x08"s, "\xE0\xA0\x80"},
    {"UFFFF", "\xFF\xFE\xFF\xFF"s, "\xEF\xBF\xBF"},
    {"U10000", "\xFF\xFE\x00\xD8\x00\xDC"s, "\xF0\x90\x80\x80"},
    {"U10FFFF", "\xFF\xFE\xFF\xDB\xFF\xDF"s, "\xF4\x8F\xBF\xBF"},
};

class DecodeUtf16Test : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf16Test, GivesUtf8AsTextModeReadsIt) {
    EXPECT_EQ(DecodeUtf16(GetParam().bytes), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(LengthBoundaries, DecodeUtf16Test, testing::ValuesIn(kLengthBoundaryCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Files, DecodeUtf16Test, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// One INI, saved the ways Windows tools save it. The second line of the points section is bad, the
// comments and a key name hold characters beyond ASCII.
#define BRINDLE_SAME_INI                                                                                     \
    "; Punkte für jede Stufe, ab Stufe 10 weniger\n"                                                        \
    "[Points]\n"                                                                                             \
    "Stufe ≥ 10\n"                                                                                         \
    "2 = 1.5\n"                                                                                              \
    "10 = 0.5 ; halb\n"                                                                                      \
    "  3\n"                                                                                                  \
    "é = 4\n"                                                                                               \
    "[日本]\n"                                                                                             \
    "名前 = 値\n"

struct EncodingCase {
    std::string name;
    std::string bytes;
};

std::vector<EncodingCase> EncodingCases() {
    const std::string utf8 = u8"" BRINDLE_SAME_INI;
    const std::u16string utf16 = u"" BRINDLE_SAME_INI;
    std::vector<EncodingCase> cases;
    for (const bool crlf : {false, true}) {
        const std::string ends = crlf ? "CrLf" : "Lf";
        const std::string u8text = crlf ? WithCarriageReturns(utf8) : utf8;
        const std::u16string u16text = crlf ? WithCarriageReturns(utf16) : utf16;
        cases.push_back({"Utf8" + ends, u8text});
        cases.push_back({"Utf8Mark" + ends, "\xEF\xBB\xBF" + u8text});
        cases.push_back({"Utf16LittleEndian" + ends, Utf16Bytes(u16text, false)});
        cases.push_back({"Utf16BigEndian" + ends, Utf16Bytes(u16text, true)});
    }
    return cases;
}

class ConfigEncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(ConfigEncodingTest, ReadsTheSameValues) {
    const ConfigReader reader(TempFile(GetParam().name, GetParam().bytes));
    EXPECT_EQ(reader.ParseError(), 3);
    EXPECT_EQ(reader.Get("points", "2", "(absent)"), "1.5");
    EXPECT_EQ(reader.Get("points", "10", "(absent)"), "0.5\n3");
    EXPECT_EQ(reader.Get("points", "\xC3\xA9", "(absent)"), "4");
    EXPECT_EQ(reader.Get("\xE6\x97\xA5\xE6\x9C\xAC", "\xE5\x90\x8D\xE5\x89\x8D", "(absent)"), "\xE5\x80\xA4");
    EXPECT_EQ(reader.GetReal("points", "2", -1), 1.5);
    EXPECT_EQ(reader.GetReal("points", "10", -1), 0.5);
    const std::set<std::string> keys = reader.KeysOf("points");
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
              (std::vector<std::string>{"10", "2", "\xC3\xA9"}));
}

INSTANTIATE_TEST_SUITE_P(Encodings, ConfigEncodingTest, testing::ValuesIn(EncodingCases()),
                         [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// A UTF-16 file is read by the Windows C runtime's text-mode rules on both builds.
std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

struct Utf16ReadCase {
    const char* name;
    std::u16string text;
    int parseError;
    std::vector<std::pair<std::string, std::optional<std::string>>> values; // section points
};

const Utf16ReadCase kUtf16ReadCases[] = {
    {"CtrlZEndsTheFile", u"[points]\n5 = 1\n\x1A\n6 = 2\n", 0, {{"5", "1"}, {"6", std::nullopt}}},
    // U+011A is stored as the bytes 1A 01: only the character U+001A ends the file.
    {"CharacterWithCtrlZByte", u"[points]\n5 = 1\nx\u011A = 2\n6 = 2\n", 0, {{"5", "1"}, {"6", "2"}}},
    // 198 bytes and CR LF: one piece, as text mode gives it.
    {"CrLfAfter198BytesIsOnePiece",
     u"long = " + std::u16string(191, u'v') + u"\r\nbad\r\n[points]\r\n5 = 1\r\n",
     2,
     {{"5", "1"}}},
    // Pieces are counted in UTF-8 bytes: after "5 = ", 97 characters of two bytes and the first byte of
    // the 98th fill 199; the second byte and the line feed are a bad line of their own.
    {"PiecesCountUtf8Bytes",
     u"[points]\n5 = " + std::u16string(98, u'\u00E9') + u"\n",
     3,
     {{"5", Repeat("\xC3\xA9", 97) + "\xC3"}}},
    // A surrogate without its partner becomes U+FFFD.
    {"LoneSurrogateInAValue", u"[points]\n5 = 2\xD800\n6 = 3\n", 0, {{"5", "2\xEF\xBF\xBD"}, {"6", "3"}}},
};

class ConfigUtf16ReadTest : public testing::TestWithParam<Utf16ReadCase> {};

TEST_P(ConfigUtf16ReadTest, ReadsLikeTextMode) {
    const Utf16ReadCase& c = GetParam();
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        const ConfigReader reader(TempFile(c.name, Utf16Bytes(c.text, bigEndian)));
        EXPECT_EQ(reader.ParseError(), c.parseError);
        for (const auto& [name, text] : c.values) {
            SCOPED_TRACE(name);
            EXPECT_EQ(reader.Get("points", name, "(absent)"), text.value_or("(absent)"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigUtf16ReadTest, testing::ValuesIn(kUtf16ReadCases),
                         [](const testing::TestParamInfo<Utf16ReadCase>& info) { return info.param.name; });

TEST(ConfigUtf16ReadTest, OddByteCountEndsInABadLine) {
    const ConfigReader reader(TempFile("odd", Utf16Bytes(u"[points]\n5 = 2\n", false) + "\x36"));
    EXPECT_EQ(reader.ParseError(), 3) << "the last line is U+FFFD alone";
    EXPECT_EQ(reader.GetReal("points", "5", -1), 2);
    EXPECT_EQ(reader.KeysOf("points"), (std::set<std::string>{"5"}));
}

// The file is written by a call of the test's own, so that a fault of the plugin's open cannot
// hide behind the same fault in the writing.
std::FILE* CreateNamedOutsideTheCodePage(const std::string& folder) {
#ifdef _WIN32
    std::wstring path(folder.begin(), folder.end()); // the temporary folder's name is ASCII
    path += L"\\brindle ゲーム Пётр.ini";
    return _wfopen(path.c_str(), L"wb");
#else
    return std::fopen((folder + u8"/brindle ゲーム Пётр.ini").c_str(), "wb");
#endif
}

// A name that no ANSI code page holds whole: the text read and the binary read of a UTF-16 file
// both find the file.
TEST(ConfigFileNameTest, ReadsAFileNamedOutsideTheCodePage) {
    const std::string folder = FreshFolder("unicode-name");
    const std::string path = folder + u8"/brindle ゲーム Пётр.ini";
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"utf-8", "[points]\n5 = 2\n"}, {"utf-16", Utf16Bytes(u"[points]\n5 = 2\n", false)}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        std::FILE* out = CreateNamedOutsideTheCodePage(folder);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(file.bytes.data(), 1, file.bytes.size(), out), file.bytes.size());
        std::fclose(out);
        const ConfigReader reader(path);
        EXPECT_EQ(reader.ParseError(), 0);
        EXPECT_EQ(reader.Get("points", "5", "(absent)"), "2");
    }
}

} // namespace
