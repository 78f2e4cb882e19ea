/*
 * Tests WriteCall5, which replaces the five bytes at a site with E8 and a 32-bit displacement
 * counted from the end of the call, and returns whether it did so. The first tests write into
 * local buffers filled with 0x90 and compare them whole, so a stray byte shows as well as a wrong
 * one. Others watch the site from a second thread, or record through FakePlatform how the write
 * sits between the protection changes. On Windows, real pages take the place of the fake.
 */
#include "CodeBytes.h"
#include "FakePlatform.h"
#include "GuardedPages.h"
#include "Hooks.h"

#include <array>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#ifndef _WIN32
#include <thread>
#endif
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct CallCase {
    const char* name;
    int64_t displacement; // target - (site + 5)
    bool written;
    // Left empty where written is false, as the test then does not read it.
    std::array<uint8_t, 5> record;
};

// GoogleTest finds this through the namespace of CallCase, so it must stay beside the struct;
// failures then print the name instead of raw bytes.
void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteCall5RangeTest : public testing::TestWithParam<CallCase> {};

TEST_P(WriteCall5RangeTest, WritesTheRecordOnlyWhenTheDisplacementFits) {
    const CallCase& c = GetParam();
    std::array<uint8_t, 16> buffer;
    buffer.fill(0x90);
    // Starting 3 bytes in leaves 3 filler bytes before the call and 8 after it, to catch writes on
    // either side.
    const uint64_t site = reinterpret_cast<uint64_t>(buffer.data()) + 3;
    // A negative displacement wraps in unsigned arithmetic to the address below: -5 cancels the 5
    // and gives the site itself.
    const uint64_t target = site + 5 + static_cast<uint64_t>(c.displacement);

    EXPECT_EQ(c.written, WriteCall5(site, target));

    std::array<uint8_t, 16> expected;
    expected.fill(0x90);
    // When the call is refused, the expected bytes stay all filler, so a partial write fails too.
    if (c.written) std::memcpy(expected.data() + 3, c.record.data(), 5);
    EXPECT_EQ(BytesAt(expected.data(), 16), BytesAt(buffer.data(), 16));
}

constexpr int64_t k2GiB = int64_t{1} << 31;

// A signed 32-bit displacement runs from -2^31 to 2^31 - 1, stored low byte first: -5 is
// 0xFFFFFFFB, hence FB FF FF FF. LowBitsWouldFit has 32 zero low bits, so a range check made after
// narrowing to 32 bits would wrongly accept it.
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
    // The buffer is aligned to 8, so the parameter is the site's offset in the second quadword.
    // Offsets 0 to 3 keep the five bytes inside it (3 + 5 = 8); 4 to 7 run into the third.
    const std::size_t at = 8 + GetParam();
    const uint64_t site = reinterpret_cast<uint64_t>(buffer.data()) + at;

    // The four displacement bytes all differ, so a wrong byte order or a shifted store shows.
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
    // Bytes 2 to 6 lie inside the first aligned quadword, which the single exchange needs.
    const uint64_t site = reinterpret_cast<uint64_t>(code.data()) + 2; // as at the game's site
    const uint8_t first[5] = {0xE8, 0x11, 0x11, 0x11, 0x11};
    const uint8_t second[5] = {0xE8, 0x22, 0x22, 0x22, 0x22};
    // The first call is in place before the reader starts; otherwise the 0x90 filler would be
    // counted as a mix.
    ASSERT_TRUE(WriteCall5(site, site + 5 + 0x11111111));

    std::atomic<bool> done{false};
    std::atomic<long> mixed{0};
    std::thread reader([&] {
        auto* word = reinterpret_cast<uint64_t*>(code.data());
        while (!done.load()) {
            // The quadword is loaded in one piece. Reading byte by byte could itself mix two calls
            // and fail a correct write.
            const uint64_t value = __atomic_load_n(word, __ATOMIC_SEQ_CST);
            uint8_t bytes[5];
            std::memcpy(bytes, reinterpret_cast<const uint8_t*>(&value) + 2, 5);
            if (std::memcmp(bytes, first, 5) != 0 && std::memcmp(bytes, second, 5) != 0) ++mixed;
        }
    });
    // Even rounds write the second call and odd ones the first, so each round changes all four
    // displacement bytes.
    for (int i = 0; i < 200000; ++i) WriteCall5(site, site + 5 + (i % 2 ? 0x11111111 : 0x22222222));
    // The reader loops until it sees this, so it has to be set before the join.
    done = true;
    reader.join();
    EXPECT_EQ(0, mixed.load());
}
#endif

class WriteCall5ProtectionTest : public testing::Test {
protected:
    // Each test gets a new fixture and so these bytes afresh. The first five are replaced; the
    // last three show whether a write runs over.
    std::array<uint8_t, 8> m_site{{0x40, 0x2A, 0xDE, 0x02, 0xC3, 0x88, 0x87, 0x00}};
    uint64_t Site() const { return reinterpret_cast<uint64_t>(m_site.data()); }
    FakePlatform m_platform;
};

TEST_F(WriteCall5ProtectionTest, WritesBetweenOpeningAndRestoringTheProtection) {
    // The displacement is 0x105 - 5 = 0x100, stored as 00 01 00 00.
    ASSERT_TRUE(WriteCall5(Site(), Site() + 0x105));

    const auto& events = FakePlatform::s_events;
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("protect", events[0].what);
    EXPECT_EQ(Site(), events[0].address);
    EXPECT_EQ(5u, events[0].size);
    // Each event carries the site's bytes as they were at that moment. The old bytes here and the
    // new ones at "restore" prove that the store falls between the two.
    EXPECT_EQ((std::vector<uint8_t>{0x40, 0x2A, 0xDE, 0x02, 0xC3}), events[0].bytes);
    EXPECT_EQ("restore", events[1].what);
    EXPECT_EQ(Site(), events[1].address);
    EXPECT_EQ(5u, events[1].size);
    // What is put back must be the earlier protection, not a fixed value.
    EXPECT_EQ(FakePlatform::kPrevious, events[1].protection);
    EXPECT_EQ((std::vector<uint8_t>{0xE8, 0x00, 0x01, 0x00, 0x00}), events[1].bytes);
}

TEST_F(WriteCall5ProtectionTest, FailedProtectionChangeWritesNothing) {
    FakePlatform::s_failProtect = true;

    EXPECT_FALSE(WriteCall5(Site(), Site() + 0x105));

    EXPECT_EQ((std::vector<uint8_t>{0x40, 0x2A, 0xDE, 0x02, 0xC3, 0x88, 0x87, 0x00}),
              BytesAt(m_site.data(), 8));
    // No "restore" follows, since no protection was changed.
    ASSERT_EQ(1u, FakePlatform::s_events.size());
    EXPECT_EQ("protect", FakePlatform::s_events[0].what);
}

TEST_F(WriteCall5ProtectionTest, RefusedDisplacementTouchesNoProtection) {
    // The displacement is 2^31, one past the largest that fits. The range check must come before
    // the protection change, or an event would be recorded.
    EXPECT_FALSE(WriteCall5(Site(), Site() + 5 + (uint64_t{1} << 31)));
    EXPECT_TRUE(FakePlatform::s_events.empty());
}

#ifdef _WIN32
// Windows: the real VirtualProtect lets the call into read-only code and puts the protection back.
TEST(WriteCall5WindowsTest, PatchesReadOnlyCodeAndRestoresItsProtection) {
    GuardedPages page(kPage, true);
    ASSERT_NE(nullptr, page.Start());
    // The filler has to be written before the page becomes read-only.
    std::memset(page.Start(), 0x90, kPage);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(page.Start(), kPage, PAGE_EXECUTE_READ, &old));
    // These are the page's last five bytes, so a write running over would leave the page.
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

    // The displacement is 0, which fits, so false can only come from the failed protection change.
    EXPECT_FALSE(WriteCall5(site, site + 5));

    // MEM_RELEASE frees the whole reservation and requires a size of 0.
    VirtualFree(reserved, 0, MEM_RELEASE);
}
#endif

} // namespace
