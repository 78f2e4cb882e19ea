/*
 * Swaps the stream read for one that spends a single byte budget across all streams. The static
 * hook finds that budget, and the failure count, through s_current.
 */
#include "FailingReads.h"

#include <algorithm>

FailingReads* FailingReads::s_current = nullptr;

FailingReads::FailingReads(std::size_t goodBytes) : m_left(goodBytes), m_scope(Calls()) {
    s_current = this;
}

FailingReads::~FailingReads() {
    s_current = nullptr;
}

Platform::SystemCalls FailingReads::Calls() {
    Platform::SystemCalls calls = Platform::System();
    calls.readStream = ReadStream;
    return calls;
}

std::size_t FailingReads::ReadStream(std::FILE* stream, void* buffer, std::size_t size, bool* failed) {
    FailingReads& self = *s_current;
    // With 10 bytes left, a request for 4096 asks the real call for 10. If 10 arrive and fgetc
    // finds another, the hook returns 10 and reports failure.
    const std::size_t allowed = std::min(size, self.m_left);
    const std::size_t read = Platform::kRealSystemCalls.readStream(stream, buffer, allowed, failed);
    self.m_left -= read;
    // Short of what was asked only because the good bytes ran out, and the stream had more.
    if (!*failed && read == allowed && allowed < size && std::fgetc(stream) != EOF) {
        *failed = true;
        ++self.failures;
    }
    return read;
}
