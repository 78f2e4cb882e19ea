#include "Hooks.h"
#include "BranchTrampoline.h"
#include "GuardedPages.h"
#include "LogCapture.h"
#include "Platform.h"
#include "PointsTable.h"
#include "SavedProcessState.h"
#include "ScriptedAddressSpace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#ifndef _WIN32
#include <thread>
#endif
#include <utility>
#include <vector>
#include <xbyak/xbyak.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr std::size_t kPage = 4096;
constexpr uint64_t k4GiB = uint64_t{1} << 32;

using Placement = GuardedPages::Placement;

std::vector<uint8_t> BytesAt(const uint8_t* p, std::size_t n) {
    return std::vector<uint8_t>(p, p + n);
}

std::string HexOf(uint64_t value) {
    char text[19];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

void AppendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The stub's length: 73 bytes, or 68 when the table lies below 4 GiB, where its address takes the
// five-byte MOV ECX.
std::size_t StubSize(uint64_t table) {
    return table >= k4GiB ? 73 : 68;
}

// The two pushes that open the stub and the two pops and the RET that close it, which its unwind
// data describes.
const std::vector<uint8_t> kPushRcxPushRbx = {0x51, 0x53};
const std::vector<uint8_t> kPopRbxPopRcxRet = {0x5B, 0x59, 0xC3};

struct EncodingCase {
    const char* name;
    uint64_t table;
    std::size_t size;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class AddPointsStubEncodingTest : public testing::TestWithParam<EncodingCase> {};

// What the run cases cannot see: the length, the table's address carried once in the code (the stub
// has no data of its own), the saves its unwind data describes, and nothing written past the end.
TEST_P(AddPointsStubEncodingTest, CarriesTheTablesAddressAndWritesNothingBeyond) {
    const EncodingCase& c = GetParam();
    std::array<uint8_t, 1024> buffer;
    buffer.fill(0xCC);

    const std::size_t size = EmitAddPointsStub(buffer.data(), reinterpret_cast<const uint8_t*>(c.table));

    ASSERT_EQ(c.size, size);
    ASSERT_EQ(StubSize(c.table), size);
    const std::vector<uint8_t> code = BytesAt(buffer.data(), size);
    std::vector<uint8_t> address;
    AppendLittleEndian(address, c.table, c.table >= k4GiB ? 8 : 4);
    std::size_t carried = 0;
    for (auto at = code.begin();
         (at = std::search(at, code.end(), address.begin(), address.end())) != code.end(); ++at)
        ++carried;
    EXPECT_EQ(1u, carried) << "the table's address in the code";
    EXPECT_EQ(kPushRcxPushRbx, BytesAt(buffer.data(), 2));
    EXPECT_EQ(kPopRbxPopRcxRet, BytesAt(buffer.data() + size - 3, 3));
    EXPECT_EQ(std::vector<uint8_t>(buffer.size() - size, 0xCC),
              BytesAt(buffer.data() + size, buffer.size() - size));
}

INSTANTIATE_TEST_SUITE_P(, AddPointsStubEncodingTest,
                         testing::Values(EncodingCase{"TypicalImageAddress", 0x00007FF612345678, 73},
                                         EncodingCase{"Exactly4GiB", k4GiB, 73},
                                         EncodingCase{"TopOfUserSpace", 0x00007FFFFFFFFFF0, 73},
                                         EncodingCase{"JustBelow4GiB", k4GiB - 1, 68},
                                         EncodingCase{"LowImageAddress", 0x0000000140012340, 73},
                                         EncodingCase{"Below2GiB", 0x00401000, 68}),
                         [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// ---- Executing the stub -------------------------------------------------------------------------

enum RegIndex { RAX, RBX, RCX, RDX, RSI, RDI, RBP, R8, R9, R10, R11, R12, R13, R14, R15, kRegCount };
const char* const kRegNames[kRegCount] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "RBP", "R8",
                                          "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};

struct Registers {
    uint64_t r[kRegCount];
};

// void thunk(Registers*): loads every general register from the record, calls the stub the way the
// game does, and stores every register back. It saves what either calling convention expects kept,
// as the stub has a contract of its own.
class RegisterThunk : public Xbyak::CodeGenerator {
public:
    RegisterThunk(void* destination, std::size_t room, const void* stub) : CodeGenerator(room, destination) {
        const Xbyak::Reg64 regs[kRegCount] = {rax, rbx, rcx, rdx, rsi, rdi, rbp, r8,
                                              r9,  r10, r11, r12, r13, r14, r15};
        const Xbyak::Reg64 kept[] = {rbx, rbp, rsi, rdi, r12, r13, r14, r15};
#ifdef _WIN32
        const Xbyak::Reg64 record = rcx;
#else
        const Xbyak::Reg64 record = rdi;
#endif
        for (const auto& r : kept) push(r);
        push(record);
        mov(r15, record);
        for (int i = 0; i < R15; ++i) mov(regs[i], ptr[r15 + 8 * i]);
        mov(r15, ptr[r15 + 8 * R15]);

        call(stub);

        push(r15);
        mov(r15, ptr[rsp + 8]);
        for (int i = 0; i < R15; ++i) mov(ptr[r15 + 8 * i], regs[i]);
        pop(rax);
        mov(ptr[r15 + 8 * R15], rax);
        add(rsp, 8);
        for (int i = static_cast<int>(sizeof(kept) / sizeof(kept[0])) - 1; i >= 0; --i) pop(kept[i]);
        ret();
    }
};

// Tables live in guarded pages of kReadable bytes; each case places its table so that the entries it
// must not read fall on a page that faults.
constexpr std::size_t kReadable = 3 * kPage;
constexpr uint8_t kUnsetEntry = 0x40; // read by mistake, it shows in the result
constexpr std::size_t AtStart() {
    return 0;
}
constexpr std::size_t FaultingFrom(std::size_t entry) {
    return kReadable - entry;
}

struct StubCase {
    const char* name;
    uint16_t reached; // AX
    uint64_t rsi;     // the level left in SI
    uint8_t held;     // BL
    std::vector<std::pair<std::size_t, uint8_t>> entries;
    std::size_t tableOffset; // of the table from the first readable byte
    uint8_t expected;
};

const StubCase kStubCases[] = {
    {"Level4To5", 5, 4, 3, {{3, 2}}, FaultingFrom(9999), 5},
    {"Level5To8", 8, 5, 10, {{4, 2}, {5, 0}, {6, 3}}, FaultingFrom(9999), 15},
    {"Level1To2ReadsTheFirstEntry", 2, 1, 0, {{0, 7}}, AtStart(), 7},
    {"SaturatesAndStopsReading", 23, 20, 250, {{19, 3}, {20, 4}}, FaultingFrom(21), 255},
    {"SumOfExactly255", 7, 5, 250, {{5, 2}, {6, 3}}, FaultingFrom(9999), 255},
    {"FullStaysFull", 6, 5, 255, {{4, 0}}, FaultingFrom(9999), 255},
    {"Level9999To10000ReadsEntry9998", 10000, 9999, 7, {{9998, 5}}, FaultingFrom(9999), 12},
    {"Level10000To10001AddsOne", 10001, 10000, 7, {}, FaultingFrom(0), 8},
    {"Level9999To10001AddsOnlyOne", 10001, 9999, 7, {}, FaultingFrom(0), 8},
    {"TopLevelIsComparedUnsigned", 0xFFFF, 1, 0, {}, FaultingFrom(0), 1},
    {"FullStaysFullAboveTheTable", 10001, 10000, 255, {}, FaultingFrom(0), 255},

    // Outside the caller's contract: nothing outside the levels gained is read, and a table at the
    // faulting page shows any read at all.
    {"LevelLeftZeroCountsAsOne", 3, 0, 1, {{0, 2}, {1, 4}}, AtStart(), 7},
    {"Level0To1GrantsNothing", 1, 0, 9, {}, FaultingFrom(0), 9},
    {"Level0To0GrantsNothing", 0, 0, 9, {}, FaultingFrom(0), 9},
    {"SameLevelGrantsNothing", 5, 5, 4, {}, FaultingFrom(0), 4},
    {"Level10To5GrantsNothing", 5, 10, 4, {}, FaultingFrom(0), 4},
    {"Level9000To2GrantsNothing", 2, 9000, 0, {}, FaultingFrom(0), 0},
    {"LevelLeftAboveTheTable", 10000, 0xFFFF, 200, {}, FaultingFrom(0), 200},
    {"Level10000To10000GrantsNothing", 10000, 10000, 0, {}, FaultingFrom(0), 0},
    // Only SI counts: a pointer built from the whole register would leave the address space.
    {"TopBitsOfRsiIgnored", 5, 0xFFFF000000000004, 3, {{3, 2}}, FaultingFrom(4), 5},
    {"Bit47OfRsiIgnored", 5, 0x0000800000000004, 3, {{3, 2}}, FaultingFrom(4), 5},
    {"UpperHalfOfEsiIgnored", 5, 0x00000000FFFF0004, 3, {{3, 2}}, FaultingFrom(4), 5},
    {"UpperBitsOfRsiWithLevelLeftZero", 2, 0xFFFFFFFFFFFF0000, 6, {{0, 3}}, AtStart(), 9},
    {"UpperBitsOfRsiWithSameLevel", 7, 0x8000000000000007, 6, {}, FaultingFrom(0), 6},
};

struct TableForm {
    const char* name;
    Placement where;
    std::size_t stubSize;
};

void PrintTo(const StubCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const TableForm& f, std::ostream* os) {
    *os << f.name;
}

const TableForm kTableForms[] = {{"TableBelow4GiB", Placement::kBelow4GiB, 68},
                                 {"TableAbove4GiB", Placement::kAbove4GiB, 73}};

class AddPointsStubRunTest : public testing::TestWithParam<std::tuple<TableForm, StubCase>> {};

TEST_P(AddPointsStubRunTest, ReturnsThePointsAndKeepsEveryOtherRegister) {
    const TableForm& form = std::get<0>(GetParam());
    const StubCase& c = std::get<1>(GetParam());

    GuardedPages table(kReadable, false, form.where);
    if (!table.Start()) GTEST_SKIP() << "no memory could be mapped for " << form.name;
    uint8_t* readable = table.Start();
    std::memset(readable, kUnsetEntry, kReadable);
    uint8_t* points = readable + c.tableOffset;
    for (const auto& [entry, value] : c.entries) points[entry] = value;

    GuardedPages code(kPage, true);
    ASSERT_NE(nullptr, code.Start());
    ASSERT_EQ(form.stubSize, EmitAddPointsStub(code.Start(), points));
    RegisterThunk thunk(code.Start() + 256, kPage - 256, code.Start());

    Registers in;
    for (int i = 0; i < kRegCount; ++i) in.r[i] = 0x0101010101010101ull * (i + 1) ^ 0x8000000000000000ull;
    in.r[RAX] = 0xA5A5A5A5A5A50000ull | c.reached;
    in.r[RBX] = 0x5A5A5A5A5A5A3C00ull | c.held;
    in.r[RSI] = c.rsi;
    Registers out = in;
    const std::vector<uint8_t> tableBefore = BytesAt(readable, kReadable);
    const std::vector<uint8_t> stubBefore = BytesAt(code.Start(), form.stubSize);
    reinterpret_cast<void (*)(Registers*)>(const_cast<uint8_t*>(thunk.getCode()))(&out);
    EXPECT_EQ(tableBefore, BytesAt(readable, kReadable)) << "the stub wrote to its table";
    EXPECT_EQ(stubBefore, BytesAt(code.Start(), form.stubSize)) << "the stub wrote to its code";

    EXPECT_EQ(unsigned{c.expected}, out.r[RAX] & 0xFF) << "AL";
    EXPECT_EQ(0u, (out.r[RAX] >> 8) & 0xFF) << "AH";
    EXPECT_EQ(HexOf(in.r[RAX] >> 16), HexOf(out.r[RAX] >> 16)) << "bits 16 to 63 of RAX";
    for (int i = RBX; i < kRegCount; ++i) EXPECT_EQ(HexOf(in.r[i]), HexOf(out.r[i])) << kRegNames[i];
}

INSTANTIATE_TEST_SUITE_P(, AddPointsStubRunTest,
                         testing::Combine(testing::ValuesIn(kTableForms), testing::ValuesIn(kStubCases)),
                         [](const testing::TestParamInfo<std::tuple<TableForm, StubCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- Writing the call ---------------------------------------------------------------------------

struct CallCase {
    const char* name;
    int64_t displacement; // target - (site + 5)
    bool written;
    std::array<uint8_t, 5> record;
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteCall5RangeTest : public testing::TestWithParam<CallCase> {};

TEST_P(WriteCall5RangeTest, WritesTheRecordOnlyWhenTheDisplacementFits) {
    const CallCase& c = GetParam();
    std::array<uint8_t, 16> buffer;
    buffer.fill(0x90);
    const uint64_t site = reinterpret_cast<uint64_t>(buffer.data()) + 3;
    const uint64_t target = site + 5 + static_cast<uint64_t>(c.displacement);

    EXPECT_EQ(c.written, WriteCall5(site, target));

    std::array<uint8_t, 16> expected;
    expected.fill(0x90);
    if (c.written) std::memcpy(expected.data() + 3, c.record.data(), 5);
    EXPECT_EQ(BytesAt(expected.data(), 16), BytesAt(buffer.data(), 16));
}

constexpr int64_t k2GiB = int64_t{1} << 31;

INSTANTIATE_TEST_SUITE_P(
    , WriteCall5RangeTest,
    testing::Values(CallCase{"TargetRightAfterTheCall", 0, true, {0xE8, 0x00, 0x00, 0x00, 0x00}},
                    CallCase{"TargetIsTheSite", -5, true, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}},
                    CallCase{"MostNegative", -k2GiB, true, {0xE8, 0x00, 0x00, 0x00, 0x80}},
                    CallCase{"MostPositive", k2GiB - 1, true, {0xE8, 0xFF, 0xFF, 0xFF, 0x7F}},
                    CallCase{"OnePastMostPositive", k2GiB, false, {}},
                    CallCase{"OneBelowMostNegative", -k2GiB - 1, false, {}},
                    CallCase{"LowBitsWouldFit", int64_t{1} << 32, false, {}}),
    [](const testing::TestParamInfo<CallCase>& info) { return info.param.name; });

// Five bytes within one aligned quadword are replaced by one exchange of the quadword, the others by
// two stores: either way exactly the five bytes change.
class WriteCall5AlignmentTest : public testing::TestWithParam<std::size_t> {};

TEST_P(WriteCall5AlignmentTest, ChangesTheFiveBytesAndNoOther) {
    alignas(8) std::array<uint8_t, 24> buffer;
    buffer.fill(0x90);
    const std::size_t at = 8 + GetParam();
    const uint64_t site = reinterpret_cast<uint64_t>(buffer.data()) + at;

    ASSERT_TRUE(WriteCall5(site, site + 5 + 0x44332211));

    std::array<uint8_t, 24> expected;
    expected.fill(0x90);
    const uint8_t record[5] = {0xE8, 0x11, 0x22, 0x33, 0x44};
    std::memcpy(expected.data() + at, record, 5);
    EXPECT_EQ(BytesAt(expected.data(), 24), BytesAt(buffer.data(), 24));
}

INSTANTIATE_TEST_SUITE_P(, WriteCall5AlignmentTest, testing::Range(std::size_t{0}, std::size_t{8}),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return "SiteAtByte" + std::to_string(info.param) + "OfItsQuadword";
                         });

#ifndef _WIN32
// A thread reading the quadword over and over while the call is rewritten between two targets that
// differ in every displacement byte never sees a mix of the two, as a thread running the game's
// code never may. Two separate stores would show such a mix now and then.
TEST(WriteCall5AtomicTest, NoReaderEverSeesHalfACall) {
    alignas(8) std::array<uint8_t, 16> code;
    code.fill(0x90);
    const uint64_t site = reinterpret_cast<uint64_t>(code.data()) + 2; // as at the game's site
    const uint8_t first[5] = {0xE8, 0x11, 0x11, 0x11, 0x11};
    const uint8_t second[5] = {0xE8, 0x22, 0x22, 0x22, 0x22};
    ASSERT_TRUE(WriteCall5(site, site + 5 + 0x11111111));

    std::atomic<bool> done{false};
    std::atomic<long> mixed{0};
    std::thread reader([&] {
        auto* word = reinterpret_cast<uint64_t*>(code.data());
        while (!done.load()) {
            const uint64_t value = __atomic_load_n(word, __ATOMIC_SEQ_CST);
            uint8_t bytes[5];
            std::memcpy(bytes, reinterpret_cast<const uint8_t*>(&value) + 2, 5);
            if (std::memcmp(bytes, first, 5) != 0 && std::memcmp(bytes, second, 5) != 0) ++mixed;
        }
    });
    for (int i = 0; i < 200000; ++i) WriteCall5(site, site + 5 + (i % 2 ? 0x11111111 : 0x22222222));
    done = true;
    reader.join();
    EXPECT_EQ(0, mixed.load());
}
#endif

// Stands in for the operating system's protection changes and pinning, and records what the call
// patch asks of it.
class FakePlatform {
public:
    FakePlatform() : m_scope(Calls()) {
        s_events.clear();
        s_executeRead.clear();
        s_functionTables.clear();
        s_deletedTables.clear();
        s_failFunctionTable = false;
        s_failProtect = false;
        s_failRestore = false;
        s_restoreFailures = 0;
        s_threads.clear();
        s_trace.clear();
        s_failThreadList = false;
        s_failExecuteRead = false;
    }
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // One entry per call: what was asked and the five bytes at the address at that moment.
    struct Event {
        std::string what;
        uint64_t address;
        std::size_t size;
        uint32_t protection;
        std::vector<uint8_t> bytes;
    };
    static inline std::vector<Event> s_events;
    static inline bool s_failProtect = false;
    static inline bool s_failRestore = false;
    static inline int s_restoreFailures = 0; // the next this many restores fail
    // The block made execute-read: where, how much, and its first bytes at that moment.
    static inline std::vector<Event> s_executeRead;
    static inline bool s_failExecuteRead = false;
    // Function tables registered: the table's address, the entries' count and base.
    struct FunctionTable {
        uint64_t table;
        uint32_t count;
        uint64_t base;
    };
    static inline std::vector<FunctionTable> s_functionTables;
    static inline std::vector<uint64_t> s_deletedTables;
    static inline bool s_failFunctionTable = false;
    // The process's other threads as the fake system shows them, and everything asked of them, with
    // the protection changes and flushes among it, in order.
    struct Thread {
        uint32_t id;
        uint64_t at; // instruction pointer
        bool suspendable = true;
        bool readable = true;
        bool movable = true;
    };
    static inline std::vector<Thread> s_threads;
    static inline std::vector<std::string> s_trace;
    static inline bool s_failThreadList = false;
    static constexpr uint32_t kPrevious = 0x20;
    static constexpr uint32_t kProtectError = 487; // ERROR_INVALID_ADDRESS
    static constexpr uint32_t kRestoreError = 5;   // ERROR_ACCESS_DENIED

private:
    static bool MakeWritable(uint64_t address, std::size_t size, uint32_t* previous, uint32_t* lastError) {
        s_trace.push_back("protect");
        s_events.push_back({"protect", address, size, 0, BytesAt(reinterpret_cast<uint8_t*>(address), 5)});
        if (s_failProtect) {
            *lastError = kProtectError;
            return false;
        }
        *previous = kPrevious;
        return true;
    }
    static bool Restore(uint64_t address, std::size_t size, uint32_t previous, uint32_t* lastError) {
        s_trace.push_back("restore");
        s_events.push_back(
            {"restore", address, size, previous, BytesAt(reinterpret_cast<uint8_t*>(address), 5)});
        if (s_failRestore || s_restoreFailures > 0) {
            --s_restoreFailures;
            *lastError = kRestoreError;
            return false;
        }
        return true;
    }
    static bool ExecuteRead(uint64_t address, std::size_t size, uint32_t* lastError) {
        s_executeRead.push_back(
            {"execute-read", address, size, 0, BytesAt(reinterpret_cast<uint8_t*>(address), 5)});
        if (s_failExecuteRead) {
            *lastError = kProtectError;
            return false;
        }
        return true;
    }
    static bool AddFunctionTable(uint64_t table, uint32_t count, uint64_t base) {
        s_functionTables.push_back({table, count, base});
        return !s_failFunctionTable;
    }
    static void DeleteFunctionTable(uint64_t table) { s_deletedTables.push_back(table); }
    static bool OtherThreads(std::vector<uint32_t>* ids, uint32_t* lastError) {
        s_trace.push_back("list");
        if (s_failThreadList) {
            *lastError = 5;
            return false;
        }
        for (const Thread& t : s_threads) ids->push_back(t.id);
        return true;
    }
    static Thread* Find(uint64_t handle) {
        for (Thread& t : s_threads)
            if (t.id + uint64_t{1000} == handle) return &t;
        return nullptr;
    }
    static uint64_t Suspend(uint32_t id) {
        s_trace.push_back("suspend " + std::to_string(id));
        for (const Thread& t : s_threads)
            if (t.id == id && t.suspendable) return id + uint64_t{1000};
        return 0;
    }
    static bool InstructionPointer(uint64_t handle, uint64_t* at) {
        Thread* const t = Find(handle);
        if (!t || !t->readable) return false;
        *at = t->at;
        return true;
    }
    static bool Move(uint64_t handle, uint64_t at) {
        Thread* const t = Find(handle);
        s_trace.push_back("move " + std::to_string(handle - 1000) + " to " + HexOf(at));
        if (!t || !t->movable) return false;
        t->at = at;
        return true;
    }
    static void Resume(uint64_t handle) { s_trace.push_back("resume " + std::to_string(handle - 1000)); }
    static void Flush(uint64_t address, std::size_t size) {
        s_trace.push_back("flush " + HexOf(address) + " " + std::to_string(size));
    }
    static void Pin() { s_events.push_back({"pin", 0, 0, 0, {}}); }
    static Platform::SystemCalls Calls() {
        Platform::SystemCalls calls = Platform::System();
        calls.makeWritable = MakeWritable;
        calls.restoreProtection = Restore;
        calls.makeExecuteRead = ExecuteRead;
        calls.addFunctionTable = AddFunctionTable;
        calls.deleteFunctionTable = DeleteFunctionTable;
        calls.pinModule = Pin;
        calls.otherThreads = OtherThreads;
        calls.suspendThread = Suspend;
        calls.threadInstructionPointer = InstructionPointer;
        calls.moveThread = Move;
        calls.resumeThread = Resume;
        calls.flushInstructionCache = Flush;
        return calls;
    }

    Platform::ScopedSystemCalls m_scope;
};

class WriteCall5ProtectionTest : public testing::Test {
protected:
    std::array<uint8_t, 8> m_site{{0x40, 0x2A, 0xDE, 0x02, 0xC3, 0x88, 0x87, 0x00}};
    uint64_t Site() const { return reinterpret_cast<uint64_t>(m_site.data()); }
    FakePlatform m_platform;
};

TEST_F(WriteCall5ProtectionTest, WritesBetweenOpeningAndRestoringTheProtection) {
    ASSERT_TRUE(WriteCall5(Site(), Site() + 0x105));

    const auto& events = FakePlatform::s_events;
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("protect", events[0].what);
    EXPECT_EQ(Site(), events[0].address);
    EXPECT_EQ(5u, events[0].size);
    EXPECT_EQ((std::vector<uint8_t>{0x40, 0x2A, 0xDE, 0x02, 0xC3}), events[0].bytes);
    EXPECT_EQ("restore", events[1].what);
    EXPECT_EQ(Site(), events[1].address);
    EXPECT_EQ(5u, events[1].size);
    EXPECT_EQ(FakePlatform::kPrevious, events[1].protection);
    EXPECT_EQ((std::vector<uint8_t>{0xE8, 0x00, 0x01, 0x00, 0x00}), events[1].bytes);
}

TEST_F(WriteCall5ProtectionTest, FailedProtectionChangeWritesNothing) {
    FakePlatform::s_failProtect = true;

    EXPECT_FALSE(WriteCall5(Site(), Site() + 0x105));

    EXPECT_EQ((std::vector<uint8_t>{0x40, 0x2A, 0xDE, 0x02, 0xC3, 0x88, 0x87, 0x00}),
              BytesAt(m_site.data(), 8));
    ASSERT_EQ(1u, FakePlatform::s_events.size());
    EXPECT_EQ("protect", FakePlatform::s_events[0].what);
}

TEST_F(WriteCall5ProtectionTest, RefusedDisplacementTouchesNoProtection) {
    EXPECT_FALSE(WriteCall5(Site(), Site() + 5 + (uint64_t{1} << 31)));
    EXPECT_TRUE(FakePlatform::s_events.empty());
}

#ifdef _WIN32
// Windows: the real VirtualProtect lets the call into read-only code and puts the protection back.
TEST(WriteCall5WindowsTest, PatchesReadOnlyCodeAndRestoresItsProtection) {
    GuardedPages page(kPage, true);
    ASSERT_NE(nullptr, page.Start());
    std::memset(page.Start(), 0x90, kPage);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(page.Start(), kPage, PAGE_EXECUTE_READ, &old));
    const uint64_t site = reinterpret_cast<uint64_t>(page.Start()) + kPage - 5;

    ASSERT_TRUE(WriteCall5(site, site));

    EXPECT_EQ((std::vector<uint8_t>{0xE8, 0xFB, 0xFF, 0xFF, 0xFF}), BytesAt(page.Start() + kPage - 5, 5));
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(0u, VirtualQuery(page.Start(), &info, sizeof(info)));
    EXPECT_EQ(static_cast<DWORD>(PAGE_EXECUTE_READ), info.Protect);
}

// Windows: reserved but uncommitted memory cannot be made writable; the store must not be tried.
TEST(WriteCall5WindowsTest, ReturnsFalseWhenTheSiteCannotBeMadeWritable) {
    void* reserved = VirtualAlloc(nullptr, kPage, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(nullptr, reserved);
    const uint64_t site = reinterpret_cast<uint64_t>(reserved);

    EXPECT_FALSE(WriteCall5(site, site + 5));

    VirtualFree(reserved, 0, MEM_RELEASE);
}
#endif

// ---- Installing the hook ------------------------------------------------------------------------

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
