#include "Platform.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <direct.h>
#include <share.h>
#include <shlobj.h>
#include <string>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace Platform {

namespace {

// A surrogate without its partner (NTFS allows them in names) becomes U+FFFD.
std::string Narrow(const wchar_t* wide, std::size_t units) {
    if (units == 0) return std::string();
    const int length = static_cast<int>(units);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, &text[0], bytes, nullptr, nullptr);
    return text;
}

} // namespace

std::string Utf8FromWide(const wchar_t* text) {
    return Narrow(text, std::wcslen(text));
}

// Invalid UTF-8 becomes U+FFFD, so a name cannot silently turn into another file's. A vector rather
// than std::wstring: the wide string class would bring a large part of the C++ library into the DLL.
std::vector<wchar_t> WideFromUtf8(const char* text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units <= 1) return std::vector<wchar_t>(1, L'\0');
    std::vector<wchar_t> wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), units);
    return wide;
}

FILE* OpenDenyWrite(const char* path) {
    return _wfsopen(WideFromUtf8(path).data(), L"w", _SH_DENYWR);
}

FILE* OpenFile(const char* path, const char* mode) {
    return _wfopen(WideFromUtf8(path).data(), WideFromUtf8(mode).data());
}

void MakeDirectory(const char* path) {
    _wmkdir(WideFromUtf8(path).data());
}

// MinGW's own formatter, not msvcrt's: msvcrt prints infinity and not-a-number as 1 for %.f.
int FormatV(char* buffer, size_t size, const char* format, va_list args) {
    return __mingw_vsnprintf(buffer, size, format, args);
}

// msvcrt's strtod knows neither infinity, not-a-number nor hexadecimal numbers; MinGW's does, and
// rounds correctly.
double Strtod(const char* text, char** end) {
    return __mingw_strtod(text, end);
}

void StopProcess() {
    std::_Exit(3);
}

namespace {

// The wide query takes size UTF-16 units; its UTF-8 form is cut to size bytes when longer, as the
// narrow call cuts, and left for the caller to terminate.
uint32_t ModuleFileName(char* out, uint32_t size) {
    if (size == 0) return 0;
    std::vector<wchar_t> wide(size);
    const DWORD units = GetModuleFileNameW(GetModuleHandleW(nullptr), wide.data(), size);
    if (units == 0) return 0;
    const std::string text = Narrow(wide.data(), wcsnlen(wide.data(), size));
    if (text.size() >= size) {
        std::memcpy(out, text.data(), size);
        return size;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return units >= size ? size : static_cast<uint32_t>(text.size());
}

int32_t DocumentsFolder(std::string* out, uint32_t* lastError) {
    wchar_t folder[MAX_PATH] = {};
    const HRESULT result =
        SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (FAILED(result)) {
        *lastError = GetLastError();
        return result;
    }
    *out = Narrow(folder, wcsnlen(folder, MAX_PATH));
    return result;
}

uint64_t MainModuleBase() {
    return reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr));
}

bool QueryRegion(uint64_t address, Region* region, uint32_t* lastError) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof(info)) == 0) {
        *lastError = GetLastError();
        return false;
    }
    region->base = reinterpret_cast<uint64_t>(info.BaseAddress);
    region->size = info.RegionSize;
    region->allocationBase = reinterpret_cast<uint64_t>(info.AllocationBase);
    region->free = info.State == MEM_FREE;
    return true;
}

// Reserving rounds the address down to the allocation granularity (64 KiB), committing only to the
// page: the granule is reserved, but only the pages holding the size bytes from address are
// committed, so no more than those become writable and executable below the image.
uint64_t Allocate(uint64_t address, uint64_t size, uint32_t* lastError) {
    void* const at = reinterpret_cast<void*>(address);
    void* const reserved = VirtualAlloc(at, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!reserved) {
        *lastError = GetLastError();
        return 0;
    }
    if (!VirtualAlloc(at, size, MEM_COMMIT, PAGE_EXECUTE_READWRITE)) {
        *lastError = GetLastError();
        VirtualFree(reserved, 0, MEM_RELEASE);
        return 0;
    }
    return address;
}

// The block need not start its reservation: the release goes to the allocation that holds it.
void Free(uint64_t block) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(block), &info, sizeof(info)) == 0) return;
    VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
}

bool MakeWritable(uint64_t address, std::size_t size, uint32_t* previous, uint32_t* lastError) {
    DWORD old = 0;
    if (!VirtualProtect(reinterpret_cast<void*>(address), size, PAGE_EXECUTE_READWRITE, &old)) {
        *lastError = GetLastError();
        return false;
    }
    *previous = old;
    return true;
}

bool RestoreProtection(uint64_t address, std::size_t size, uint32_t previous, uint32_t* lastError) {
    DWORD ignored = 0;
    if (VirtualProtect(reinterpret_cast<void*>(address), size, previous, &ignored)) return true;
    *lastError = GetLastError();
    return false;
}

bool MakeExecuteRead(uint64_t address, std::size_t size, uint32_t* lastError) {
    DWORD old = 0;
    if (VirtualProtect(reinterpret_cast<void*>(address), size, PAGE_EXECUTE_READ, &old)) return true;
    *lastError = GetLastError();
    return false;
}

bool AddFunctionTable(uint64_t table, uint32_t count, uint64_t base) {
    return RtlAddFunctionTable(reinterpret_cast<PRUNTIME_FUNCTION>(table), count, base) != FALSE;
}

void DeleteFunctionTable(uint64_t table) {
    RtlDeleteFunctionTable(reinterpret_cast<PRUNTIME_FUNCTION>(table));
}

// The game keeps calling into our stub and table: an unload by the host must not free them.
void PinModule() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&kRealSystemCalls), &self);
}

std::size_t ReadStream(std::FILE* stream, void* buffer, std::size_t size, bool* failed) {
    const std::size_t read = std::fread(buffer, 1, size, stream);
    *failed = read < size && std::ferror(stream) != 0;
    return read;
}

bool OtherThreads(std::vector<uint32_t>* ids, uint32_t* lastError) {
    ids->clear();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        *lastError = GetLastError();
        return false;
    }
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    // The snapshot is closed also when the list cannot grow.
    try {
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self)
                ids->push_back(entry.th32ThreadID);
            entry.dwSize = sizeof(entry);
        }
    } catch (...) {
        CloseHandle(snapshot);
        throw;
    }
    CloseHandle(snapshot);
    return true;
}

// Only system calls from here on: the callers hold the process's other threads meanwhile. The
// contexts are left uninitialised but for their flags, which is all the calls read.
uint64_t SuspendThreadById(uint32_t id) {
    const HANDLE thread =
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, id);
    if (!thread) return 0;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
        CloseHandle(thread);
        return 0;
    }
    return reinterpret_cast<uint64_t>(thread);
}

// GetThreadContext also waits until a thread just suspended has stopped.
bool ThreadInstructionPointer(uint64_t thread, uint64_t* address) {
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(reinterpret_cast<HANDLE>(thread), &context)) return false;
    *address = context.Rip;
    return true;
}

bool MoveThread(uint64_t thread, uint64_t address) {
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(reinterpret_cast<HANDLE>(thread), &context)) return false;
    context.Rip = address;
    return SetThreadContext(reinterpret_cast<HANDLE>(thread), &context) != FALSE;
}

void ResumeThreadAndClose(uint64_t thread) {
    ResumeThread(reinterpret_cast<HANDLE>(thread));
    CloseHandle(reinterpret_cast<HANDLE>(thread));
}

void FlushCode(uint64_t address, std::size_t size) {
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<const void*>(address), size);
}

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
                                                 SuspendThreadById,
                                                 ThreadInstructionPointer,
                                                 MoveThread,
                                                 ResumeThreadAndClose,
                                                 FlushCode};

} // namespace Platform
