/*
 * Answers the documents-folder query from the living object, which the static hook reaches through
 * s_current.
 */
#include "FakeDocuments.h"

FakeDocuments* FakeDocuments::s_current = nullptr;

FakeDocuments::FakeDocuments(const std::string& folder) : m_folder(folder), m_scope(Calls()) {
    s_current = this;
}

FakeDocuments::FakeDocuments(int32_t failure, uint32_t lastError)
    : m_result(failure), m_lastError(lastError), m_scope(Calls()) {
    s_current = this;
}

FakeDocuments::~FakeDocuments() {
    s_current = nullptr;
}

Platform::SystemCalls FakeDocuments::Calls() {
    Platform::SystemCalls calls = Platform::System();
    calls.documentsFolder = DocumentsFolder;
    return calls;
}

int32_t FakeDocuments::DocumentsFolder(std::string* out, uint32_t* lastError) {
    ++s_current->calls;
    // Only a negative result counts as failure, and it leaves out untouched. Constructed with a
    // failure of 0 or more, the object reports success with an empty folder.
    if (s_current->m_result < 0) {
        *lastError = s_current->m_lastError;
        return s_current->m_result;
    }
    *out = s_current->m_folder;
    return 0;
}
