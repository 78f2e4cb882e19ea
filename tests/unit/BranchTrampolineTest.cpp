#include "BranchTrampoline.h"
#include "DeathTestLog.h"
#include "IDebugLog.h"
#include "LogCapture.h"
#include "ScriptedAddressSpace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr uint64_t kImage = 0x140000000;
constexpr uint64_t kBound = kImage - BranchTrampoline::kSearchBound;
using Region = ScriptedAddressSpace::MapRegion;

// ---- the region walk ---------------------------------------------------------------------------

// A case's map: the regions of allocations in use (InUse), then regions written out. It is spelt out
// only when its case runs, since every test process registers every case and the largest maps hold
// tens of thousands of regions.
struct Map {
    Map(std::initializer_list<Region> written = {}) : written(written) {}
    std::vector<Region> Regions() const;

    uint64_t base = 0, size = 0, count = 0, regionSize = 1;
    std::vector<Region> written;
};

struct WalkCase {
    const char* name;
    uint64_t image;
    Map map;
    std::vector<uint64_t> failingRequests;
    uint64_t granularity;
    std::vector<uint64_t> queries;
    std::vector<uint64_t> requests;
    uint64_t base; // 0: Reserve fails
    std::vector<std::string> log;
    bool failEveryRequest = false;
    uint32_t failError = ScriptedAddressSpace::kInvalidAddress;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kNoSpace = "couldn't allocate trampoline, no free space before image";

// Allocations in use from the top down, each of size bytes that the system reports as regions of
// regionSize (pages of changing protection), from base + count * size down to base.
Map InUse(uint64_t base, uint64_t size, uint64_t count, uint64_t regionSize) {
    Map map;
    map.base = base;
    map.size = size;
    map.count = count;
    map.regionSize = regionSize;
    return map;
}

Map operator+(Map map, const std::vector<Region>& more) {
    map.written.insert(map.written.end(), more.begin(), more.end());
    return map;
}

std::vector<Region> Map::Regions() const {
    std::vector<Region> regions;
    for (uint64_t a = count; a-- > 0;) {
        const uint64_t allocation = base + a * size;
        for (uint64_t r = size / regionSize; r-- > 0;)
            regions.push_back({allocation + r * regionSize, regionSize, false, allocation});
    }
    regions.insert(regions.end(), written.begin(), written.end());
    return regions;
}

// The walk's probes over count such allocations right below the image: the byte below the image,
// then the byte below each allocation but the lowest.
std::vector<uint64_t> ProbesOver(uint64_t image, uint64_t size, uint64_t count) {
    std::vector<uint64_t> probes;
    for (uint64_t a = 0; a < count; ++a) probes.push_back(image - a * size - 1);
    return probes;
}

const WalkCase kWalkCases[] = {
    {"FreeDirectlyBelow",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     kImage - 0x800,
     {}},
    {"ExactlyBlockSizeIsTakenWhole",
     kImage,
     {{kImage - 0x800, 0x800, true}, {0x100000000, kImage - 0x800 - 0x100000000, false}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     kImage - 0x800,
     {}},
    {"OneByteShortIsPassedOver",
     kImage,
     {{kImage - 0x7FF, 0x7FF, true},
      {kImage - 0x107FF, 0x10000, false},
      {0x100000000, kImage - 0x107FF - 0x100000000, true}},
     {},
     1,
     {kImage - 1, kImage - 0x800, kImage - 0x10800},
     {kImage - 0x10FFF},
     kImage - 0x10FFF,
     {}},
    {"FailedAllocationGoesOnLower",
     kImage,
     {{kImage - 0x10000, 0x10000, true},
      {kImage - 0x30000, 0x20000, false},
      {kImage - 0x100000, 0xD0000, true}},
     {kImage - 0x800},
     1,
     {kImage - 1, kImage - 0x10001, kImage - 0x30001},
     {kImage - 0x800, kImage - 0x30800},
     kImage - 0x30800,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (000001E7)"}},
    {"BlockStartsWhereTheSystemPutIt",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     0x10000,
     {kImage - 1},
     {kImage - 0x800},
     kImage - 0x10000,
     {}},
    {"RegionReachingBelowTheBound",
     kImage,
     {{kBound - 0x10000, 0x78010000, false}},
     {},
     1,
     {kImage - 1},
     {},
     0,
     {kNoSpace}},
    {"RegionStartingAtTheBoundIsTheLast",
     kImage,
     {{kBound, 0x78000000, false}},
     {},
     1,
     {kImage - 1},
     {},
     0,
     {kNoSpace}},
    // The free region at the bound is reported from the bound's page up: one byte, too small.
    {"ProbeAtTheBoundIsStillQueried",
     kImage,
     {{kBound + 1, 0x78000000 - 1, false}, {kBound - 0x10000, 0x10001, true}},
     {},
     1,
     {kImage - 1, kBound},
     {},
     0,
     {kNoSpace}},
    // One page in use at the bottom of the granule below the image: the request at the top of the
    // granule fails, and the walk goes on below the granule rather than a page lower.
    {"FailedAllocationSkipsItsGranule",
     kImage,
     {{kImage - 0xF000, 0xF000, true}, {kImage - 0x10000, 0x1000, false}, {kImage - 0x100000, 0xF0000, true}},
     {kImage - 0x800},
     1,
     {kImage - 1, kImage - 0x10001},
     {kImage - 0x800, kImage - 0x10800},
     kImage - 0x10800,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (000001E7)"}},
    {"FailingEverywhereAsksOncePerGranule",
     kImage,
     {{kImage - 0x40000, 0x40000, true}, {kBound - 0x10000, kImage - 0x40000 - (kBound - 0x10000), false}},
     {},
     1,
     {kImage - 1, kImage - 0x10001, kImage - 0x20001, kImage - 0x30001, kImage - 0x40001},
     {kImage - 0x800, kImage - 0x10800, kImage - 0x20800, kImage - 0x30800},
     0,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (000001E7)",
      "trampoline alloc 000000013FFEF800x0000000000000800 failed (000001E7)",
      "trampoline alloc 000000013FFDF800x0000000000000800 failed (000001E7)",
      "trampoline alloc 000000013FFCF800x0000000000000800 failed (000001E7)", kNoSpace},
     true},
    // Executable memory refused for the whole process, or no commit or quota left: no other
    // address can do better, and the last line says which.
    {"DynamicCodeBlockedEndsTheSearch",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     0,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (00000677)",
      "couldn't allocate trampoline, executable memory refused (00000677)"},
     true,
     0x677},
    {"AccessDeniedEndsTheSearch",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     0,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (00000005)",
      "couldn't allocate trampoline, executable memory refused (00000005)"},
     true,
     5},
    {"CommitmentLimitEndsTheSearch",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     0,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (000005AF)",
      "couldn't allocate trampoline, out of memory (000005AF)"},
     true,
     0x5AF},
    {"PagefileQuotaEndsTheSearch",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     0,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (000005AE)",
      "couldn't allocate trampoline, out of memory (000005AE)"},
     true,
     0x5AE},
    {"WorkingSetQuotaEndsTheSearch",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     0,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (000005AD)",
      "couldn't allocate trampoline, out of memory (000005AD)"},
     true,
     0x5AD},
    {"NotEnoughMemoryEndsTheSearch",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     0,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (00000008)",
      "couldn't allocate trampoline, out of memory (00000008)"},
     true,
     8},
    {"OutOfMemoryEndsTheSearch",
     kImage,
     {{0x100000000, 0x40000000, true}},
     {},
     1,
     {kImage - 1},
     {kImage - 0x800},
     0,
     {"trampoline alloc 000000013FFFF800x0000000000000800 failed (0000000E)",
      "couldn't allocate trampoline, out of memory (0000000E)"},
     true,
     14},
    {"QueryFails", kImage, {}, {}, 1, {kImage - 1}, {}, 0, {"VirtualQuery failed: 00000057"}},
    {"QueryFailsFurtherDown",
     kImage,
     {{kImage - 0x10000, 0x10000, false}},
     {},
     1,
     {kImage - 1, kImage - 0x10001},
     {},
     0,
     {"VirtualQuery failed: 00000057"}},
    // Loaded below the bound: the walk searches down to address 0 instead of wrapping around.
    {"LowImageSearchesBelowItsFirstRegion",
     0x10000000,
     {{0x0F000000, 0x01000000, false}, {0x00010000, 0x0EFF0000, true}},
     {},
     1,
     {0x0FFFFFFF, 0x0EFFFFFF},
     {0x0EFFF800},
     0x0EFFF800,
     {}},
    {"LowImageStopsAtAddressZero",
     0x10000000,
     {{0x00010000, 0x0FFF0000, false}, {0, 0x10000, false}},
     {},
     1,
     {0x0FFFFFFF, 0x0000FFFF},
     {},
     0,
     {kNoSpace}},
    {"LowImageTakesTheRegionAtZero",
     0x10000000,
     {{0, 0x10000000, true}},
     {},
     1,
     {0x0FFFFFFF},
     {0x0FFFF800},
     0x0FFFF800,
     {}},
    {"NoImageAtAll", 0, {{0, 0x10000, true}}, {}, 1, {}, {}, 0, {kNoSpace}},
    // One query per allocation, however many regions it is made of.
    {"AllocationOfManyRegionsCostsOneQuery",
     kImage,
     InUse(kImage - 0x100000, 0x100000, 1, 0x1000) + std::vector<Region>{{0x100000000, 0x3FF00000, true}},
     {},
     1,
     {kImage - 1, kImage - 0x100001},
     {kImage - 0x100800},
     kImage - 0x100800,
     {}},
    {"OneAllocationInUseDownToTheBound",
     kImage,
     InUse(kBound, 0x78000000, 1, 0x10000),
     {},
     1,
     {kImage - 1},
     {},
     0,
     {kNoSpace}},
    {"ManyAllocationsInUseDownToTheBound",
     kImage,
     InUse(kBound, 0x100000, 0x780, 0x10000),
     {},
     1,
     ProbesOver(kImage, 0x100000, 0x780),
     {},
     0,
     {kNoSpace}},
    {"OnlyTheLowest64KiBFree",
     0x70000000,
     InUse(0x10000, 0x6FFF0000, 1, 0x10000) + std::vector<Region>{{0, 0x10000, true}},
     {},
     1,
     {0x6FFFFFFF, 0xFFFF},
     {0xF800},
     0xF800,
     {}},
};

class ReserveWalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(ReserveWalkTest, WalksDownToTheFirstFreeRegionThatTakesTheBlock) {
    const WalkCase& c = GetParam();
    ScriptedAddressSpace space(c.image, c.map.Regions());
    space.failingRequests = c.failingRequests;
    space.failEveryRequest = c.failEveryRequest;
    space.failError = c.failError;
    space.granularity = c.granularity;
    BranchTrampoline trampoline;
    LogCapture log;

    EXPECT_EQ(trampoline.Reserve(), c.base != 0);
    EXPECT_EQ(space.queries, c.queries);
    EXPECT_EQ(space.requests, c.requests);
    EXPECT_EQ(space.sizes, std::vector<uint64_t>(c.requests.size(), BranchTrampoline::kBlockSize));
    EXPECT_EQ(log.Lines(), c.log);
    EXPECT_EQ(reinterpret_cast<uint64_t>(trampoline.m_base), c.base);
    EXPECT_EQ(trampoline.m_capacity, c.base ? BranchTrampoline::kBlockSize : 0);
    EXPECT_EQ(trampoline.Remain(), c.base ? BranchTrampoline::kBlockSize : 0);
    EXPECT_EQ(trampoline.m_curAlloc, nullptr);
    EXPECT_TRUE(space.freed.empty());
}

INSTANTIATE_TEST_SUITE_P(Maps, ReserveWalkTest, testing::ValuesIn(kWalkCases),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- repeated reserve and the release ----------------------------------------------------------

class TrampolineTest : public testing::Test {
protected:
    ScriptedAddressSpace space{kImage, {{0x100000000, 0x40000000, true}}};
    BranchTrampoline trampoline;
};

TEST_F(TrampolineTest, SecondReserveQueriesAndLogsNothing) {
    ASSERT_TRUE(trampoline.Reserve());
    trampoline.FinishAlloc(static_cast<uint8_t*>(trampoline.BeginAlloc()) + 59);
    space.queries.clear();
    space.requests.clear();
    LogCapture log;
    EXPECT_TRUE(trampoline.Reserve());
    EXPECT_TRUE(space.queries.empty());
    EXPECT_TRUE(space.requests.empty());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(trampoline.Remain(), BranchTrampoline::kBlockSize - 59);
}

TEST_F(TrampolineTest, FailedReserveLeavesItEmptyAndALaterOneSearchesAgain) {
    space.map.clear();
    LogCapture log;
    EXPECT_FALSE(trampoline.Reserve());
    EXPECT_EQ(trampoline.m_base, nullptr);
    EXPECT_EQ(trampoline.Remain(), 0u);
    space.map = {{0x100000000, 0x40000000, true}};
    EXPECT_TRUE(trampoline.Reserve());
    EXPECT_EQ(space.queries, (std::vector<uint64_t>{kImage - 1, kImage - 1}));
}

TEST_F(TrampolineTest, ReleaseFreesTheBlockOnceAndOnlyWhenReserved) {
    trampoline.Release();
    EXPECT_TRUE(space.freed.empty());
    ASSERT_TRUE(trampoline.Reserve());
    trampoline.Release();
    EXPECT_EQ(space.freed, std::vector<uint64_t>{kImage - 0x800});
    EXPECT_EQ(trampoline.m_base, nullptr);
    trampoline.Release();
    EXPECT_EQ(space.freed.size(), 1u);
}

// ---- pieces ------------------------------------------------------------------------------------

TEST_F(TrampolineTest, PiecesFollowEachOtherFromTheBlocksStart) {
    EXPECT_EQ(trampoline.Remain(), 0u);
    ASSERT_TRUE(trampoline.Reserve());
    auto* base = static_cast<uint8_t*>(trampoline.m_base);

    uint8_t* first = static_cast<uint8_t*>(trampoline.BeginAlloc());
    EXPECT_EQ(first, base);
    EXPECT_EQ(trampoline.m_curAlloc, first);
    trampoline.FinishAlloc(first + 59);
    EXPECT_EQ(trampoline.m_curAlloc, nullptr);
    EXPECT_EQ(trampoline.Remain(), 2048u - 59);

    // An empty piece counts nothing and still closes the allocation.
    uint8_t* empty = static_cast<uint8_t*>(trampoline.BeginAlloc());
    EXPECT_EQ(empty, base + 59);
    trampoline.FinishAlloc(empty);
    EXPECT_EQ(trampoline.m_curAlloc, nullptr);
    EXPECT_EQ(trampoline.Remain(), 2048u - 59);

    // Exactly what remains is accepted.
    uint8_t* rest = static_cast<uint8_t*>(trampoline.BeginAlloc());
    EXPECT_EQ(rest, base + 59);
    trampoline.FinishAlloc(rest + trampoline.Remain());
    EXPECT_EQ(trampoline.Remain(), 0u);
    EXPECT_EQ(trampoline.m_used, 2048u);
    EXPECT_EQ(trampoline.BeginAlloc(), base + 2048);
}

// ---- the five checks ---------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    void (*misuse)(BranchTrampoline& trampoline);
    const char* line;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

const CheckCase kCheckCases[] = {
    {"BeginBeforeReserve", [](BranchTrampoline& t) { t.BeginAlloc(); },
     "Assertion failed in BranchTrampoline (90): m_base"},
    {"BeginTwice",
     [](BranchTrampoline& t) {
         t.Reserve();
         t.BeginAlloc();
         t.BeginAlloc();
     },
     "Assertion failed in BranchTrampoline (91): !m_curAlloc"},
    {"FinishBeforeReserve", [](BranchTrampoline& t) { t.FinishAlloc(reinterpret_cast<void*>(kImage)); },
     "Assertion failed in BranchTrampoline (100): m_base"},
    {"FinishWithoutBegin",
     [](BranchTrampoline& t) {
         t.Reserve();
         t.FinishAlloc(t.m_base);
     },
     "Assertion failed in BranchTrampoline (101): m_curAlloc"},
    {"FinishPastTheBlock",
     [](BranchTrampoline& t) {
         t.Reserve();
         t.FinishAlloc(static_cast<uint8_t*>(t.BeginAlloc()) + 2049);
     },
     "Assertion failed in BranchTrampoline (104): len <= Remain()"},
    {"FinishPastWhatRemains",
     [](BranchTrampoline& t) {
         t.Reserve();
         t.FinishAlloc(static_cast<uint8_t*>(t.BeginAlloc()) + 2000);
         t.FinishAlloc(static_cast<uint8_t*>(t.BeginAlloc()) + 49);
     },
     "Assertion failed in BranchTrampoline (104): len <= Remain()"},
    {"FinishBelowTheStart",
     [](BranchTrampoline& t) {
         t.Reserve();
         t.FinishAlloc(static_cast<uint8_t*>(t.BeginAlloc()) - 1);
     },
     "Assertion failed in BranchTrampoline (104): len <= Remain()"},
};

class TrampolineCheckTest : public testing::TestWithParam<CheckCase> {};

// Runs in the child: a fresh trampoline over a map with room below the image, then the misuse.
void Misuse(const CheckCase& c, const DeathTestLog& log) {
    log.OpenInChild();
    ScriptedAddressSpace space(kImage, {{0x100000000, 0x40000000, true}});
    BranchTrampoline trampoline;
    c.misuse(trampoline);
    std::_Exit(0);
}

TEST_P(TrampolineCheckTest, StopsTheProcessWithItsLine) {
    const CheckCase& c = GetParam();
    const DeathTestLog log(std::string("check_") + c.name);
    EXPECT_EXIT(Misuse(c, log), testing::ExitedWithCode(3), "");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
}

INSTANTIATE_TEST_SUITE_P(Misuse, TrampolineCheckTest, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                             return std::string(info.param.name);
                         });

// The process-wide block goes away through the exit list, where only standard error can tell.
void TellFreed(uint64_t base) {
    std::fprintf(stderr, "freed %llX\n", static_cast<unsigned long long>(base));
    std::fflush(stderr);
}

// Runs in the child. Neither the map nor the table is ever destroyed: the exit list still uses them
// after main.
void ReserveProcessWideBlockAndExit() {
    auto* space = new ScriptedAddressSpace(kImage, {{0x100000000, 0x40000000, true}});
    Platform::SystemCalls calls = Platform::System();
    calls.free = TellFreed;
    new Platform::ScopedSystemCalls(calls);
    (void)space;
    if (!g_branchTrampoline.Reserve()) std::_Exit(1);
    std::exit(0);
}

TEST(TrampolineExitTest, ProcessWideBlockIsReleasedAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReserveProcessWideBlockAndExit(), testing::ExitedWithCode(0), "freed 13FFFF800");
}

#ifdef _WIN32
// ---- Windows only: the real address space, below this executable's image ----------------------

// Passes everything to the system and keeps what it said; may pretend the image lies elsewhere.
// One at a time.
class RecordingSpace {
public:
    RecordingSpace() : m_scope(Calls()) { s_current = this; }
    ~RecordingSpace() { s_current = nullptr; }
    RecordingSpace(const RecordingSpace&) = delete;
    RecordingSpace& operator=(const RecordingSpace&) = delete;

    uint64_t image = 0;
    std::vector<std::pair<uint64_t, Platform::Region>> queries;
    std::vector<std::pair<uint64_t, uint64_t>> allocations; // requested, returned

    uint64_t MainModuleBase() const { return image ? image : Platform::kRealSystemCalls.mainModuleBase(); }

    void Print(const char* title) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        std::printf("%s: image %016llX, page %lX, allocation granularity %lX\n", title,
                    static_cast<unsigned long long>(MainModuleBase()), info.dwPageSize,
                    info.dwAllocationGranularity);
        for (const auto& [address, region] : queries)
            std::printf("  query %016llX: region %016llX size %llX %s\n",
                        static_cast<unsigned long long>(address),
                        static_cast<unsigned long long>(region.base),
                        static_cast<unsigned long long>(region.size), region.free ? "free" : "in use");
        for (const auto& [requested, returned] : allocations)
            std::printf("  alloc requested %016llX returned %016llX\n",
                        static_cast<unsigned long long>(requested),
                        static_cast<unsigned long long>(returned));
    }

private:
    static Platform::SystemCalls Calls() {
        Platform::SystemCalls calls = Platform::kRealSystemCalls;
        calls.mainModuleBase = [] { return s_current->MainModuleBase(); };
        calls.queryRegion = [](uint64_t address, Platform::Region* region, uint32_t* lastError) {
            const bool ok = Platform::kRealSystemCalls.queryRegion(address, region, lastError);
            if (ok) s_current->queries.emplace_back(address, *region);
            return ok;
        };
        calls.allocate = [](uint64_t address, uint64_t size, uint32_t* lastError) {
            const uint64_t block = Platform::kRealSystemCalls.allocate(address, size, lastError);
            s_current->allocations.emplace_back(address, block);
            return block;
        };
        return calls;
    }

    static inline RecordingSpace* s_current = nullptr;
    Platform::ScopedSystemCalls m_scope;
};

MEMORY_BASIC_INFORMATION QueryAt(uint64_t address) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof(info));
    return info;
}

// The block is committed, readable, writable and executable over all its 2048 bytes, and lies
// below the image within the search bound.
void ExpectUsableBlockBelow(uint64_t block, uint64_t image) {
    EXPECT_LE(block + BranchTrampoline::kBlockSize, image);
    EXPECT_GE(block, image > BranchTrampoline::kSearchBound ? image - BranchTrampoline::kSearchBound : 0);
    for (const uint64_t at : {block, block + BranchTrampoline::kBlockSize - 1}) {
        const MEMORY_BASIC_INFORMATION info = QueryAt(at);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
        EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
    }
    // mov eax, 42; ret
    const uint8_t code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    uint8_t* end = reinterpret_cast<uint8_t*>(block) + BranchTrampoline::kBlockSize;
    std::memcpy(end - sizeof(code), code, sizeof(code));
    EXPECT_EQ(reinterpret_cast<int (*)()>(end - sizeof(code))(), 42);
    std::memcpy(reinterpret_cast<void*>(block), code, sizeof(code));
    EXPECT_EQ(reinterpret_cast<int (*)()>(block)(), 42);
}

// Reserves (without committing) the 64 KiB allocation unit just below address, so that the walk
// has to pass over it.
class Occupied {
public:
    explicit Occupied(uint64_t top)
        : m_base(VirtualAlloc(reinterpret_cast<void*>(top - 0x10000), 0x10000, MEM_RESERVE, PAGE_NOACCESS)) {}
    ~Occupied() {
        if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
    }
    Occupied(const Occupied&) = delete;
    Occupied& operator=(const Occupied&) = delete;
    uint64_t Base() const { return reinterpret_cast<uint64_t>(m_base); }

private:
    void* m_base;
};

TEST(TrampolineWin32Test, BlockLandsJustBelowTheImage) {
    RecordingSpace space;
    BranchTrampoline trampoline;
    LogCapture log;
    ASSERT_TRUE(trampoline.Reserve());
    space.Print("below the image");
    const MEMORY_BASIC_INFORMATION committed = QueryAt(reinterpret_cast<uint64_t>(trampoline.m_base));
    std::printf("  committed region %016llX size %llX, allocation base %016llX\n",
                reinterpret_cast<unsigned long long>(committed.BaseAddress),
                static_cast<unsigned long long>(committed.RegionSize),
                reinterpret_cast<unsigned long long>(committed.AllocationBase));
    const uint64_t image = space.MainModuleBase();
    const uint64_t block = reinterpret_cast<uint64_t>(trampoline.m_base);
    ASSERT_FALSE(space.queries.empty());
    EXPECT_EQ(space.queries.front().first, image - 1);
    // The block is asked for at the top of the free region the walk stopped in.
    const Platform::Region& last = space.queries.back().second;
    ASSERT_EQ(space.allocations.size(), 1u);
    EXPECT_EQ(space.allocations[0].first, last.base + last.size - BranchTrampoline::kBlockSize);
    EXPECT_EQ(space.allocations[0].second, block);
    EXPECT_TRUE(log.Lines().empty());
    ExpectUsableBlockBelow(block, image);
    // Free space right below the image: the block ends where the image begins, and of its 64 KiB
    // allocation unit only the block's page is committed.
    if (space.queries.size() == 1) {
        EXPECT_EQ(block + BranchTrampoline::kBlockSize, image);
    }
    const uint64_t page = block & ~uint64_t{0xFFF};
    EXPECT_EQ(reinterpret_cast<uint64_t>(committed.BaseAddress), page);
    EXPECT_EQ(committed.RegionSize, 0x1000u);
    EXPECT_EQ(reinterpret_cast<uint64_t>(committed.AllocationBase), block & ~uint64_t{0xFFFF});
    if (page > reinterpret_cast<uint64_t>(committed.AllocationBase)) {
        const MEMORY_BASIC_INFORMATION below = QueryAt(page - 1);
        EXPECT_EQ(below.State, static_cast<DWORD>(MEM_RESERVE));
        EXPECT_EQ(below.AllocationBase, committed.AllocationBase);
    }

    trampoline.Release();
    EXPECT_EQ(trampoline.m_base, nullptr);
    EXPECT_EQ(QueryAt(block).State, static_cast<DWORD>(MEM_FREE));
    EXPECT_EQ(QueryAt(reinterpret_cast<uint64_t>(committed.AllocationBase)).State,
              static_cast<DWORD>(MEM_FREE));
}

TEST(TrampolineWin32Test, WalkPassesOverMemoryInUseDirectlyBelowTheImage) {
    const uint64_t image = Platform::kRealSystemCalls.mainModuleBase();
    Occupied occupied(image);
    ASSERT_EQ(occupied.Base(), image - 0x10000);
    RecordingSpace space;
    BranchTrampoline trampoline;
    ASSERT_TRUE(trampoline.Reserve());
    space.Print("below the image, its last 64 KiB reserved");
    ASSERT_GE(space.queries.size(), 2u);
    EXPECT_FALSE(space.queries.front().second.free);
    const uint64_t block = reinterpret_cast<uint64_t>(trampoline.m_base);
    ExpectUsableBlockBelow(block, occupied.Base());
    trampoline.Release();
}

// An image below the search bound, played by a reservation at a low address with the 64 KiB under
// it taken too: the walk has to go past the first region and still finds room lower down.
TEST(TrampolineWin32Test, LowImageStillGetsItsBlock) {
    std::vector<std::unique_ptr<Occupied>> taken;
    uint64_t image = 0;
    for (uint64_t top = 0x30000000; top <= 0x70000000 && !image; top += 0x08000000) {
        auto fakeImage = std::make_unique<Occupied>(top + 0x10000);
        auto below = std::make_unique<Occupied>(top);
        if (fakeImage->Base() && below->Base()) image = fakeImage->Base();
        taken.push_back(std::move(fakeImage));
        taken.push_back(std::move(below));
    }
    ASSERT_NE(image, 0u);
    RecordingSpace space;
    space.image = image;
    BranchTrampoline trampoline;
    LogCapture log;
    ASSERT_TRUE(trampoline.Reserve());
    space.Print("below a low image");
    EXPECT_TRUE(log.Lines().empty());
    ASSERT_GE(space.queries.size(), 2u);
    EXPECT_FALSE(space.queries.front().second.free);
    ExpectUsableBlockBelow(reinterpret_cast<uint64_t>(trampoline.m_base), image - 0x10000);
    trampoline.Release();
}
#endif

} // namespace
