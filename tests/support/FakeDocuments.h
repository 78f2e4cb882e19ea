#pragma once

#include "Platform.h"

#include <cstdint>
#include <string>

// Puts a documents folder of the test's choosing in force for the life of the object, or a query
// that fails with the given result and last error. The other system calls stay as they were. Only
// one may exist at a time.
class FakeDocuments {
public:
    explicit FakeDocuments(const std::string& folder);
    FakeDocuments(int32_t failure, uint32_t lastError);
    ~FakeDocuments();
    FakeDocuments(const FakeDocuments&) = delete;
    FakeDocuments& operator=(const FakeDocuments&) = delete;

    int calls = 0;

private:
    static int32_t DocumentsFolder(std::string* out, uint32_t* lastError);
    static Platform::SystemCalls Calls();

    static FakeDocuments* s_current;
    std::string m_folder;
    int32_t m_result = 0;
    uint32_t m_lastError = 0;
    Platform::ScopedSystemCalls m_scope;
};
