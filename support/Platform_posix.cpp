#include "Platform.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

FILE* OpenDenyWrite(const char* path) {
    return std::fopen(path, "w");
}

FILE* OpenFile(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

void MakeDirectory(const char* path) {
    ::mkdir(path, 0755);
}

int FormatV(char* buffer, size_t size, const char* format, va_list args) {
    // glibc has no I64 size prefix: rewrite it as ll, which means the same for 64-bit integers.
    char translated[512];
    size_t out = 0;
    for (const char* p = format; *p && out + 3 < sizeof(translated); ++p) {
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            translated[out++] = 'l';
            translated[out++] = 'l';
            p += 2;
        } else {
            translated[out++] = *p;
        }
    }
    translated[out] = '\0';
    const char* used = std::strlen(format) < sizeof(translated) - 3 ? translated : format;
    return std::vsnprintf(buffer, size, used, args);
}

double Strtod(const char* text, char** end) {
    return std::strtod(text, end);
}

void StopProcess() {
    std::_Exit(3);
}

namespace {

// The native build has no game and no shell: what cannot be had fails as Windows reports a call it
// does not implement. Tests install tables of their own for what they need.
constexpr uint32_t kNotImplemented = 120;                                    // ERROR_CALL_NOT_IMPLEMENTED
constexpr int32_t kNotImplementedResult = static_cast<int32_t>(0x80004001u); // E_NOTIMPL

// The test program's own path. It has forward slashes only, so the runtime directory stays empty
// here, as it would for such a path on Windows.
uint32_t ModuleFileName(char* out, uint32_t size) {
    const ssize_t length = ::readlink("/proc/self/exe", out, size);
    if (length <= 0) return 0;
    if (static_cast<uint32_t>(length) >= size) return size;
    out[length] = '\0';
    return static_cast<uint32_t>(length);
}

int32_t DocumentsFolder(std::string* /*out*/, uint32_t* lastError) {
    *lastError = kNotImplemented;
    return kNotImplementedResult;
}

uint64_t MainModuleBase() {
    return 0;
}

bool QueryRegion(uint64_t /*address*/, Region* /*region*/, uint32_t* lastError) {
    *lastError = kNotImplemented;
    return false;
}

uint64_t Allocate(uint64_t /*address*/, uint64_t /*size*/, uint32_t* lastError) {
    *lastError = kNotImplemented;
    return 0;
}

void Free(uint64_t /*base*/) {}

// Natively the call is only ever written into test memory that is already writable, and nothing
// unloads the test program.
bool MakeWritable(uint64_t /*address*/, std::size_t /*size*/, uint32_t* previous, uint32_t* /*lastError*/) {
    *previous = 0;
    return true;
}

bool RestoreProtection(uint64_t /*address*/, std::size_t /*size*/, uint32_t /*previous*/,
                       uint32_t* /*lastError*/) {
    return true;
}

// Natively no stack walker reads them.
bool AddFunctionTable(uint64_t /*table*/, uint32_t /*count*/, uint64_t /*base*/) {
    return true;
}

void DeleteFunctionTable(uint64_t /*table*/) {}

// The block lies in test memory, which stays as the test mapped it.
bool MakeExecuteRead(uint64_t /*address*/, std::size_t /*size*/, uint32_t* /*lastError*/) {
    return true;
}

void PinModule() {}

std::size_t ReadStream(std::FILE* stream, void* buffer, std::size_t size, bool* failed) {
    const std::size_t read = std::fread(buffer, 1, size, stream);
    *failed = read < size && std::ferror(stream) != 0;
    return read;
}

// Natively there is no game whose threads could stand in the site: none is held.
bool OtherThreads(std::vector<uint32_t>* ids, uint32_t* /*lastError*/) {
    ids->clear();
    return true;
}

uint64_t SuspendThread(uint32_t /*id*/) {
    return 0;
}

bool ThreadInstructionPointer(uint64_t /*thread*/, uint64_t* /*address*/) {
    return false;
}

bool MoveThread(uint64_t /*thread*/, uint64_t /*address*/) {
    return false;
}

void ResumeThread(uint64_t /*thread*/) {}

// The native code the tests patch runs on x86-64, whose instruction cache follows its stores.
void FlushInstructionCache(uint64_t /*address*/, std::size_t /*size*/) {}

} // namespace

extern constexpr SystemCalls kRealSystemCalls = {ModuleFileName,
                                                 DocumentsFolder,
                                                 MainModuleBase,
                                                 QueryRegion,
                                                 Allocate,
                                                 Free,
                                                 MakeWritable,
                                                 RestoreProtection,
                                                 MakeExecuteRead,
                                                 AddFunctionTable,
                                                 DeleteFunctionTable,
                                                 PinModule,
                                                 ReadStream,
                                                 OtherThreads,
                                                 SuspendThread,
                                                 ThreadInstructionPointer,
                                                 MoveThread,
                                                 ResumeThread,
                                                 FlushInstructionCache};

} // namespace Platform
