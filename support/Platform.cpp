#include "Platform.h"

namespace Platform {

namespace {

// An address constant, so set before any static initialiser asks for it.
const SystemCalls* s_inForce = &kRealSystemCalls;

} // namespace

const SystemCalls& System() {
    return *s_inForce;
}

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls) : m_calls(calls), m_previous(s_inForce) {
    s_inForce = &m_calls;
}

ScopedSystemCalls::~ScopedSystemCalls() {
    s_inForce = m_previous;
}

} // namespace Platform
