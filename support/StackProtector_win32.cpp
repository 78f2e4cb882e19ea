// The stack protector's support, as the compiler's -fstack-protector calls it: the guard value and
// the function called when a frame's copy of it was overwritten. GCC's own (libssp) seeds the guard
// through CryptAcquireContext at attach, which loads a crypto provider under the loader lock; this
// seeds it the way the Windows compilers seed their security cookie, from values that differ
// between starts, and ends the process through the system's fast-fail on a smashed stack.
#include <cstdint>
#include <intrin.h>
#include <windows.h>

extern "C" {
// The compiler's canary value; the constant until the seed below replaces it.
uintptr_t __stack_chk_guard = 0x2B992DDFA232ull;

// Nothing of the process can be trusted any more: no unwinding, no handler, no C runtime.
[[noreturn]] void __stack_chk_fail() {
    // __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE): the system ends the process with
    // STATUS_STACK_BUFFER_OVERRUN and lets no handler in.
    __asm__ volatile("int $0x29" : : "c"(2));
    __builtin_unreachable();
}
}

namespace {

// Unprotected itself, since it changes the value that a protected frame would check on return; a
// protected frame that completes before or after it is not disturbed.
__attribute__((no_stack_protector, constructor(101))) void SeedStackGuard() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    uint64_t seed =
        static_cast<uint64_t>(counter.QuadPart) ^ (uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
    seed ^= uint64_t{GetCurrentProcessId()} << 32 ^ GetCurrentThreadId() ^ GetTickCount64() ^ __rdtsc();
    seed ^= reinterpret_cast<uintptr_t>(&counter);
    // The top bytes zero, as the Windows compilers keep them: a string overrun that stops at a
    // terminator cannot write the whole value.
    seed &= 0x0000FFFFFFFFFFFFull;
    if (seed != 0) __stack_chk_guard = seed;
}

} // namespace
