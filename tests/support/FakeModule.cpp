/*
 * Answers the module-path query from the public path member, read anew at each call, so a test may
 * change it while the object lives.
 */
#include "FakeModule.h"

#include <cstring>

FakeModule* FakeModule::s_current = nullptr;

FakeModule::FakeModule(const std::string& modulePath) : path(modulePath), m_scope(Calls()) {
    SavedProcessState::ResetUtilities();
    s_current = this;
}

FakeModule::~FakeModule() {
    s_current = nullptr;
}

Platform::SystemCalls FakeModule::Calls() {
    Platform::SystemCalls calls = Platform::System();
    calls.moduleFileName = ModuleFileName;
    return calls;
}

uint32_t FakeModule::ModuleFileName(char* out, uint32_t size) {
    const std::string& path = s_current->path;
    ++s_current->calls;
    if (path.empty()) return 0;
    // The terminator needs room too: with a size of 8, 7 characters fit and return 7, while 8 fill
    // the buffer.
    if (path.size() >= size) {
        std::memcpy(out, path.data(), size); // cut, unterminated, as older Windows leaves it
        return size;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return static_cast<uint32_t>(path.size());
}
