// The stack protector's support in the Windows build: what the plugin's own code, compiled with
// -fstack-protector-strong, calls when a frame's canary was overwritten.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <cstddef>
#include <cstdint>

extern "C" uintptr_t __stack_chk_guard;

namespace {

constexpr unsigned kStackBufferOverrun = 0xC0000409; // STATUS_STACK_BUFFER_OVERRUN

// Writes count bytes into a 16-byte local, as an unchecked copy would.
__attribute__((noinline, stack_protect)) void WriteIntoLocal(std::size_t count) {
    char buffer[16];
    volatile char* const out = buffer;
    for (std::size_t i = 0; i < count; ++i) out[i] = 'x';
}

// A frame whose canary was overwritten ends the process at once, as the system's fast-fail does,
// before the function can return through what the overrun wrote.
TEST(StackProtectorTest, AnOverrunFrameEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        WriteIntoLocal(40), [](int status) { return static_cast<unsigned>(status) == kStackBufferOverrun; },
        "");
}

TEST(StackProtectorTest, AFrameWithinItsBoundsReturns) {
    WriteIntoLocal(16);
    SUCCEED();
}

// Seeded at start from values that differ between starts, not left at its constant; its top bytes
// zero.
TEST(StackProtectorTest, TheGuardIsSeededAtStart) {
    EXPECT_NE(__stack_chk_guard, uintptr_t{0x2B992DDFA232});
    EXPECT_NE(__stack_chk_guard, uintptr_t{0});
    EXPECT_EQ(__stack_chk_guard >> 48, 0u);
}

} // namespace
#endif
