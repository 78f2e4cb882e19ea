#include "Preview.h"

#include "../../tools/preview/Utf8.h"
#include "PointsTable.h"
#include "TestFiles.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ExpectedProblem {
    int line;
    Preview::ProblemKind kind;
    const char* text; // a part of the message that names the reason
};

// Each problem at its line, of its kind, with its reason in its text; the failure lists them all.
void ExpectProblems(const Preview::Result& result, const std::vector<ExpectedProblem>& expected) {
    ASSERT_EQ(result.problems.size(), expected.size()) << [&] {
        std::string all;
        for (const auto& p : result.problems) all += "\n" + std::to_string(p.line) + ": " + p.text;
        return all;
    }();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("problem " + std::to_string(i) + ": " + result.problems[i].text);
        EXPECT_EQ(result.problems[i].line, expected[i].line);
        EXPECT_EQ(result.problems[i].kind, expected[i].kind);
        EXPECT_NE(result.problems[i].text.find(expected[i].text), std::string::npos);
    }
}

// The points at a level, worked out by hand from the file.
using Points = int (*)(int level);
int One(int) {
    return 1;
}
int Two(int) {
    return 2;
}
int ThreeFromFive(int level) {
    return level < 5 ? 1 : 3;
}

// The preview's table level by level; the failure names the first few levels that differ.
void ExpectPoints(const Preview::Result& result, Points points) {
    ASSERT_NE(points, nullptr) << "the case gives no points";
    int mismatches = 0;
    for (int level = kMinLevel; level <= kMaxLevel && mismatches < 5; ++level) {
        if (result.points[level] != points(level)) {
            ++mismatches;
            ADD_FAILURE() << "level " << level << ": " << int(result.points[level]) << ", expected "
                          << points(level);
        }
    }
}

struct FileCase {
    const char* name;
    const char* config; // nullptr: no such file
    std::vector<std::string> pluginLines;
    std::vector<ExpectedProblem> problems;
    int exitStatus;
    int64_t total; // points from level 1 to level 10000
    Points points;
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) {
    return out << c.name;
}

class PreviewFiles : public testing::TestWithParam<FileCase> {};

constexpr auto kBad = Preview::ProblemKind::BadLine;
constexpr auto kUnread = Preview::ProblemKind::UnreadKey;
constexpr auto kLogged = Preview::ProblemKind::Logged;
constexpr auto kIgnoredText = Preview::ProblemKind::IgnoredText;

TEST_P(PreviewFiles, ShowsTheTableAndReportsWhatItSkips) {
    const FileCase& c = GetParam();
    std::string path = TempPath(std::string(c.name) + ".ini");
    std::vector<std::string> expectedLines = c.pluginLines;
    if (c.config) {
        WriteTempFile(std::string(c.name) + ".ini", c.config);
    } else {
        std::remove(path.c_str());
        expectedLines = {"Could not read/parse config file " + path};
    }

    const Preview::Result result = Preview::Analyse(path);

    EXPECT_EQ(result.pluginLines, expectedLines);
    ExpectPoints(result, c.points);
    EXPECT_EQ(result.totals[kMaxLevel], c.total);

    ExpectProblems(result, c.problems);
    EXPECT_EQ(result.ExitStatus(), c.exitStatus);
}

// A comment of 199 bytes, the longest piece, and then "7 = 3" on the same line.
const std::string kLongLineFile = "[points]\n; " + std::string(197, 'x') + "7 = 3\noops\n";

const FileCase kFileCases[] = {
    // The worked examples: totals over levels 2 to 10000.
    {"missing", nullptr, {}, {}, 2, 2 * 9999, Two},
    {"empty", "", {}, {}, 0, 9999, One},
    {"no_valid_key",
     "[points]\nabc = 2\n",
     {"Invalid level key: abc"},
     {{2, kLogged,
       "the plugin logs \"Invalid level key: abc\": a level key is the level's number in digits"}},
     1,
     9999,
     One},
    {"half", "[points]\n2 = 0.5\n", {}, {}, 0, 4999, [](int level) { return level % 2; }},
    {"one_and_a_half",
     "[points]\n2 = 1.5\n",
     {},
     {},
     0,
     5000 + 2 * 4999,
     [](int level) { return 1 + level % 2; }},
    {"three_from_five", "[points]\n5 = 3\n", {}, {}, 0, 3 + 3 * 9996, ThreeFromFive},
    {"three_ranges",
     "[points]\n10 = 2\n20 = 0.5\n30 = 3\n",
     {},
     {},
     0,
     8 + 20 + 5 + 3 * 9971,
     [](int level) {
         return level < 10 ? 1 : level < 20 ? 2 : level < 30 ? level % 2 : 3;
     }},
    {"tenth",
     "[points]\n2 = 0.1\n",
     {},
     {},
     0,
     999,
     [](int level) { return level >= 12 && level % 10 == 2 ? 1 : 0; }},
    {"carry_never_completes",
     "[points]\n2 = 0.5\n3 = 2\n",
     {},
     {},
     0,
     2 * 9998,
     [](int level) { return level == 2 ? 0 : 2; }},
    {"same_file_with_bom_and_crlf",
     "\xEF\xBB\xBF[points]\r\n; note\r\n10 = 2 ; from ten\r\n",
     {},
     {},
     0,
     8 + 2 * 9991,
     [](int level) { return level < 10 ? 1 : 2; }},
    // Keys and values the plugin logs, in the byte-wise order of the key names.
    {"invalid_keys_and_values",
     "[points]\n1 = 5\n0 = 5\n-3 = 5\n10001 = 1\nabc = 1\n99999999999 = 1\n5 = 256\n6 = x\n7 =\n8 = nan\n1 = "
     "x\n",
     {"Invalid level key -3", "Invalid level key 0", "Invalid level key 1", "Invalid level key 10001",
      "Invalid points value 256 for level 5", "Invalid points value -1 for level 6",
      "Invalid points value -1 for level 7", "Invalid points value nan for level 8",
      "Invalid level key: 99999999999", "Invalid level key: abc"},
     {{2, kLogged,
       "the plugin logs \"Invalid level key 1\": the table has levels 2 to 10000, and level 1 is"},
      {3, kLogged, "the plugin logs \"Invalid level key 0\": the table has levels 2 to 10000"},
      {4, kLogged, "the plugin logs \"Invalid level key -3\": the table has levels 2 to 10000"},
      {5, kLogged,
       "the plugin logs \"Invalid level key 10001\": the table has levels 2 to 10000; past level 10000 every "
       "level gives 1 point"},
      {6, kLogged,
       "the plugin logs \"Invalid level key: abc\": a level key is the level's number in digits, from 2 to "
       "10000"},
      {7, kLogged, "the plugin logs \"Invalid level key: 99999999999\": a level key is the level's number"},
      {8, kLogged,
       "the plugin logs \"Invalid points value 256 for level 5\": a level gives from 0 to 255 points"},
      {9, kLogged,
       "the plugin logs \"Invalid points value -1 for level 6\": a level gives from 0 to 255 points; \"x\" "
       "is "
       "not a number: write it as 1.5"},
      {10, kLogged,
       "the plugin logs \"Invalid points value -1 for level 7\": a level gives from 0 to 255 points; the "
       "value "
       "is empty: write a number, such as 7 = 1.5"},
      {11, kLogged,
       "\"Invalid points value nan for level 8\": a level gives from 0 to 255 points; \"nan\" is not"},
      {12, kUnread, "key \"1\" already has the value \"5\" from line 2; the plugin reads only that one"}},
     1,
     9999,
     One},
    // Lines the plugin skips without a word, and keys it reads but never uses.
    {"bad_lines",
     "[points\n"               // 1: no "]": the section stays the empty one
     "2 = 2\n"                 // 2: before any header
     "[points ; note]\n"       // 3: the comment starts first
     "[points] ; note\n"       // 4: fine
     "10 2\n"                  // 5: no separator
     "abc ; 10 = 2\n"          // 6: the comment starts first
     "20 = 3\n"                // 7: fine
     "  30 = 1\n"              // 8: a further value of key 20
     "20 = 4\n"                // 9: repeated
     "040 = 5\n"               // 10: never looked up
     "[ points ]\n"            // 11: another section
     "50 = 1\n"                // 12: not in points
     "[other]\nname = text\n", // 13, 14: not a level: fine
     {},
     {{1, kBad, "needs a closing \"]\""},
      {2, kUnread, "before any section header"},
      {3, kBad, "starts before the closing \"]\""},
      {5, kBad, "neither \"=\" nor \":\""},
      {6, kBad, "starts before any \"=\" or \":\""},
      {8, kUnread, "further value of key \"20\", which it never reads (it reads \"3\" from line 7)"},
      {9, kUnread, "already has the value \"3\" from line 7"},
      {10, kUnread, "looks that level up as \"40\""},
      {12, kUnread, "spaces inside the brackets count"}},
     1,
     18 + 3 * 9981,
     [](int level) { return level < 20 ? 1 : 3; }},
    // What to write instead, for the lines the plugin logs and for numbers it reads only in part.
    {"fixes",
     "[points]\n20 = \"1.5\"\nLevel5 = 2\n10-30 = 2\n6 = abc\n7 = 255.5\n8 = -0.4\n9 = 2.5.1\n11 = 1e\n12 = "
     "0x\n"
     "13 = nan\n14 = 300\n15 = 1.5e70\n",
     {"Invalid points value nan for level 13", "Invalid points value 300 for level 14",
      "Invalid points value 14999999999999998789228234424105239354855075419234053904664469056782336 for "
      "level 15",
      "Invalid points value -1 for level 20", "Invalid points value -1 for level 6",
      "Invalid points value 256 for level 7", "Invalid points value -0 for level 8",
      "Invalid level key: Level5"},
     {{2, kLogged,
       "the plugin logs \"Invalid points value -1 for level 20\": a level gives from 0 to 255 points; the "
       "plugin takes no quotes: write 20 = 1.5"},
      {3, kLogged,
       "\"Invalid level key: Level5\": a level key is the level's number in digits, from 2 to "
       "10000; write 5 = 2"},
      {4, kUnread, "so this value is never used; one key per level: 10 = 2 sets levels 10 and up"},
      {5, kLogged,
       "\"Invalid points value -1 for level 6\": a level gives from 0 to 255 points; \"abc\" is not "
       "a number: write it as 1.5"},
      {6, kLogged,
       "\"Invalid points value 256 for level 7\": a level gives from 0 to 255 points; the plugin's line "
       "shows "
       "255.5 rounded to a whole number, 256"},
      {7, kLogged,
       "\"Invalid points value -0 for level 8\": a level gives from 0 to 255 points; the plugin's line shows "
       "-0.4 rounded to a whole number, -0"},
      {8, kIgnoredText,
       "not a number as written: the plugin reads 2.5 and ignores \".1\"; write a number such as 1.5"},
      {9, kIgnoredText, "the plugin reads 1 and ignores \"e\""},
      {10, kIgnoredText, "the plugin reads 0 and ignores \"x\""},
      {11, kLogged,
       "\"Invalid points value nan for level 13\": a level gives from 0 to 255 points; \"nan\" is"},
      {12, kLogged, "\"Invalid points value 300 for level 14\": a level gives from 0 to 255 points"},
      // The whole number, as the plugin's line has it.
      {13, kLogged,
       "for level 15\": a level gives from 0 to 255 points; the plugin's line shows 1.5e70 rounded to a "
       "whole "
       "number, 14999999999999998789228234424105239354855075419234053904664469056782336"}},
     1,
     7 + 2 + 3 + 1,
     // 2.5 from level 9: 2, then 3 with the half point; 1 at level 11, none from 12.
     [](int level) {
         return level < 9 ? 1 : level == 9 ? 2 : level == 10 ? 3 : level == 11 ? 1 : 0;
     }},
    // What a player writes for a rule it does not know: each told at its line with the rule and the fix.
    {"rules_and_fixes",
     "[points]\n"
     "level 10 = 2\n"
     "lvl_20 = 3\n"
     "\xEF\xBC\x91\xEF\xBC\x90 = 2\n" // full-width 10
     "11 = 150%\n"
     "12 = 1/2\n"
     "13 = 1 000\n"
     "14 = 1'5\n"
     "15 = 300%\n"
     "16 = 1/0\n",
     {"Invalid points value 300 for level 15", "Invalid level key: level 10", "Invalid level key: lvl_20",
      "Invalid level key: \xEF\xBC\x91\xEF\xBC\x90"},
     {{2, kLogged,
       "the plugin logs \"Invalid level key: level 10\": a level key is the level's number in digits, from 2 "
       "to 10000; write 10 = 2"},
      {3, kLogged,
       "\"Invalid level key: lvl_20\": a level key is the level's number in digits, from 2 to "
       "10000; write 20 = 3"},
      {4, kLogged, "from 2 to 10000, and these are full-width digits; write 10 = 2"},
      {5, kIgnoredText,
       "value \"150%\" of key \"11\" read as 150: points are not a percentage: write 1.5 for 150%"},
      {6, kIgnoredText,
       "value \"1/2\" of key \"12\" read as 1: the plugin takes no fractions: write 0.5 for 1/2"},
      {7, kIgnoredText,
       "value \"1 000\" of key \"13\" read as 1: digits are never grouped, and 1000 is more than a level can "
       "give: write a number from 0 to 255"},
      {8, kIgnoredText,
       "value \"1'5\" of key \"14\" read as 1: the plugin ignores \"'5\"; put \" ;\" before"},
      {9, kLogged,
       "the plugin logs \"Invalid points value 300 for level 15\": a level gives from 0 to 255 points; "
       "points "
       "are not a percentage: write 3 for 300%"},
      {10, kIgnoredText, "value \"1/0\" of key \"16\" read as 1: the plugin ignores \"/0\""}},
     1,
     9 + 150 + 1 + 1 + 1 + 1 + 1 * 9985,
     [](int level) { return level == 11 ? 150 : 1; }},
    // An empty value takes the next one given: the plugin's line is about that one's line.
    {"empty_value_filled_in_later",
     "[points]\n7 =\n  300\n8 =\n; note\n8 = x\n",
     {"Invalid points value 300 for level 7", "Invalid points value -1 for level 8"},
     {{3, kLogged, "the plugin logs \"Invalid points value 300 for level 7\""},
      {6, kLogged,
       "the plugin logs \"Invalid points value -1 for level 8\": a level gives from 0 to 255 points; "
       "\"x\" is not a number"}},
     1,
     9999,
     One},
    // A line longer than a piece: its rest is read as a line of its own, and line numbers move on.
    {"long_line",
     kLongLineFile.c_str(),
     {},
     {{2, kBad, "as a line of its own (it is the rest of line 2"}, {3, kBad, "bad line \"oops\""}},
     1,
     5 + 3 * 9994,
     [](int level) { return level < 7 ? 1 : 3; }},
};

INSTANTIATE_TEST_SUITE_P(Files, PreviewFiles, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

// Text in other encodings: the table as worked out by hand, and each message names the reason.
struct EncodingCase {
    const char* name;
    std::string bytes;
    std::vector<ExpectedProblem> problems;
    std::size_t notes;
    int64_t total;              // points from level 1 to level 10000
    Points points;              // at each level from 2 to 10000
    const char* note = nullptr; // a part of the first note
};

std::ostream& operator<<(std::ostream& out, const EncodingCase& c) {
    return out << c.name;
}

// UTF-16 LE of ASCII text, after a byte-order mark.
std::string Utf16LittleEndian(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += std::string(1, c) + '\0';
    return bytes;
}

constexpr auto kBytes = Preview::ProblemKind::FileBytes;
constexpr auto kIgnored = Preview::ProblemKind::IgnoredText;

const EncodingCase kEncodingCases[] = {
    // U+041A, a Cyrillic letter, is the bytes 1A 04: no CTRL+Z for the plugin's decoder.
    {"utf16_byte_1a_in_a_character",
     Utf16LittleEndian("[points]\r\n; ") + std::string("\x1A\x04", 2) +
         Utf16LittleEndian("\r\n5 = 3\r\n").substr(2),
     {},
     1,
     3 + 3 * 9996,
     ThreeFromFive},
    {"utf16_cr_alone",
     Utf16LittleEndian("[points]\r\n2 = 2\r5 = 3\r\n"),
     {{2, kBytes, "1 line end of a CR byte alone"}, {2, kIgnored, "read as 2"}},
     1,
     2 * 9999,
     Two},
    {"utf16_nul_character",
     Utf16LittleEndian(std::string("[points]\r\n2 = 2\0x\r\n", 19)),
     {{2, kBytes, "a NUL byte: the plugin reads this line only up to it, as \"2 = 2\""}},
     1,
     2 * 9999,
     Two},
    {"utf8_beyond_ascii",
     "[points]\n; f\xC3\xBCr 5\xE2\x82\xAC \xF0\x9F\x98\x80\n5 = 3\n",
     {},
     0,
     3 + 3 * 9996,
     ThreeFromFive},
    {"utf8_edges",
     "[points]\n; \xF4\x8F\xBF\xBF \xED\x9F\xBF \xE0\xA0\x80 \xC2\x80\n5 = 3\n",
     {},
     0,
     3 + 3 * 9996,
     ThreeFromFive},
    // In comments only, which the plugin skips: a note.
    {"continuation_alone",
     "[points]\n5 = 3\n; \x80\n",
     {},
     1,
     3 + 3 * 9996,
     ThreeFromFive,
     ".ini:3: 1 line holds bytes that are not UTF-8 (the first: byte 80) in comments only"},
    {"overlong_two_bytes",
     "[points]\n; \xC0\xAF\n",
     {},
     1,
     9999,
     One,
     ":2: 1 line holds bytes that are not UTF-8 (the first: byte C0)"},
    {"overlong_three_bytes",
     "[points]\n; \xE0\x80\xAF\n",
     {},
     1,
     9999,
     One,
     ":2: 1 line holds bytes that are not UTF-8 (the first: byte E0)"},
    {"surrogate", "[points]\n; \xED\xA0\x80\n", {}, 1, 9999, One, "(the first: byte ED)"},
    {"beyond_unicode", "[points]\n; \xF4\x90\x80\x80\n", {}, 1, 9999, One, "(the first: byte F4)"},
    {"no_lead_byte_that_high", "[points]\n; \xF5\x80\x80\x80\n", {}, 1, 9999, One, "(the first: byte F5)"},
    {"cut_at_the_end",
     "[points]\n5 = 3 ; \xE2\x82",
     {},
     1,
     3 + 3 * 9996,
     ThreeFromFive,
     ":2: 1 line holds bytes that are not UTF-8 (the first: byte E2)"},
    {"cut_by_a_line_end",
     "[points]\n; \xE2\x82\n5 = 3\n; \xE9\n",
     {},
     1,
     3 + 3 * 9996,
     ThreeFromFive,
     ":2: 2 lines hold bytes that are not UTF-8 (the first: byte E2) in comments only"},
    // Where the plugin keeps them, in a section's name, a key's or a value: a problem.
    {"ansi_in_a_section_name",
     "[points]\n5 = 3\n; \xE9\n[f\xFCr]\nname = 1\n",
     {{3, kBytes,
       "2 lines hold bytes that are not UTF-8 (the first: byte E9), as text saved in an ANSI code page"}},
     0,
     3 + 3 * 9996,
     ThreeFromFive},
    {"ansi_in_a_value",
     "[points]\n5 = 3 ; \xE9\n[other]\nname = f\xFCr\n",
     {{2, kBytes, "2 lines hold bytes that are not UTF-8 (the first: byte E9), as text"}},
     0,
     3 + 3 * 9996,
     ThreeFromFive},
    {"ansi_in_a_bad_line",
     "[points]\n5 = 3\nf\xFCr\n",
     {{3, kBad, "bad line"}, {3, kBytes, "(the first: byte FC)"}},
     0,
     3 + 3 * 9996,
     ThreeFromFive},
    // A UTF-32 byte-order mark tells the encoding where there is too little text to tell it by.
    {"utf32_be_mark_alone",
     std::string("\0\0\xFE\xFF", 4),
     {{1, kBytes, "the file looks saved as UTF-32 BE, which the plugin cannot decode"}},
     0,
     9999,
     One},
    // A few NUL bytes, at even and odd offsets, are no UTF-16.
    {"nul_bytes_in_8_bit_text",
     std::string("[points]\n2 = 1\0x\n\0\n5 = 3\n", 25),
     {{2, kBytes, "a NUL byte: the plugin reads this line only up to it, as \"2 = 1\""},
      {3, kBytes, "a NUL byte: the plugin reads this line only up to it, as a blank line"}},
     0,
     3 + 3 * 9996,
     ThreeFromFive},
    // A file that a crash left full of NUL bytes has no characters to tell an encoding by.
    {"only_nul_bytes",
     std::string(64, '\0'),
     {{1, kBytes, "a NUL byte: the plugin reads this line only up to it, as a blank line"}},
     0,
     9999,
     One},
    // The bytes are looked at before the lines are parsed; the messages still come in line order.
    {"messages_in_line_order",
     "[points]\nnonsense\n5 = 3\n\x1A; x\n",
     {{2, kBad, "bad line \"nonsense\""}, {4, kBytes, "a CTRL+Z byte"}},
     0,
     3 + 3 * 9996,
     ThreeFromFive},
    // The plugin never reads past the CTRL+Z, so what stands there is not its concern.
    {"not_utf8_after_ctrl_z",
     "[points]\n5 = 3\n\x1A; \xE9\n",
     {{3, kBytes, "a CTRL+Z byte"}},
     0,
     3 + 3 * 9996,
     ThreeFromFive},
};

class PreviewEncodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(PreviewEncodings, GiveTheTableAndSayWhatItMakesOfThem) {
    const EncodingCase& c = GetParam();
    const std::string path = WriteTempFile(std::string(c.name) + ".ini", c.bytes);

    const Preview::Result result = Preview::Analyse(path);

    EXPECT_EQ(result.pluginLines, std::vector<std::string>{});
    ExpectPoints(result, c.points);
    EXPECT_EQ(result.totals[kMaxLevel], c.total);
    EXPECT_EQ(result.notes.size(), c.notes);
    if (c.note && !result.notes.empty()) {
        EXPECT_NE(result.notes[0].find(c.note), std::string::npos) << result.notes[0];
    }
    ExpectProblems(result, c.problems);
}

INSTANTIATE_TEST_SUITE_P(Encodings, PreviewEncodings, testing::ValuesIn(kEncodingCases),
                         [](const testing::TestParamInfo<EncodingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PreviewSample, PreviewsWithoutASingleMessage) {
    const Preview::Result result = Preview::Analyse(BRINDLE_SAMPLE_INI);
    EXPECT_TRUE(result.readable);
    EXPECT_EQ(result.pluginLines, std::vector<std::string>());
    for (const auto& problem : result.problems) ADD_FAILURE() << problem.line << ": " << problem.text;
    EXPECT_FALSE(result.configured.empty());
}

// The table's "Configured" column names only the keys whose values the table build takes.
TEST(PreviewTable, ConfiguredLevelsAreTheOnesTheTableTakes) {
    const std::string path =
        WriteTempFile("configured.ini", "[points]\n5 = 300\n7 = x\n8 =\n010 = 3\n10 = 2 ; c\n"
                                        "11 = 1\n11 = 4\n[other]\n12 = 1\n[POINTS]\n13 = 0\n");
    const std::map<int, std::string> expected = {{10, "10 = 2"}, {11, "11 = 1"}, {13, "13 = 0"}};
    EXPECT_EQ(Preview::Analyse(path).configured, expected);
}

TEST(PreviewChart, DrawsOnePointPerLevelAndMarksTheConfiguredLevels) {
    WriteTempFile("chart.ini", "[points]\n10 = 2\n150 = 0.5\n");
    const Preview::Result result = Preview::Analyse(TempPath("chart.ini"));
    ASSERT_EQ(Preview::ChartLastLevel(result), 170); // 150, a tenth more, rounded up to ten
    const std::string svg = Preview::Chart(result);

    const std::size_t start = svg.find("id=\"total\"");
    ASSERT_NE(start, std::string::npos);
    const std::size_t points = svg.find("points=\"", start) + 8;
    std::istringstream pairs(svg.substr(points, svg.find('"', points) - points));
    int count = 0;
    for (std::string pair; pairs >> pair;) ++count;
    EXPECT_EQ(count, 170);
    std::size_t markers = 0;
    for (std::size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1))
        ++markers;
    EXPECT_EQ(markers, 2u + 1u) << "two configured levels and the legend's marker";
}

// The level axis ends a little past the highest configured level, or the level of a problem line, at
// a round number, at least 20 and at most 10000.
TEST(PreviewChart, RangeEndsALittlePastTheHighestConfiguredLevel) {
    const struct {
        const char* config;
        int last;
    } cases[] = {{"", 20},
                 {"[points]\n12 = 2.5\n", 20},
                 {"[points]\n90 = 2\n", 100},
                 {"[points]\n95 = 2\n", 110},
                 {"[points]\n150 = 2\n", 170},
                 {"[points]\n1000 = 2\n", 1100},
                 {"[points]\n9500 = 2\n", 10000},
                 {"[points]\n10000 = 2\n", 10000},
                 // A line with a problem at level 300, which the table does not take.
                 {"[points]\n10 = 2\n300 = 400\n", 350}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const Preview::Result result = Preview::Analyse(WriteTempFile("range.ini", c.config));
        EXPECT_EQ(Preview::ChartLastLevel(result), c.last);
    }
}

TEST(PreviewChart, KeepsTheDocumentWellFormedWhateverTheFileHolds) {
    const std::string path = WriteTempFile("a&b<c>\xff.ini", "[points]\n10 = 2 \"&<\x01\x7F\xfe\n");
    const std::string svg = Preview::Chart(Preview::Analyse(path));
    EXPECT_NE(svg.find("a&amp;b&lt;c&gt;\\xFF.ini"), std::string::npos);
    EXPECT_NE(svg.find("10 = 2 &quot;&amp;&lt;\\x01\\x7F\\xFE"), std::string::npos);
    EXPECT_EQ(svg.find('\xff'), std::string::npos);
    EXPECT_EQ(svg.find('\x7F'), std::string::npos);
}

// Only UTF-8 as RFC 3629 has it reaches the chart, and no character XML forbids: each other byte
// shows escaped, as on the console, and the characters that XML forbids as \uHHHH.
TEST(PreviewShown, PassesOnlyStrictUtf8AndWhatXmlAllows) {
    using Preview::ShownFor;
    const struct {
        const char* name;
        std::string text, console, xml;
    } cases[] = {
        {"ascii", "a&b", "a&b", "a&amp;b"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"the edges", "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xE0\xA0\x80", "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xE0\xA0\x80",
         "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xE0\xA0\x80"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF", "\\xE0\\x80\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
        {"leads F5 to F7", "\xF5\x80\xF6\xF7", "\\xF5\\x80\\xF6\\xF7", "\\xF5\\x80\\xF6\\xF7"},
        {"cut short", "x\xE2\x82", "x\\xE2\\x82", "x\\xE2\\x82"},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBE\xEF\xBF\xBF", "\\uFFFE\\uFFFF"},
        {"C0 and C1 controls", "\r\t\x1B\x7F\xC2\x9B", "\\r\\t\\x1B\\x7F\\u009B", "\\r\\t\\x1B\\x7F\\u009B"},
        {"a Windows-1252 byte", "sp\xE4ter", "sp\\xE4ter", "sp\\xE4ter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Preview::Shown(c.text, ShownFor::Console), c.console);
        EXPECT_EQ(Preview::Shown(c.text, ShownFor::Xml), c.xml);
        // Only controls are escaped in text that is UTF-8.
        EXPECT_EQ(Preview::IsUtf8(c.text),
                  c.text == c.console || std::string(c.name) == "C0 and C1 controls");
    }
}

// Every element closed in the order opened: a browser shows nothing of a chart that is not.
std::string UnbalancedTag(const std::string& svg) {
    std::vector<std::string> open;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        const std::size_t end = svg.find('>', at);
        if (end == std::string::npos) return "a tag never ends";
        const std::string tag = svg.substr(at + 1, end - at - 1);
        if (tag[0] == '?' || tag.back() == '/') continue;
        const std::string name = tag.substr(tag[0] == '/', tag.find_first_of(" \n") - (tag[0] == '/'));
        if (tag[0] != '/') {
            open.push_back(name);
        } else if (open.empty() || open.back() != name) {
            return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
        } else {
            open.pop_back();
        }
    }
    return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(PreviewChart, IsBalancedAndWarnsExactlyForAFileWithProblems) {
    std::string keyPerLevel = "[points]\n";
    for (int level = 2; level <= 10000; ++level) keyPerLevel += std::to_string(level) + " = 1.5\n";
    const struct {
        const char* name;
        const char* config; // nullptr: no such file
        const char* warning;
        std::size_t labels; // kMaxLabels: as many as a reader takes in, the rest ticked
    } cases[] = {
        {"clean", "[points]\n10 = 2\n", nullptr, 1},
        {"empty", "", nullptr, 0},
        {"bad_line", "[points]\n10 = 2\nnonsense\n", "Warning: this file has problems.", 1},
        {"logged_only", "[points]\nabc = 2\n", "Warning: this file has problems.", 0},
        {"missing", nullptr, "Warning: the plugin cannot read this file.", 0},
        {"key_per_level", keyPerLevel.c_str(), nullptr, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(std::string("chart_") + c.name + ".ini");
        std::remove(path.c_str());
        if (c.config) WriteTempFile(std::string("chart_") + c.name + ".ini", c.config);
        const std::string svg = Preview::Chart(Preview::Analyse(path));
        EXPECT_EQ(UnbalancedTag(svg), "");
        EXPECT_EQ(CountOf(svg, "<g"), CountOf(svg, "</g>"));
        EXPECT_EQ(CountOf(svg, "id=\"warning\""), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_NE(svg.find(c.warning), std::string::npos);
        }
        const std::size_t labels = svg.find("<g id=\"labels\"");
        ASSERT_NE(labels, std::string::npos);
        EXPECT_EQ(CountOf(svg.substr(labels, svg.find("</g>", labels) - labels), "<text"), c.labels);
        EXPECT_EQ(svg.find("id=\"marks\"") != std::string::npos, c.labels == 12);
        EXPECT_LT(svg.size(), 400u * 1024u);
    }
}

// What decides the chart: the levels that change the rate most are labelled first, the levels of
// lines with a problem marked, a key for every level drawn as a band, the file's name kept.
TEST(PreviewChart, ShowsWhatDecidesIt) {
    // 39 configured levels, more than get a label: the one jump, at level 23, is labelled.
    std::string manyLevels = "[points]\n";
    for (int level = 2; level <= 40; ++level)
        manyLevels += std::to_string(level) + (level == 23 ? " = 9\n" : " = 1\n");
    const std::string jump = Preview::Chart(Preview::Analyse(WriteTempFile("chart_jump.ini", manyLevels)));
    const std::size_t labels = jump.find("<g id=\"labels\"");
    ASSERT_NE(labels, std::string::npos);
    EXPECT_NE(jump.substr(labels, jump.find("</g>", labels) - labels).find(">23 = 9</text>"),
              std::string::npos);

    // A value read as 1, not as 1000, at level 10: marked there; a clean file has no such mark.
    const std::string marked =
        Preview::Chart(Preview::Analyse(WriteTempFile("chart_problem.ini", "[points]\n5 = 2\n10 = 1 000\n")));
    EXPECT_NE(marked.find("<g id=\"problems\""), std::string::npos);
    EXPECT_NE(marked.find("<title>level 10: a line with a problem, told by brindle-preview</title>"),
              std::string::npos);
    const std::string clean =
        Preview::Chart(Preview::Analyse(WriteTempFile("chart_clean.ini", "[points]\n5 = 2\n")));
    EXPECT_EQ(clean.find("id=\"problems\""), std::string::npos);

    // A key for every level: one band under the axis, not a tick for each.
    std::string keyPerLevel = "[points]\n";
    for (int level = 2; level <= 10000; ++level) keyPerLevel += std::to_string(level) + " = 1.5\n";
    const std::string band = Preview::Chart(Preview::Analyse(WriteTempFile("chart_band.ini", keyPerLevel)));
    const std::size_t marks = band.find("<path id=\"marks\"");
    ASSERT_NE(marks, std::string::npos);
    const std::string path = band.substr(marks, band.find("/>", marks) - marks);
    EXPECT_LE(CountOf(path, "M"), 13u) << "one band, between the labels at most";
    EXPECT_NE(path.find("H"), std::string::npos);

    // A long path keeps the file's name and the last two folders.
    const std::string folder =
        FreshFolder("a_steam_library_folder") + "/steamapps/common/Ashvale/Data/Ombrix/Plugins";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/brindle.ini", "[points]\n5 = 2\n");
    const std::string titled = Preview::Chart(Preview::Analyse(folder + "/brindle.ini"));
    EXPECT_NE(
        titled.find(
            "<title>Brindle: total perk points by level, brindle.ini in \xE2\x80\xA6/Ombrix/Plugins</title>"),
        std::string::npos);
}

TEST(PreviewChart, SaysWhereTheCapOfPointsHeldAndLevel10000Apply) {
    const struct {
        const char* config;
        const char* cap; // nullptr: the chart stays below 255
    } cases[] = {
        {"[points]\n2 = 0\n", nullptr},
        {"[points]\n2 = 1\n", nullptr}, // 99 points by level 100
        {"[points]\n2 = 255\n",
         "255 points held: the most the game keeps; from level 2 on for a player who spends none"},
        // The axis ends a little past level 90, so the cap at level 86 is in sight; with 2 = 3 alone
        // it ends at level 20, before it.
        {"[points]\n2 = 3\n", nullptr},
        {"[points]\n2 = 3\n90 = 3\n",
         "255 points held: the most the game keeps; from level 86 on for a player who spends none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const std::string svg = Preview::Chart(Preview::Analyse(WriteTempFile("chart_cap.ini", c.config)));
        EXPECT_EQ(svg.find("id=\"cap\"") != std::string::npos, c.cap != nullptr);
        if (c.cap) {
            EXPECT_NE(svg.find(c.cap), std::string::npos);
        }
        EXPECT_NE(svg.find(">Past level 10000: 1 point a level</text>"), std::string::npos);
    }
}

// Lines longer than a console's 79 columns break at their last space that fits, or inside a word
// too long for a line, and go on indented by two; a character of several bytes takes one column.
TEST(PreviewWrapped, BreaksAtWordsWithin79Columns) {
    const std::string x78(78, 'x'), x79(79, 'x'), x80(80, 'x');
    const std::string e100 = [] {
        std::string text;
        for (int i = 0; i < 79; ++i) text += "\xC3\xA9"; // 79 of U+00E9, 158 bytes
        return text;
    }();
    const struct {
        const char* name;
        std::string text, wrapped;
    } cases[] = {
        {"short", "a b\n", "a b\n"},
        {"exactly 79", x79 + "\n", x79 + "\n"},
        {"80 at a space", x78 + " b\n", x78 + "\n  b\n"},
        {"a space as the 80th column", x79 + " b\n", x79 + "\n  b\n"},
        {"a word too long", x80 + "\n", x79 + "\n  x\n"},
        {"spaces at the break go", "aaa" + std::string(76, ' ') + "   b c\n", "aaa\n  b c\n"},
        {"several lines, each its own", "a\n\n" + x78 + " b\n", "a\n\n" + x78 + "\n  b\n"},
        {"continuations have 77 columns", x78 + " " + std::string(77, 'y') + " z\n",
         x78 + "\n  " + std::string(77, 'y') + "\n  z\n"},
        {"characters, not bytes", e100 + "\n", e100 + "\n"},
        {"no line end at the end", "a", "a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Preview::Wrapped(c.text), c.wrapped);
    }
}

// One sentence of what the file does: each stretch of levels at its rate, where 255 points held is
// reached and how that compares with the game's own rule.
TEST(PreviewSentence, SaysWhatTheFileDoes) {
    std::string keyPerLevel = "[points]\n";
    for (int level = 2; level <= 10000; ++level)
        keyPerLevel += std::to_string(level) + (level % 2 ? " = 1\n" : " = 2\n");
    const struct {
        const char* name;
        const char* config; // nullptr: no such file
        const char* sentence;
    } cases[] = {
        {"the game's own rule", "",
         "With this file the plugin gives 1 point a level at levels 2 to 10000, as the game's own rule does; "
         "a "
         "player who spends none holds 255 points, the most the game keeps, from level 256.\n"},
        {"one level alone, then no points", "[points]\n2 = 5\n3 = 0\n",
         "With this file the plugin gives 5 points a level at level 2, then no points at levels 3 to 10000; "
         "a "
         "player who spends none never holds 255 points, the most the game keeps, by level 10000, which the "
         "game's own rule of 1 point a level reaches at level 256.\n"},
        {"later than the game", "[points]\n2 = 0.5\n",
         "With this file the plugin gives 0.5 points a level at levels 2 to 10000; a player who spends none "
         "holds 255 points, the most the game keeps, from level 511, 255 levels later than under the game's "
         "own rule of 1 point a level.\n"},
        {"as soon as the game", "[points]\n2 = 2\n3 = 0\n4 = 1\n",
         "With this file the plugin gives 2 points a level at level 2, then no points at level 3, then 1 "
         "point "
         "a level at levels 4 to 10000; a player who spends none holds 255 points, the most the game keeps, "
         "from level 256, as under the game's own rule of 1 point a level.\n"},
        {"a key for every level", keyPerLevel.c_str(),
         "With this file the plugin gives 2 points a level at level 2, then 1 point a level at level 3, then "
         "2 "
         "points a level at level 4, and changes the rate 9996 times more up to level 10000; a player who "
         "spends none holds 255 points, the most the game keeps, from level 171, 85 levels sooner than under "
         "the game's own rule of 1 point a level.\n"},
        {"no file", nullptr,
         "Without a file it can read, the plugin gives 2 points a level at levels 2 to 10000; a player who "
         "spends none holds 255 points, the most the game keeps, from level 129, 127 levels sooner than "
         "under "
         "the game's own rule of 1 point a level.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("sentence.ini");
        std::remove(path.c_str());
        if (c.config) WriteTempFile("sentence.ini", c.config);
        EXPECT_EQ(Preview::WhatTheFileDoes(Preview::Analyse(path)), c.sentence);
    }
}

} // namespace
