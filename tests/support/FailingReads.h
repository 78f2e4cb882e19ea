#pragma once

#include "Platform.h"

#include <cstddef>
#include <cstdio>

// Puts file reads in force that deliver the first bytes of every stream read, goodBytes in all, and
// then fail: the read that would go past them returns what is left of them and reports an error,
// as a disk or a network share does when it gives up part-way. A stream shorter than that reads
// whole. The other system calls stay as they were. Only one may exist at a time.
class FailingReads {
public:
    explicit FailingReads(std::size_t goodBytes);
    ~FailingReads();
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

    int failures = 0;

private:
    static std::size_t ReadStream(std::FILE* stream, void* buffer, std::size_t size, bool* failed);
    static Platform::SystemCalls Calls();

    static FailingReads* s_current;
    std::size_t m_left;
    Platform::ScopedSystemCalls m_scope;
};
