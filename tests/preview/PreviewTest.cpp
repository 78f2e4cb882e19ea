#include "Preview.h"

#include "Files.h"
#include "LogCapture.h"
#include "PointsTable.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// What the plugin itself logs for the file, and the table it leaves behind.
struct PluginRun {
    std::vector<std::string> log;
    std::vector<uint8_t> table;
};

PluginRun RunPlugin(const std::string& path) {
    std::memset(PointsTable, 0xEE, kPointsTableSize - 1);
    LogCapture capture;
    BuildPointsTable(path.c_str());
    return {capture.Lines(), std::vector<uint8_t>(PointsTable, PointsTable + kPointsTableSize - 1)};
}

struct ExpectedProblem {
    int line;
    Preview::ProblemKind kind;
    const char* text; // a part of the message that names the reason
};

struct FileCase {
    const char* name;
    const char* config; // nullptr: no such file
    std::vector<std::string> pluginLines;
    std::vector<ExpectedProblem> problems;
    int exitStatus;
    int64_t total; // points from level 1 to level 10000
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) {
    return out << c.name;
}

class PreviewFiles : public testing::TestWithParam<FileCase> {};

constexpr auto kBad = Preview::ProblemKind::BadLine;
constexpr auto kUnread = Preview::ProblemKind::UnreadKey;

TEST_P(PreviewFiles, MatchesThePluginAndReportsWhatItSkips) {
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
    const PluginRun plugin = RunPlugin(path);

    EXPECT_EQ(result.pluginLines, plugin.log) << "not the plugin's own messages";
    EXPECT_EQ(result.pluginLines, expectedLines);
    int tableMismatches = 0;
    for (int level = kMinLevel; level <= kMaxLevel && tableMismatches < 5; ++level) {
        if (result.points[level] != plugin.table[level - kMinLevel]) {
            ++tableMismatches;
            ADD_FAILURE() << "level " << level << ": preview " << int(result.points[level]) << ", plugin "
                          << int(plugin.table[level - kMinLevel]);
        }
    }
    EXPECT_EQ(result.totals[kMaxLevel], c.total);

    ASSERT_EQ(result.problems.size(), c.problems.size()) << [&] {
        std::string all;
        for (const auto& p : result.problems) all += "\n" + std::to_string(p.line) + ": " + p.text;
        return all;
    }();
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
        SCOPED_TRACE("problem " + std::to_string(i) + ": " + result.problems[i].text);
        EXPECT_EQ(result.problems[i].line, c.problems[i].line);
        EXPECT_EQ(result.problems[i].kind, c.problems[i].kind);
        EXPECT_NE(result.problems[i].text.find(c.problems[i].text), std::string::npos);
    }
    EXPECT_EQ(result.ExitStatus(), c.exitStatus);
}

// A comment of 199 bytes, the longest piece, and then "7 = 3" on the same line.
const std::string kLongLineFile = "[points]\n; " + std::string(197, 'x') + "7 = 3\noops\n";

const FileCase kFileCases[] = {
    // The worked examples: totals over levels 2 to 10000.
    {"missing", nullptr, {}, {}, 2, 2 * 9999},
    {"empty", "", {}, {}, 0, 9999},
    {"no_valid_key", "[points]\nabc = 2\n", {"Invalid level key: abc"}, {}, 1, 9999},
    {"half", "[points]\n2 = 0.5\n", {}, {}, 0, 4999},
    {"one_and_a_half", "[points]\n2 = 1.5\n", {}, {}, 0, 5000 + 2 * 4999},
    {"three_from_five", "[points]\n5 = 3\n", {}, {}, 0, 3 + 3 * 9996},
    {"three_ranges", "[points]\n10 = 2\n20 = 0.5\n30 = 3\n", {}, {}, 0, 8 + 20 + 5 + 3 * 9971},
    {"tenth", "[points]\n2 = 0.1\n", {}, {}, 0, 999},
    {"carry_never_completes", "[points]\n2 = 0.5\n3 = 2\n", {}, {}, 0, 2 * 9998},
    {"same_file_with_bom_and_crlf",
     "\xEF\xBB\xBF[points]\r\n; note\r\n10 = 2 ; from ten\r\n",
     {},
     {},
     0,
     8 + 2 * 9991},
    // Keys and values the plugin logs, in the byte-wise order of the key names.
    {"invalid_keys_and_values",
     "[points]\n1 = 5\n0 = 5\n-3 = 5\n10001 = 1\nabc = 1\n99999999999 = 1\n5 = 256\n6 = x\n7 =\n8 = nan\n1 = "
     "x\n",
     {"Invalid level key -3", "Invalid level key 0", "Invalid level key 1", "Invalid level key 10001",
      "Invalid points value 256 for level 5", "Invalid points value -1 for level 6",
      "Invalid points value -1 for level 7", "Invalid points value nan for level 8",
      "Invalid level key: 99999999999", "Invalid level key: abc"},
     {{12, kUnread, "given on line 2 already"}},
     1,
     9999},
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
      {8, kUnread, "further value of key \"20\""},
      {9, kUnread, "given on line 7 already"},
      {10, kUnread, "looks that level up as \"40\""},
      {12, kUnread, "spaces inside the brackets count"}},
     1,
     18 + 3 * 9981},
    // A line longer than a piece: its rest is read as a line of its own, and line numbers move on.
    {"long_line",
     kLongLineFile.c_str(),
     {},
     {{2, kBad, "as a line of its own (it is the rest of line 2"}, {3, kBad, "bad line \"oops\""}},
     1,
     5 + 3 * 9994},
};

INSTANTIATE_TEST_SUITE_P(Files, PreviewFiles, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PreviewSample, PreviewsWithoutASingleMessage) {
    const Preview::Result result = Preview::Analyse(BRINDLE_SAMPLE_INI);
    EXPECT_TRUE(result.readable);
    EXPECT_EQ(result.pluginLines, std::vector<std::string>());
    for (const auto& problem : result.problems) ADD_FAILURE() << problem.line << ": " << problem.text;
    EXPECT_FALSE(result.configured.empty());
}

TEST(PreviewChart, DrawsOnePointPerLevelAndMarksTheConfiguredLevels) {
    WriteTempFile("chart.ini", "[points]\n10 = 2\n150 = 0.5\n");
    const Preview::Result result = Preview::Analyse(TempPath("chart.ini"));
    ASSERT_EQ(Preview::ChartLastLevel(result), 200);
    const std::string svg = Preview::Chart(result);

    const std::size_t start = svg.find("id=\"total\"");
    ASSERT_NE(start, std::string::npos);
    const std::size_t points = svg.find("points=\"", start) + 8;
    std::istringstream pairs(svg.substr(points, svg.find('"', points) - points));
    int count = 0;
    for (std::string pair; pairs >> pair;) ++count;
    EXPECT_EQ(count, 200);
    std::size_t markers = 0;
    for (std::size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1))
        ++markers;
    EXPECT_EQ(markers, 2u + 1u) << "two configured levels and the legend's marker";
}

TEST(PreviewChart, RangeCoversTheHighestConfiguredLevel) {
    const struct {
        const char* config;
        int last;
    } cases[] = {{"", 100},
                 {"[points]\n90 = 2\n", 100},
                 {"[points]\n95 = 2\n", 200},
                 {"[points]\n10000 = 2\n", 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const Preview::Result result = Preview::Analyse(WriteTempFile("range.ini", c.config));
        EXPECT_EQ(Preview::ChartLastLevel(result), c.last);
    }
}

TEST(PreviewChart, KeepsTheDocumentWellFormedWhateverTheFileHolds) {
    const std::string path = WriteTempFile("a&b<c>\xff.ini", "[points]\n10 = 2 \"&<\xfe\n");
    const std::string svg = Preview::Chart(Preview::Analyse(path));
    EXPECT_NE(svg.find("a&amp;b&lt;c&gt;?.ini"), std::string::npos);
    EXPECT_NE(svg.find("10 = 2 &quot;&amp;&lt;?"), std::string::npos);
    EXPECT_EQ(svg.find('\xff'), std::string::npos);
}

// The command line, run as a player would run it.
struct CliRun {
    int status = -1;
    std::string out, err;
};

CliRun RunCli(const std::string& args, const std::string& folder = "") {
    const std::string out = TempPath("cli.out"), err = TempPath("cli.err");
    std::string command =
        std::string("'") + BRINDLE_PREVIEW_EXE + "' " + args + " >'" + out + "' 2>'" + err + "'";
    if (!folder.empty()) command = "cd '" + folder + "' && " + command;
    const int raw = std::system(command.c_str());
    CliRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

TEST(PreviewCli, PrintsThePluginsLinesThenWhatItSkipsThenTheTable) {
    const std::string path = WriteTempFile("cli_bad.ini", "[points]\n1 = 5\nabc = 1\nnonsense\n5 = 3\n");
    const CliRun run = RunCli("'" + path + "'");
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> expected = {
        "Invalid level key 1",
        "Invalid level key: abc",
        path + ":4: bad line \"nonsense\", skipped: neither \"=\" nor \":\", so it is no key, section header "
               "or comment",
        "",
        " Level Points  Total   Game  Configured",
        "     2      1      1      1",
        "     5      3      6      4  5 = 3",
    };
    std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), expected.size());
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run.err, "brindle-preview: " + path + ": 1 bad line, 2 invalid keys or values logged\n");
}

TEST(PreviewCli, CsvOfEveryLevelIsThePluginsTable) {
    const std::string path = WriteTempFile("cli_csv.ini", "[points]\n10 = 1.5\n300 = 255\n5 = 300\n");
    const CliRun run = RunCli("--csv --all '" + path + "'");
    EXPECT_EQ(run.status, 1);
    const PluginRun plugin = RunPlugin(path);
    std::string expected = "level,points,total\n";
    int64_t total = 0;
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
        total += plugin.table[level - kMinLevel];
        expected += std::to_string(level) + "," + std::to_string(plugin.table[level - kMinLevel]) + "," +
                    std::to_string(total) + "\n";
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "Invalid points value 300 for level 5\nbrindle-preview: " + path +
                           ": 1 invalid key or value logged\n");
}

TEST(PreviewCli, CompactCsvHasTheMilestonesAndConfiguredLevels) {
    const std::string path = WriteTempFile("cli_compact.ini", "[points]\n15 = 2\n");
    const CliRun run = RunCli("--csv '" + path + "'");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = SplitLines(run.out);
    const std::vector<std::string> head = {"level,points,total", "2,1,1", "10,1,9", "15,2,15", "20,2,25"};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), head);
    EXPECT_EQ(lines.back(), "10000,2,19985");
    EXPECT_EQ(lines.size(), 1u + 1u + 16u + 1u); // header, level 2, milestones, level 15
}

TEST(PreviewCli, FileThatCannotBeReadExitsTwoWithTheTableTheGameWouldGet) {
    const std::string path = TempPath("no_such_file.ini");
    std::remove(path.c_str());
    const CliRun run = RunCli("'" + path + "'");
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Could not read/parse config file " + path);
    EXPECT_EQ(lines[4], "    10      2     18      9");
    EXPECT_EQ(run.err, "brindle-preview: " + path +
                           ": cannot be read (No such file or directory); the plugin would grant 2 points at "
                           "every level\n");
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
        {"--version", 0, "brindle-preview 1.5.6 (Brindle plugin 1.5.6.1064)\n", ""},
        {"--frobnicate '" + path + "'", 2, "", "unknown option '--frobnicate'"},
        {"'" + path + "' '" + path + "'", 2, "", "only one file at a time"},
        {"'" + path + "' --svg", 2, "", "option '--svg' needs a file name"},
        {"--svg= '" + path + "'", 2, "", "empty file name"},
        {"--svg '" + TempPath("no/such/folder/chart.svg") + "' '" + path + "'", 2, " Level",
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

} // namespace
