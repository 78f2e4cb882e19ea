// Each allocation of the query and the load made to fail in turn. A program of its own: it replaces
// the global operator new, which no other test should run under.
#include "BranchTrampoline.h"
#include "Config.h"
#include "FakeDocuments.h"
#include "FakeImage.h"
#include "FakeModule.h"
#include "GuardedPages.h"
#include "Hooks.h"
#include "HostInterface.h"
#include "IDebugLog.h"
#include "LogCapture.h"
#include "PointsTable.h"
#include "ScriptedAddressSpace.h"
#include "TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

namespace {

// While armed, counts the allocations made through operator new and makes the failAt-th throw.
bool g_armed = false;
long g_count = 0;
long g_failAt = 0;

} // namespace

void* operator new(std::size_t size) {
    if (g_armed && ++g_count == g_failAt) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr std::size_t kPage = 4096;
const std::vector<uint8_t> kSite(HookSitePattern, HookSitePattern + kHookSiteSize);

int g_hostEntryCalls = 0;
void HostEntry() {
    ++g_hostEntryCalls;
}

// One mapping standing in for the game: its first page holds the trampoline's block, the image
// starts at the second, with the level-up site at its offset.
class Game {
public:
    Game()
        : m_space(Image(), {{Image() - BranchTrampoline::kBlockSize, BranchTrampoline::kBlockSize, true}}) {
        WriteHeaders(m_memory.Start() + kPage, static_cast<uint32_t>(kImageSize));
        std::memcpy(Site(), kSite.data(), kSite.size());
        ImageBase = Image();
        HookSiteOffset = 0;
        g_hookState.siteVerified = false;
        g_hookState.callWritten = false;
        g_branchTrampoline = BranchTrampoline();
    }

    uint64_t Image() const { return reinterpret_cast<uint64_t>(m_memory.Start()) + kPage; }
    uint8_t* Site() const { return m_memory.Start() + kPage + kHookSiteOffset; }
    std::vector<uint8_t> SiteBytes() const { return std::vector<uint8_t>(Site(), Site() + kHookSiteSize); }

    // The site holds the game's own bytes, or one call to the whole stub with the rest untouched.
    testing::AssertionResult OwnBytesOrOneGoodCall() const {
        const std::vector<uint8_t> site = SiteBytes();
        if (site == kSite) return testing::AssertionSuccess();
        int32_t rel = 0;
        std::memcpy(&rel, Site() + 1, 4);
        const uint64_t target = reinterpret_cast<uint64_t>(Site()) + 5 + static_cast<int64_t>(rel);
        const uint64_t block = Image() - BranchTrampoline::kBlockSize;
        if (site[0] != 0xE8 || target != block)
            return testing::AssertionFailure()
                   << "the site holds neither its own bytes nor a call to the block";
        if (!std::equal(site.begin() + 5, site.end(), kSite.begin() + 5))
            return testing::AssertionFailure() << "bytes after the call changed";
        uint8_t expected[1024];
        const std::size_t size = EmitAddPointsStub(expected, PointsTable);
        if (std::memcmp(reinterpret_cast<const void*>(block), expected, size) != 0)
            return testing::AssertionFailure() << "the call leads to a stub that is not whole";
        return testing::AssertionSuccess();
    }

private:
    static constexpr std::size_t kImageSize = kHookSiteOffset + kHookSiteSize + 16;
    GuardedPages m_memory{kPage + (kImageSize + kPage - 1) / kPage * kPage, true};
    ScriptedAddressSpace m_space;
};

// The query and the load with the failAt-th allocation failing, then a second load with none: the
// process goes on, the descriptor is filled and the host's function called whatever failed, the
// site holds its own bytes or one good call, and a load after an accepted query installs the hook.
// Returns the allocations made while armed.
long QueryLoadAndLoadAgain(long failAt) {
    SavedProcessState saved;
    const FakeDocuments documents{testing::TempDir()};
    const FakeModule module("C:\\Games\\Ashvale\\Ashvale.exe");
    Game game;
    HostInterface host{};
    host.runtimeVersion = Plugin::kSupportedRuntimeVersion;
    host.hostEntry = HostEntry;
    g_hostEntryCalls = 0;
    uint8_t descriptor[32];
    std::memset(descriptor, 0xAB, sizeof(descriptor));

    IDebugLog::CloseLog();
    QuietStdout out;
    g_count = 0;
    g_failAt = failAt;
    g_armed = true;
    const bool accepted = OmbrixPlugin_Query(&host, reinterpret_cast<PluginDescriptor*>(descriptor));
    if (accepted) OmbrixPlugin_Load(&host);
    g_armed = false;
    const long allocations = g_count;

    const auto* filled = reinterpret_cast<const PluginDescriptor*>(descriptor);
    EXPECT_EQ(filled->descriptorVersion, Plugin::kDescriptorVersion);
    EXPECT_STREQ(filled->name, Plugin::kDisplayName);
    EXPECT_EQ(filled->pluginVersion, Plugin::kPluginVersion);
    EXPECT_EQ(g_hostEntryCalls, 1);
    EXPECT_TRUE(game.OwnBytesOrOneGoodCall());

    OmbrixPlugin_Load(&host);
    EXPECT_TRUE(game.OwnBytesOrOneGoodCall());
    if (accepted) {
        EXPECT_EQ(game.SiteBytes()[0], 0xE8) << "the load after an accepted query installs the hook";
    }
    const std::string text = out.Text();
    EXPECT_EQ(text.find("Assertion failed"), std::string::npos) << text;
    IDebugLog::CloseLog();
    return allocations;
}

TEST(AllocationFailureTest, EachFailingAllocationOfQueryAndLoadLeavesAGameThatLoadsAgain) {
    long allocations = 0;
    for (long failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        allocations = QueryLoadAndLoadAgain(failAt);
        if (HasFailure() || failAt > allocations) break;
    }
    // The stub's generation allocates too: some of the failures above fell inside the assembler.
    EXPECT_GT(allocations, 0);
}

// What may close a start in which memory ran out before the call was written.
bool IsOutOfMemoryLine(const std::string& line) {
    return line == "couldn't build the points table (out of memory), hook not set" ||
           line == "load failed: std::bad_alloc" || line == "query failed: std::bad_alloc";
}

// One query and one load of a game whose brindle.ini sets 3 points from level 2, the failAt-th
// allocation failing: either the call leads to the file's table, or the site keeps its own bytes and
// the last line says why. No line says a key is invalid. Returns the allocations made while armed,
// and whether the call went in.
long QueryAndLoadOnce(long failAt, bool* patched) {
    SavedProcessState saved;
    const FakeDocuments documents{testing::TempDir()};
    const FakeModule module(TempPath("alloc_game\\Ashvale.exe"));
    WriteTempFile("alloc_game\\Data\\Ombrix\\Plugins\\brindle.ini", "[points]\n2 = 3\n");
    Game game;
    std::memset(PointsTable, 0, sizeof(PointsTable));
    HostInterface host{};
    host.runtimeVersion = Plugin::kSupportedRuntimeVersion;
    host.hostEntry = HostEntry;
    PluginDescriptor descriptor{};

    IDebugLog::CloseLog();
    QuietStdout out;
    g_count = 0;
    g_failAt = failAt;
    g_armed = true;
    if (OmbrixPlugin_Query(&host, &descriptor)) OmbrixPlugin_Load(&host);
    g_armed = false;
    const long allocations = g_count;
    const std::string text = out.Text();
    IDebugLog::CloseLog();

    EXPECT_TRUE(game.OwnBytesOrOneGoodCall());
    EXPECT_EQ(text.find("Invalid"), std::string::npos) << text;
    EXPECT_EQ(text.find("Assertion failed"), std::string::npos) << text;
    *patched = game.SiteBytes()[0] == 0xE8;
    if (*patched) {
        const std::vector<uint8_t> threes(kPointsTableSize - 1, 3);
        EXPECT_EQ(std::vector<uint8_t>(PointsTable, PointsTable + kPointsTableSize - 1), threes)
            << "the call leads to a table the file did not ask for";
    } else {
        const std::vector<std::string> lines = SplitLines(text);
        EXPECT_TRUE(!lines.empty() && IsOutOfMemoryLine(lines.back())) << text;
    }
    return allocations;
}

TEST(AllocationFailureTest, EachFailingAllocationOfOneLoadGivesTheFilesTableOrTheGamesOwnRule) {
    long allocations = 0;
    for (long failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        bool patched = false;
        allocations = QueryAndLoadOnce(failAt, &patched);
        if (failAt > allocations) {
            EXPECT_TRUE(patched) << "nothing failed";
        }
        if (HasFailure() || failAt > allocations) break;
    }
    EXPECT_GT(allocations, 0);
}

// The table build on a file with keys of every kind, the failAt-th of its allocations failing each
// time: either it runs out of memory before it writes any entry, or it builds the table and logs the
// lines that it builds and logs without any failure.
TEST(AllocationFailureTest, EachFailingAllocationOfTheTableBuildLeavesTheTableOrBuildsItWhole) {
    const ConfigReader reader(WriteTempFile(
        "alloc_points.ini",
        "[points]\n5 = 2\nabc = 1\n7 = 3.00000000000000000001\n9 = 4\n10001 = 1\n6 = 300\n05 = 1\n"));
    // Levels 2 to 4 get 1, 5 and 6 get 2 (6's value is refused), 7 and 8 get 3, and 9 on get 4.
    std::vector<uint8_t> table(kPointsTableSize - 1, 4);
    std::fill(table.begin(), table.begin() + 3, 1);
    std::fill(table.begin() + 3, table.begin() + 5, 2);
    std::fill(table.begin() + 5, table.begin() + 7, 3);
    const std::string lines = "Invalid level key 10001\n"
                              "Invalid points value 300 for level 6\n"
                              "Invalid level key: abc\n";
    constexpr uint8_t kUnwritten = 0xA5; // no entry of this file's table
    for (long failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        std::memset(PointsTable, kUnwritten, kPointsTableSize - 1);
        QuietStdout out;
        bool ranOut = false;
        g_count = 0;
        g_failAt = failAt;
        g_armed = true;
        try {
            BuildPointsTable("brindle.ini", reader);
        } catch (const std::bad_alloc&) {
            ranOut = true;
        }
        g_armed = false;
        const std::string text = out.Text();
        const std::vector<uint8_t> built(PointsTable, PointsTable + kPointsTableSize - 1);
        if (ranOut) {
            EXPECT_EQ(std::count(built.begin(), built.end(), kUnwritten), long{kPointsTableSize - 1});
            // What was logged before memory ran out is the start of the file's own lines.
            EXPECT_EQ(lines.compare(0, text.size(), text), 0) << text;
        } else {
            EXPECT_EQ(built, table);
            EXPECT_EQ(text, lines);
        }
        if (HasFailure() || failAt > g_count) break;
    }
}

// The descriptors this process has open.
int OpenDescriptors() {
    DIR* const dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

// The read of a file larger than a string holds in place, the failAt-th of its allocations failing
// each time: memory running out part-way leaves no stream of the file open.
TEST(AllocationFailureTest, AReadThatRunsOutOfMemoryLeavesTheFileClosed) {
    const std::string path =
        WriteTempFile("alloc_read.ini", "[points]\n" + std::string(40000, ';') + "\n2 = 3\n");
    const int before = OpenDescriptors();
    ASSERT_GT(before, 0);
    bool ranOut = false;
    for (long failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        g_count = 0;
        g_failAt = failAt;
        g_armed = true;
        try {
            ReadConfigFile(path);
        } catch (const std::bad_alloc&) {
            ranOut = true;
        }
        g_armed = false;
        EXPECT_EQ(OpenDescriptors(), before);
        if (HasFailure() || failAt > g_count) break;
    }
    EXPECT_TRUE(ranOut) << "no allocation of the read failed";
}

} // namespace
