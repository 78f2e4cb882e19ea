#include "BranchTrampoline.h"
#include "FakeDocuments.h"
#include "FakeImage.h"
#include "FakeModule.h"
#include "Hooks.h"
#include "HostInterface.h"
#include "IDebugLog.h"
#include "LogCapture.h"
#include "PointsTable.h"
#include "SavedProcessState.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// What the query leaves in HookSiteOffset is invisible from the host, so it is checked here, over a
// fake image. Under Wine the query runs end to end against the test game instead.
#ifndef _WIN32

namespace {

int g_hostEntryCalls = 0;
void HostEntry() {
    ++g_hostEntryCalls;
}

struct QueryCase {
    const char* name;
    uint32_t editorFlag;
    uint32_t runtimeVersion;
    int changedSiteByte; // -1: the site is intact
    bool accepted;
    uint64_t offsetAfter;
    std::vector<std::string> lines;
};

class PluginQueryTest : public testing::TestWithParam<QueryCase> {
protected:
    void SetUp() override {
        m_image.assign(kHookSiteOffset + kHookSiteSize + 16, 0);
        WriteHeaders(m_image.data(), static_cast<uint32_t>(m_image.size()));
        std::copy(HookSitePattern, HookSitePattern + kHookSiteSize, m_image.begin() + kHookSiteOffset);
        ImageBase = reinterpret_cast<uint64_t>(m_image.data());
        HookSiteOffset = 0;
        g_hostEntryCalls = 0;
    }
    void TearDown() override { IDebugLog::CloseLog(); }

    SavedProcessState m_saved;
    const FakeDocuments m_documents{testing::TempDir()};
    std::vector<uint8_t> m_image;
};

TEST_P(PluginQueryTest, AnswersAndLeavesTheSiteOffset) {
    const QueryCase& c = GetParam();
    if (c.changedSiteByte >= 0) m_image[kHookSiteOffset + c.changedSiteByte] ^= 0x10;
    HostInterface host{};
    host.runtimeVersion = c.runtimeVersion;
    host.editorFlag = c.editorFlag;
    host.hostEntry = HostEntry;
    PluginDescriptor descriptor{};
    // As an earlier query that returned true leaves it: only this query's answer may count.
    g_hookState.siteVerified = true;

    IDebugLog::CloseLog();
    QuietStdout captured;
    const bool accepted = OmbrixPlugin_Query(&host, &descriptor);
    const std::string out = captured.Text();

    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(HookSiteOffset, c.offsetAfter);
    EXPECT_EQ(g_hookState.siteVerified, c.accepted);
    EXPECT_EQ(g_hostEntryCalls, 1);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(out, expected);
}

const uint32_t kGood = Plugin::kSupportedRuntimeVersion;

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginQueryTest,
    testing::Values(
        QueryCase{"Accepted", 0, kGood, -1, true, kHookSiteOffset, {"brindle_plugin"}},
        QueryCase{"Editor",
                  1,
                  kGood,
                  -1,
                  false,
                  0,
                  {"brindle_plugin", "loaded in editor, marking as incompatible"}},
        QueryCase{"OtherRuntime",
                  0,
                  kGood ^ 1,
                  -1,
                  false,
                  0,
                  {"brindle_plugin", "unsupported runtime version 010A0401, compiled for ombrix 0.6.5"}},
        // Set before the test, and kept after it fails.
        QueryCase{"SiteDiffers", 0, kGood, 3, false, kHookSiteOffset, {"brindle_plugin", "Sig not found"}}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// A host record whose function is null: nothing is called, and the query answers as it would.
TEST_F(PluginQueryTest, NullHostEntryIsNotCalled) {
    HostInterface host{};
    host.runtimeVersion = kGood;
    host.hostEntry = nullptr;
    PluginDescriptor descriptor{};

    IDebugLog::CloseLog();
    QuietStdout captured;
    const bool accepted = OmbrixPlugin_Query(&host, &descriptor);

    EXPECT_TRUE(accepted);
    EXPECT_EQ(captured.Text(), "brindle_plugin\n");
    EXPECT_STREQ(descriptor.name, Plugin::kDisplayName);
}

// Natively no executable memory can be had below an image, so the hook cannot go in: load still
// builds the table (2 points a level, as the file cannot be read), says why the hook is missing in
// place of its two lines, and answers true.
TEST(PluginLoadTest, ReturnsTrueWhenTheHookCannotBeInstalled) {
    const SavedProcessState saved;
    const FakeModule module("C:\\Games\\Ashvale\\Ashvale.exe");
    g_branchTrampoline = BranchTrampoline();
    HookSiteOffset = kHookSiteOffset;
    g_hookState.siteVerified = true;
    g_hookState.callWritten = false;
    const std::string config = "C:\\Games\\Ashvale\\Data\\Ombrix\\Plugins\\brindle.ini";
    std::vector<std::string> expected = {"load", "Config path: " + config,
                                         "Could not read/parse config file " + config,
                                         "Brindle (first 100 lvl), table len 10000:"};
    for (int first = 2; first <= 97; first += 5) {
        std::string line;
        for (int level = first; level < first + 5; ++level)
            line += (line.empty() ? "" : ", ") + std::to_string(level) + ": 2";
        expected.push_back(line);
    }
    expected.push_back("couldn't allocate trampoline, no free space before image");
    expected.push_back("couldn't create codegen buffer. this is fatal. skipping remainder of init process.");

    LogCapture log;
    EXPECT_TRUE(OmbrixPlugin_Load(nullptr));
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(g_branchTrampoline.m_base, nullptr);
}

} // namespace

#endif
