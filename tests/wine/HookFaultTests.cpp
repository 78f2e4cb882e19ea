#include "ExpectedLog.h"
#include "GameHarness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The hook under hosts and neighbours that get in its way.

namespace {

using Lines = std::vector<std::string>;

} // namespace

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
