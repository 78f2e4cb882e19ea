#include "Config.h"

#include "FailingReads.h"
#include "IniParser.h"
#include "LogCapture.h"
#include "Platform.h"
#include "TestFiles.h"
#include "Utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals; // files may hold NUL bytes

// A text the reader never stores: values are trimmed, so no stored text starts with a line feed.
const std::string kAbsent = "\nabsent";

struct TextExpect {
    std::string section;
    std::string name;
    std::optional<std::string> text; // nullopt: no such key
};

struct KeysExpect {
    std::string section;
    std::vector<std::string> keys; // in the order KeysOf must give them
};

struct ConfigCase {
    const char* name;
    std::string file;
    int parseError;
    std::vector<TextExpect> texts;
    std::vector<KeysExpect> keys;
    // The same file behind a UTF-8 byte-order mark must read the same (not for cases that count bytes
    // of the first line or put a mark there themselves).
    bool sameWithByteOrderMark = true;
};

const std::string k49 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW";
const std::string kLong = k49 + "XYZ0123456789";

// Line-length cases. A piece is at most 199 bytes, its line feed included.
const std::string kValue192(192, 'v');

const std::vector<ConfigCase> kCases = {
    {"TypicalFile",
     "[points]\n; level = points per level from that level on\n2 = 1\n20 = 0.5 ; slower\n",
     0,
     {{"points", "2", "1"}, {"points", "20", "0.5"}},
     {{"points", {"2", "20"}}}},
    {"BadLinesThreeAndSeven",
     "[points]\n2 = 1\nnot a key line\n3 = 2\n[other]\nx = 1\n[unclosed\ny = 2\n4 = 5\n",
     3,
     {{"points", "2", "1"},
      {"points", "3", "2"},
      {"other", "x", "1"},
      {"other", "y", "2"},
      {"other", "4", "5"}},
     {{"points", {"2", "3"}}, {"other", {"4", "x", "y"}}}},
    {"AllGoodKinds",
     "\n   \n; comment\n# comment\n[points]\n  ; indented comment after no key\n5 = 1\n  # indented hash\n"
     "  ; indented semicolon\n\n",
     0,
     {{"points", "5", "1"}},
     {{"points", {"5"}}}},
    {"RepeatedKeyJoinsWithLineFeed", "[points]\n5 = 2\n6 = 1\n5 = 3\n", 0, {{"points", "5", "2\n3"}}, {}},
    {"EmptyValueThenValue", "[points]\n5 =\n5 = 3\n", 0, {{"points", "5", "3"}}, {}},
    {"ValueThenEmptyValue", "[points]\n5 = 3\n5 =\n", 0, {{"points", "5", "3\n"}}, {}},
    {"NonNumberThenNumber", "[points]\n5 = x\n5 = 3\n", 0, {{"points", "5", "x\n3"}}, {}},
    {"IndentedKeyLineIsContinuation",
     "[points]\n5 = 2\n  6 = 3\n",
     0,
     {{"points", "5", "2\n6 = 3"}, {"points", "6", std::nullopt}},
     {{"points", {"5"}}}},
    {"HeaderClearsPreviousKey", "[points]\n  6 = 3\n", 0, {{"points", "6", "3"}}, {{"points", {"6"}}}},
    {"RepeatedHeaderClearsPreviousKey",
     "[points]\n5 = 1\n[points]\n\t6 = 3\n",
     0,
     {{"points", "5", "1"}, {"points", "6", "3"}},
     {}},
    {"IndentedHeaderAfterKeyIsContinuation",
     "[points]\n5 = 2\n  [other]\n7 = 1\n",
     0,
     {{"points", "5", "2\n[other]"}, {"points", "7", "1"}},
     {{"other", {}}, {"points", {"5", "7"}}}},
    {"IndentedHeaderWithoutPreviousKeyIsHeader", "  [points]\n5 = 1\n", 0, {{"points", "5", "1"}}, {}},
    {"ContinuationKeepsInlineComment",
     "[points]\n5 = 2\n  3 ; note\n",
     0,
     {{"points", "5", "2\n3 ; note"}},
     {}},
    {"ContinuationAfterBlankCommentAndBadLine",
     "[points]\n5 = 2\n\n; c\nbad\n  3\n",
     5,
     {{"points", "5", "2\n3"}},
     {}},
    {"ContinuationOfEmptyValue", "[points]\n5 =\n  3\n", 0, {{"points", "5", "3"}}, {}},
    {"ColonSeparator", "[points]\n5: 2\n", 0, {{"points", "5", "2"}}, {{"points", {"5"}}}},
    {"EqualsWinsOverEarlierColon", "[points]\na:b=c\n", 0, {{"points", "a:b", "c"}}, {{"points", {"a:b"}}}},
    {"ColonAfterEqualsIsValue", "[points]\na=b:c\n", 0, {{"points", "a", "b:c"}}, {}},
    {"EqualsAfterInlineCommentDoesNotCount", "[points]\na: b ;c=d\n", 0, {{"points", "a", "b"}}, {}},
    {"SeparatorOnlyAfterInlineCommentIsBad", "[points]\na ;b = 1\nc ;d: 1\n", 2, {}, {{"points", {}}}},
    {"SemicolonWithoutSpaceInName", "[points]\na;b = 1\n", 0, {{"points", "a;b", "1"}}, {}},
    {"InlineCommentAfterValue",
     "[points]\n5 = 2 ; note\n6 = 2\t;note\n",
     0,
     {{"points", "5", "2"}, {"points", "6", "2"}},
     {}},
    {"SemicolonWithoutSpaceInValue",
     "[points]\n5 = 2;note\n7 = a;b ;c\n",
     0,
     {{"points", "5", "2;note"}, {"points", "7", "a;b"}},
     {}},
    {"ValueStartingWithSemicolon", "[points]\n5 = ; note\n", 0, {{"points", "5", "; note"}}, {}},
    {"HashInsideLineIsText",
     "[points]\na#b = 1 # not a comment\n",
     0,
     {{"points", "a#b", "1 # not a comment"}},
     {}},
    {"EmptyName", "[points]\n= 4\n", 0, {{"points", "", "4"}}, {{"points", {""}}}},
    {"EmptyNameAndValue", "[points]\n=\n", 0, {{"points", "", ""}}, {{"points", {""}}}},
    {"EmptyNameHasNoContinuation", "[points]\n= 4\n  5\n", 3, {{"points", "", "4"}}, {}},
    {"InnerWhiteSpaceKept", "[points]\na b = 2 3\n", 0, {{"points", "a b", "2 3"}}, {}},
    {"WhiteSpaceSet",
     "[points]\n\t\v\f\r 5 \t\v\f\r= \t\v\f\r2 \t\v\f\r\n6 = 2\v;c\n7 = 2\f;c\n8 = 2\r;c\n",
     0,
     {{"points", "5", "2"}, {"points", "6", "2"}, {"points", "7", "2"}, {"points", "8", "2"}},
     {}},
    {"NonBreakingSpaceIsNotWhiteSpace",
     "[points]\n5 = 2\xA0;c\xA0\n",
     0,
     {{"points", "5", "2\xA0;c\xA0"}},
     {}},
    {"HeaderBrokenByInlineCommentKeepsSection",
     "[first]\n[points ; note]\na = 1\n",
     2,
     {{"first", "a", "1"}},
     {{"points", {}}, {"points ", {}}, {"first", {"a"}}}},
    {"HeaderMissingBracketKeepsPreviousKey",
     "[points]\n5 = 1\n[other\n  2\n",
     3,
     {{"points", "5", "1\n2"}},
     {}},
    {"HeaderWithTrailingComment", "[points] ; note\n5 = 1\n", 0, {{"points", "5", "1"}}, {}},
    {"HeaderTrailingTextIgnored",
     "[points]trailing = 1\n5 = 1\n",
     0,
     {{"points", "5", "1"}},
     {{"points", {"5"}}}},
    {"HeaderSemicolonWithoutSpace", "[points;note]\n5 = 1\n", 0, {{"points;note", "5", "1"}}, {}},
    {"HeaderStartingWithSemicolon", "[;x]\n5 = 1\n", 0, {{";x", "5", "1"}}, {}},
    {"EmptySectionName", "a = 1\n[points]\nb = 2\n[]\nc = 3\n", 0, {}, {{"", {"a", "c"}}, {"points", {"b"}}}},
    {"SectionsMatchWithoutCase",
     "[Points]\nA = 1\n[POINTS]\nb = 2\n",
     0,
     {{"pOiNtS", "a", "1"}, {"points", "B", "2"}},
     {{"points", {"A", "b"}}, {"POINTS", {"A", "b"}}}},
    {"OnlyAToZChangeCase",
     "[\xC0@]\nk = 1\n",
     0,
     {{"\xC0@", "K", "1"}, {"\xE0`", "k", std::nullopt}},
     {{"\xC0@", {"k"}}, {"\xE0`", {}}}},
    {"NamesKeptAsWrittenButLookedUpWithoutCase",
     "[points]\nLevel = 1\nlevel = 2\n",
     0,
     {{"points", "LEVEL", "1\n2"}},
     {{"points", {"Level", "level"}}}},
    {"SectionNamesNotTrimmed",
     "[ points ]\n5 = 1\n",
     0,
     {{"points", "5", std::nullopt}, {" points ", "5", "1"}},
     {{"points", {}}, {" POINTS ", {"5"}}}},
    {"KeysInUnsignedByteOrder",
     "[points]\n2 = 1\n10 = 1\n100 = 1\n20 = 1\nz = 1\n\xC3\xA9 = 1\nZ = 1\na = 1\n",
     0,
     {},
     {{"points", {"10", "100", "2", "20", "Z", "a", "z", "\xC3\xA9"}}}},
    {"SectionCutTo49Bytes",
     "[" + kLong + "]\n5 = 1\n[" + k49 + "]\n6 = 1\n",
     0,
     {{k49, "5", "1"}, {k49, "6", "1"}},
     {{k49, {"5", "6"}}, {kLong, {}}}},
    {"LongKeyStoredWholeContinuationUnderCutName",
     "[points]\n" + kLong + " = 1\n  2\n",
     0,
     {{"points", kLong, "1"}, {"points", k49, "2"}},
     {{"points", {k49, kLong}}}},
    // The continuation's piece is cut right after its text, and the next piece begins with "z".
    {"EmptyValueThenContinuationCutAtThePiece",
     "k =\n  " + std::string(197, 'x') + "z\n",
     3,
     {{"", "k", std::string(197, 'x')}},
     {}},
    {"LastLineWithoutLineFeed", "[points]\n5 = 1", 0, {{"points", "5", "1"}}, {}},
    {"NulByteEndsTheLineText",
     "[points]\n5 = 1\0junk\n\0 = 3\n6 = 2\n"s,
     0,
     {{"points", "5", "1"}, {"points", "6", "2"}},
     {{"points", {"5", "6"}}}},
    // The bytes a line is searched for (NUL, "=", ":", ";" after white space), early and late in long
    // lines and after a first one; a long comment ends the file, so that no line is near its end.
    {"ScannedBytesDeepInLongLines",
     "[points]\n"
     "5 = 1\0 = 3 and more text after it\n"
     "abc\0def = 2 and more text after it\n"
     "long name of a key = value\0 = 9 hidden\n"
     "name with many words: 7\n"
     "a:b long text = 4\n"
     "key of some length = 5 ; comment here\n"
     "key of other length = a;b and c\n"
     "abcdefghijklmno=12\n"
     "abcdefghij = 123\n"
     "abcdefghi = 1234\n"
     "; a comment line long enough to end the file\n"s,
     3,
     {{"points", "5", "1"},
      {"points", "abc", std::nullopt},
      {"points", "long name of a key", "value"},
      {"points", "name with many words", "7"},
      {"points", "a:b long text", "4"},
      {"points", "key of some length", "5"},
      {"points", "key of other length", "a;b and c"},
      {"points", "abcdefghijklmno", "12"},
      {"points", "abcdefghij", "123"},
      {"points", "abcdefghi", "1234"}},
     {}},
    // Rising levels in two sections: neither section sees the other's names.
    {"RisingLevelsInTwoSections",
     "[points]\n2 = 1\n3 = 2\n[other]\n4 = 3\n5 = 4\n",
     0,
     {{"points", "2", "1"},
      {"points", "4", std::nullopt},
      {"other", "4", "3"},
      {"other", "5", "4"},
      {"other", "3", std::nullopt}},
     {{"points", {"2", "3"}}, {"other", {"4", "5"}}}},
    {"LevelOutOfOrderThenRepeated",
     "[points]\n2 = 1\n10 = 2\n3 = 3\n010 = 5\n10 = 4\n",
     0,
     {{"points", "2", "1"}, {"points", "10", "2\n4"}, {"points", "3", "3"}, {"points", "010", "5"}},
     {{"points", {"010", "10", "2", "3"}}}},
    {"ByteOrderMarkOnlyOnFirstLine",
     "\xEF\xBB\xBF[points]\n\xEF\xBB\xBF"
     "5 = 1\n",
     0,
     {{"points",
       "\xEF\xBB\xBF"
       "5",
       "1"}},
     {{"points",
       {"\xEF\xBB\xBF"
        "5"}}},
     false},
    {"PartialByteOrderMarkIsText",
     "\xEF\xBB"
     "5 = 1\n",
     0,
     {{"",
       "\xEF\xBB"
       "5",
       "1"}},
     {},
     false},
    {"ByteOrderMarkThenIndentIsNoContinuation", "\xEF\xBB\xBF  5 = 1\n", 0, {{"", "5", "1"}}, {}, false},
    // 198 bytes and a line feed: one piece.
    {"Line199BytesIsOnePiece",
     "long = " + std::string(191, 'v') + "\nbad\n",
     2,
     {{"", "long", std::string(191, 'v')}},
     {},
     false},
    // 199 bytes and a line feed: the line feed alone is a second, blank, line.
    {"Line200BytesIsTwoPieces", "long = " + kValue192 + "\nbad\n", 3, {{"", "long", kValue192}}, {}, false},
    // 250 bytes: 199, then 51 parsed by themselves.
    {"Line250BytesIsTwoLines",
     "long = " + kValue192 + "tail = 2" + std::string(42, ' ') + "\nbad\n",
     3,
     {{"", "long", kValue192}, {"", "tail", "2"}},
     {{"", {"long", "tail"}}},
     false},
    {"SecondPieceStartingWithSpaceIsContinuation",
     "long = " + kValue192 + "   more\n",
     0,
     {{"", "long", kValue192 + "\nmore"}},
     {},
     false},
    {"ByteOrderMarkCountsInFirstPiece",
     "\xEF\xBB\xBFlong = " + std::string(189, 'v') + "tail = 2\n",
     0,
     {{"", "long", std::string(189, 'v')}, {"", "tail", "2"}},
     {},
     false},
    {"CrLfLineEnds",
     "[points]\r\n5 = 1\r\n  2\r\n6: 3 ; c\r\n",
     0,
     {{"points", "5", "1\n2"}, {"points", "6", "3"}},
     {{"points", {"5", "6"}}}},
    // The reader reads as the Windows C runtime's text mode would: the CR of CR LF is gone before
    // the parser sees the piece, so a line of 198 bytes and CR LF is one piece.
    {"CrLfAfter198BytesIsOnePieceInTextMode",
     "long = " + std::string(191, 'v') + "\r\nbad\r\n",
     2,
     {{"", "long", std::string(191, 'v')}},
     {},
     false},
    // ... and CTRL+Z ends the file.
    {"CtrlZEndsTheFile", "5 = 1\n\x1A\n6 = 2\n", 0, {{"", "5", "1"}, {"", "6", std::nullopt}}, {}},
};

void ExpectReads(const ConfigReader& reader, const ConfigCase& c) {
    EXPECT_EQ(reader.ParseError(), c.parseError);
    for (const TextExpect& t : c.texts) {
        SCOPED_TRACE("[" + t.section + "] " + t.name);
        EXPECT_EQ(reader.Get(t.section, t.name, kAbsent), t.text.value_or(kAbsent));
    }
    for (const KeysExpect& k : c.keys) {
        SCOPED_TRACE("KeysOf [" + k.section + "]");
        const std::set<std::string> keys = reader.KeysOf(k.section);
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), k.keys);
    }
}

void PrintTo(const ConfigCase& c, std::ostream* out) {
    *out << c.name;
}

std::string CaseName(const testing::TestParamInfo<ConfigCase>& info) {
    return info.param.name;
}

class ConfigReaderTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigReaderTest, ReadsFile) {
    const ConfigCase& c = GetParam();
    ExpectReads(ConfigReader(WriteTempFile("config_" + std::string(c.name) + ".ini", c.file)), c);
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigReaderTest, testing::ValuesIn(kCases), CaseName);

std::vector<ConfigCase> CasesBehindByteOrderMark() {
    std::vector<ConfigCase> cases;
    for (ConfigCase c : kCases) {
        if (!c.sameWithByteOrderMark) continue;
        c.file = "\xEF\xBB\xBF" + c.file;
        cases.push_back(c);
    }
    return cases;
}

class ConfigReaderByteOrderMarkTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigReaderByteOrderMarkTest, ReadsSameAsWithout) {
    const ConfigCase& c = GetParam();
    ExpectReads(ConfigReader(WriteTempFile("config_" + std::string(c.name) + "_bom.ini", c.file)), c);
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigReaderByteOrderMarkTest, testing::ValuesIn(CasesBehindByteOrderMark()),
                         CaseName);

// The same bytes handed over in memory, as a tool that has read the file already hands them, read
// exactly as the file does.
class ConfigReaderBytesTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigReaderBytesTest, ReadsTheSameAsTheFile) {
    ConfigFile file;
    file.opened = true;
    file.bytes = GetParam().file;
    ExpectReads(ConfigReader(file), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigReaderBytesTest, testing::ValuesIn(kCases), CaseName);

TEST(ConfigReaderBytesTest, AFileThatWasNotOpenedGivesMinusOneAndNothing) {
    const ConfigReader reader{ConfigFile{}};
    EXPECT_EQ(reader.ParseError(), -1);
    EXPECT_TRUE(reader.KeysOf("").empty());
    EXPECT_EQ(reader.Get("", "a", "dflt"), "dflt");
}

TEST(ConfigReaderFileTest, MissingFileGivesMinusOneAndNothing) {
    const ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    EXPECT_EQ(reader.ParseError(), -1);
    EXPECT_TRUE(reader.KeysOf("points").empty());
    EXPECT_TRUE(reader.KeysOf("").empty());
    EXPECT_EQ(reader.GetReal("points", "2", 7.5), 7.5);
    EXPECT_EQ(reader.Get("points", "2", "dflt"), "dflt");
}

TEST(ConfigReaderFileTest, EmptyFileIsGood) {
    const ConfigReader reader(WriteTempFile("config_empty.ini", ""));
    EXPECT_EQ(reader.ParseError(), 0);
    EXPECT_TRUE(reader.KeysOf("").empty());
}

// The file is read in chunks: lines past the first ones count as much as those before them.
TEST(ConfigReaderFileTest, ReadsPastManyKilobytes) {
    std::string file = "[points]\n";
    for (int i = 0; i < 200; ++i) file += "; a comment line of some fifty bytes, to fill the file\n";
    file += "5 = 2\nbad line\n";
    const ConfigReader reader(WriteTempFile("config_many_kilobytes.ini", file));
    EXPECT_EQ(reader.ParseError(), 203);
    EXPECT_EQ(reader.Get("points", "5", kAbsent), "2");
}

// Many rising levels, then one of them again: every key keeps its text.
TEST(ConfigReaderFileTest, ManyRisingLevelsThenOneOutOfOrder) {
    std::string file = "[points]\n";
    for (int level = 1; level <= 70000; ++level)
        file += std::to_string(level) + "=" + std::to_string(level % 9) + "\n";
    file += "7 = again\n";
    const ConfigReader reader(WriteTempFile("config_many_rising.ini", file));
    EXPECT_EQ(reader.ParseError(), 0);
    EXPECT_EQ(reader.Get("points", "1", kAbsent), "1");
    EXPECT_EQ(reader.Get("points", "7", kAbsent), "7\nagain");
    EXPECT_EQ(reader.Get("points", "65537", kAbsent), "8");
    EXPECT_EQ(reader.Get("points", "70000", kAbsent), "7");
    EXPECT_EQ(reader.Get("points", "70001", kAbsent), kAbsent);
    EXPECT_EQ(reader.KeysOf("points").size(), 70000u);
}

// Names that differ only in two middle bytes and one near the end are as many keys, each found again in any
// letter case.
TEST(ConfigReaderFileTest, NamesDifferingInAFewBytesAreKeysOfTheirOwn) {
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const auto name = [&letters](int i) {
        return std::string("abcdef") + letters[i % 36] + letters[(i / 36) % 36] + "ghijkl" +
               letters[(i / 1296) % 36] + "x";
    };
    std::string file = "[Other]\n";
    for (int i = 0; i < 20000; ++i) file += name(i) + " = " + std::to_string(i) + "\n";
    const ConfigReader reader(WriteTempFile("config_few_bytes_apart.ini", file));
    EXPECT_EQ(reader.ParseError(), 0);
    const std::set<std::string> keys = reader.KeysOf("other");
    EXPECT_EQ(keys.size(), 20000u);
    int wrong = 0;
    for (int i = 0; i < 20000 && wrong < 10; ++i) {
        std::string upper = name(i);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        const std::string text = std::to_string(i);
        if (reader.Get("other", name(i), kAbsent) != text || reader.Get("OTHER", upper, kAbsent) != text ||
            keys.count(name(i)) != 1) {
            ++wrong;
            ADD_FAILURE() << name(i) << " does not read as " << text;
        }
    }
}

// Many spellings of one key: each is listed and walked once, and all share the key's text.
TEST(ConfigReaderFileTest, EverySpellingOfAKeyIsWalkedOnce) {
    const auto spelling = [](int i) {
        std::string name = "abcdefghijkl";
        for (int bit = 0; bit < 12; ++bit) {
            if (i >> bit & 1) name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
        }
        return name;
    };
    std::string file = "[points]\n";
    for (int i = 0; i < 4096; ++i) file += spelling(i) + " = " + std::to_string(i % 2) + "\n";
    file += spelling(7) + " = 9\n";
    const ConfigReader reader(WriteTempFile("config_spellings.ini", file));
    std::map<std::string, int> walked;
    std::size_t textSize = 0;
    reader.ForEachKey("points", [&](const char* name, const char* text) {
        ++walked[name];
        textSize = std::strlen(text);
    });
    EXPECT_EQ(walked.size(), 4096u);
    EXPECT_EQ(std::count_if(walked.begin(), walked.end(), [](const auto& w) { return w.second != 1; }), 0);
    EXPECT_EQ(textSize, 2u * 4097u - 1u); // 4097 one-digit values, a line feed between each two
    EXPECT_EQ(reader.KeysOf("points").size(), 4096u);
    EXPECT_EQ(reader.GetReal("points", "ABCDEFGHIJKL", -1.0), 0.0);
}

struct RealCase {
    const char* name;
    std::optional<std::string> text; // nullopt: the key is absent
    double expected;                 // the default is -7
};

constexpr double kDefault = -7;
const double kInf = std::numeric_limits<double>::infinity();

// msvcrt's own strtod knows no infinity, not-a-number nor hexadecimal; the Windows build must read
// them the same as glibc does.
const RealCase kRealCases[] = {
    {"Integer", "2", 2},
    {"Fraction", "0.5", 0.5},
    {"LeadingDot", ".5", 0.5},
    {"TrailingDot", "5.", 5},
    {"Signs", "-1.5", -1.5},
    {"PlusSign", "+3", 3},
    {"Exponent", "1e2", 100},
    {"BareExponentIsNotConsumed", "1e", 1},
    {"Hexadecimal", "0x10", 16},
    {"HexadecimalExponent", "0x1p3", 8},
    {"HexPrefixWithoutDigitsReadsZero", "0x", 0},
    {"Infinity", "inf", kInf},
    {"InfinityLong", "-Infinity", -kInf},
    {"CommaIsNoDecimalSeparator", "1,5", 1},
    {"TrailingTextIgnored", "2;note", 2},
    {"FirstLineOnly", "2\n3", 2},
    {"Absent", std::nullopt, kDefault},
    {"Empty", "", kDefault},
    {"Word", "x", kDefault},
    {"WordThenNumber", "x\n3", kDefault},
    {"CommentText", "; note", kDefault},
    {"SignAlone", "-", kDefault},
    {"DotAlone", ".", kDefault},
    {"ExponentAlone", "e5", kDefault},
};

class ConfigGetRealTest : public testing::TestWithParam<RealCase> {};

TEST_P(ConfigGetRealTest, ReadsNumberOrDefault) {
    const RealCase& c = GetParam();
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    if (c.text) reader.StoreValue("Points", "5", c.text->c_str());
    EXPECT_EQ(reader.GetReal("points", "5", kDefault), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ConfigGetRealTest, testing::ValuesIn(kRealCases),
                         [](const testing::TestParamInfo<RealCase>& info) { return info.param.name; });

TEST(ConfigGetRealTest, NotANumberIsRead) {
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    reader.StoreValue("points", "5", "nan");
    EXPECT_TRUE(std::isnan(reader.GetReal("points", "5", kDefault)));
}

TEST(ConfigStoreValueTest, FillsValuesAndKeyNames) {
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    EXPECT_TRUE(reader.StoreValue("Points", "Five", "2"));
    EXPECT_TRUE(reader.StoreValue("POINTS", "five", ""));
    EXPECT_TRUE(reader.StoreValue("points", "FIVE", "3"));
    EXPECT_EQ(reader.Get("points", "five", kAbsent), "2\n\n3");
    const std::set<std::string> keys = reader.KeysOf("pOINTS");
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
              (std::vector<std::string>{"FIVE", "Five", "five"}));
}

// Runs of one section alternate: each name lands in its own section's set, wherever the last name of
// the other section stood.
TEST(ConfigStoreValueTest, NamesStayInTheirSections) {
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    const std::pair<const char*, const char*> stored[] = {{"a", "1"},  {"a", "3"}, {"a", "2"},
                                                          {"b", "25"}, {"a", "4"}, {"b", "1"}};
    for (const auto& [section, name] : stored) reader.StoreValue(section, name, "1");
    EXPECT_EQ(reader.KeysOf("a"), (std::set<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(reader.KeysOf("b"), (std::set<std::string>{"1", "25"}));
}

// Lookups match a section and name only as a whole: a prefix, a longer name or one byte apart is
// another key.
TEST(ConfigStoreValueTest, FindsOnlyTheWholeName) {
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    reader.StoreValue("points", "10", "a");
    reader.StoreValue("points", "100", "b");
    reader.StoreValue("point", "s=10", "c");
    reader.StoreValue("points", "\xC3\xA9", "d");
    reader.StoreValue("a=b", "c", "e");
    const struct {
        const char* section;
        std::string name;
        const char* text; // null: none
    } cases[] = {
        {"points", "10", "a"},
        {"POINTS", "100", "b"},
        {"points", "1", nullptr},
        {"points", "1000", nullptr},
        {"points", "11", nullptr},
        {"point", "s=10", "c"},
        {"points", "\xC3\xA9", "d"},
        {"points", "\xC3\x89", nullptr},
        // A section and a name are two things, wherever an "=" stands.
        {"a=b", "c", "e"},
        {"a", "b=c", nullptr},
        // No stored name holds a NUL byte.
        {"points", "10\0"s, nullptr},
        {"point", "s=10\0\0"s, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.name);
        const char* const text = reader.Find(c.section, c.name);
        EXPECT_EQ(text ? std::optional<std::string>(text) : std::nullopt,
                  c.text ? std::optional<std::string>(c.text) : std::nullopt);
    }
}

// A name looked up with NUL bytes after a stored one is not it, and the comparison stays within
// the file's text, whose last name ends where the text does.
TEST(ConfigStoreValueTest, NameWithNulBytesIsNoneAtTheTextsEnd) {
    const ConfigReader reader(WriteTempFile("config_nul_lookup.ini", "[s]\n; c\nab="));
    EXPECT_NE(reader.Find("s", "ab"), nullptr);
    EXPECT_EQ(reader.Find("s", "ab\0"s), nullptr);
    EXPECT_EQ(reader.Find("s", "ab\0\0"s), nullptr);
}

// Each section has its name found again among many, whatever the case of its letters.
TEST(ConfigStoreValueTest, ManySectionsKeepTheirKeys) {
    std::string file;
    for (int section = 0; section < 300; ++section)
        file += "[Sec" + std::to_string(section) + "]\nk = " + std::to_string(section) + "\n";
    file += "[SEC7]\nk = again\n";
    const ConfigReader reader(WriteTempFile("config_many_sections.ini", file));
    EXPECT_EQ(reader.ParseError(), 0);
    for (int section = 0; section < 300; ++section) {
        SCOPED_TRACE(section);
        const std::string expected = section == 7 ? "7\nagain" : std::to_string(section);
        EXPECT_EQ(reader.Get("sec" + std::to_string(section), "K", kAbsent), expected);
    }
    EXPECT_EQ(reader.Get("sec300", "k", kAbsent), kAbsent);
}

// A folder does not open on Windows; natively it opens and its first read fails. Either way it is
// a file that could not be read, not an empty one.
TEST(ConfigReaderFileTest, FolderIsAFileNotRead) {
    const std::string folder = testing::TempDir() + "brindle_config_folder";
    MakeFolder(folder);
    const ConfigReader reader(folder);
    EXPECT_EQ(reader.ParseError(), -1);
    EXPECT_TRUE(reader.KeysOf("").empty());
}

// Two keys around some 22 KB of comments, so that the file takes more than one read.
std::string FileOfSeveralReads() {
    std::string file = "[points]\n5 = 2\n";
    for (int i = 0; i < 400; ++i) file += "; a comment line of some fifty bytes, to fill the file\n";
    return file + "7 = 3\n";
}

// A read that fails part-way leaves the file cut at a place nobody chose: not a shorter good file
// but one that could not be read, whether it failed at once, inside the first read or after it.
TEST(ConfigReaderFileTest, AReadThatFailsPartWayIsAFileNotRead) {
    const std::string path = WriteTempFile("config_read_fails.ini", FileOfSeveralReads());
    for (const std::size_t goodBytes :
         {std::size_t{0}, std::size_t{100}, std::size_t{16384}, std::size_t{20000}}) {
        SCOPED_TRACE("the read fails after " + std::to_string(goodBytes) + " bytes");
        const FailingReads reads(goodBytes);
        const ConfigReader reader(path);
        ASSERT_EQ(reads.failures, 1);
        EXPECT_EQ(reader.ParseError(), -1);
        EXPECT_TRUE(reader.KeysOf("points").empty());
        EXPECT_EQ(reader.Get("points", "5", kAbsent), kAbsent);
    }
}

// The same file read to its end under the same stand-in: both keys, and no bad line.
TEST(ConfigReaderFileTest, AReadThatReachesTheEndIsAGoodFile) {
    const std::string file = FileOfSeveralReads();
    const FailingReads reads(file.size());
    const ConfigReader reader(WriteTempFile("config_read_whole.ini", file));
    EXPECT_EQ(reads.failures, 0);
    EXPECT_EQ(reader.ParseError(), 0);
    EXPECT_EQ(reader.KeysOf("points"), (std::set<std::string>{"5", "7"}));
}

// The system's read tells a stream's error from its end: a stream whose descriptor was closed under
// it fails at its next read.
TEST(ReadStreamTest, TellsAnErrorFromTheEnd) {
    const std::string path = WriteTempFile("read_stream.ini", "abc");
    char buffer[16];
    bool failed = true;
    std::FILE* const whole = Platform::OpenFile(path.c_str(), "rb");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Platform::kRealSystemCalls.readStream(whole, buffer, sizeof(buffer), &failed), 3u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(Platform::kRealSystemCalls.readStream(whole, buffer, sizeof(buffer), &failed), 0u);
    EXPECT_FALSE(failed);
    std::fclose(whole);

    std::FILE* const cut = Platform::OpenFile(path.c_str(), "rb");
    ASSERT_NE(cut, nullptr);
#ifdef _WIN32
    _close(_fileno(cut));
#else
    close(fileno(cut));
#endif
    EXPECT_EQ(Platform::kRealSystemCalls.readStream(cut, buffer, sizeof(buffer), &failed), 0u);
    EXPECT_TRUE(failed);
    std::fclose(cut);
}

#ifndef _WIN32
// A file that opens as a regular one and fails at its first read, without a stand-in: reading at
// offset 0 fails, as nothing is mapped there. (The Wine tests give the test game such a file.)
TEST(ConfigReaderFileTest, AFileWhoseSystemReadFailsIsNotRead) {
    const ConfigReader reader("/proc/self/mem");
    EXPECT_EQ(reader.ParseError(), -1);
}
#endif

// A handler that refuses a value makes its line bad, as for any other line that cannot be used.
TEST(IniParserTest, RefusedValueCountsAsBadLine) {
    const std::string text = "a = 1\nrefuse = 2\nb = 3\nrefuse = 4\n";
    std::vector<std::string> seen;
    const int result = IniParser::ParseText(
        text.data(), text.size(),
        [](void* user, const IniParser::Value& v) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::string(v.name) + "=" + v.value);
            return std::string(v.name) != "refuse";
        },
        &seen);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "refuse=2", "b=3", "refuse=4"}));
}

TEST(ConfigFilePathTest, GameDirectoryThenRelativePath) {
#ifdef _WIN32
    // The real directory of this program, with its backslash.
    const std::string directory = Utilities::RuntimeDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(ConfigFilePath(), directory + "Data\\Ombrix\\Plugins\\brindle.ini");
#else
    // Natively the program's path has no backslash: the relative text alone, opened from the
    // current directory.
    LogCapture log;
    EXPECT_EQ(ConfigFilePath(), "Data\\Ombrix\\Plugins\\brindle.ini");
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"no slash in runtime path? (" + Utilities::RuntimePath() + ")"});
#endif
}

} // namespace
