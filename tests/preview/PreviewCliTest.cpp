/*
 * Runs the built preview program through the shell and compares its exit status, standard output
 * and standard error with the expected text. RunCli composes the command line, sends both streams
 * to temporary files and returns them in a CliRun; Unwrapped then takes out the console's line
 * breaks, so that messages can be compared as one line whatever the length of the path in them.
 * Status 0 stands for no problems, 1 for a report with problems, 2 for a run that could not do
 * what was asked. Tests whose redirection or executable RunCli cannot express call std::system
 * themselves. The golden tests at the end compare the raw, wrapped text.
 */
#include "Preview.h"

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
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// The lines as composed, before they were wrapped to a console's width: a line continued below goes
// on in lines indented by two spaces. The table's rows are never wrapped, and some start with two
// spaces: they stand between the header " Level ..." and the first line of its key, "Rate: ...".
std::vector<std::string> Unwrapped(const std::string& text) {
    // Works in one pass, gluing a continuation to the last line kept. A continuation has exactly
    // two spaces before its text, and the line above it must not be blank. So "... then 3 points"
    // followed by "  a level at levels ..." becomes "... then 3 points a level at levels ...".
    std::vector<std::string> lines;
    bool inTable = false;
    for (const std::string& line : SplitLines(text)) {
        // The level is right-aligned in six columns, so a row for level 1000 starts with two
        // spaces and a digit, just as a continuation does. Without this switch such a row would be
        // glued to the row above it.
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

// Puts a newline after the last line too, so an expected text compared with the result must end in
// one. No lines at all give an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The command line, run as a player would run it.
struct CliRun {
    // Stays -1 when the shell did not exit normally, for example when a signal ended it, so it
    // cannot be mistaken for an exit status, which is never negative.
    int status = -1;
    std::string out, err; // err unwrapped, as composed
    // The bytes as captured, for checks that depend on the wrapping itself, such as the width
    // limit and the golden files. The member out holds the same text as rawOut; err is the one
    // that differs from its raw form.
    std::string rawOut, rawErr;
    // What follows the table: the report's messages, unwrapped.
    std::vector<std::string> Messages() const {
        // Looks for the line "Past level ...", the last one of the table's key, and returns what
        // comes after it and the blank line below it, hence i + 2. When the report ends with that
        // line, the std::min keeps the start from passing the end and the result is empty. Output
        // without a table, such as CSV, gives an empty list as well.
        const std::vector<std::string> lines = Unwrapped(rawOut);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(0, 10, "Past level") == 0)
                return std::vector<std::string>(
                    lines.begin() + static_cast<long>(std::min(i + 2, lines.size())), lines.end());
        }
        return {};
    }
};

// The pieces go into a shell command as they are: args must bring its own quotes around paths, and
// may also carry a redirection of standard input such as "</dev/null". The text in before is put
// in front of the program, which lets a caller pipe into it; the status is then still the
// preview's, as a pipeline reports its last command. A folder becomes the current one for the run.
CliRun RunCli(const std::string& args, const std::string& folder = "", const std::string& stdoutTo = "",
              const std::string& before = "") {
    const std::string out = TempPath("cli.out"), err = TempPath("cli.err");
    // With stdoutTo given, nothing writes to this file during the run. Removing it first keeps the
    // output of an earlier run from being read back as this one's.
    std::remove(out.c_str());
    std::string command = before + "'" + BRINDLE_PREVIEW_EXE + "' " + args + " >'" +
                          (stdoutTo.empty() ? out : stdoutTo) + "' 2>'" + err + "'";
    if (!folder.empty()) command = "cd '" + folder + "' && " + command;
    const int raw = std::system(command.c_str());
    CliRun run;
    // std::system returns a wait status, not the exit status, so it has to be unpacked before it
    // can be compared with 0, 1 or 2.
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
    // The numbers in the expected sentence follow from this file. Levels 2 to 4 give 3 points, and
    // 3 points a level need 84 more levels for the other 252, which are levels 5 to 88. At 1 point
    // a level the total of 255 comes at level 256, and 256 - 88 = 168. "1 = 5" changes nothing,
    // because the table starts at level 2.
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
    // An ASSERT, not an EXPECT: the next line forms an iterator head.size() lines in, which would
    // be out of range for a shorter output.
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
    // Checks the raw text, since unwrapping would join lines beyond the limit. At 79 characters a
    // line leaves the last column of an 80 column window free. Both streams are held to it.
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
    // The expected table is worked out here independently of the program, row by row. Levels 2 to
    // 9 add up to 8; levels 10 to 299 are 145 pairs of 1 and 2, which add 435 and make 443; level
    // 300 then makes 698. The total column thus runs on past the 255 points a player can hold. The
    // last column is the game's own total, level - 1.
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
    // In CSV mode the message goes to standard error, ahead of the summary, so that standard
    // output holds nothing but the table.
    EXPECT_EQ(run.err,
              path +
                  ":4: the plugin logs \"Invalid points value 300 for level 5\": a level gives from 0 "
                  "to 255 points\nbrindle-preview: " +
                  path + ": 1 invalid key or value logged\n");
}

TEST(PreviewCli, CompactCsvHasTheMilestonesAndConfiguredLevels) {
    // Levels 2 to 14 give 13 points, so level 15 brings the total to 15, level 20 to 25, and level
    // 10000 to 13 + 9986 * 2 = 19985. Level 15 is no milestone; it gets its row because the file
    // sets it.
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
    // With "2 = 0" alone no point is ever given, the total never reaches 255 and the sentence on
    // the cap is left out. With 1 point a level from 9000 on, the 255th comes at 9000 + 254 =
    // 9254. With 255 at level 2 the cap is reached at once.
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
        // The checks below count back from the end of the output, past the expected lines and the
        // two of the key. The sizes are unsigned, so with too few lines the subtraction would wrap
        // round to a huge index.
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
    // A file left under this name would turn the test into one of a readable file.
    std::remove(path.c_str());
    const CliRun run = RunCli("'" + path + "'");
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Without a file it can read, the plugin gives 2 points a level at levels 2 to");
    // At 2 points a level, levels 2 to 10 are nine levels and give 18, against 9 under the game's
    // own rule.
    EXPECT_EQ(lines[7], "    10        2      2     18      9");
    // The plugin's own message stands in the report, while the system's reason for the failure is
    // told on standard error.
    EXPECT_EQ(run.Messages(), std::vector<std::string>{"Could not read/parse config file " + path});
    EXPECT_EQ(run.err,
              "brindle-preview: " + path +
                  ": cannot be read (No such file or directory): the plugin falls back to 2 points per "
                  "level\n");
}

TEST(PreviewCli, ReadsBrindleIniInTheCurrentFolderByDefault) {
    const std::string folder = TempPath("default_folder");
    // With -p the command also succeeds when an earlier run left the folder behind.
    std::system(("mkdir -p '" + folder + "'").c_str());
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before the program is started on it.
    std::ofstream(folder + "/brindle.ini") << "[points]\n5 = 3\n";
    const CliRun run = RunCli("", folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  5 = 3\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "brindle-preview: brindle.ini: no problems found\n");
}

TEST(PreviewCli, WritesTheChartWhereAsked) {
    const std::string path = WriteTempFile("cli_chart.ini", "[points]\n2 = 2\n");
    const std::string chart = TempPath("cli_chart.svg");
    // Without this a chart from an earlier run could satisfy the comparison even if the program
    // wrote none.
    std::remove(chart.c_str());
    const CliRun run = RunCli("--svg '" + chart + "' '" + path + "'");
    EXPECT_EQ(run.status, 0);
    // The expected bytes come from the library's own functions, so this shows that the program
    // writes their result unchanged. It says nothing about how the chart looks.
    EXPECT_EQ(ReadFile(chart), Preview::Chart(Preview::Analyse(path)));
}

// The release and the plugin's version, from the header the build generates from the one place they
// are written.
const std::string kVersionLine = std::string("brindle-preview ") + BRINDLE_RELEASE_TEXT +
                                 " (Brindle plugin " + BRINDLE_VERSION_TEXT + ")\n";

// The release is named after the plugin's version and a number of its own.
TEST(PreviewVersion, TheReleaseIsTheVersionAndANumber) {
    // Version 1.2.3 with the number 4 must read "1.2.3-4". The text is compared with the separate
    // numbers, so a change to just one of them is noticed.
    EXPECT_EQ(std::string(BRINDLE_RELEASE_TEXT),
              std::to_string(BRINDLE_VERSION_MAJOR) + "." + std::to_string(BRINDLE_VERSION_MINOR) + "." +
                  std::to_string(BRINDLE_VERSION_PATCH) + "-" + std::to_string(BRINDLE_RELEASE_NUMBER));
    EXPECT_NE(std::string(BRINDLE_RELEASE_TEXT), BRINDLE_VERSION_TEXT);
}

TEST(PreviewCli, CommandLineErrorsAndInformation) {
    const std::string path = WriteTempFile("cli_args.ini", "[points]\n2 = 2\n");
    // Both texts are matched in part, so an empty one needs care. An empty err is found in any
    // text and checks nothing; an empty out would match any output too, and the test therefore
    // asks separately that nothing was printed. The last case has both: the report is printed and
    // the status is still 2, because the chart's folder does not exist.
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
    // A minimal image header: 2 bytes of "MZ" and 0x3A of filler reach offset 0x3C, where four
    // bytes, lowest first, give 0x40, the place of the "PE" signature that follows. The text after
    // it would be a valid configuration, so the header has to decide. The lengths are passed
    // explicitly because a plain literal would end at its first NUL.
    std::string pe = "MZ" + std::string(0x3A, '\x90') + std::string("\x40\0\0\0", 4) +
                     std::string("PE\0\0", 4) + "[points]\n2 = 3\n";
    std::string binary;
    // Each of the 64 blocks has 2 NUL bytes in 17, which makes the 128 in the expected message.
    // The case one_nul_in_eleven has 64 NUL bytes in 704 and still gets a report, so the two cases
    // hold the limit between them.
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
        // Files refused as no brindle.ini print no table at all. For the README its blank line
        // counts among the 4 lines, and "Note: ..." does not make it a configuration in spite of
        // its colon. Files with a header, a key or nothing but comments do get the report, with
        // status 1 if there is something to complain about.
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
    // A second name for the same file. Comparing names could not tell that link.svg is
    // brindle.ini, nor that ./mine.svg is mine.svg, so these cases hold only if the files
    // themselves are compared. Creating the link fails if the name is taken, which is why the
    // folder has to be a fresh one.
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
        // The first two cases name no file to read, so the program takes brindle.ini from the
        // folder. Both files are read back after each case, because an overwrite could happen even
        // in a run that ends with status 2.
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
        // RunCli always redirects standard output to a named file and so cannot close it, hence a
        // command of its own. Writing to /dev/full fails as on a full disk, while ">&-" starts the
        // program with no standard output at all.
        const int raw = std::system(("'" + std::string(BRINDLE_PREVIEW_EXE) + "' --svg '" + chart + "' '" +
                                     path + "' " + c.redirect + " 2>'" + err + "'")
                                        .c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
        // The chart is removed before each case, so a match here means that this run wrote it
        // although its report was lost.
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
        // The third argument sends standard output to /dev/full, and the program must notice the
        // failed write before it exits. The message names what was lost: the report, the help or
        // the version.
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
    // What is left is each kind's count less the 30 shown: 20000 - 30 = 19970, and 19999 - 30 =
    // 19969 for the values never used.
    EXPECT_EQ(lines[90], "... and 19970 more bad lines");
    EXPECT_EQ(lines[91], "... and 19969 more keys whose values are never used");
    EXPECT_EQ(lines[92], "... and 19970 more lines the plugin logs");

    // The summary gives the full counts; the caps shorten the list but not these numbers.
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
        // A std::string and not a const char*, as some of the lines hold a NUL byte, at which a C
        // string would end. The s suffix on those literals keeps the bytes after it.
        std::string line; // one of the kind; {} stands for a number of its own
        int lines;
        std::vector<std::string> counted;
    };
    // Each kind shows 30 messages, so 31 lines leave one over and 32 leave two. The unread kind
    // needs one line more for the same result, since its first line is the one in use.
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
            // Numbers from 100 up are all levels of the table and differ from line to line, so "{}
            // = 3 points" makes no duplicate keys that would add a second kind of message. "5 = 3"
            // has no placeholder and is repeated as it is, which is what makes its copies
            // duplicates.
            if (at != std::string::npos) line.replace(at, 2, std::to_string(100 + i));
            text += line + "\n";
        }
        const CliRun run =
            RunCli("'" + WriteTempFile("past_cap_" + std::string(c.name) + ".ini", text) + "'");
        std::vector<std::string> counted;
        for (const std::string& line : SplitLines(run.out)) {
            if (line.rfind("... and ", 0) == 0) counted.push_back(line);
        }
        // Compares the whole list, so a count for any other kind of message would fail the test as
        // well.
        EXPECT_EQ(counted, c.counted);
    }
}

TEST(PreviewCli, RefusesWhatIsNotARegularFileWithoutWaiting) {
    const std::string fifo = TempPath("fifo.ini");
    // mkfifo fails on a name that exists, so a FIFO from an earlier run has to go first.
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
    // The two runs reach "-" by different ways: "<" makes standard input the file itself, while
    // cat supplies a real pipe.
    const CliRun piped = RunCli("- <'" + path + "'");
    const CliRun pipedThrough = RunCli("- --all", "", "", "cat '" + path + "' | ");
    const CliRun file = RunCli("'" + path + "'");
    EXPECT_EQ(piped.status, 1);
    // Unwrapped: the names differ in length.
    std::string expected = Joined(Unwrapped(file.out));
    // Puts the name used for standard input in place of the path, so that the two reports can be
    // compared whole. The loop ends because the new text does not contain the path.
    for (std::size_t at; (at = expected.find(path)) != std::string::npos;)
        expected.replace(at, path.size(), "standard input");
    EXPECT_EQ(Joined(Unwrapped(piped.out)), expected);
    EXPECT_EQ(piped.err,
              "brindle-preview: standard input: 1 problem in the file's bytes, 1 value with text the "
              "plugin ignores\n");
    EXPECT_EQ(pipedThrough.status, 1);
    // "10 = 2x" counts as 2. Levels 2 to 4 give 3 points, levels 5 to 9 give 15 and level 10 gives
    // 2, which makes the 20 in this row.
    EXPECT_NE(pipedThrough.out.find("    10        2      2     20      9  10 = 2x\n"), std::string::npos)
        << pipedThrough.out;
}

TEST(PreviewCli, StandardInputFromADeviceIsRefused) {
    // The device has no end, so the input must be refused before it is read to the end. Unlike a
    // named file that cannot be read, it gets no table.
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
    // The outcome is the same as for a missing file, the fallback table with the plugin's message
    // and status 2, although here the open succeeds and the failure comes with the first read.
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
    // The link itself ends in .svg and lies in an ordinary folder, so the refusal has to come from
    // what it points to, not from its name.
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
        // Empty output shows that the target was checked before the report was printed. A chart in
        // a folder that does not exist is different: there the report comes out and the error
        // follows.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("brindle-preview: ") + c.chart + ": cannot write the chart (" +
                               c.reason + ")\n");
        EXPECT_EQ(ReadFile(folder + "/brindle.ini"), ini);
    }
}

// An older, longer chart is replaced whole, not written over in part.
TEST(PreviewCli, ReplacesALongerChartWhole) {
    const std::string path = WriteTempFile("cli_replaced.ini", "[points]\n2 = 2\n");
    // Starts with 1048576 bytes of "x". If the program wrote over the start without cutting the
    // file, the rest of them would follow the new chart and the comparison below would fail.
    const std::string chart = WriteTempFile("cli_replaced.svg", std::string(1 << 20, 'x'));
    const CliRun run = RunCli("--svg '" + chart + "' '" + path + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(chart), Preview::Chart(Preview::Analyse(path)));
}

// The names that Windows opens as devices in every folder.
TEST(PreviewDeviceNames, AreTheOnesWindowsOpensAsDevices) {
    // The cases fix the rule: just the last part of the path counts, up to its first dot or a
    // colon, without regard to case or to spaces before the dot. COM and LPT need exactly one
    // digit from 1 to 9, so COM0, COM10 and LPT are ordinary names. A device name used as a folder
    // or as the extension does not count.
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
    // The two files set different levels, so the row ending in "5 = 3" can come only from the one
    // in the plugin's folder.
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
    // The copy gives the program a folder of its own in which a brindle.ini can be placed later,
    // without touching the build's folder. That one must hold no brindle.ini, or the first run
    // would read it instead of finding nothing.
    std::filesystem::copy_file(BRINDLE_PREVIEW_EXE, program + "/brindle-preview");
    std::filesystem::permissions(program + "/brindle-preview", std::filesystem::perms::owner_all);
    const std::string where =
        ". The plugin reads Data/Ombrix/Plugins/brindle.ini below the game's folder: drag "
        "that file onto brindle-preview, or start brindle-preview in the game's folder.\n";
    const std::string txt =
        "brindle-preview: there is a brindle.ini.txt: the plugin reads no file by that name; "
        "rename it to brindle.ini (Explorer shows the \".txt\" once View > File name "
        "extensions is ticked)\n";
    // Takes the executable as a parameter, which RunCli cannot do, and always starts in the
    // downloads folder. The files below are added step by step and stay there, so the order of the
    // four runs matters.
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
    // The message names the program's folder, so the expected one is cut from the canonical path,
    // with links resolved.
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
    // The current folder still has no brindle.ini, just the .txt, so the one beside the copied
    // program is taken, and the .txt is not mentioned.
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
    // The plugin's folder alone is enough to make this a game folder: the program settles on the
    // file there, although it is missing, and reports the fallback. The .txt it names is the one
    // in that folder, not the one written to downloads earlier.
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
    // Called while the tests are being registered, so a new .ini file in the folder becomes a test
    // without a change here. The order in which a directory is listed is not specified; sorting
    // keeps the order of the tests the same everywhere.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(BRINDLE_GOLDEN_DIR)) {
        if (entry.path().extension() == ".ini") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Holds no state; the parameter is a golden file's name without its extension.
class PreviewGolden : public testing::TestWithParam<std::string> {};

TEST_P(PreviewGolden, ReportIsTheExpectedOne) {
    const std::string name = GetParam();
    // Runs inside the golden folder with a bare file name, so no path of the machine gets into the
    // messages or shifts their wrapping.
    const CliRun run = RunCli("'" + name + ".ini'", BRINDLE_GOLDEN_DIR);
    // An .out file has to contain this separator line with the exit status between the two
    // streams. Both are compared raw, so a change in the wrapping fails here even if the words
    // stay the same.
    const std::string actual =
        run.rawOut + "--- standard error, exit status " + std::to_string(run.status) + "\n" + run.rawErr;
    const std::string expected = ReadFile(std::string(BRINDLE_GOLDEN_DIR) + "/" + name + ".out");
    // Stops at an empty expected text with the name of the .out file, which says more than a
    // comparison with nothing would.
    ASSERT_FALSE(expected.empty()) << "no " << name << ".out";
    EXPECT_EQ(actual, expected);
}

// The file's name becomes part of the test's name, and GoogleTest accepts just letters, digits and
// underscores there, so golden files must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Golden, PreviewGolden, testing::ValuesIn(GoldenNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
