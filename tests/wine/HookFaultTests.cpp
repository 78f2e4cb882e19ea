#include "ExpectedLog.h"
#include "GameHarness.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The hook under hosts and neighbours that get in its way.

namespace {

using Lines = std::vector<std::string>;

// Lines 1 to 24 of a start without brindle.ini.
ExpectedLines UpToDump(const Game& game) {
    ExpectedLines lines;
    for (const std::string& line : StartLinesUpToDump(
             game, Constant(2), {"Could not read/parse config file " + game.ConfigPathWindows()}))
        lines.push_back({line});
    return lines;
}

std::string FailedAlloc(uint64_t requested, const char* error) {
    return "trampoline alloc " + Hex16(requested) + "x0000000000000800 failed (" + error + ")";
}

} // namespace

// One page taken at the bottom of the granule right below the image: the request at the granule's
// top fails once, and the walk goes on below that granule.
TEST(TrampolineWalkTest, AFailedRequestIsNotRepeatedInItsGranule) {
    RemoveLogs();
    const Game game("page below");
    const GameRun run = game.Run({"--reserve-page", "10000", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0);
    const uint64_t image = Hex(run.Field("image base"));
    EXPECT_EQ(run.Field("reserved page"), Hex16(image - 0x10000));
    ExpectedLines expected = UpToDump(game);
    expected.push_back({FailedAlloc(image - 0x800, "000001E7")});
    expected.push_back({"Setting hook, memory remain 2048"});
    expected.push_back({"Buffer allocated at " + Hex16(image - 0x10800)});
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, expected));
    ExpectHookInstalled(run, log);
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "2 2");
}

// Executable memory refused for the whole process, as a dynamic-code policy does, or every commit
// refused for want of commit or quota while every reservation succeeds: one request, and the search
// ends there with a line that names the cause; the game goes on unpatched.
TEST(TrampolineWalkTest, ARefusalThatNoAddressCanEscapeEndsTheSearchAtOnce) {
    struct Case {
        const char* error;
        bool commitsOnly;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"677", false, "couldn't allocate trampoline, executable memory refused (00000677)"},
        {"5", false, "couldn't allocate trampoline, executable memory refused (00000005)"},
        {"5AF", true, "couldn't allocate trampoline, out of memory (000005AF)"},
        {"5AE", true, "couldn't allocate trampoline, out of memory (000005AE)"},
        {"5AD", true, "couldn't allocate trampoline, out of memory (000005AD)"},
        {"8", true, "couldn't allocate trampoline, out of memory (00000008)"},
        {"E", true, "couldn't allocate trampoline, out of memory (0000000E)"},
    };
    const Game game("refused everywhere");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("error ") + c.error);
        RemoveLogs();
        std::vector<std::string> args = {"--fail", "VirtualAlloc", "0", "--fail-error", c.error};
        if (c.commitsOnly) args.push_back("--fail-commits-only");
        args.insert(args.end(), {"--levelup", "1", "2", "0"});
        const GameRun run = game.Run(args);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.Field("load"), "true");
        const uint64_t image = Hex(run.Field("image base"));
        const std::string code = std::string(8 - std::string(c.error).size(), '0') + c.error;
        ExpectedLines expected = UpToDump(game);
        expected.push_back({FailedAlloc(image - 0x800, code.c_str())});
        expected.push_back({c.line});
        expected.push_back(
            {"couldn't create codegen buffer. this is fatal. skipping remainder of init process."});
        EXPECT_TRUE(LogMatches(LogLines(), expected));
        EXPECT_EQ(run.Field("calls of VirtualAlloc"), "1");
        EXPECT_EQ(run.Field("site"), kOwnSite);
        EXPECT_EQ(run.Field("levelup 1->2 held 0"), "1 1");
    }
}

// Two copies of the plugin under different names, both queried before either loads: the second
// finds the first one's call at the site, says so and writes nothing, and the game keeps one good
// call. The first copy holds the log open, so the second logs to the first fallback name.
TEST(SiteRecheckTest, ASecondCopyLeavesTheFirstOnesCallAlone) {
    RemoveLogs();
    const Game game("second copy");
    const GameRun run = game.Run({"--second-copy", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Field("query"), "true");
    EXPECT_EQ(run.Field("copy query"), "true");
    EXPECT_EQ(run.Field("load"), "true");
    EXPECT_EQ(run.Field("copy load"), "true");

    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
    ExpectHookInstalled(run, log);

    ExpectedLines copy = StartLinesWithoutConfig(game);
    copy.push_back({"hook site changed since the query, call not written"});
    EXPECT_TRUE(LogMatches(LogLines("brindle_plugin.log0"), copy));
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "2 2");
}

// A host that makes each allocation and protection change of the query and the first load fail in
// turn, then loads again: the game lives every time, the descriptor is filled and the host's
// function called, and the site holds its own bytes (the game grants its one point) or one good
// call (the table's three). After an allocation failure, the load after an accepted query installs
// the hook, and a failed commit leaves no reservation behind.
TEST(FailingCallsTest, EveryFailingCallOfQueryAndLoadLeavesTheGameWhole) {
    const Game game("failing calls");
    game.WriteConfig("[points]\n2 = 3\n");
    int failedCommits = 0;
    for (const std::string name : {"malloc", "calloc", "realloc", "VirtualAlloc", "VirtualProtect"}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(name + " call " + std::to_string(n) + " fails");
            RemoveLogs();
            const GameRun run =
                game.Run({"--fail", name, std::to_string(n), "--loads", "2", "--levelup", "1", "2", "0"});
            ASSERT_EQ(run.exitCode, 0) << run.gameLines.size() << " lines of the game, "
                                       << run.pluginLines.size() << " of the plugin";
            EXPECT_EQ(run.Field("host entry calls"), "1");
            EXPECT_EQ(run.Field("descriptor name"), "Brindle plugin");
            const std::string site = run.Field("site");
            const std::string levelup = run.Field("levelup 1->2 held 0");
            if (site == kOwnSite) {
                EXPECT_EQ(levelup, "1 1");
            } else {
                EXPECT_EQ(site.substr(0, 2), "E8") << site;
                EXPECT_EQ(site.substr(14), kOwnSite.substr(14)) << site;
                EXPECT_EQ(levelup, "3 3");
            }
            const bool allocation = name != "VirtualProtect";
            if (allocation && run.Field("query") == "true") {
                EXPECT_EQ(levelup, "3 3") << "the second load installs the hook";
            }
            if (name == "VirtualAlloc") {
                // A reservation whose commit failed is given back: nothing of it stays taken.
                failedCommits += std::stoi(run.Field("failed commits"));
                EXPECT_EQ(run.Field("failed commits left reserved"), "0");
            }
            if (HasFailure() || n > std::stoi(run.Field("calls of " + name))) break;
        }
    }
    EXPECT_GT(failedCommits, 0) << "no commit was made to fail";
}

// As above for allocations, in a game with threads of its own, as every real one has: listing them
// allocates too, after the block is made execute-read. A failure there gives the block back, so
// that the next load can reserve and write a block afresh instead of writing into that code.
TEST(FailingCallsTest, EveryFailingAllocationBesideGameThreadsLeavesAGameThatLoadsAgain) {
    const Game game("failing allocations, game threads");
    game.WriteConfig("[points]\n2 = 3\n");
    for (int n = 1;; ++n) {
        SCOPED_TRACE("malloc call " + std::to_string(n) + " fails");
        RemoveLogs();
        const GameRun run = game.Run({"--waiting-threads", "4", "--fail", "malloc", std::to_string(n),
                                      "--loads", "2", "--levelup", "1", "2", "0"});
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
        if (run.Field("query") == "true") {
            EXPECT_EQ(run.Field("levelup 1->2 held 0"), "3 3") << "the second load installs the hook";
        } else {
            EXPECT_EQ(run.Field("site"), kOwnSite);
        }
        if (HasFailure() || n > std::stoi(run.Field("calls of malloc"))) break;
    }
}

// The lines that may end a load which leaves the game its own rule, each saying why.
bool SaysWhyTheHookIsMissing(const std::string& line) {
    static const std::vector<std::string> reasons = {
        "couldn't build the points table (out of memory), hook not set",
        "load failed: std::bad_alloc",
        "query failed: std::bad_alloc",
        "couldn't create codegen buffer. this is fatal. skipping remainder of init process.",
        "couldn't make the buffer execute-read (00000008), hook not set",
        "couldn't make the hook site writable (00000008), call not written",
    };
    for (const std::string& reason : reasons)
        if (line == reason) return true;
    return false;
}

// As above with a single load, so that nothing is built twice: each allocation and protection change
// of the query and the load failing in turn leaves either the call and the file's table (three points
// a level) with the hook's lines last, or the game's own bytes and rule with a line that says why.
// No line calls a key invalid, and nothing is left writable and executable.
TEST(FailingCallsTest, EveryFailingCallOfOneLoadGivesTheFilesTableOrTheGamesOwnRule) {
    const Game game("failing calls, one load");
    game.WriteConfig("[points]\n2 = 3\n");
    for (const std::string name : {"malloc", "calloc", "realloc", "VirtualAlloc", "VirtualProtect"}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(name + " call " + std::to_string(n) + " fails");
            RemoveLogs();
            const GameRun run = game.Run({"--fail", name, std::to_string(n), "--levelup", "1", "2", "0"});
            ASSERT_EQ(run.exitCode, 0);
            const Lines& lines = run.pluginLines;
            ASSERT_FALSE(lines.empty());
            for (const std::string& line : lines) EXPECT_EQ(line.find("Invalid"), std::string::npos) << line;
            EXPECT_EQ(run.Field("writable and executable since the start"), "none");
            if (run.Field("site") == kOwnSite) {
                EXPECT_EQ(run.Field("levelup 1->2 held 0"), "1 1");
                EXPECT_TRUE(SaysWhyTheHookIsMissing(lines.back())) << lines.back();
            } else {
                EXPECT_EQ(run.Field("site").substr(0, 2), "E8");
                EXPECT_EQ(run.Field("levelup 1->2 held 0"), "3 3");
                EXPECT_EQ(lines.back().rfind("Buffer allocated at ", 0), 0u) << lines.back();
            }
            if (HasFailure() || n > std::stoi(run.Field("calls of " + name))) break;
        }
    }
}

// A game thread stopped between the site's two instructions (SUB BL, SIL done, ADD AL, BL next)
// while the plugin loads: the call's displacement now lies where it stands, so it is moved to the
// copy of ADD AL, BL in the block, right after the stub's unwind data, and goes on from there. It
// lives, and that level-up gives the game's own result: 2 points held, levels 3 to 5, 4 points.
TEST(HeldThreadTest, AThreadHeldInsideTheFiveBytesSurvivesThePatch) {
    RemoveLogs();
    const Game game("held thread");
    game.WriteConfig("[points]\n2 = 3\n");
    const GameRun run = game.Run({"--held-thread", "3", "5", "2", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ(run.Field("held thread before the query"), "site +3");
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLines(game, Constant(3))));
    ExpectHookInstalled(run, log);
    EXPECT_EQ(run.Field("held thread after the load"), "block +96");
    EXPECT_EQ(run.Field("held thread 3->5 held 2"), "4 4");
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "3 3");
}

// A game thread levelling up from 1 to 2 with no points, over and over, while the plugin loads: every
// level-up gives the game's own point or the table's three, both stores alike, and the game lives.
TEST(HeldThreadTest, AThreadLevellingUpDuringTheLoadGetsOneRuleOrTheOther) {
    RemoveLogs();
    const Game game("levelling thread");
    game.WriteConfig("[points]\n2 = 3\n");
    const GameRun run = game.Run({"--levelup-during-load", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLines(game, Constant(3))));
    ExpectHookInstalled(run, log);
    const std::string results = run.Field("loop results");
    EXPECT_TRUE(results == "1" || results == "3" || results == "1 3") << results;
    EXPECT_GT(std::stoll(run.Field("loop level-ups")), 1000);
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "3 3");
}

// Threads that wait in the system, as most of a game's do, are held and looked at like any other:
// none stands in the site, and the hook goes in.
TEST(HeldThreadTest, ThreadsWaitingInTheSystemLetTheCallIn) {
    RemoveLogs();
    const Game game("waiting threads");
    const GameRun run = game.Run({"--waiting-threads", "8", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
    ExpectHookInstalled(run, log);
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "2 2");
}

// A fault inside the stub (its table's page made inaccessible), walked from as a crash reporter or a
// debugger would: the system finds the stub's unwind data, the first frame above the stub is the
// instruction after the call in the game's level-up routine, and the walk goes on to the routine's
// caller. The game then goes on.
TEST(StubUnwindTest, AWalkFromInsideTheStubReachesTheGamesRoutine) {
    RemoveLogs();
    const Game game("unwind");
    game.WriteConfig("[points]\n2 = 3\n");
    const GameRun run = game.Run({"--fault-in-stub", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Field("unwind data found"), "yes");
    const int offset = std::stoi(run.Field("fault in stub at offset"));
    EXPECT_GE(offset, 0);
    EXPECT_LT(offset, std::stoi(kBlockUsed));
    EXPECT_EQ(run.Field("frame above stub"), Hex16(Hex(run.Field("site address")) + 5));
    // And on through the routine to its caller in the game's own code, below the routine's section.
    const uint64_t image = Hex(run.Field("image base"));
    const uint64_t caller = Hex(run.Field("frame above the routine"));
    EXPECT_GT(caller, image);
    EXPECT_LT(caller, image + 0xEC1000);
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "3 3");
}

// Each protection change of the load failing in turn, in the order the load makes them: the block's
// to execute-read, the site's to writable, the site's back (asked for twice). Each failure that
// matters says so in one line after "Buffer allocated at"; the call goes in only once the block is
// execute-read and the site writable, and nothing is left writable and executable unless the site's
// protection was refused twice.
TEST(FailingCallsTest, EachFailedProtectionChangeIsLogged) {
    struct Case {
        const char* calls;
        std::vector<std::string> lines;
        bool patched;
        bool writableExecutableLeft;
    };
    const std::vector<Case> cases = {
        {"1", {"couldn't make the buffer execute-read (00000008), hook not set"}, false, false},
        {"2", {"couldn't make the hook site writable (00000008), call not written"}, false, false},
        {"3", {}, true, false},
        {"3-4", {"couldn't restore the hook site's protection (00000008)"}, true, true},
    };
    const Game game("failing protection");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("VirtualProtect calls ") + c.calls + " fail");
        RemoveLogs();
        const GameRun run = game.Run({"--fail", "VirtualProtect", c.calls, "--levelup", "1", "2", "0"});
        ASSERT_EQ(run.exitCode, 0);
        ExpectedLines expected = StartLinesWithoutConfig(game);
        for (const std::string& line : c.lines) expected.push_back({line});
        EXPECT_TRUE(LogMatches(LogLines(), expected));
        EXPECT_EQ(run.Field("site").substr(0, 2), c.patched ? "E8" : "40");
        EXPECT_EQ(run.Field("levelup 1->2 held 0"), c.patched ? "2 2" : "1 1");
        if (!c.writableExecutableLeft) {
            EXPECT_EQ(run.Field("writable and executable since the start"), "none");
        }
        EXPECT_EQ(run.fields.count("block region"), c.patched ? 1u : 0u);
    }
}

// A load whose site could not be made writable gives everything back; the host's next load then
// installs the hook as a first load would, with one stub in a block of its own.
TEST(FailingCallsTest, ALoadAfterAFailedSiteChangeInstallsTheHook) {
    RemoveLogs();
    const Game game("second chance");
    const GameRun run =
        game.Run({"--fail", "VirtualProtect", "2", "--loads", "2", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0);
    const ExpectedLines start = StartLinesWithoutConfig(game);
    ExpectedLines expected = start;
    expected.push_back({"couldn't make the hook site writable (00000008), call not written"});
    expected.insert(expected.end(), start.begin() + 1, start.end());
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, expected));
    ExpectHookInstalled(run, log);
    EXPECT_EQ(run.Field("block used"), kBlockUsed);
    EXPECT_EQ(run.Field("writable and executable since the start"), "none");
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "2 2");
}
