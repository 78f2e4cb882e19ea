/*
 * Runs a small game program with the plugin in it under Wine and checks what the plugin logs, what
 * it patches and how many points each level gives. A test builds a Game folder, writes brindle.ini
 * into it where the case needs one, and only then calls Run, whose GameRun holds the exit code,
 * the printed lines and the named fields. The log is read separately through LogLines and outlives
 * a run, so each test that reads it calls RemoveLogs first. Expected logs and tables come from the
 * helpers, and ReadBack turns the output of --readback into a table to compare with them.
 */
#include "ExpectedLog.h"
#include "GameHarness.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The 14 bytes expected at the patch site, as the game prints them: two hex digits and a space per
// byte, so byte n starts at character 3n.
const std::string kSite = "40 2A DE 02 C3 88 87 10 00 00 00 88 84 24";

} // namespace

TEST(PluginStartTest, LogsTheTwentySixLinesAndPatchesTheCall) {
    RemoveLogs();
    const Game game("full start");
    game.WriteConfig("[points]\n10 = 2\n20 = 0.5\n30 = 3\n");
    const GameRun run = game.Run({"--readback"});
    ASSERT_EQ(run.exitCode, 0);
    // A listed rate holds until the next listed level, and fractions are carried from level to
    // level, so 0.5 from level 20 gives a point at every second level up to 29.
    const Entries expected = CarriedEntries({{10, 2}, {20, 0.5}, {30, 3}});
    const Lines log = LogLines();
    // Stops the test here on a wrong count, before the line-by-line comparison.
    ASSERT_EQ(log.size(), 26u);
    EXPECT_TRUE(LogMatches(log, StartLines(game, expected)));
    EXPECT_EQ(run.pluginLines, log);
    ExpectHookInstalled(run, log);
    EXPECT_EQ(ReadBack(run), expected);
    EXPECT_EQ(run.Field("store mismatches"), "0");
}

TEST(PluginStartTest, ConfigPathWithAPercentSignIsLoggedUnchanged) {
    RemoveLogs();
    const Game game("100% sure %s %d");
    game.WriteConfig("[points]\n2 = 1\n");
    const GameRun run = game.Run();
    const Lines log = LogLines();
    EXPECT_EQ(run.pluginLines, log) << "the echo carries the percent signs unchanged too";
    // Must be an ASSERT: log[2] below would read past the end of a shorter log.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], "Config path: " + game.ConfigPathWindows());
    // The folder name is spelt out here, so the check does not rest on the helper alone. A path
    // used as a format string would lose its %s and %d.
    EXPECT_NE(log[2].find("\\100% sure %s %d\\Data\\Ombrix\\Plugins\\brindle.ini"), std::string::npos);
}

TEST(PluginStartTest, MissingConfigGrantsTwoPointsPerLevel) {
    RemoveLogs();
    const Game game("no config");
    const GameRun run = game.Run({"--readback"});
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
    ExpectHookInstalled(run, log);
    // Without a readable file every level gives 2 points. A file that opens but sets nothing gives
    // 1 instead, as the "empty section" case below shows.
    EXPECT_EQ(ReadBack(run), Constant(2));
}

// A brindle.ini that opens but fails at its first read (Wine hands the read to Linux, for which
// offset 0 of a process's memory is unmapped) is a file that could not be read, not an empty one.
TEST(PluginStartTest, ConfigWhoseReadFailsGrantsTwoPointsPerLevel) {
    RemoveLogs();
    const Game game("unreadable config");
    // The link goes into the plugin folder that Game has already made, since create_symlink
    // creates no parent folders. It takes the place of WriteConfig, which is not called here.
    fs::create_symlink("/proc/self/mem", game.Folder() + "/Data/Ombrix/Plugins/brindle.ini");
    const GameRun run = game.Run({"--readback"});
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
    ExpectHookInstalled(run, log);
    EXPECT_EQ(ReadBack(run), Constant(2));
}

TEST(PluginStartTest, NullLoadArgumentGivesTheSameStart) {
    RemoveLogs();
    const Game game("null load full");
    game.WriteConfig("[points]\n5 = 3\n");
    const GameRun run = game.Run({"--load-null", "--readback"});
    EXPECT_EQ(run.Field("load"), "true");
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLines(game, CarriedEntries({{5, 3}}))));
    EXPECT_EQ(ReadBack(run), CarriedEntries({{5, 3}}));
}

// Whole tables read back through the patched game code, with the messages the build logs.
TEST(PluginTableTest, ConfigurationsGrantExactlyTheirTable) {
    struct Case {
        std::string name;
        std::string ini;
        Entries entries;
        // The extra lines the table's build logs for this ini, in the order they must appear.
        Lines messages;
    };
    Entries mixed = Constant(1);
    // Keys are visited in byte order, not file order, so the message for 1 comes before the one
    // for abc, and -3 before 0. The value x cannot be read and falls back to -1, so it logs the
    // same text as a real -1. The key 99999999999 does not fit 32 bits and is logged as text after
    // a colon, while 10001 is read and then refused by range. In "carry never completes" the half
    // point from level 2 stays over for good, because whole rates follow it.
    const std::vector<Case> cases = {
        {"half", "[points]\n2 = 0.5\n", CarriedEntries({{2, 0.5}}), {}},
        {"one and a half", "[points]\n2 = 1.5\n", CarriedEntries({{2, 1.5}}), {}},
        {"tenth", "[points]\n2 = 0.1\n", CarriedEntries({{2, 0.1}}), {}},
        {"carry never completes", "[points]\n2 = 0.5\n3 = 2\n", CarriedEntries({{2, 0.5}, {3, 2}}), {}},
        {"empty section", "[points]\n", Constant(1), {}},
        {"only level 10000", "[Points]\n10000 = 3\n", CarriedEntries({{10000, 3}}), {}},
        {"bad keys in byte order",
         "[points]\nabc = 1\n2 = 2\n10 = 3\n1 = 5\n",
         CarriedEntries({{2, 2}, {10, 3}}),
         {"Invalid level key 1", "Invalid level key: abc"}},
        {"bad values",
         "[points]\n5 = 256\n6 = x\n7 = nan\n8 = inf\n9 = -1\n",
         Constant(1),
         {"Invalid points value 256 for level 5", "Invalid points value -1 for level 6",
          "Invalid points value nan for level 7", "Invalid points value inf for level 8",
          "Invalid points value -1 for level 9"}},
        {"hexadecimal value", "[points]\n5 = 0x10\n", CarriedEntries({{5, 16}}), {}},
        {"crlf, bom and comments",
         "\xEF\xBB\xBF; comment\r\n[points]\r\n# another\r\n5 = 3 ; three\r\n",
         CarriedEntries({{5, 3}}),
         {}},
        {"out of range levels",
         "[points]\n0 = 5\n-3 = 5\n10001 = 1\n99999999999 = 1\n",
         Constant(1),
         {"Invalid level key -3", "Invalid level key 0", "Invalid level key 10001",
          "Invalid level key: 99999999999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveLogs();
        const Game game("table " + c.name);
        game.WriteConfig(c.ini);
        const GameRun run = game.Run({"--readback"});
        const Lines log = LogLines();
        EXPECT_TRUE(LogMatches(log, StartLines(game, c.entries, c.messages)));
        EXPECT_EQ(ReadBack(run), c.entries);
        EXPECT_EQ(run.Field("store mismatches"), "0");
    }
}

TEST(PluginLevelUpTest, GainsOfSeveralLevelsAndSaturation) {
    struct LevelUp {
        int left, reached, held; // what the game hands the stub
        int returned, stored;    // the points the stub returns and the game's first store of them
    };
    struct Case {
        std::string ini;
        std::vector<LevelUp> levelups;
    };
    // The points of each level after left, up to and including reached, are added to held and
    // capped at 255. With the first ini, 5 to 8 adds 0 + 3 + 3, so 10 becomes 16. Reaching a level
    // past 10000 adds one point for the whole gain: 9999 to 10001 turns 7 into 8. With the second
    // ini, 2 to 4 adds 3 + 4 to 250, and 257 is held at 255.
    const std::vector<Case> cases = {
        {"[points]\n2 = 2\n6 = 0\n7 = 3\n",
         {{4, 5, 3, 5, 5},
          {5, 6, 10, 10, 10},
          {5, 8, 10, 16, 16},
          {9999, 10000, 7, 10, 10},
          {9999, 10001, 7, 8, 8},
          {20000, 30000, 255, 255, 255},
          {1, 2, 255, 255, 255}}},
        {"[points]\n2 = 3\n4 = 4\n", {{2, 4, 250, 255, 255}, {1, 3, 0, 6, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        const Game game("levelups");
        game.WriteConfig(c.ini);
        std::vector<std::string> args;
        Lines expected;
        for (const LevelUp& l : c.levelups) {
            args.insert(args.end(), {"--levelup", std::to_string(l.left), std::to_string(l.reached),
                                     std::to_string(l.held)});
            expected.push_back("levelup " + std::to_string(l.left) + "->" + std::to_string(l.reached) +
                               " held " + std::to_string(l.held) + ": " + std::to_string(l.returned) + " " +
                               std::to_string(l.stored));
        }
        // All level-ups of a case run in one game process, and their order in the output must
        // match the order of the arguments.
        const GameRun run = game.Run(args);
        EXPECT_EQ(run.exitCode, 0);
        Lines levelups;
        for (const std::string& line : run.gameLines)
            if (line.compare(0, 8, "levelup ") == 0) levelups.push_back(line);
        EXPECT_EQ(levelups, expected);
    }
}

TEST(PluginLevelUpTest, AHostThatUnloadsTheLibraryStillLevelsUpSafely) {
    const Game game("unload");
    game.WriteConfig("[points]\n2 = 3\n");
    // Level 2 gives 3 points, and so does every later one: 0 + 3 = 3, then levels 3 to 5 make 1 +
    // 9 = 10.
    const GameRun run = game.Run({"--unload", "--levelup", "1", "2", "0", "--levelup", "2", "5", "1"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Field("unload"), "done");
    EXPECT_EQ(run.Field("plugin still loaded"), "yes");
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "3 3");
    EXPECT_EQ(run.Field("levelup 2->5 held 1"), "10 10");
}

TEST(GameSiteTest, EveryComparedByteIsCheckedAndWildcardsPass) {
    const Game game("site");
    for (int index = 0; index < 14; ++index) {
        SCOPED_TRACE("byte " + std::to_string(index));
        // Bytes 7 to 10 may hold anything, so changing them must not stop the plugin.
        const bool wildcard = index >= 7 && index <= 10;
        RemoveLogs();
        // 5A occurs nowhere in kSite, so each poke really changes its byte.
        const GameRun run = game.Run({"--poke", std::to_string(index) + "=5A"});
        EXPECT_EQ(run.Field("query"), wildcard ? "true" : "false");
        if (!wildcard) {
            EXPECT_EQ(LogLines(), (Lines{"brindle_plugin", "Sig not found"}));
            // After a refused query the game does not go on to load, so the field is absent rather
            // than "false".
            EXPECT_EQ(run.fields.count("load"), 0u);
            std::string site = kSite;
            // Puts the poked byte into the expected text: for index 4, characters 12 and 13 turn
            // from C3 to 5A.
            site.replace(index * 3, 2, "5A");
            EXPECT_EQ(run.Field("site"), site) << "a refused site is never patched";
        } else {
            // E8 is the x86 opcode of a near call, which shows that the patch was written.
            EXPECT_EQ(run.Field("site").substr(0, 2), "E8");
        }
    }
}

TEST(GameSiteTest, SeveralDifferencesLogOneLine) {
    RemoveLogs();
    const Game game("site several");
    const GameRun run = game.Run({"--poke", "0=00", "--poke", "4=00", "--poke", "13=00"});
    EXPECT_EQ(run.Field("query"), "false");
    EXPECT_EQ(LogLines(), (Lines{"brindle_plugin", "Sig not found"}));
}

TEST(LowImageTest, AGameBelowTheSearchBoundStillGetsItsBlock) {
    RemoveLogs();
    const Game game("low image", "testgame_lowbase.exe");
    game.WriteConfig("[points]\n2 = 2\n");
    const GameRun run = game.Run({"--readback"});
    ASSERT_EQ(run.exitCode, 0);
    // Guards the premise of the test: only an image this low has less than 2 GiB of address space
    // beneath it.
    EXPECT_EQ(Hex(run.Field("image base")), 0x10000000u);
    const Lines log = LogLines();
    ExpectHookInstalled(run, log);
    EXPECT_EQ(ReadBack(run), Constant(2));
}

// With the 64 KiB below the image taken, the walk must go on down; for the low image that needs the
// search bound clamped at the lowest address instead of wrapped.
TEST(LowImageTest, TheWalkGoesOnBelowTakenSpace) {
    for (const std::string exe : {"testgame.exe", "testgame_lowbase.exe"}) {
        SCOPED_TRACE(exe);
        RemoveLogs();
        const Game game("taken below " + exe, exe);
        game.WriteConfig("[points]\n2 = 2\n");
        // The size is hexadecimal: 10000 is 64 KiB.
        const GameRun run = game.Run({"--reserve-below", "10000", "--readback"});
        ASSERT_EQ(run.exitCode, 0);
        const Lines log = LogLines();
        EXPECT_EQ(run.pluginLines, log) << "the game's own lines all carry its prefix";
        const Patched patched = ExpectHookInstalled(run, log);
        char reserved[64];
        std::snprintf(reserved, sizeof(reserved), "%016llX size 10000",
                      static_cast<unsigned long long>(patched.imageBase - 0x10000));
        EXPECT_EQ(run.Field("reserved below"), reserved);
        // The 2048-byte block must end at or before the start of the reserved range. For an image
        // at 0x10000000 that range starts at 0x0FFF0000, so the block starts no higher than
        // 0x0FFEF800.
        EXPECT_LE(patched.buffer + 2048, patched.imageBase - 0x10000);
        char allocation[64];
        // Windows places allocations on 64 KiB boundaries, so clearing the low 16 bits of the
        // block's address gives the base the game reports.
        std::snprintf(allocation, sizeof(allocation), "%016llX, 0 bytes writable and executable",
                      static_cast<unsigned long long>(patched.buffer & ~uint64_t{0xFFFF}));
        EXPECT_EQ(run.Field("block allocation"), allocation) << "the block's page is execute-read";
        EXPECT_EQ(ReadBack(run), Constant(2));
    }
}
