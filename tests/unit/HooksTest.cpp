#include "Hooks.h"
#include "BranchTrampoline.h"
#include "CodeBytes.h"
#include "FakePlatform.h"
#include "GuardedPages.h"
#include "LogCapture.h"
#include "Platform.h"
#include "PointsTable.h"
#include "RegisterThunk.h"
#include "SavedProcessState.h"
#include "ScriptedAddressSpace.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// One executable mapping standing in for the game: the first page holds the trampoline's block,
// the "image" starts at the second, where the level-up site lies: the 14 bytes the query checks, the
// second store's displacement (8 bytes below the stack pointer, where the stub's return address was)
// and a RET.
class SetHooksTest : public testing::Test {
protected:
    static constexpr std::size_t kSiteOffset = 16;
    static constexpr std::size_t kThunkOffset = 256;
    static constexpr uint8_t kGameBytes[19] = {0x40, 0x2A, 0xDE, 0x02, 0xC3, 0x88, 0x87, 0x00, 0x00, 0x00,
                                               0x00, 0x88, 0x84, 0x24, 0xF8, 0xFF, 0xFF, 0xFF, 0xC3};

    // The address space just below the fake image: a free region of exactly the block's size.
    void SetUp() override {
        ASSERT_NE(nullptr, m_memory.Start());
        std::memcpy(Site(), kGameBytes, sizeof(kGameBytes));
        m_space.image = reinterpret_cast<uint64_t>(m_memory.Start()) + kPage;
        m_space.map = {{BlockStart(), BranchTrampoline::kBlockSize, true}};
        g_branchTrampoline = BranchTrampoline();
        ImageBase = reinterpret_cast<uint64_t>(Site()) - kHookSiteOffset;
        HookSiteOffset = kHookSiteOffset;
        g_hookState.siteVerified = true;
        g_hookState.callWritten = false;
    }

    uint8_t* Site() const { return m_memory.Start() + kPage + kSiteOffset; }
    uint64_t BlockStart() const { return m_space.image - BranchTrampoline::kBlockSize; }
    std::vector<std::string> Events() const {
        std::vector<std::string> out;
        for (const auto& e : FakePlatform::s_events) out.push_back(e.what);
        return out;
    }

    // The two lines of a hook that goes in, with the block where the fake address space has it.
    std::vector<std::string> HookLines() const {
        char allocated[64];
        std::snprintf(allocated, sizeof(allocated), "Buffer allocated at %016llX",
                      static_cast<unsigned long long>(BlockStart()));
        return {"Setting hook, memory remain 2048", allocated};
    }

    // What SetHooks takes from the block: the stub, zeros up to a multiple of four, 20 bytes of its
    // function entry and unwind info; then the copy of the site's ADD AL, BL and a jump back to the
    // site's sixth byte, which a thread standing between the two replaced instructions is moved to.
    static std::size_t Stub() { return StubSize(reinterpret_cast<uint64_t>(PointsTable)); }
    static std::size_t PieceSize() { return (Stub() + 3) / 4 * 4 + 20; }
    uint64_t Relocation() const { return BlockStart() + PieceSize(); }
    std::vector<uint8_t> ExpectedRelocation() const {
        std::vector<uint8_t> code = {0x02, 0xC3, 0xE9};
        AppendLittleEndian(code, reinterpret_cast<uint64_t>(Site()) + 5 - (Relocation() + 7), 4);
        return code;
    }
    std::size_t BlockUsed() const { return PieceSize() + ExpectedRelocation().size(); }
    void ExpectBlockInPlace() const {
        EXPECT_EQ(ExpectedRelocation(), BytesAt(reinterpret_cast<const uint8_t*>(Relocation()), 7));
        EXPECT_EQ(BranchTrampoline::kBlockSize - BlockUsed(), g_branchTrampoline.Remain());
    }

    // Nothing of a hook that did not go in is left: the block given back and empty, its unwind
    // entry withdrawn, the game's bytes in place, and nothing pinned.
    void ExpectWithdrawn() const {
        EXPECT_EQ(std::vector<uint64_t>{BlockStart()}, m_space.freed);
        EXPECT_EQ(nullptr, g_branchTrampoline.m_base);
        EXPECT_EQ(0u, g_branchTrampoline.Remain());
        std::vector<uint64_t> registered;
        for (const auto& table : FakePlatform::s_functionTables) registered.push_back(table.table);
        EXPECT_EQ(registered, FakePlatform::s_deletedTables);
        EXPECT_FALSE(g_hookState.callWritten);
        const std::vector<std::string> events = Events();
        EXPECT_EQ(std::find(events.begin(), events.end(), "pin"), events.end());
    }

    SavedProcessState m_saved;
    GuardedPages m_memory{2 * kPage, true};
    ScriptedAddressSpace m_space{0};
    FakePlatform m_platform;
    LogCapture m_log;
};

TEST_F(SetHooksTest, GeneratesTheStubInTheBlockAndCallsItFromTheSite) {
    EXPECT_EQ(HookResult::Installed, SetHooks().kind);

    EXPECT_EQ(HookLines(), m_log.Lines());
    EXPECT_EQ(std::vector<uint64_t>{m_space.image - 1}, m_space.queries);

    ExpectBlockInPlace();
    EXPECT_EQ(nullptr, g_branchTrampoline.m_curAlloc);

    const uint32_t rel = static_cast<uint32_t>(BlockStart() - (reinterpret_cast<uint64_t>(Site()) + 5));
    std::vector<uint8_t> call{0xE8};
    AppendLittleEndian(call, rel, 4);
    call.insert(call.end(), kGameBytes + 5, std::end(kGameBytes));
    EXPECT_EQ(call, BytesAt(Site(), sizeof(kGameBytes)));
    // The library pins itself only once the game can call into it.
    EXPECT_EQ((std::vector<std::string>{"protect", "restore", "pin"}), Events());
}

TEST_F(SetHooksTest, PatchedSiteGrantsEveryLevelOfPointsTable) {
    SetHooks();
    for (std::size_t i = 0; i < kPointsTableSize; ++i) PointsTable[i] = static_cast<uint8_t>(i * 7 + 3);
    RegisterThunk thunk(m_memory.Start() + kPage + kThunkOffset, kPage - kThunkOffset, Site());
    const auto run = reinterpret_cast<void (*)(Registers*)>(const_cast<uint8_t*>(thunk.getCode()));

    for (unsigned level = kMinLevel; level <= kMaxLevel; ++level) {
        uint8_t stored = 0; // where the game's first store after the call puts AL
        Registers regs{};
        regs.r[RAX] = level;
        regs.r[RSI] = level - 1;
        regs.r[RDI] = reinterpret_cast<uint64_t>(&stored);
        run(&regs);
        ASSERT_EQ(unsigned{PointsTable[level - 2]}, regs.r[RAX]) << "level " << level;
        ASSERT_EQ(PointsTable[level - 2], stored) << "level " << level;
    }
}

// No offset set (no query passed the version checks), or a query that refused at the site, which sets
// the offset all the same: the load must leave the game alone either way.
struct UnverifiedSiteCase {
    const char* name;
    bool offsetSet;
    bool siteVerified;
};

void PrintTo(const UnverifiedSiteCase& c, std::ostream* os) {
    *os << c.name;
}

class SetHooksUnverifiedTest : public SetHooksTest, public testing::WithParamInterface<UnverifiedSiteCase> {};

TEST_P(SetHooksUnverifiedTest, ReservesNothing) {
    if (!GetParam().offsetSet) HookSiteOffset = 0;
    g_hookState.siteVerified = GetParam().siteVerified;

    EXPECT_EQ(HookResult::SiteNotVerified, SetHooks().kind);

    EXPECT_EQ((std::vector<std::string>{"baseAddr not set!"}), m_log.Lines());
    EXPECT_TRUE(m_space.queries.empty());
    EXPECT_EQ(nullptr, g_branchTrampoline.m_base);
    EXPECT_EQ(BytesAt(kGameBytes, sizeof(kGameBytes)), BytesAt(Site(), sizeof(kGameBytes)));
    EXPECT_TRUE(Events().empty());
}

const UnverifiedSiteCase kUnverifiedSiteCases[] = {
    {"WithoutTheSiteOffset", false, true},
    {"AfterARefusedQuery", true, false},
};

INSTANTIATE_TEST_SUITE_P(Sites, SetHooksUnverifiedTest, testing::ValuesIn(kUnverifiedSiteCases),
                         [](const testing::TestParamInfo<UnverifiedSiteCase>& info) {
                             return info.param.name;
                         });

// However often the host loads, the block holds one stub and the site is written once: with the
// game's bytes put back after the first, a second patch would show.
TEST_F(SetHooksTest, LaterCallsWriteNothingMore) {
    SetHooks();
    const std::vector<uint8_t> block = BytesAt(reinterpret_cast<const uint8_t*>(BlockStart()), kPage / 2);
    const uint64_t remain = g_branchTrampoline.Remain();
    std::memcpy(Site(), kGameBytes, sizeof(kGameBytes));
    const std::vector<std::string> firstLines = m_log.Lines();
    m_space.queries.clear();
    FakePlatform::s_events.clear();

    for (int load = 2; load <= 40; ++load) EXPECT_EQ(HookResult::AlreadyInstalled, SetHooks().kind);

    EXPECT_EQ(HookLines(), firstLines);
    EXPECT_EQ(firstLines, m_log.Lines());
    EXPECT_TRUE(m_space.queries.empty());
    EXPECT_EQ(block, BytesAt(reinterpret_cast<const uint8_t*>(BlockStart()), kPage / 2));
    EXPECT_EQ(remain, g_branchTrampoline.Remain());
    EXPECT_EQ(BytesAt(kGameBytes, sizeof(kGameBytes)), BytesAt(Site(), sizeof(kGameBytes)));
    EXPECT_TRUE(Events().empty());
}

TEST_F(SetHooksTest, WithoutABlockLeavesTheGameAlone) {
    m_space.map.clear();

    SetHooks();

    EXPECT_EQ((std::vector<std::string>{
                  "VirtualQuery failed: 00000057",
                  "couldn't create codegen buffer. this is fatal. skipping remainder of init process."}),
              m_log.Lines());
    EXPECT_EQ(BytesAt(kGameBytes, sizeof(kGameBytes)), BytesAt(Site(), sizeof(kGameBytes)));
    EXPECT_TRUE(Events().empty());
}

TEST_F(SetHooksTest, SiteThatCannotBeMadeWritableIsLeftAloneAndTheBlockWithdrawn) {
    FakePlatform::s_failProtect = true;

    SetHooks();

    std::vector<std::string> expected = HookLines();
    expected.push_back("couldn't make the hook site writable (000001E7), call not written");
    EXPECT_EQ(expected, m_log.Lines());
    EXPECT_EQ(BytesAt(kGameBytes, sizeof(kGameBytes)), BytesAt(Site(), sizeof(kGameBytes)));
    EXPECT_EQ((std::vector<std::string>{"protect"}), Events());
    ExpectWithdrawn();
}

// A load that could not write the call leaves nothing in the way of the next: it installs the
// hook as a first load would.
TEST_F(SetHooksTest, LoadAfterAFailedSiteChangeInstallsTheHook) {
    FakePlatform::s_failProtect = true;
    SetHooks();
    FakePlatform::s_failProtect = false;

    SetHooks();

    const std::vector<std::string> hook = HookLines();
    std::vector<std::string> expected = hook;
    expected.push_back("couldn't make the hook site writable (000001E7), call not written");
    expected.insert(expected.end(), hook.begin(), hook.end());
    EXPECT_EQ(expected, m_log.Lines());
    EXPECT_EQ(0xE8, Site()[0]);
    EXPECT_TRUE(g_hookState.callWritten);
    ExpectBlockInPlace();
    EXPECT_EQ((std::vector<std::string>{"protect", "protect", "restore", "pin"}), Events());
}

TEST_F(SetHooksTest, SiteOutOfReachWritesNoCallAndWithdrawsTheBlock) {
    // Never touched: the call cannot be encoded, so nothing is written there.
    ImageBase = BlockStart() + (uint64_t{1} << 32) - kHookSiteOffset;

    SetHooks();

    std::vector<std::string> expected = HookLines();
    expected.push_back("hook site out of reach of the buffer, call not written");
    EXPECT_EQ(expected, m_log.Lines());
    EXPECT_TRUE(Events().empty());
    ExpectWithdrawn();
}

// A block that stays writable is not run: it goes before anything could call it.
TEST_F(SetHooksTest, BlockThatCannotBeMadeExecuteReadIsWithdrawnAndNoCallWritten) {
    FakePlatform::s_failExecuteRead = true;

    SetHooks();

    std::vector<std::string> expected = HookLines();
    expected.push_back("couldn't make the buffer execute-read (000001E7), hook not set");
    EXPECT_EQ(expected, m_log.Lines());
    EXPECT_EQ(BytesAt(kGameBytes, sizeof(kGameBytes)), BytesAt(Site(), sizeof(kGameBytes)));
    EXPECT_TRUE(Events().empty());
    ExpectWithdrawn();
}

// What another copy of the plugin, or another mod, may have left at the site between query and load.
struct ChangedSiteCase {
    const char* name;
    std::size_t index;
    uint8_t value;
};

void PrintTo(const ChangedSiteCase& c, std::ostream* os) {
    *os << c.name;
}

class SetHooksChangedSiteTest : public SetHooksTest, public testing::WithParamInterface<ChangedSiteCase> {};

// Checked once the site is writable, right before the write: nothing is written, and the protection
// goes back all the same.
TEST_P(SetHooksChangedSiteTest, WritesNothingAndSaysSo) {
    std::array<uint8_t, kHookSiteSize> site;
    std::copy(HookSitePattern, HookSitePattern + kHookSiteSize, site.begin());
    site[GetParam().index] = GetParam().value;
    std::memcpy(Site(), site.data(), site.size());

    SetHooks();

    std::vector<std::string> expected = HookLines();
    expected.push_back("hook site changed since the query, call not written");
    EXPECT_EQ(expected, m_log.Lines());
    EXPECT_EQ(BytesAt(site.data(), site.size()), BytesAt(Site(), site.size()));
    EXPECT_EQ((std::vector<std::string>{"protect", "restore"}), Events());
    ExpectWithdrawn();
}

const ChangedSiteCase kChangedSiteCases[] = {
    {"CallOfAnotherCopy", 0, 0xE8},
    {"FifthByte", 4, 0x90},
    {"LastComparedByte", 13, 0x5A},
};

INSTANTIATE_TEST_SUITE_P(Sites, SetHooksChangedSiteTest, testing::ValuesIn(kChangedSiteCases),
                         [](const testing::TestParamInfo<ChangedSiteCase>& info) { return info.param.name; });

// The wildcard bytes (the first store's displacement) may be anything, as in the query.
TEST_F(SetHooksTest, SiteWithOtherWildcardBytesIsPatched) {
    uint8_t site[kHookSiteSize];
    std::copy(HookSitePattern, HookSitePattern + kHookSiteSize, site);
    std::memset(site + 7, 0xA5, 4);
    std::memcpy(Site(), site, sizeof(site));

    SetHooks();

    EXPECT_EQ(HookLines(), m_log.Lines());
    EXPECT_EQ(0xE8, Site()[0]);
    EXPECT_EQ(BytesAt(site + 5, kHookSiteSize - 5), BytesAt(Site() + 5, kHookSiteSize - 5));
}

// Written once, the block holds code only: its page becomes execute-read, with the stub in it.
TEST_F(SetHooksTest, BlockBecomesExecuteReadOnceTheStubIsWritten) {
    SetHooks();

    const auto& sealed = FakePlatform::s_executeRead;
    ASSERT_EQ(1u, sealed.size());
    EXPECT_EQ(BlockStart(), sealed[0].address);
    EXPECT_EQ(BranchTrampoline::kBlockSize, sealed[0].size);
    // The stub was in place by then: the block's first bytes were no longer the fresh block's zeros,
    // and nothing wrote them after.
    EXPECT_EQ(BytesAt(reinterpret_cast<const uint8_t*>(BlockStart()), 5), sealed[0].bytes);
    EXPECT_NE(std::vector<uint8_t>(5, 0), sealed[0].bytes);
    EXPECT_EQ(HookLines(), m_log.Lines());

    for (int load = 2; load <= 3; ++load) SetHooks();
    EXPECT_EQ(1u, sealed.size()) << "later loads leave the block alone";
}

// The stub's function entry goes to the system's stack walker, counted from the block's start.
TEST_F(SetHooksTest, RegistersTheStubsFunctionEntry) {
    SetHooks();

    const std::size_t entry = (Stub() + 3) / 4 * 4;
    const auto& tables = FakePlatform::s_functionTables;
    ASSERT_EQ(1u, tables.size());
    EXPECT_EQ(BlockStart() + entry, tables[0].table);
    EXPECT_EQ(1u, tables[0].count);
    EXPECT_EQ(BlockStart(), tables[0].base);
    EXPECT_EQ(HookLines(), m_log.Lines());
}

#ifdef _WIN32
// The system's own unwinder, given the entry the load registers, walks from the stub to its caller
// from each state of its stack: before the pushes, between them, after them, and at each instruction
// of its end, the two pops and the RET, which the unwinder reads as code. The caller gets back its
// return address, its stack pointer and the RBX and RCX the stub saved.
TEST_F(SetHooksTest, TheSystemsUnwinderWalksFromTheStubToItsCaller) {
    SetHooks();
    ASSERT_EQ(1u, FakePlatform::s_functionTables.size());
    const auto& registered = FakePlatform::s_functionTables[0];
    auto* const entries = reinterpret_cast<PRUNTIME_FUNCTION>(registered.table);
    ASSERT_TRUE(RtlAddFunctionTable(entries, registered.count, registered.base));

    constexpr DWORD64 kCallerRbx = 0x1111222233334444, kCallerRcx = 0x5555666677778888;
    constexpr DWORD64 kReturn = 0x00007FF612345678;
    struct Point {
        std::size_t offset;
        bool rcxSaved, rbxSaved;
    };
    const Point points[] = {{0, false, false},        {1, true, false},          {2, true, true},
                            {Stub() - 3, true, true}, {Stub() - 2, true, false}, {Stub() - 1, false, false}};
    for (const Point& point : points) {
        SCOPED_TRACE("at offset " + std::to_string(point.offset));
        DWORD64 stack[4] = {};
        std::size_t depth = 0;
        if (point.rbxSaved) stack[depth++] = kCallerRbx;
        if (point.rcxSaved) stack[depth++] = kCallerRcx;
        stack[depth] = kReturn;
        CONTEXT context{};
        context.Rip = BlockStart() + point.offset;
        context.Rsp = reinterpret_cast<DWORD64>(stack);
        context.Rbx = point.rbxSaved ? 0xBAD0 : kCallerRbx;
        context.Rcx = point.rcxSaved ? 0xBAD1 : kCallerRcx;
        DWORD64 base = 0;
        PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(registered.base, base);
        void* handlerData = nullptr;
        DWORD64 frame = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, entry, &context, &handlerData, &frame,
                         nullptr);
        EXPECT_EQ(HexOf(kReturn), HexOf(context.Rip));
        EXPECT_EQ(HexOf(reinterpret_cast<DWORD64>(stack + depth + 1)), HexOf(context.Rsp));
        EXPECT_EQ(HexOf(kCallerRbx), HexOf(context.Rbx));
        EXPECT_EQ(HexOf(kCallerRcx), HexOf(context.Rcx));
    }
    DWORD64 base = 0;
    EXPECT_EQ(nullptr, RtlLookupFunctionEntry(BlockStart() + Stub(), &base, nullptr))
        << "past the stub's end";
    RtlDeleteFunctionTable(entries);
}
#endif

// A failure that leaves the stub usable: said in one line, and the call goes in all the same.
struct SoftFailureCase {
    const char* name;
    bool* fail;
    const char* line;
    std::vector<std::string> events;
};

void PrintTo(const SoftFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SetHooksSoftFailureTest : public SetHooksTest, public testing::WithParamInterface<SoftFailureCase> {};

TEST_P(SetHooksSoftFailureTest, IsLoggedAndTheCallStillGoesIn) {
    *GetParam().fail = true;

    SetHooks();

    std::vector<std::string> expected = HookLines();
    expected.push_back(GetParam().line);
    EXPECT_EQ(expected, m_log.Lines());
    EXPECT_EQ(0xE8, Site()[0]);
    EXPECT_EQ(GetParam().events, Events());
}

const SoftFailureCase kSoftFailureCases[] = {
    {"UnwindDataRefused",
     &FakePlatform::s_failFunctionTable,
     "couldn't register the stub's unwind data",
     {"protect", "restore", "pin"}},
    // Asked for twice, refused twice.
    {"ProtectionNotRestored",
     &FakePlatform::s_failRestore,
     "couldn't restore the hook site's protection (00000005)",
     {"protect", "restore", "restore", "pin"}},
};

INSTANTIATE_TEST_SUITE_P(Failures, SetHooksSoftFailureTest, testing::ValuesIn(kSoftFailureCases),
                         [](const testing::TestParamInfo<SoftFailureCase>& info) { return info.param.name; });

// The site's protection is asked back a second time before the site is left writable: one refusal
// goes unsaid, as the second request puts the protection back.
TEST_F(SetHooksTest, ProtectionRefusedOnceIsAskedForAgain) {
    FakePlatform::s_restoreFailures = 1;

    SetHooks();

    EXPECT_EQ(HookLines(), m_log.Lines());
    EXPECT_EQ(0xE8, Site()[0]);
    EXPECT_EQ((std::vector<std::string>{"protect", "restore", "restore", "pin"}), Events());
    EXPECT_EQ(FakePlatform::kPrevious, FakePlatform::s_events[2].protection);
}

// The game's other threads around the write: each held from before the site is made writable until
// after it is flushed, one between the two replaced instructions moved to the copy in the block, and
// the call left out, with one line once they run again, wherever a thread could break it.
struct HeldThreadCase {
    const char* name;
    std::vector<FakePlatform::Thread> threads; // at: offset from the site, or ~0 for elsewhere
    bool failList;
    HookResult::Kind result;
    std::vector<std::string> line; // after the hook's two lines
};

void PrintTo(const HeldThreadCase& c, std::ostream* os) {
    *os << c.name;
}

class SetHooksHeldThreadsTest : public SetHooksTest, public testing::WithParamInterface<HeldThreadCase> {};

constexpr uint64_t kElsewhere = ~uint64_t{0};

TEST_P(SetHooksHeldThreadsTest, HoldsEveryThreadWhileTheCallIsWritten) {
    const HeldThreadCase& c = GetParam();
    const uint64_t site = reinterpret_cast<uint64_t>(Site());
    for (FakePlatform::Thread t : c.threads) {
        t.at = t.at == kElsewhere ? 0x7000 : site + t.at;
        FakePlatform::s_threads.push_back(t);
    }
    FakePlatform::s_failThreadList = c.failList;
    const bool written = c.result == HookResult::Installed;

    EXPECT_EQ(c.result, SetHooks().kind);

    std::vector<std::string> lines = HookLines();
    lines.insert(lines.end(), c.line.begin(), c.line.end());
    EXPECT_EQ(lines, m_log.Lines());
    EXPECT_EQ(written, Site()[0] == 0xE8);
    if (!written) {
        EXPECT_EQ(BytesAt(kGameBytes, sizeof(kGameBytes)), BytesAt(Site(), sizeof(kGameBytes)));
        ExpectWithdrawn();
    }

    // The block's flush first; then the list, every thread held that can be, the site changed and
    // flushed, the threads that stood between the two instructions moved, and all held resumed.
    std::vector<std::string> trace = {"flush " + HexOf(BlockStart()) + " " + std::to_string(BlockUsed()),
                                      "list"};
    if (!c.failList) {
        for (const auto& t : c.threads) trace.push_back("suspend " + std::to_string(t.id));
        bool stands = false; // a thread where the call cannot go
        for (const auto& t : c.threads)
            if (t.suspendable && (!t.readable || (t.at != kElsewhere && t.at > 0 && t.at < 5 && t.at != 3)))
                stands = true;
        if (!stands) {
            trace.push_back("protect");
            for (const auto& t : c.threads)
                if (t.suspendable && t.at == 3)
                    trace.push_back("move " + std::to_string(t.id) + " to " + HexOf(Relocation()));
            if (!written)
                for (const auto& t : c.threads)
                    if (t.suspendable && t.at == 3 && t.movable)
                        trace.push_back("move " + std::to_string(t.id) + " to " + HexOf(site + 3));
            trace.push_back("restore");
            trace.push_back("flush " + HexOf(site) + " 5");
        }
        for (const auto& t : c.threads)
            if (t.suspendable) trace.push_back("resume " + std::to_string(t.id));
    }
    EXPECT_EQ(trace, FakePlatform::s_trace);
}

const HeldThreadCase kHeldThreadCases[] = {
    {"NoOtherThread", {}, false, HookResult::Installed, {}},
    {"ThreadsElsewhere", {{7, kElsewhere}, {9, kElsewhere}}, false, HookResult::Installed, {}},
    {"ThreadAtTheSiteRunsTheCall", {{7, 0}}, false, HookResult::Installed, {}},
    {"ThreadBetweenTheInstructionsIsMoved", {{7, kElsewhere}, {9, 3}}, false, HookResult::Installed, {}},
    {"ThreadJustBehindTheSiteStays", {{7, 5}}, false, HookResult::Installed, {}},
    {"ThreadThatEndedIsPassedOver", {{7, 3, false}}, false, HookResult::Installed, {}},
    {"ThreadInsideAnInstruction",
     {{7, kElsewhere}, {9, 1}},
     false,
     HookResult::ThreadInside,
     {"a thread of the game stands inside the hook site, call not written"}},
    {"ThreadThatCannotBeSeen",
     {{7, kElsewhere, true, false}},
     false,
     HookResult::ContextUnreadable,
     {"couldn't see where a thread of the game stands, call not written"}},
    {"ThreadThatCannotBeMoved",
     {{7, 3}, {9, 3, true, true, false}},
     false,
     HookResult::ThreadNotMoved,
     {"couldn't move a thread of the game out of the hook site, call not written"}},
    {"NoSnapshot",
     {{7, kElsewhere}},
     true,
     HookResult::NoThreadList,
     {"couldn't list the game's threads (00000005), call not written"}},
};

INSTANTIATE_TEST_SUITE_P(Threads, SetHooksHeldThreadsTest, testing::ValuesIn(kHeldThreadCases),
                         [](const testing::TestParamInfo<HeldThreadCase>& info) { return info.param.name; });

// A thread moved to the copy goes on as it would have from site + 3: ADD AL, BL, then the game's own
// code from the site's sixth byte, which stores AL and returns.
TEST_F(SetHooksTest, TheCopyAddsAsTheGameWouldAndGoesOnBehindTheCall) {
    SetHooks();
    RegisterThunk thunk(m_memory.Start() + kPage + kThunkOffset, kPage - kThunkOffset,
                        reinterpret_cast<const void*>(Relocation()));
    const auto run = reinterpret_cast<void (*)(Registers*)>(const_cast<uint8_t*>(thunk.getCode()));
    uint8_t stored = 0;
    Registers regs{};
    regs.r[RAX] = 0x1234500 + 5; // level 5 reached
    regs.r[RBX] = 0xFF;          // 2 points held less level 3 left, as SUB BL, SIL leaves it
    regs.r[RDI] = reinterpret_cast<uint64_t>(&stored);
    run(&regs);
    EXPECT_EQ(0x1234500u + 4, regs.r[RAX]);
    EXPECT_EQ(4, stored);
}

// At detach the hook's one teardown withdraws the stub's unwind entry, then frees the block that
// holds it, so that no stack walker is left with a table in freed memory. (The child process maps its
// memory elsewhere: the table is told by its place in the block.)
uint64_t g_withdrawnTable = 0;

TEST_F(SetHooksTest, TheTeardownAtExitWithdrawsTheUnwindEntryThenFreesTheBlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::size_t entry = (Stub() + 3) / 4 * 4;
    EXPECT_EXIT(
        {
            Platform::SystemCalls calls = Platform::System();
            calls.deleteFunctionTable = [](uint64_t table) {
                g_withdrawnTable = table;
                std::fprintf(stderr, "withdrew the table, ");
            };
            calls.free = [](uint64_t base) {
                std::fprintf(stderr, "freed the block, the table at +%llu\n",
                             static_cast<unsigned long long>(g_withdrawnTable - base));
                std::fflush(stderr);
            };
            new Platform::ScopedSystemCalls(calls);
            SetHooks();
            std::exit(Site()[0] == 0xE8 ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "withdrew the table, freed the block, the table at \\+" + std::to_string(entry));
}

} // namespace
