#pragma once

#include "Platform.h"
#include "SavedProcessState.h"

#include <string>

// A main module path of the test's choosing, in force with the caches of Utilities emptied for the
// life of the object (saved and put back after), that counts how often it is asked. A path of ""
// makes the query fail. The other system calls stay as they were. Only one may exist at a time.
class FakeModule {
public:
    explicit FakeModule(const std::string& modulePath);
    ~FakeModule();
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;

    std::string path;
    int calls = 0;

private:
    static uint32_t ModuleFileName(char* out, uint32_t size);
    static Platform::SystemCalls Calls();

    static FakeModule* s_current;
    SavedProcessState m_saved;
    Platform::ScopedSystemCalls m_scope;
};
