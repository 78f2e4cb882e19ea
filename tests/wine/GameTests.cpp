/*
 * Runs the test game with different arguments and checks the plugin's answers, its log file and
 * its echo on standard output. Game::Run sorts the output into the game's fields and the plugin's
 * lines, while the log is read from disk on its own, so the two can be compared. The log folder
 * outlives a run, so tests call RemoveLogs where a file left behind could mislead them.
 */
#include "ExpectedLog.h"
#include "GameHarness.h"
#include "TestGameHelp.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Takes two digits and skips one separator at each step, so "01 00 AB" gives three items.
std::vector<std::string> Bytes(const std::string& hex) {
    std::vector<std::string> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3) bytes.push_back(hex.substr(i, 2));
    return bytes;
}

// Bytes 0-3 and 16-19 are the plugin's; 8-15 hold the name pointer; the rest stays the host's 0xAB.
void ExpectDescriptorFilled(const GameRun& run) {
    const std::vector<std::string> bytes = Bytes(run.Field("descriptor"));
    // Stops this helper before the iterators below could run past a short list, as a missing field
    // would give. The calling test still goes on.
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(Lines(bytes.begin(), bytes.begin() + 4), (Lines{"01", "00", "00", "00"}));
    EXPECT_EQ(Lines(bytes.begin() + 4, bytes.begin() + 8), Lines(4, "AB"));
    EXPECT_EQ(Lines(bytes.begin() + 16, bytes.begin() + 20), (Lines{"10", "00", "00", "00"}));
    EXPECT_EQ(Lines(bytes.begin() + 20, bytes.end()), Lines(12, "AB"));
    // The pointer in bytes 8-15 is not compared as bytes; the text it leads to is checked here
    // instead.
    EXPECT_EQ(run.Field("descriptor name"), "Brindle plugin");
    EXPECT_EQ(run.Field("host entry calls"), "1");
}

} // namespace

TEST(StartTest, AcceptedStartLogsBelowDocumentsAndEchoesEveryLine) {
    RemoveLogs();
    const Game game("accepted");
    const GameRun run = game.Run();
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Field("query"), "true");
    EXPECT_EQ(run.Field("load"), "true");
    ExpectDescriptorFilled(run);

    // The raw file is read because LogLines splits at the line ends and would hide them. The 16
    // characters are the 14 of the name plus CR and LF.
    const std::string raw = ReadFile(LogFolder() + "/brindle_plugin.log");
    EXPECT_EQ(raw.substr(0, 16), "brindle_plugin\r\n") << "text mode writes CR LF on disk";
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
    EXPECT_EQ(run.pluginLines, log);
}

TEST(StartTest, EachRunReplacesThePreviousLog) {
    const Game game("replaced");
    // This run leaves a two-line log on purpose, with no RemoveLogs before the next run. Had the
    // second start appended to it, LogMatches would find those two lines in front.
    game.Run({"--editor"});
    ASSERT_EQ(LogLines(), (Lines{"brindle_plugin", "loaded in editor, marking as incompatible"}));
    game.Run();
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
}

TEST(StartTest, LoadWithANullArgumentBehavesAsWithTheHostRecord) {
    RemoveLogs();
    const Game game("null_load");
    const GameRun run = game.Run({"--load-null"});
    EXPECT_EQ(run.Field("load"), "true");
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
}

// A host record without its function: the query answers as it would, and the hook goes in.
TEST(StartTest, ANullHostEntryIsNotCalled) {
    RemoveLogs();
    const Game game("null host entry");
    const GameRun run = game.Run({"--null-host-entry", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Field("query"), "true");
    EXPECT_EQ(run.Field("host entry calls"), "0");
    EXPECT_EQ(run.Field("descriptor name"), "Brindle plugin");
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
    ExpectHookInstalled(run, log);
    // Two points at level 2 come from the table used without a config file; the game's own rule
    // would give "1 1".
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "2 2");
}

TEST(LogFileTest, NamesHeldByAnotherWriterFallBackInOrder) {
    const Game game("held_logs");
    const Lines names = {"brindle_plugin.log",  "brindle_plugin.log0", "brindle_plugin.log1",
                         "brindle_plugin.log2", "brindle_plugin.log3", "brindle_plugin.log4"};
    for (size_t held = 1; held <= names.size(); ++held) {
        SCOPED_TRACE("names held: " + std::to_string(held));
        // Each round must begin without files: the round before wrote its log under the last name
        // that this round holds and expects to be empty.
        RemoveLogs();
        const GameRun run = game.Run({"--hold-logs", std::to_string(held)});
        EXPECT_EQ(run.Field("query"), "true");
        for (size_t i = 0; i < held; ++i) EXPECT_EQ(ReadFile(LogFolder() + "/" + names[i]), "") << names[i];
        const ExpectedLines expected = StartLinesWithoutConfig(game);
        // With two names held, the lines must land in brindle_plugin.log1, and log2 to log4 must
        // not have been created.
        if (held < names.size()) {
            EXPECT_TRUE(LogMatches(LogLines(names[held]), expected));
            for (size_t i = held + 1; i < names.size(); ++i)
                EXPECT_FALSE(FileExists(LogFolder() + "/" + names[i]));
        }
        // With every name held the lines reach standard output only.
        EXPECT_TRUE(LogMatches(run.pluginLines, expected));
    }
}

TEST(QueryTest, RefusalsLogTheirReasonAndStillFillTheDescriptor) {
    struct Case {
        Lines args;
        Lines log;
    };
    const std::string editor = "loaded in editor, marking as incompatible";
    // The second case sets both reasons at once and expects only the editor line, so the editor
    // check comes first. A version of "0" is logged padded to eight digits.
    const std::vector<Case> cases = {
        {{"--editor"}, {"brindle_plugin", editor}},
        {{"--editor", "--runtime-version", "010A0401"}, {"brindle_plugin", editor}},
        {{"--runtime-version", "010A0401"},
         {"brindle_plugin", "unsupported runtime version 010A0401, compiled for ombrix 0.6.5"}},
        {{"--runtime-version", "0"},
         {"brindle_plugin", "unsupported runtime version 00000000, compiled for ombrix 0.6.5"}},
        {{"--runtime-version", "FFFFFFFF"},
         {"brindle_plugin", "unsupported runtime version FFFFFFFF, compiled for ombrix 0.6.5"}},
        {{"--runtime-version", "810A0400"},
         {"brindle_plugin", "unsupported runtime version 810A0400, compiled for ombrix 0.6.5"}},
        {{"--runtime-version", "010B0400"},
         {"brindle_plugin", "unsupported runtime version 010B0400, compiled for ombrix 0.6.5"}},
    };
    const Game game("refusals");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        RemoveLogs();
        const GameRun run = game.Run(c.args);
        EXPECT_EQ(run.Field("query"), "false");
        // The key itself is counted because Field would return a "(missing load)" text rather than
        // show plainly that no such line was printed.
        EXPECT_EQ(run.fields.count("load"), 0u) << "load must follow only an accepted query";
        // A refused query must still fill the descriptor and call the host's function once, just
        // as an accepted one does.
        ExpectDescriptorFilled(run);
        EXPECT_EQ(LogLines(), c.log);
        EXPECT_EQ(run.pluginLines, c.log);
    }
}

TEST(TestGameTest, HelpListsTheOptionsAndLoadsNothing) {
    RemoveLogs();
    const Game game("help");
    const GameRun run = game.Run({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // The whole list is compared, so an option added to the help or moved within it must be
    // changed in kTestGameHelp too.
    EXPECT_EQ(run.gameLines, Lines(std::begin(kTestGameHelp), std::end(kTestGameHelp)));
    EXPECT_EQ(run.pluginLines, Lines{});
    EXPECT_FALSE(FileExists(LogFolder() + "/brindle_plugin.log")) << "the plugin was never loaded";
}

TEST(TestGameTest, AnUnknownArgumentIsRefusedOnStandardErrorWithThePrefix) {
    RemoveLogs();
    const Game game("unknown argument");
    int status = -1;
    // The order of the redirections matters: standard error goes to the pipe first, then standard
    // output is dropped. The other way round both would be lost. The command is run directly,
    // since Game::Run keeps standard error in a file of its own, and tr removes the CR so that the
    // text below can end in a plain newline.
    const std::string err =
        RunCommand("cd " + Quote(game.Folder()) + " && " + WineCommand("", "testgame.exe") +
                       " --bogus 2>&1 >/dev/null | tr -d '\\r'",
                   &status);
    // The prefix is part of the expected text here, as only Game::Run strips it. Any other line on
    // standard error would fail the comparison.
    EXPECT_EQ(err, "[game] unknown argument --bogus; --help lists the options\n");
    EXPECT_FALSE(FileExists(LogFolder() + "/brindle_plugin.log"));
}
