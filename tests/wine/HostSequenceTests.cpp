#include "ExpectedLog.h"
#include "GameHarness.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Hosts that call the entry points out of order or too often, and where the block lands.

namespace {

using Lines = std::vector<std::string>;

// One load's lines when there is no brindle.ini, up to and with the dump.
Lines LoadLines(const Game& game) {
    Lines lines = StartLinesUpToDump(game, Constant(2),
                                     {"Could not read/parse config file " + game.ConfigPathWindows()});
    lines.erase(lines.begin()); // the query's "brindle_plugin"
    return lines;
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    Lines queryLines; // empty: no query at all, so no log file either
    std::string site; // as the game left it before the query
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// The last compared byte changed: the five that the call would replace stay the game's own.
const std::string kChangedSite = "40 2A DE 02 C3 88 87 10 00 00 00 88 84 5A";

const RefusedCase kRefusedCases[] = {
    {"NoQuery", {"--no-query"}, {}, kOwnSite},
    {"NoQueryTwice", {"--no-query", "--loads", "2"}, {}, kOwnSite},
    {"Editor",
     {"--editor", "--load-after-refusal"},
     {"brindle_plugin", "loaded in editor, marking as incompatible"},
     kOwnSite},
    {"RuntimeVersion",
     {"--runtime-version", "010A0401", "--load-after-refusal"},
     {"brindle_plugin", "unsupported runtime version 010A0401, compiled for ombrix 0.6.5"},
     kOwnSite},
    {"SigNotFound",
     {"--poke", "13=5A", "--load-after-refusal"},
     {"brindle_plugin", "Sig not found"},
     kChangedSite},
    {"SigNotFoundTwice",
     {"--poke", "13=5A", "--load-after-refusal", "--loads", "2"},
     {"brindle_plugin", "Sig not found"},
     kChangedSite},
};

class RefusedHostTest : public testing::TestWithParam<RefusedCase> {};

// A load without a query that returned true builds the table but leaves the game's code and the
// address space alone, like one with no site offset.
TEST_P(RefusedHostTest, LoadLeavesTheGameUnpatched) {
    const RefusedCase& c = GetParam();
    RemoveLogs();
    const Game game(std::string("refused host ") + c.name);
    const GameRun run = game.Run(c.args);
    ASSERT_EQ(run.exitCode, 0);
    const int loads = std::stoi(run.Field("loads"));
    Lines expected = c.queryLines;
    for (int i = 0; i < loads; ++i) {
        const Lines load = LoadLines(game);
        expected.insert(expected.end(), load.begin(), load.end());
        expected.push_back("baseAddr not set!");
    }
    EXPECT_EQ(run.pluginLines, expected);
    if (!c.queryLines.empty()) {
        EXPECT_EQ(LogLines(), expected);
    }
    EXPECT_EQ(run.Field("site"), c.site);
    EXPECT_EQ(run.fields.count("block region"), 0u) << "no call was written";
}

INSTANTIATE_TEST_SUITE_P(Hosts, RefusedHostTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

class RepeatedLoadTest : public testing::TestWithParam<int> {};

// The first load installs the hook; every later one rebuilds and logs the table only. With the
// site's bytes put back before each later load, a second patch would show at the site, and a
// second stub in the block.
TEST_P(RepeatedLoadTest, PatchesOnceAndWritesOneStub) {
    const int loads = GetParam();
    RemoveLogs();
    const Game game("loads " + std::to_string(loads));
    const GameRun run =
        game.Run({"--loads", std::to_string(loads), "--restore-site", "--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Field("loads"), std::to_string(loads));

    ExpectedLines expected = StartLinesWithoutConfig(game);
    for (int i = 1; i < loads; ++i)
        for (const std::string& line : LoadLines(game)) expected.push_back({line});
    const Lines log = LogLines();
    EXPECT_TRUE(LogMatches(log, expected));
    EXPECT_EQ(run.pluginLines, log);

    EXPECT_EQ(run.Field("site"), kOwnSite);
    EXPECT_EQ(run.Field("block used"), kBlockUsed);
    // Put back, the game's own code grants one point again.
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "1 1");
}

INSTANTIATE_TEST_SUITE_P(Hosts, RepeatedLoadTest, testing::Values(2, 40),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Loads";
                         });

// With the space below the image free, the block ends where the image begins, on the one page
// that the allocation commits, which is execute-read once the stub is in: nothing below the image
// is writable and executable.
TEST(BlockPlacementTest, EndsWhereTheImageBeginsOnOneCommittedPage) {
    RemoveLogs();
    const Game game("block placement");
    const GameRun run = game.Run({"--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0);
    const uint64_t image = Hex(run.Field("image base"));
    const Lines log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Buffer allocated at " + Hex16(image - 0x800));
    ExpectHookInstalled(run, log);
    EXPECT_EQ(run.Field("block region"), Hex16(image - 0x1000) + " size 1000 protect 20");
    EXPECT_EQ(run.Field("block allocation"), Hex16(image - 0x10000) + ", 0 bytes writable and executable");
    EXPECT_EQ(run.Field("block used"), kBlockUsed);
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "2 2");
}

} // namespace
