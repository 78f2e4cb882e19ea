#include "Config.h"

#include "AbsentText.h"
#include "IniParser.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals; // files may hold NUL bytes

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

} // namespace
