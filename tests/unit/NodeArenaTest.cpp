#include "NodeArena.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Request {
    std::size_t size;
    std::size_t alignment;
};

// Small nodes, then requests larger than any block so far, between odd sizes that leave the next
// address unaligned.
const Request kRequests[] = {{40, 8},      {1, 1}, {96, 16}, {3, 1},    {20000, 8}, {5, 1}, {64, 16},
                             {300000, 16}, {7, 1}, {8, 8},   {100, 32}, {70000, 8}, {1, 1}, {48, 16}};

TEST(NodeArenaTest, GivesAlignedBytesThatNoOtherRequestShares) {
    NodeArena arena;
    std::vector<unsigned char*> given;
    for (std::size_t i = 0; i < sizeof(kRequests) / sizeof(kRequests[0]); ++i) {
        SCOPED_TRACE(i);
        const Request& r = kRequests[i];
        auto* const bytes = static_cast<unsigned char*>(arena.Allocate(r.size, r.alignment));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % r.alignment, 0u);
        // Each request's own byte throughout: the sanitizer sees a write past a block.
        std::memset(bytes, static_cast<int>(i), r.size);
        given.push_back(bytes);
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE(i);
        for (std::size_t at = 0; at < kRequests[i].size; ++at) {
            ASSERT_EQ(given[i][at], static_cast<unsigned char>(i)) << "byte " << at;
        }
    }
}

} // namespace
