// The floor that the load benchmark measures brindle.dll against: a plugin with the same entry
// points that does only the work any load must do. It writes the log's 26 lines to the same file,
// flushed and echoed as the plugin writes them, after creating every folder of the log's path; reads
// brindle.ini whole in binary; asks for one region below the image, takes the block there, registers
// unwind data for it, makes it execute-read and flushes it from the instruction cache, fills a table
// of 10000 entries, and, holding every other thread of the game as any safe patch must (a snapshot,
// each thread suspended and its context read), makes the game's code writable, puts its protection
// back and flushes it, then lets the threads go. It parses nothing and patches nothing.
#include "HostInterface.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <direct.h>
#include <share.h>
#include <shlobj.h>
#include <string>
#include <vector>
#include <windows.h>

#include <tlhelp32.h>

namespace {

FILE* s_log = nullptr;
uint8_t s_table[10000];
// Read at run time, so that the compiler cannot work the table out and leave a memset.
volatile double s_rate = 1.0;

void Line(const char* text) {
    if (s_log) {
        std::fputs(text, s_log);
        std::fflush(s_log);
        std::fputc('\n', s_log);
        std::fflush(s_log);
    }
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

} // namespace

extern "C" bool OmbrixPlugin_Query(const HostInterface* host, PluginDescriptor* descriptor) {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
    std::wstring path = std::wstring(folder) + L"\\My Games\\Ashvale\\Ombrix\\brindle_plugin.log";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == L'\\') _wmkdir(path.substr(0, i).c_str());
    }
    s_log = _wfsopen(path.c_str(), L"w", _SH_DENYWR);
    Line(Plugin::kInternalName);
    descriptor->descriptorVersion = Plugin::kDescriptorVersion;
    descriptor->name = Plugin::kDisplayName;
    descriptor->pluginVersion = Plugin::kPluginVersion;
    host->hostEntry();
    return true;
}

extern "C" bool OmbrixPlugin_Load(const HostInterface* /*host*/) {
    Line("load");
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(nullptr), exe, MAX_PATH);
    std::wstring config = exe;
    config.erase(config.rfind(L'\\') + 1);
    config += L"Data\\Ombrix\\Plugins\\brindle.ini";
    char line[1024];
    std::snprintf(line, sizeof(line), "Config path: %ls", config.c_str());
    Line(line);

    std::string bytes;
    if (FILE* file = _wfopen(config.c_str(), L"rb")) {
        char chunk[16384];
        for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) bytes.append(chunk, n);
        std::fclose(file);
    }
    const double rate = s_rate;
    double carry = 0.0;
    for (int level = 2; level <= 10000; ++level) {
        const double x = rate + carry;
        double whole = static_cast<double>(static_cast<int>(x));
        if (whole > 255.0) whole = 255.0;
        s_table[level - 2] = static_cast<uint8_t>(whole);
        carry = x - whole;
    }

    std::snprintf(line, sizeof(line), "Brindle (first 100 lvl), table len %d:", 10000);
    Line(line);
    for (int first = 2; first <= 97; first += 5) {
        std::snprintf(line, sizeof(line), "%d: %d, %d: %d, %d: %d, %d: %d, %d: %d", first, s_table[first - 2],
                      first + 1, s_table[first - 1], first + 2, s_table[first], first + 3, s_table[first + 1],
                      first + 4, s_table[first + 2]);
        Line(line);
    }

    const uint64_t image = reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr));
    void* const at = reinterpret_cast<void*>(image - 0x800);
    MEMORY_BASIC_INFORMATION region;
    VirtualQuery(at, &region, sizeof(region));
    if (VirtualAlloc(at, 0x800, MEM_RESERVE, PAGE_NOACCESS) &&
        VirtualAlloc(at, 0x800, MEM_COMMIT, PAGE_EXECUTE_READWRITE)) {
        // A function of one RET, its unwind data beside it, registered; then the block execute-read.
        uint8_t* const block = static_cast<uint8_t*>(at);
        block[0] = 0xC3;
        auto* const function = reinterpret_cast<RUNTIME_FUNCTION*>(block + 16);
        block[32] = 1; // UNWIND_INFO: version 1, no prologue, no codes
        function->BeginAddress = 0;
        function->EndAddress = 1;
        function->UnwindData = 32;
        RtlAddFunctionTable(function, 1, reinterpret_cast<DWORD64>(block));
        DWORD old = 0;
        VirtualProtect(block, 0x800, PAGE_EXECUTE_READ, &old);
        FlushInstructionCache(GetCurrentProcess(), block, 0x800);
    }
    Line("Setting hook, memory remain 2048");
    std::snprintf(line, sizeof(line), "Buffer allocated at %016llX",
                  static_cast<unsigned long long>(image - 0x800));
    Line(line);
    void* const site = reinterpret_cast<void*>(image + 0xEC1EBA);
    const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    std::vector<HANDLE> held;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry;
        entry.dwSize = sizeof(entry);
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self)
                held.push_back(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT,
                                          FALSE, entry.th32ThreadID));
            entry.dwSize = sizeof(entry);
        }
        CloseHandle(snapshot);
    }
    for (const HANDLE thread : held) {
        if (!thread) continue;
        SuspendThread(thread);
        CONTEXT context;
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(thread, &context);
    }
    DWORD previous = 0, ignored = 0;
    if (VirtualProtect(site, 5, PAGE_EXECUTE_READWRITE, &previous))
        VirtualProtect(site, 5, previous, &ignored);
    FlushInstructionCache(GetCurrentProcess(), site, 5);
    for (const HANDLE thread : held) {
        if (!thread) continue;
        ResumeThread(thread);
        CloseHandle(thread);
    }
    return true;
}
