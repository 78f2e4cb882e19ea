#include "CodeBytes.h"
#include "GuardedPages.h"
#include "Hooks.h"
#include "RegisterThunk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Placement = GuardedPages::Placement;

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

} // namespace
