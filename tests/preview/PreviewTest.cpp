#include "Preview.h"

#include "../../tools/preview/Utf8.h"
#include "FilesAndConsole.h"
#include "PointsTable.h"
#include "TestFiles.h"
#include "Version.h"

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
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

// The lines as composed, before they were wrapped to a console's width: a line continued below goes
// on in lines indented by two spaces. The table's rows are never wrapped, and some start with two
// spaces: they stand between the header " Level ..." and the first line of its key, "Rate: ...".
std::vector<std::string> Unwrapped(const std::string& text) {
    std::vector<std::string> lines;
    bool inTable = false;
    for (const std::string& line : SplitLines(text)) {
        if (line.compare(0, 6, " Level") == 0) inTable = true;
        if (line.compare(0, 6, "Rate: ") == 0) inTable = false;
        if (!inTable && !lines.empty() && !lines.back().empty() && line.compare(0, 2, "  ") == 0 &&
            line.size() > 2 && line[2] != ' ')
            lines.back() += " " + line.substr(2);
        else
            lines.push_back(line);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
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

// The command line, run as a player would run it.
struct CliRun {
    int status = -1;
    std::string out, err; // err unwrapped, as composed
    std::string rawOut, rawErr;
    // What follows the table: the report's messages, unwrapped.
    std::vector<std::string> Messages() const {
        const std::vector<std::string> lines = Unwrapped(rawOut);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(0, 10, "Past level") == 0)
                return std::vector<std::string>(
                    lines.begin() + static_cast<long>(std::min(i + 2, lines.size())), lines.end());
        }
        return {};
    }
};

CliRun RunCli(const std::string& args, const std::string& folder = "", const std::string& stdoutTo = "",
              const std::string& before = "") {
    const std::string out = TempPath("cli.out"), err = TempPath("cli.err");
    std::remove(out.c_str());
    std::string command = before + "'" + BRINDLE_PREVIEW_EXE + "' " + args + " >'" +
                          (stdoutTo.empty() ? out : stdoutTo) + "' 2>'" + err + "'";
    if (!folder.empty()) command = "cd '" + folder + "' && " + command;
    const int raw = std::system(command.c_str());
    CliRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.rawOut = ReadFile(out);
    run.rawErr = ReadFile(err);
    run.out = run.rawOut;
    run.err = Joined(Unwrapped(run.rawErr));
    return run;
}

// What the file does, the table, then each message at its line, the summary last: in an 80 by 25
// console window the problems are what is left in sight.
TEST(PreviewCli, PrintsWhatTheFileDoesThenTheTableThenTheMessages) {
    const std::string path = WriteTempFile("cli_bad.ini", "[points]\n1 = 5\nabc = 1\nnonsense\n5 = 3\n");
    const CliRun run = RunCli("'" + path + "'");
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> head = {
        "With this file the plugin gives 1 point a level at levels 2 to 4, then 3 points",
        "  a level at levels 5 to 10000; a player who spends none holds 255 points, the",
        "  most the game keeps, from level 88, 168 levels sooner than under the game's",
        "  own rule of 1 point a level.",
        "",
        " Level     Rate Points  Total   Game  Configured",
        "     2        1      1      1      1",
        "     5        3      3      6      4  5 = 3",
    };
    std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
    const std::vector<std::string> messages = {
        path + ":2: the plugin logs \"Invalid level key 1\": the table has levels 2 to 10000, and level 1 is "
               "where every character starts",
        path + ":3: the plugin logs \"Invalid level key: abc\": a level key is the level's number in digits, "
               "from 2 to 10000",
        path + ":4: bad line \"nonsense\", skipped: neither \"=\" nor \":\", so it is no key, section header "
               "or comment",
    };
    EXPECT_EQ(run.Messages(), messages);
    EXPECT_EQ(run.err, "brindle-preview: " + path + ": 1 bad line, 2 invalid keys or values logged\n");
    for (const std::string& line : SplitLines(run.rawOut + run.rawErr)) {
        EXPECT_LE(line.size(), 79u) << line;
    }
}

TEST(PreviewCli, CsvOfEveryLevelIsThePluginsTable) {
    const std::string path = WriteTempFile("cli_csv.ini", "[points]\n10 = 1.5\n300 = 255\n5 = 300\n");
    const CliRun run = RunCli("--csv --all '" + path + "'");
    EXPECT_EQ(run.status, 1);
    std::string expected = "level,rate,points,total,game\n";
    int64_t total = 0;
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
        // 1.5 from level 10 gives 1, 2, 1, 2, ...: the half point is whole every second level, and
        // none is left over at 299.
        const int points = level < 10 ? 1 : level < 300 ? 1 + (level - 10) % 2 : 255;
        total += points;
        const char* rate = level < 10 ? "1" : level < 300 ? "1.5" : "255";
        expected += std::to_string(level) + "," + rate + "," + std::to_string(points) + "," +
                    std::to_string(total) + "," + std::to_string(level - 1) + "\n";
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err,
              path +
                  ":4: the plugin logs \"Invalid points value 300 for level 5\": a level gives from 0 "
                  "to 255 points\nbrindle-preview: " +
                  path + ": 1 invalid key or value logged\n");
}

TEST(PreviewCli, CompactCsvHasTheMilestonesAndConfiguredLevels) {
    const std::string path = WriteTempFile("cli_compact.ini", "[points]\n15 = 2\n");
    const CliRun run = RunCli("--csv '" + path + "'");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = SplitLines(run.out);
    const std::vector<std::string> head = {"level,rate,points,total,game", "2,1,1,1,1", "10,1,1,9,9",
                                           "15,2,2,15,14", "20,2,2,25,19"};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), head);
    EXPECT_EQ(lines.back(), "10000,2,2,19985,9999");
    EXPECT_EQ(lines.size(), 1u + 1u + 16u + 1u); // header, level 2, milestones, level 15
}

// Below the table: where the game's cap on points held takes over, and what comes past level 10000.
TEST(PreviewCli, TableSaysWhereTheCapOfPointsHeldAndLevel10000Apply) {
    const char* const past = "Past level 10000 every level gives 1 point, whatever the file says.";
    const struct {
        const char* config;
        std::vector<std::string> below; // the lines after the table's own key, which takes two
    } cases[] = {
        {"[points]\n2 = 0\n", {past}},
        {"[points]\n2 = 0\n9000 = 1\n",
         {"The game keeps at most 255 points held: a player who spends none has 255 from",
          "  level 9254 on, where the total reaches 255.", past}},
        {"[points]\n2 = 255\n",
         {"The game keeps at most 255 points held: a player who spends none has 255 from",
          "  level 2 on, where the total reaches 255.", past}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const CliRun run = RunCli("'" + WriteTempFile("cap.ini", c.config) + "'");
        std::vector<std::string> lines = SplitLines(run.out);
        ASSERT_GT(lines.size(), c.below.size() + 2);
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.below.size()), lines.end()),
                  c.below);
        EXPECT_EQ(lines[lines.size() - c.below.size() - 2],
                  "Rate: points per level in force. Points: granted on reaching the level. Total:");
        EXPECT_EQ(lines[lines.size() - c.below.size() - 1],
                  "  points from level 1 to it. Game: the game's own total, one point per level.");
    }
}

TEST(PreviewCli, FileThatCannotBeReadExitsTwoWithTheTableTheGameWouldGet) {
    const std::string path = TempPath("no_such_file.ini");
    std::remove(path.c_str());
    const CliRun run = RunCli("'" + path + "'");
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Without a file it can read, the plugin gives 2 points a level at levels 2 to");
    EXPECT_EQ(lines[7], "    10        2      2     18      9");
    EXPECT_EQ(run.Messages(), std::vector<std::string>{"Could not read/parse config file " + path});
    EXPECT_EQ(run.err,
              "brindle-preview: " + path +
                  ": cannot be read (No such file or directory): the plugin falls back to 2 points per "
                  "level\n");
}

TEST(PreviewCli, ReadsBrindleIniInTheCurrentFolderByDefault) {
    const std::string folder = TempPath("default_folder");
    std::system(("mkdir -p '" + folder + "'").c_str());
    std::ofstream(folder + "/brindle.ini") << "[points]\n5 = 3\n";
    const CliRun run = RunCli("", folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  5 = 3\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "brindle-preview: brindle.ini: no problems found\n");
}

TEST(PreviewCli, WritesTheChartWhereAsked) {
    const std::string path = WriteTempFile("cli_chart.ini", "[points]\n2 = 2\n");
    const std::string chart = TempPath("cli_chart.svg");
    std::remove(chart.c_str());
    const CliRun run = RunCli("--svg '" + chart + "' '" + path + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(chart), Preview::Chart(Preview::Analyse(path)));
}

// The release and the plugin's version, from the header the build generates from the one place they
// are written.
const std::string kVersionLine = std::string("brindle-preview ") + BRINDLE_RELEASE_TEXT +
                                 " (Brindle plugin " + BRINDLE_VERSION_TEXT + ")\n";

// The release is named after the plugin's version and a number of its own.
TEST(PreviewVersion, TheReleaseIsTheVersionAndANumber) {
    EXPECT_EQ(std::string(BRINDLE_RELEASE_TEXT),
              std::to_string(BRINDLE_VERSION_MAJOR) + "." + std::to_string(BRINDLE_VERSION_MINOR) + "." +
                  std::to_string(BRINDLE_VERSION_PATCH) + "-" + std::to_string(BRINDLE_RELEASE_NUMBER));
    EXPECT_NE(std::string(BRINDLE_RELEASE_TEXT), BRINDLE_VERSION_TEXT);
}

TEST(PreviewCli, CommandLineErrorsAndInformation) {
    const std::string path = WriteTempFile("cli_args.ini", "[points]\n2 = 2\n");
    const struct {
        std::string args;
        int status;
        const char* out; // the start of standard output
        const char* err; // a part of standard error
    } cases[] = {
        {"--help", 0, "Usage: brindle-preview [OPTION]... [FILE]\n", ""},
        {"-h", 0, "Usage: brindle-preview [OPTION]... [FILE]\n", ""},
        {"--version", 0, kVersionLine.c_str(), ""},
        {"--frobnicate '" + path + "'", 2, "", "unknown option '--frobnicate'"},
        {"'" + path + "' '" + path + "'", 2, "", "only one file at a time"},
        {"'" + path + "' --svg", 2, "", "option '--svg' needs a file name"},
        {"--svg= '" + path + "'", 2, "", "the chart's name must end in .svg: ''"},
        {"'' --all", 2, "", "empty file name"},
        {"/?", 0, "Usage: brindle-preview [OPTION]... [FILE]\n", ""},
        {"/h", 0, "Usage: brindle-preview [OPTION]... [FILE]\n", ""},
        {"/help", 0, "Usage: brindle-preview [OPTION]... [FILE]\n", ""},
        {"-?", 0, "Usage: brindle-preview [OPTION]... [FILE]\n", ""},
        {"-V", 0, kVersionLine.c_str(), ""},
        {"--svg '" + TempPath("no/such/folder/chart.svg") + "' '" + path + "'", 2,
         "With this file the plugin gives 2 points a level",
         "cannot write the chart (No such file or directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, std::strlen(c.out)), c.out);
        if (c.out[0] == '\0') {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

// A file dragged onto the preview by mistake, a DLL or a README, gets one line saying what it is and
// where the plugin's file is; a brindle.ini with a flaw is still one.
TEST(PreviewCli, SaysInOneLineThatAFileIsNoBrindleIni) {
    const std::string where =
        "; the plugin reads Data\\Ombrix\\Plugins\\brindle.ini below the game's folder: "
        "drag that file onto brindle-preview\n";
    std::string pe = "MZ" + std::string(0x3A, '\x90') + std::string("\x40\0\0\0", 4) +
                     std::string("PE\0\0", 4) + "[points]\n2 = 3\n";
    std::string binary;
    for (int i = 0; i < 64; ++i)
        binary += std::string("\x01\0\0[points]\n2 = 3\n", 17); // one byte in 8.5 a NUL
    const struct {
        const char* name;
        std::string bytes;
        int status;
        std::string err; // after "brindle-preview: FILE: "; empty: a report as for any brindle.ini
    } cases[] = {
        {"pe_image", pe, 2, "not a brindle.ini but a Windows program or library" + where},
        {"binary", binary, 2, "not a brindle.ini: it holds 128 NUL bytes, as no text file does" + where},
        {"one_nul_in_eleven", std::string(64, '\0') + std::string(640, ';'), 1, ""},
        {"readme", "# Brindle\n\nA plugin for Ashvale.\nNote: it reads brindle.ini.\n", 2,
         "not a brindle.ini: none of its 4 lines is a [section] header or a key = value line" + where},
        {"one_bad_line", "oops\n", 2,
         "not a brindle.ini: its one line is neither a [section] header nor a key = value line" + where},
        {"a_few_nul_bytes", std::string("[points]\n2 = 1\0x\n\0\n5 = 3\n", 23), 1, ""},
        {"comments_only", "; nothing yet\n", 0, ""},
        {"a_level_before_any_section", "2 = 3\n", 1, ""},
        {"a_header_alone", "[points]\n", 0, ""},
        {"empty", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTempFile(std::string("not_ini_") + c.name + ".ini", c.bytes);
        const CliRun run = RunCli("'" + path + "'");
        EXPECT_EQ(run.status, c.status);
        if (c.err.empty()) {
            EXPECT_NE(run.out.find(" Level     Rate"), std::string::npos);
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "brindle-preview: " + path + ": " + c.err);
        }
    }
}

// The player's file stays byte for byte what it was whatever chart name is given.
TEST(PreviewCli, NeverWritesTheChartOverTheFileItReads) {
    const std::string folder = FreshFolder("own_file");
    const std::string ini = "[points]\n5 = 3\n";
    WriteFile(folder + "/brindle.ini", ini);
    WriteFile(folder + "/mine.svg", ini);
    std::filesystem::create_hard_link(folder + "/brindle.ini", folder + "/link.svg");
    const struct {
        std::string args;
        std::string err;
    } cases[] = {
        {"--svg brindle.ini", "brindle-preview: the chart's name must end in .svg: 'brindle.ini'\n"
                              "Try 'brindle-preview --help' for more information.\n"},
        {"--svg link.svg",
         "brindle-preview: link.svg: that is the file being read; the chart needs a name of its "
         "own\n"},
        {"--svg ./mine.svg mine.svg",
         "brindle-preview: ./mine.svg: that is the file being read; the chart needs a name of its own\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = RunCli(c.args, folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(ReadFile(folder + "/brindle.ini"), ini);
        EXPECT_EQ(ReadFile(folder + "/mine.svg"), ini);
    }
}

// The chart is written whatever becomes of standard output, full or closed, and the lost report is
// told on standard error.
TEST(PreviewCli, WritesTheChartWhenStandardOutputFails) {
    const std::string path = WriteTempFile("chart_no_output.ini", "[points]\n2 = 2\n");
    const std::string chart = TempPath("chart_no_output.svg"), err = TempPath("chart_no_output.err");
    const struct {
        const char* name;
        const char* redirect;
        const char* reason;
    } cases[] = {{"full", ">/dev/full", "No space left on device"}, {"closed", ">&-", "Bad file descriptor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(chart.c_str());
        const int raw = std::system(("'" + std::string(BRINDLE_PREVIEW_EXE) + "' --svg '" + chart + "' '" +
                                     path + "' " + c.redirect + " 2>'" + err + "'")
                                        .c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
        EXPECT_EQ(ReadFile(chart), Preview::Chart(Preview::Analyse(path)));
        EXPECT_EQ(Joined(Unwrapped(ReadFile(err))),
                  std::string("brindle-preview: cannot write the report to standard output (") + c.reason +
                      ")\n");
    }
}

TEST(PreviewCli, AnErrorWritingTheReportExitsTwo) {
    const std::string path = WriteTempFile("full.ini", "[points]\n2 = 2\n");
    const struct {
        std::string args;
        const char* what;
    } cases[] = {
        {"--csv --all '" + path + "'", "the report"}, {"--help", "the help"}, {"--version", "the version"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = RunCli(c.args, "", "/dev/full");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("brindle-preview: cannot write ") + c.what +
                               " to standard output (No space left on device)\n");
    }
}

// Each kind of message stops at its cap however many there are; the plugin's own lines too, which
// fill far more than one block of the capture.
TEST(PreviewCli, AHugeFileGivesAReportOfBoundedLength) {
    constexpr int kGroups = 20000;
    std::string text = "[points]\n";
    for (int i = 0; i < kGroups; ++i)
        text += "bad line " + std::to_string(i) + "\nkey_" + std::to_string(i) + " = 1\n5 = 3\n";
    const std::string path = WriteTempFile("huge.ini", text);
    const CliRun run = RunCli("'" + path + "'");
    EXPECT_EQ(run.status, 1);
    // The sentence, a blank line, the table of level 2, level 5 and 16 milestones with the three
    // lines of its key below, a blank line, and 30 of each of three kinds of message in file order,
    // the plugin's lines among them, and the rest counted.
    EXPECT_EQ(Unwrapped(run.out).size(), 1u + 1u + 19u + 3u + 1u + 90u + 3u) << run.out;
    const std::vector<std::string> lines = run.Messages();
    ASSERT_EQ(lines.size(), 90u + 3u) << run.out;
    const std::string badLine =
        "\", skipped: neither \"=\" nor \":\", so it is no key, section header or comment";
    const std::string notALevel = "\": a level key is the level's number in digits, from 2 to 10000";
    EXPECT_EQ(lines[0], path + ":2: bad line \"bad line 0" + badLine);
    EXPECT_EQ(lines[1], path + ":3: the plugin logs \"Invalid level key: key_0" + notALevel);
    EXPECT_EQ(lines[2], path + ":5: bad line \"bad line 1" + badLine);
    EXPECT_EQ(lines[3], path + ":6: the plugin logs \"Invalid level key: key_1" + notALevel);
    EXPECT_EQ(lines[4], path + ":7: key \"5\" already has the value \"3\" from line 4; the plugin reads only "
                               "that one, so this value is never used");
    EXPECT_EQ(lines[87],
              path + ":90: the plugin logs \"Invalid level key: key_29" + notALevel + "; write 29 = 1");
    EXPECT_EQ(lines[88], path +
                             ":91: key \"5\" already has the value \"3\" from line 4; the plugin reads only "
                             "that one, so this value is never used");
    EXPECT_EQ(lines[89], path +
                             ":94: key \"5\" already has the value \"3\" from line 4; the plugin reads only "
                             "that one, so this value is never used");
    EXPECT_EQ(lines[90], "... and 19970 more bad lines");
    EXPECT_EQ(lines[91], "... and 19969 more keys whose values are never used");
    EXPECT_EQ(lines[92], "... and 19970 more lines the plugin logs");

    EXPECT_EQ(run.err,
              "brindle-preview: " + path +
                  ": 20000 bad lines, 20000 invalid keys or values logged, 19999 keys whose values are "
                  "never used\n");
}

// Past its cap each kind counts what is left in words that fit the number: one more, or more.
TEST(PreviewCli, WhatIsLeftPastACapIsCountedInTheSingularOrThePlural) {
    using namespace std::string_literals; // a line holds a NUL byte
    struct Case {
        const char* name;
        std::string line; // one of the kind; {} stands for a number of its own
        int lines;
        std::vector<std::string> counted;
    };
    const std::vector<Case> cases = {
        {"bad", "bad line {}", 31, {"... and 1 more bad line"}},
        {"bad", "bad line {}", 32, {"... and 2 more bad lines"}},
        {"logged", "key_{} = 1", 31, {"... and 1 more line the plugin logs"}},
        {"logged", "key_{} = 1", 32, {"... and 2 more lines the plugin logs"}},
        // The first of these is read, the others never.
        {"unread", "5 = 3", 32, {"... and 1 more key whose value is never used"}},
        {"unread", "5 = 3", 33, {"... and 2 more keys whose values are never used"}},
        {"ignored", "{} = 3 points", 31, {"... and 1 more value with text the plugin ignores"}},
        {"ignored", "{} = 3 points", 32, {"... and 2 more values with text the plugin ignores"}},
        {"fix", "{} = x", 31, {"... and 1 more line the plugin logs"}},
        {"fix", "{} = x", 32, {"... and 2 more lines the plugin logs"}},
        {"bytes",
         "; a comment with a NUL byte {}\0 in it"s,
         31,
         {"... and 1 more problem in the file's bytes"}},
        {"bytes",
         "; a comment with a NUL byte {}\0 in it"s,
         32,
         {"... and 2 more problems in the file's bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines " + c.line);
        std::string text = "[points]\n";
        for (int i = 0; i < c.lines; ++i) {
            std::string line = c.line;
            const std::size_t at = line.find("{}");
            if (at != std::string::npos) line.replace(at, 2, std::to_string(100 + i));
            text += line + "\n";
        }
        const CliRun run =
            RunCli("'" + WriteTempFile("past_cap_" + std::string(c.name) + ".ini", text) + "'");
        std::vector<std::string> counted;
        for (const std::string& line : SplitLines(run.out)) {
            if (line.rfind("... and ", 0) == 0) counted.push_back(line);
        }
        EXPECT_EQ(counted, c.counted);
    }
}

TEST(PreviewCli, RefusesWhatIsNotARegularFileWithoutWaiting) {
    const std::string fifo = TempPath("fifo.ini");
    std::remove(fifo.c_str());
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    const std::string folder = FreshFolder("a_folder.ini");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {folder, "a folder, not a file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CliRun run = RunCli("'" + c.path + "' </dev/null");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.Messages(), std::vector<std::string>{"Could not read/parse config file " + c.path});
        EXPECT_EQ(run.err, "brindle-preview: " + c.path + ": cannot be read (" + c.reason +
                               "): the plugin falls back to 2 points per level\n");
    }
}

// "-" reads the text from a pipe, byte for byte as a file of the same bytes.
TEST(PreviewCli, ReadsStandardInputFromAPipe) {
    // CR LF, a text the plugin ignores and a CTRL+Z: all must reach the analysis as they are.
    const std::string bytes = "[points]\r\n5 = 3\r\n10 = 2x\r\n\x1A"
                              "20 = 4\r\n";
    const std::string path = WriteTempFile("piped.ini", bytes);
    const CliRun piped = RunCli("- <'" + path + "'");
    const CliRun pipedThrough = RunCli("- --all", "", "", "cat '" + path + "' | ");
    const CliRun file = RunCli("'" + path + "'");
    EXPECT_EQ(piped.status, 1);
    // Unwrapped: the names differ in length.
    std::string expected = Joined(Unwrapped(file.out));
    for (std::size_t at; (at = expected.find(path)) != std::string::npos;)
        expected.replace(at, path.size(), "standard input");
    EXPECT_EQ(Joined(Unwrapped(piped.out)), expected);
    EXPECT_EQ(piped.err,
              "brindle-preview: standard input: 1 problem in the file's bytes, 1 value with text the "
              "plugin ignores\n");
    EXPECT_EQ(pipedThrough.status, 1);
    EXPECT_NE(pipedThrough.out.find("    10        2      2     20      9  10 = 2x\n"), std::string::npos)
        << pipedThrough.out;
}

TEST(PreviewCli, StandardInputFromADeviceIsRefused) {
    const CliRun run = RunCli("- </dev/zero");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "brindle-preview: standard input: cannot be read (not a pipe or a file)\n");
}

// A file that opens as a regular one but cannot be read is no file of 2 points a level in disguise.
TEST(PreviewCli, AFileWhoseReadFailsExitsTwo) {
    const std::string path = "/proc/self/mem"; // reading at offset 0 fails: nothing is mapped there
    const CliRun run = RunCli(path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.Messages(), std::vector<std::string>{"Could not read/parse config file " + path});
    EXPECT_EQ(run.err,
              "brindle-preview: " + path +
                  ": cannot be read (Input/output error): the plugin falls back to 2 points per level\n");
}

// A chart never goes to a device, a FIFO or a folder, and is told before the report is printed.
TEST(PreviewCli, WritesTheChartOnlyToARegularFile) {
    const std::string folder = FreshFolder("chart_targets");
    const std::string ini = "[points]\n5 = 3\n";
    WriteFile(folder + "/brindle.ini", ini);
    ASSERT_EQ(std::system(("mkfifo '" + folder + "/fifo.svg'").c_str()), 0);
    std::filesystem::create_symlink("/dev/null", folder + "/null.svg");
    std::filesystem::create_directory(folder + "/folder.svg");
    const struct {
        const char* chart;
        const char* reason;
    } cases[] = {{"fifo.svg", "not a regular file"},
                 {"null.svg", "not a regular file"},
                 {"folder.svg", "a folder, not a file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chart);
        const CliRun run = RunCli(std::string("--svg ") + c.chart + " brindle.ini </dev/null", folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("brindle-preview: ") + c.chart + ": cannot write the chart (" +
                               c.reason + ")\n");
        EXPECT_EQ(ReadFile(folder + "/brindle.ini"), ini);
    }
}

// An older, longer chart is replaced whole, not written over in part.
TEST(PreviewCli, ReplacesALongerChartWhole) {
    const std::string path = WriteTempFile("cli_replaced.ini", "[points]\n2 = 2\n");
    const std::string chart = WriteTempFile("cli_replaced.svg", std::string(1 << 20, 'x'));
    const CliRun run = RunCli("--svg '" + chart + "' '" + path + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(chart), Preview::Chart(Preview::Analyse(path)));
}

// The names that Windows opens as devices in every folder.
TEST(PreviewDeviceNames, AreTheOnesWindowsOpensAsDevices) {
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"NUL", true},
        {"nul.ini", true},
        {"Con", true},
        {"aux.svg", true},
        {"PRN.tar.gz", true},
        {"COM1", true},
        {"com9.svg", true},
        {"LPT1.txt", true},
        {"lpt9", true},
        {"NUL .svg", true},
        {"COM1:", true},
        {"C:NUL", true},
        {"C:\\x\\CON.ini", true},
        {"Z:/tmp/aux.svg", true},
        {"sub/nul", true},
        {"COM0", false},
        {"COM10", false},
        {"LPT", false},
        {"nulls.ini", false},
        {"brindle.ini", false},
        {"a.nul", false},
        {"NUL\\brindle.ini", false},
        {"con-fig.ini", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Preview::IsWindowsDeviceName(c.path), c.device);
    }
}

// From the game's folder the plugin reads Data/Ombrix/Plugins/brindle.ini, not a brindle.ini beside it.
TEST(PreviewCli, InTheGameFolderReadsThePluginsFile) {
    const std::string game = FreshFolder("game_folder");
    std::filesystem::create_directories(game + "/Data/Ombrix/Plugins");
    WriteFile(game + "/brindle.ini", "[points]\n2 = 9\n");
    WriteFile(game + "/Data/Ombrix/Plugins/brindle.ini", "[points]\n5 = 3\n");
    const CliRun run = RunCli("", game);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  5 = 3\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err,
              "brindle-preview: reading Data/Ombrix/Plugins/brindle.ini, the file the plugin reads in "
              "this game folder\n"
              "brindle-preview: Data/Ombrix/Plugins/brindle.ini: no problems found\n");
}

// Started without a file where there is none, as from Downloads: where the plugin looks and how to
// point the preview at the file, and a brindle.ini.txt named; beside the program is looked at too.
TEST(PreviewCli, WithoutAFileSaysWhereThePluginLooks) {
    const std::string downloads = FreshFolder("downloads");
    const std::string program = FreshFolder("program");
    std::filesystem::copy_file(BRINDLE_PREVIEW_EXE, program + "/brindle-preview");
    std::filesystem::permissions(program + "/brindle-preview", std::filesystem::perms::owner_all);
    const std::string where =
        ". The plugin reads Data/Ombrix/Plugins/brindle.ini below the game's folder: drag "
        "that file onto brindle-preview, or start brindle-preview in the game's folder.\n";
    const std::string txt =
        "brindle-preview: there is a brindle.ini.txt: the plugin reads no file by that name; "
        "rename it to brindle.ini (Explorer shows the \".txt\" once View > File name "
        "extensions is ticked)\n";
    const auto run = [&](const std::string& exe) {
        CliRun result;
        const std::string err = TempPath("nofile.err"), out = TempPath("nofile.out");
        const int raw =
            std::system(("cd '" + downloads + "' && '" + exe + "' >'" + out + "' 2>'" + err + "'").c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = ReadFile(out);
        result.err = Joined(Unwrapped(ReadFile(err)));
        return result;
    };
    const std::string exe = std::filesystem::canonical(BRINDLE_PREVIEW_EXE).string();
    const std::string exeFolder = exe.substr(0, exe.rfind('/'));

    CliRun nothing = run(exe);
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.out, "");
    EXPECT_EQ(nothing.err, "brindle-preview: no brindle.ini here (" + downloads +
                               ") or beside brindle-preview (" + exeFolder + ")" + where);

    WriteFile(downloads + "/brindle.ini.txt", "[points]\n2 = 2\n");
    CliRun notepad = run(exe);
    EXPECT_EQ(notepad.status, 2);
    EXPECT_EQ(notepad.err, "brindle-preview: no brindle.ini here (" + downloads +
                               ") or beside brindle-preview (" + exeFolder + ")" + where + txt);

    WriteFile(program + "/brindle.ini", "[points]\n5 = 3\n");
    CliRun beside = run(program + "/brindle-preview");
    EXPECT_EQ(beside.status, 0);
    EXPECT_NE(beside.out.find("     5        3      3      6      4  5 = 3\n"), std::string::npos)
        << beside.out;
    EXPECT_EQ(beside.err, "brindle-preview: reading " + program +
                              "/brindle.ini, beside brindle-preview\n"
                              "brindle-preview: " +
                              program + "/brindle.ini: no problems found\n");

    // In a game folder whose plugin folder holds only Notepad's name, the plugin falls back, and says so.
    std::filesystem::create_directories(downloads + "/Data/Ombrix/Plugins");
    WriteFile(downloads + "/Data/Ombrix/Plugins/brindle.ini.txt", "[points]\n2 = 2\n");
    CliRun game = run(exe);
    EXPECT_EQ(game.status, 2);
    EXPECT_EQ(
        game.err,
        "brindle-preview: reading Data/Ombrix/Plugins/brindle.ini, the file the plugin reads in this game "
        "folder\nbrindle-preview: there is a Data/Ombrix/Plugins/brindle.ini.txt: the plugin reads no file "
        "by "
        "that name; rename it to brindle.ini (Explorer shows the \".txt\" once View > File name extensions "
        "is ticked)\nbrindle-preview: Data/Ombrix/Plugins/brindle.ini: cannot be read (No such file or "
        "directory): the plugin falls back to 2 points per level\n");
}

// inih-style golden files: each golden/NAME.ini beside NAME.out, its full report, then its summary
// and exit status.
std::vector<std::string> GoldenNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(BRINDLE_GOLDEN_DIR)) {
        if (entry.path().extension() == ".ini") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class PreviewGolden : public testing::TestWithParam<std::string> {};

TEST_P(PreviewGolden, ReportIsTheExpectedOne) {
    const std::string name = GetParam();
    const CliRun run = RunCli("'" + name + ".ini'", BRINDLE_GOLDEN_DIR);
    const std::string actual =
        run.rawOut + "--- standard error, exit status " + std::to_string(run.status) + "\n" + run.rawErr;
    const std::string expected = ReadFile(std::string(BRINDLE_GOLDEN_DIR) + "/" + name + ".out");
    ASSERT_FALSE(expected.empty()) << "no " << name << ".out";
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Golden, PreviewGolden, testing::ValuesIn(GoldenNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
