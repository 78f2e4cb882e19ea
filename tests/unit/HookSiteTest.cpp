#include "FakeImage.h"
#include "GuardedPages.h"
#include "Hooks.h"
#include "LogCapture.h"
#include "PeImage.h"
#include "SavedProcessState.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// ---- headers -----------------------------------------------------------------------------------

TEST(MappedImageSizeTest, ReadsSizeOfImageOnlyFromWellFormedHeaders) {
    constexpr uint32_t kSize = 0x01234000;
    struct Case {
        const char* name;
        void (*spoil)(uint8_t* image);
        uint64_t expected;
    };
    const Case cases[] = {
        {"PE32+", [](uint8_t*) {}, kSize},
        {"PE32", [](uint8_t* image) { image[kNewHeader + 24] = 0x0B, image[kNewHeader + 25] = 0x01; }, kSize},
        {"no MZ", [](uint8_t* image) { image[1] = 'X'; }, 0},
        {"no PE signature", [](uint8_t* image) { image[kNewHeader + 2] = 'X'; }, 0},
        {"ROM magic", [](uint8_t* image) { image[kNewHeader + 24] = 0x07; }, 0},
        {"optional header without SizeOfImage", [](uint8_t* image) { image[kNewHeader + 20] = 59; }, 0},
        {"negative e_lfanew",
         [](uint8_t* image) {
             const int32_t at = -4;
             std::memcpy(image + 0x3C, &at, 4);
         },
         0},
        // The last position whose SizeOfImage still ends inside the first page, and the next one.
        {"headers ending at the page's end",
         [](uint8_t* image) {
             const uint32_t at = 0x1000 - 84;
             std::memmove(image + at, image + kNewHeader, 84);
             std::memcpy(image + 0x3C, &at, 4);
         },
         kSize},
        {"headers crossing the page's end",
         [](uint8_t* image) {
             const uint32_t at = 0x1000 - 83;
             std::memmove(image + at, image + kNewHeader, 83);
             std::memcpy(image + 0x3C, &at, 4);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly one page, so that the sanitizers see any read past it.
        std::vector<uint8_t> page(0x1000);
        WriteHeaders(page.data(), kSize);
        c.spoil(page.data());
        EXPECT_EQ(MappedImageSize(page.data()), c.expected);
    }
}

TEST(MappedImageSizeTest, InsideMappedImageAtItsEdges) {
    constexpr uint32_t kSize = 0x2000;
    std::vector<uint8_t> page(0x1000);
    WriteHeaders(page.data(), kSize);
    EXPECT_TRUE(InsideMappedImage(page.data(), kSize - 14, 14));
    EXPECT_TRUE(InsideMappedImage(page.data(), kSize, 0));
    EXPECT_FALSE(InsideMappedImage(page.data(), kSize - 13, 14));
    EXPECT_FALSE(InsideMappedImage(page.data(), kSize + 1, 0));
    // An offset that would wrap the end around.
    EXPECT_FALSE(InsideMappedImage(page.data(), ~uint64_t{0} - 5, 14));
    page[0] = 0;
    EXPECT_FALSE(InsideMappedImage(page.data(), 0x100, 14));
}

// ---- the site ----------------------------------------------------------------------------------

// A fake game image laid out so that the guard page starts right after a chosen site byte.
class VerifyHookSiteTest : public testing::Test {
protected:
    static constexpr uint32_t kFullSize = kHookSiteOffset + 0x1000;

    void SetUp() override {
        ASSERT_NE(m_memory.Start(), nullptr);
        HookSiteOffset = kHookSiteOffset;
    }

    // Places the image so that site byte `last` is the last readable one, and writes the headers and
    // the readable part of the site (the intact pattern with the given wildcard bytes).
    uint8_t* PlaceSite(std::size_t last, uint32_t sizeOfImage = kFullSize, uint8_t wildcard = 0x10) {
        uint8_t* image = m_memory.End() - (kHookSiteOffset + last + 1);
        WriteHeaders(image, sizeOfImage);
        uint8_t* site = image + kHookSiteOffset;
        for (std::size_t i = 0; i <= last && i < kHookSiteSize; ++i)
            site[i] = HookSiteMask[i] ? HookSitePattern[i] : wildcard;
        ImageBase = reinterpret_cast<uint64_t>(image);
        return site;
    }

    SavedProcessState m_saved;
    // The site's last readable byte ends right where the guard page after the memory begins.
    GuardedPages m_memory{kHookSiteOffset + 0x2000};
};

TEST_F(VerifyHookSiteTest, IntactSitePassesReadingNoFurtherThanItsFourteenBytes) {
    for (const uint8_t wildcard : {0x00, 0x10, 0xFF}) {
        SCOPED_TRACE(wildcard);
        LogCapture log;
        PlaceSite(kHookSiteSize - 1, kFullSize, wildcard);
        EXPECT_TRUE(VerifyHookSite());
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST_F(VerifyHookSiteTest, EachWildcardByteMayHoldAnyValue) {
    for (std::size_t i = 7; i <= 10; ++i) {
        for (const uint8_t value : {0x01, 0x5A, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " = " << int(value));
            LogCapture log;
            PlaceSite(kHookSiteSize - 1)[i] = value;
            EXPECT_TRUE(VerifyHookSite());
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

// The guard page begins right after the changed byte: reading on would crash the test.
TEST_F(VerifyHookSiteTest, EachChangedComparedByteFailsOnceAndStopsThere) {
    for (std::size_t i = 0; i < kHookSiteSize; ++i) {
        if (!HookSiteMask[i]) continue;
        for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " ^ " << int(flip));
            LogCapture log;
            PlaceSite(i)[i] ^= flip;
            EXPECT_FALSE(VerifyHookSite());
            EXPECT_EQ(log.Lines(), std::vector<std::string>{"Sig not found"});
            EXPECT_EQ(HookSiteOffset, kHookSiteOffset);
        }
    }
}

TEST_F(VerifyHookSiteTest, SeveralDifferencesLogOneLine) {
    LogCapture log;
    uint8_t* site = PlaceSite(kHookSiteSize - 1);
    site[1] = 0x00;
    site[4] = 0x00;
    site[12] = 0x00;
    EXPECT_FALSE(VerifyHookSite());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Sig not found"});
}

TEST_F(VerifyHookSiteTest, SiteOutsideTheImageIsRefusedWithoutReadingIt) {
    struct Case {
        const char* name;
        uint32_t sizeOfImage;
        bool spoilHeaders;
        bool expected;
    };
    const Case cases[] = {
        {"image ends with the site", kHookSiteOffset + kHookSiteSize, false, true},
        {"image ends one byte into the site's last byte", kHookSiteOffset + kHookSiteSize - 1, false, false},
        {"image ends before the site", kHookSiteOffset, false, false},
        {"small image", 0x10000, false, false},
        {"headers not a PE image", kFullSize, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Refused sites sit right at the guard page, so reading their first byte would crash.
        uint8_t* image = c.expected ? PlaceSite(kHookSiteSize - 1, c.sizeOfImage) - kHookSiteOffset
                                    : m_memory.End() - kHookSiteOffset;
        WriteHeaders(image, c.sizeOfImage);
        if (c.spoilHeaders) image[0] = 'Z';
        ImageBase = reinterpret_cast<uint64_t>(image);
        EXPECT_EQ(VerifyHookSite(), c.expected);
        EXPECT_EQ(log.Lines(),
                  c.expected ? std::vector<std::string>{} : std::vector<std::string>{"Sig not found"});
    }
}

#ifdef _WIN32
// Windows only: the headers of the running executable, as the loader mapped them.
TEST(MappedImageSizeWin32Test, AgreesWithTheLoadersMappingOfThisExecutable) {
    const auto* module = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    uint64_t mapped = 0;
    MEMORY_BASIC_INFORMATION info;
    while (VirtualQuery(module + mapped, &info, sizeof(info)) && info.AllocationBase == module)
        mapped += info.RegionSize;
    EXPECT_EQ(MappedImageSize(module), mapped);
}

// Windows only: this executable is far smaller than the game, so the site lies outside it; the
// check refuses it instead of reading unmapped memory.
TEST(VerifyHookSiteWin32Test, RefusesTheSiteOfAnImageTooSmallForIt) {
    const uint64_t module = reinterpret_cast<uint64_t>(GetModuleHandleA(nullptr));
    ASSERT_EQ(ImageBase, module);
    ASSERT_LT(MappedImageSize(reinterpret_cast<const uint8_t*>(module)), kHookSiteOffset);
    const SavedProcessState saved;
    HookSiteOffset = kHookSiteOffset;
    LogCapture log;
    EXPECT_FALSE(VerifyHookSite());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Sig not found"});
}
#endif

} // namespace
