#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Everything the plugin needs of Windows and its C runtime. Platform_win32.cpp is the real thing;
// Platform_posix.cpp stands in for it so that the logic builds and is tested natively too.
namespace Platform {

// ---- the C runtime's differences: plain functions, never replaced ----

// Paths are UTF-8 here and go to Windows through its wide calls, so that a name outside the ANSI
// code page is neither lost nor replaced by question marks.

// Opens a file for writing in text mode, truncating it, while denying other writers.
FILE* OpenDenyWrite(const char* path);

// Opens a file as fopen does; mode is one of fopen's ("r", "rb", "wb" ...).
FILE* OpenFile(const char* path, const char* mode);

// Creates one directory; the result is of no interest to the callers.
void MakeDirectory(const char* path);

#ifdef _WIN32
// A wide string that Windows handed out (a command-line argument, say) in UTF-8.
std::string Utf8FromWide(const wchar_t* text);
// UTF-8 text as Windows' wide calls take it, zero-terminated; invalid UTF-8 becomes U+FFFD.
std::vector<wchar_t> WideFromUtf8(const char* text);
#endif

// C99 formatting that also knows the I64 size prefix; cuts the text at size - 1 characters.
int FormatV(char* buffer, size_t size, const char* format, va_list args);

// The C runtime's strtod, correctly rounding, with its forms of infinity, not-a-number and
// hexadecimal numbers. Like any strtod it takes its decimal point from the process's locale: give it
// only numbers without one.
double Strtod(const char* text, char** end);

// Ends the process at once, without unwinding.
[[noreturn]] void StopProcess();

// ---- the system calls that tests replace: one table ----

// One region of the address space as the system reports it for an address inside it.
struct Region {
    uint64_t base;
    uint64_t size;
    uint64_t allocationBase; // start of the allocation the region belongs to; 0 when free
    bool free;               // neither reserved nor committed
};

struct SystemCalls {
    // The main module's path in UTF-8 into out (size bytes): its length in bytes, size when cut to
    // fit (then perhaps unterminated), or 0 on failure, as GetModuleFileName.
    uint32_t (*moduleFileName)(char* out, uint32_t size);
    // The user's documents folder in UTF-8, created if missing. Returns the shell's result, negative
    // on failure, and then the thread's last error code.
    int32_t (*documentsFolder)(std::string* out, uint32_t* lastError);
    // Load address of the process's main module.
    uint64_t (*mainModuleBase)();
    // The region holding address; false and the last error code when the system cannot say.
    bool (*queryRegion)(uint64_t address, Region* region, uint32_t* lastError);
    // Makes size readable, writable and executable bytes available at address, committing only the
    // pages that hold them; returns where they start, or 0 and the last error code.
    uint64_t (*allocate)(uint64_t address, uint64_t size, uint32_t* lastError);
    // Gives back the whole allocation made by allocate that holds the bytes starting at base.
    void (*free)(uint64_t base);
    // Makes size bytes at address writable (and still executable); stores the previous protection,
    // or returns false and the last error code.
    bool (*makeWritable)(uint64_t address, std::size_t size, uint32_t* previous, uint32_t* lastError);
    // Puts back the protection that makeWritable reported; false and the last error code on failure.
    bool (*restoreProtection)(uint64_t address, std::size_t size, uint32_t previous, uint32_t* lastError);
    // Makes size bytes at address executable and read-only; false and the last error code on failure.
    bool (*makeExecuteRead)(uint64_t address, std::size_t size, uint32_t* lastError);
    // Registers count function entries at table, whose offsets count from base, with the system's
    // stack walker; false when it refuses them.
    bool (*addFunctionTable)(uint64_t table, uint32_t count, uint64_t base);
    // Withdraws a table that addFunctionTable registered.
    void (*deleteFunctionTable)(uint64_t table);
    // Keeps this library loaded for the rest of the process.
    void (*pinModule)();
    // Reads up to size bytes of stream into buffer, as fread does. Sets failed, and returns what came
    // before, when the stream reports an error rather than its end.
    std::size_t (*readStream)(std::FILE* stream, void* buffer, std::size_t size, bool* failed);
    // The ids of the process's threads but the calling one, as a snapshot sees them now; false and
    // the last error code when no snapshot can be taken.
    bool (*otherThreads)(std::vector<uint32_t>* ids, uint32_t* lastError);
    // Opens and suspends a thread: a handle to it, or 0 when it has ended or cannot be suspended.
    // From here to resumeThread nothing may allocate or call into the C runtime: a held thread may
    // own their locks.
    uint64_t (*suspendThread)(uint32_t id);
    // A suspended thread's instruction pointer; false when its context cannot be read.
    bool (*threadInstructionPointer)(uint64_t thread, uint64_t* address);
    // Sets a suspended thread's instruction pointer; false when refused.
    bool (*moveThread)(uint64_t thread, uint64_t address);
    // Resumes a thread that suspendThread suspended and lets go of its handle.
    void (*resumeThread)(uint64_t thread);
    // Makes the processor see the size bytes of code just written at address.
    void (*flushInstructionCache)(uint64_t address, std::size_t size);
};

// The real table. Constant-initialised, so that static initialisers may use it.
extern const SystemCalls kRealSystemCalls;

// The table in force: kRealSystemCalls unless a test has installed its own.
const SystemCalls& System();

// Puts a copy of calls in force for the life of the object, then the previous table again.
class ScopedSystemCalls {
public:
    explicit ScopedSystemCalls(const SystemCalls& calls);
    ~ScopedSystemCalls();
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

private:
    SystemCalls m_calls;
    const SystemCalls* m_previous;
};

} // namespace Platform
