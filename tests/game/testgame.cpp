// A stand-in for Ashvale with the Ombrix host inside it. It loads
// Data\Ombrix\Plugins\brindle.dll from its own folder, hands it a host record, calls the query and,
// only after true, the load; then it runs its own level-up code as the tests ask. Its own lines
// start with "[game] ", also on standard error; every other line on standard output is the plugin's
// echo. testgame --help lists the options.
#include "HostInterface.h"
#include "TestGameHelp.h"

#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <share.h>
#include <shlobj.h>
#include <string>
#include <vector>
#include <windows.h>

extern "C" uint32_t GameLevelUp(uint32_t levelLeft, uint32_t levelReached, uint32_t pointsHeld,
                                uint8_t* record);
extern "C" uint8_t LevelUpSite[];
extern "C" uint8_t HeldThreadLanding[];

namespace {

using QueryFn = bool (*)(const HostInterface*, PluginDescriptor*);
using LoadFn = bool (*)(const HostInterface*);

int g_hostEntryCalls = 0;
void HostEntry() {
    ++g_hostEntryCalls;
}

// Paths stay wide up to the system, so that the game runs from a folder of any name; they are
// printed in UTF-8.
std::string Utf8(const std::wstring& wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string text(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], bytes, nullptr,
                            nullptr);
    return text;
}

std::wstring OwnDirectory() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    const std::wstring text(path.data(), length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

void PrintHelp() {
    for (const char* line : kTestGameHelp) std::printf("[game] %s\n", line);
}

void PrintBytes(const char* label, const uint8_t* bytes, size_t count) {
    std::printf("[game] %s:", label);
    for (size_t i = 0; i < count; ++i) std::printf(" %02X", bytes[i]);
    std::printf("\n");
}

// Opens the plugin's log name and its numbered fallbacks the way another copy of the game would.
void HoldLogs(int count, std::vector<FILE*>& held) {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
    std::wstring path = std::wstring(folder) + L"\\My Games";
    for (const wchar_t* part : {L"\\Ashvale", L"\\Ombrix"}) {
        _wmkdir(path.c_str());
        path += part;
    }
    _wmkdir(path.c_str());
    path += L"\\brindle_plugin.log";
    for (int i = 0; i < count; ++i) {
        const std::wstring name = i == 0 ? path : path + std::to_wstring(i - 1);
        FILE* file = _wfsopen(name.c_str(), L"w", _SH_DENYWR);
        if (!file) std::printf("[game] could not hold %s\n", Utf8(name).c_str());
        held.push_back(file);
    }
}

void Poke(size_t index, uint8_t value) {
    DWORD old = 0;
    VirtualProtect(LevelUpSite + index, 1, PAGE_EXECUTE_READWRITE, &old);
    LevelUpSite[index] = value;
    VirtualProtect(LevelUpSite + index, 1, old, &old);
}

// Takes the address space right below the image before the plugin loads, so that the trampoline's
// walk has to go further down.
void ReserveBelowImage(uint64_t size) {
    const uint64_t image = reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr));
    void* taken = VirtualAlloc(reinterpret_cast<void*>(image - size), size, MEM_RESERVE, PAGE_NOACCESS);
    std::printf("[game] reserved below: %016llX size %llX%s\n", static_cast<unsigned long long>(image - size),
                static_cast<unsigned long long>(size), taken ? "" : " failed");
}

void ReservePageBelowImage(uint64_t distance) {
    const uint64_t image = reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr));
    void* taken = VirtualAlloc(reinterpret_cast<void*>(image - distance), 0x1000, MEM_RESERVE, PAGE_NOACCESS);
    std::printf("[game] reserved page: %016llX%s\n", static_cast<unsigned long long>(image - distance),
                taken ? "" : " failed");
}

// What lies at the target of the call written at the site: the block's page and the allocation
// around it, and how many bytes of the block's 2048 hold code (up to its last nonzero byte).
void PrintBlock(uint64_t block) {
    MEMORY_BASIC_INFORMATION page{};
    VirtualQuery(reinterpret_cast<const void*>(block), &page, sizeof(page));
    std::printf("[game] block region: %016llX size %llX protect %lX\n",
                reinterpret_cast<unsigned long long>(page.BaseAddress),
                static_cast<unsigned long long>(page.RegionSize), page.Protect);
    const uint64_t allocation = reinterpret_cast<uint64_t>(page.AllocationBase);
    uint64_t writableExecutable = 0;
    for (uint64_t at = allocation;;) {
        MEMORY_BASIC_INFORMATION region{};
        if (!VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof(region)) ||
            reinterpret_cast<uint64_t>(region.AllocationBase) != allocation)
            break;
        if (region.State == MEM_COMMIT &&
            (region.Protect == PAGE_EXECUTE_READWRITE || region.Protect == PAGE_EXECUTE_WRITECOPY))
            writableExecutable += region.RegionSize;
        at = reinterpret_cast<uint64_t>(region.BaseAddress) + region.RegionSize;
    }
    std::printf("[game] block allocation: %016llX, %llX bytes writable and executable\n",
                static_cast<unsigned long long>(allocation),
                static_cast<unsigned long long>(writableExecutable));
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    size_t used = 2048;
    while (used > 0 && bytes[used - 1] == 0) --used;
    std::printf("[game] block used: %zu\n", used);
}

// Every committed region of the process that is writable and executable at once and is not one of
// before (as this returned it earlier), as "BASE+SIZE" pairs, or "none".
std::string WritableExecutableRegions(const std::string& before = "") {
    const std::string known = " " + before + " ";
    std::string found;
    for (uint64_t at = 0x10000; at < 0x7FFFFFFF0000ull;) {
        MEMORY_BASIC_INFORMATION region{};
        if (!VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof(region))) break;
        const DWORD writableExecutable = PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (region.State == MEM_COMMIT && (region.Protect & writableExecutable)) {
            char text[64];
            std::snprintf(text, sizeof(text), "%llX+%llX",
                          reinterpret_cast<unsigned long long>(region.BaseAddress),
                          static_cast<unsigned long long>(region.RegionSize));
            if (known.find(std::string(" ") + text + " ") == std::string::npos)
                found += (found.empty() ? "" : " ") + std::string(text);
        }
        at = reinterpret_cast<uint64_t>(region.BaseAddress) + region.RegionSize;
    }
    return found.empty() ? "none" : found;
}

// ---- calls of the plugin made to fail, through its import address table ----

std::string g_failName;
unsigned g_failAt = 0;   // 0: every call
unsigned g_failLast = 0; // the last call that fails, from g_failAt on
DWORD g_failError = ERROR_NOT_ENOUGH_MEMORY;
bool g_commitsOnly = false; // only VirtualAlloc's commits count and fail
bool g_counting = false;
unsigned g_calls = 0, g_failed = 0;

bool FailsNow() {
    if (!g_counting) return false;
    ++g_calls;
    const bool fails = g_failAt == 0 || (g_calls >= g_failAt && g_calls <= g_failLast);
    if (fails) ++g_failed;
    return fails;
}

// Where a commit was made to fail: the reservation before it must have been given back.
std::vector<uint64_t> g_failedCommits;

LPVOID WINAPI FailingVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    if ((!g_commitsOnly || (type & MEM_COMMIT)) && FailsNow()) {
        if (type == MEM_COMMIT) g_failedCommits.push_back(reinterpret_cast<uint64_t>(address));
        SetLastError(g_failError);
        return nullptr;
    }
    return VirtualAlloc(address, size, type, protect);
}

// The granules of the failed commits that are not free, the block's own aside.
unsigned FailedCommitsLeftReserved(uint64_t block) {
    MEMORY_BASIC_INFORMATION blockInfo{};
    if (block) VirtualQuery(reinterpret_cast<const void*>(block), &blockInfo, sizeof(blockInfo));
    unsigned held = 0;
    for (const uint64_t address : g_failedCommits) {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof(info));
        if (info.State != MEM_FREE && (!block || info.AllocationBase != blockInfo.AllocationBase)) ++held;
    }
    return held;
}

BOOL WINAPI FailingVirtualProtect(LPVOID address, SIZE_T size, DWORD protect, PDWORD old) {
    if (FailsNow()) {
        SetLastError(g_failError);
        return FALSE;
    }
    return VirtualProtect(address, size, protect, old);
}

void* FailingMalloc(size_t size) {
    return FailsNow() ? nullptr : std::malloc(size);
}

void* FailingCalloc(size_t count, size_t size) {
    return FailsNow() ? nullptr : std::calloc(count, size);
}

void* FailingRealloc(void* block, size_t size) {
    return FailsNow() ? nullptr : std::realloc(block, size);
}

void* Replacement(const std::string& name) {
    if (name == "VirtualAlloc") return reinterpret_cast<void*>(FailingVirtualAlloc);
    if (name == "VirtualProtect") return reinterpret_cast<void*>(FailingVirtualProtect);
    if (name == "malloc") return reinterpret_cast<void*>(FailingMalloc);
    if (name == "calloc") return reinterpret_cast<void*>(FailingCalloc);
    if (name == "realloc") return reinterpret_cast<void*>(FailingRealloc);
    return nullptr;
}

// Points the plugin's import of name at its failing stand-in; false when the plugin does not
// import it by that name.
bool RedirectImport(HMODULE module, const std::string& name) {
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    bool redirected = false;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); d->Name;
         ++d) {
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (name != reinterpret_cast<const char*>(byName->Name)) continue;
            DWORD old = 0;
            VirtualProtect(slots, sizeof(*slots), PAGE_READWRITE, &old);
            slots->u1.Function = reinterpret_cast<ULONGLONG>(Replacement(name));
            VirtualProtect(slots, sizeof(*slots), old, &old);
            redirected = true;
        }
    }
    return redirected;
}

// ---- a fault inside the stub, unwound from as a crash reporter would ----

uint64_t g_guardedPage = 0;
uint64_t g_faultAt = 0, g_frameAbove = 0, g_frameAboveRoutine = 0;
bool g_unwindDataFound = false;

// The address of the plugin's table, from the stub's MOV RCX (or MOV ECX) at its offset 25.
uint64_t TableAddress(const uint8_t* stub) {
    uint64_t table = 0;
    if (stub[25] == 0x48 && stub[26] == 0xB9) std::memcpy(&table, stub + 27, 8);
    if (stub[25] == 0xB9) std::memcpy(&table, stub + 26, 4);
    return table;
}

// Two frames up from the fault, as a crash reporter walks; then the page is made readable again and
// the faulting read retried.
LONG CALLBACK UnwindFromFault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || !g_guardedPage ||
        record->ExceptionInformation[1] - g_guardedPage >= 0x1000)
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT context = *info->ContextRecord;
    g_faultAt = context.Rip;
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    g_unwindDataFound = function != nullptr;
    if (function) {
        PVOID handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                         &establisher, nullptr);
    } else {
        // Code without unwind data counts as a leaf: its return address on top of the stack.
        context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
    }
    g_frameAbove = context.Rip;
    // One more, through the game's routine to the code that called it.
    if (function && (function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr))) {
        PVOID handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                         &establisher, nullptr);
        g_frameAboveRoutine = context.Rip;
    }
    DWORD old = 0;
    VirtualProtect(reinterpret_cast<void*>(g_guardedPage), 0x1000, PAGE_READWRITE, &old);
    g_guardedPage = 0;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// ---- game threads in the site while the plugin loads ----

// A thread of the game held between the site's two instructions while the plugin loads: it first
// spins, is then suspended and given the registers and frame that GameLevelUp has at site + 3 (SUB
// BL, SIL done, ADD AL, BL next), returning to HeldThreadLanding; resumed after the load, it ends in
// HeldThreadDone with what the routine returned.
std::atomic<bool> g_heldSpinning{false};
uint32_t g_heldResult = 0;
uint8_t g_heldRecord[0x20] = {};

DWORD WINAPI SpinUntilMoved(LPVOID) {
    g_heldSpinning = true;
    for (;;) YieldProcessor();
}

} // namespace

extern "C" void HeldThreadDone(uint32_t result) {
    g_heldResult = result;
    ExitThread(0);
}

namespace {

HANDLE HoldThreadInTheSite(uint32_t left, uint32_t reached, uint32_t held) {
    HANDLE thread = CreateThread(nullptr, 0, SpinUntilMoved, nullptr, 0, nullptr);
    if (!thread) return nullptr;
    while (!g_heldSpinning) Sleep(1);
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (SuspendThread(thread) == static_cast<DWORD>(-1) || !GetThreadContext(thread, &context))
        return nullptr;
    // GameLevelUp's frame below the spinning one: 0x30 bytes of locals, the saved RDI, RSI and RBX,
    // and the return address.
    auto* frame = reinterpret_cast<uint64_t*>((context.Rsp - 0x400) & ~uint64_t{15});
    frame[6] = reinterpret_cast<uint64_t>(g_heldRecord);
    frame[7] = left;
    frame[8] = held;
    frame[9] = reinterpret_cast<uint64_t>(HeldThreadLanding);
    context.Rsp = reinterpret_cast<uint64_t>(frame);
    context.Rip = reinterpret_cast<uint64_t>(LevelUpSite) + 3;
    context.Rax = reached;
    context.Rsi = left;
    context.Rbx = static_cast<uint8_t>(held - left); // what SUB BL, SIL left
    context.Rdi = reinterpret_cast<uint64_t>(g_heldRecord);
    if (!SetThreadContext(thread, &context)) return nullptr;
    return thread;
}

// Where a held thread stands: "site +N" or "block +N" (from the call's target), or the address.
std::string WhereThreadStands(HANDLE thread, uint64_t block) {
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread, &context)) return "unknown";
    const uint64_t site = reinterpret_cast<uint64_t>(LevelUpSite);
    char text[64];
    if (context.Rip - site < 14) {
        std::snprintf(text, sizeof(text), "site +%llu", static_cast<unsigned long long>(context.Rip - site));
    } else if (block && context.Rip - block < 2048) {
        std::snprintf(text, sizeof(text), "block +%llu",
                      static_cast<unsigned long long>(context.Rip - block));
    } else {
        std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(context.Rip));
    }
    return text;
}

// A thread of the game levelling up from 1 to 2 with 0 points in a loop until told to stop,
// counting what each level-up gave.
std::atomic<bool> g_loopStarted{false}, g_loopStop{false};
std::atomic<uint64_t> g_loopLevelUps{0};
uint64_t g_loopResults[256] = {};

uint32_t LevelUp(uint32_t left, uint32_t reached, uint32_t held, uint8_t* firstStore);

DWORD WINAPI LevelUpInALoop(LPVOID) {
    while (!g_loopStop) {
        uint8_t first = 0;
        const uint32_t result = LevelUp(1, 2, 0, &first);
        ++g_loopResults[result == first ? result & 0xFF : 0];
        ++g_loopLevelUps;
        g_loopStarted = true;
    }
    return 0;
}

// Threads of the game that wait in the system for the whole run, as most of a real game's do.
HANDLE g_neverSet = nullptr;

DWORD WINAPI WaitForever(LPVOID) {
    WaitForSingleObject(g_neverSet, INFINITE);
    return 0;
}

int64_t Ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Microseconds(int64_t ticks) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1e6 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

uint64_t CallTarget() {
    if (LevelUpSite[0] != 0xE8) return 0;
    int32_t rel = 0;
    std::memcpy(&rel, LevelUpSite + 1, sizeof(rel));
    return reinterpret_cast<uint64_t>(LevelUpSite) + 5 + static_cast<int64_t>(rel);
}

uint32_t LevelUp(uint32_t left, uint32_t reached, uint32_t held, uint8_t* firstStore) {
    uint8_t record[0x20] = {};
    const uint32_t result = GameLevelUp(left, reached, held, record);
    *firstStore = record[0x10];
    return result;
}

} // namespace

int main(int argc, char** argv) {
    HostInterface host;
    std::memset(&host, 0xCD, sizeof(host));
    host.runtimeVersion = Plugin::kSupportedRuntimeVersion;
    host.editorFlag = 0;
    host.hostEntry = HostEntry;

    bool loadNull = false, unload = false, readback = false;
    bool queryFirst = true, loadAfterRefusal = false, restoreSite = false, timeLoad = false;
    bool secondCopy = false, faultInStub = false;
    int play = 0, loads = 1;
    std::vector<FILE*> held;
    struct Step {
        uint32_t left, reached, held;
    };
    std::vector<Step> steps;
    bool heldThread = false, loopDuringLoad = false;
    int waitingThreads = 0;
    Step heldStep = {};

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runtime-version" && i + 1 < argc) {
            host.runtimeVersion = std::strtoul(argv[++i], nullptr, 16);
        } else if (arg == "--editor") {
            host.editorFlag = 1;
        } else if (arg == "--null-host-entry") {
            host.hostEntry = nullptr;
        } else if (arg == "--poke" && i + 1 < argc) {
            unsigned index = 0, value = 0;
            std::sscanf(argv[++i], "%u=%x", &index, &value);
            Poke(index, static_cast<uint8_t>(value));
        } else if (arg == "--hold-logs" && i + 1 < argc) {
            HoldLogs(std::atoi(argv[++i]), held);
        } else if (arg == "--reserve-below" && i + 1 < argc) {
            ReserveBelowImage(std::strtoull(argv[++i], nullptr, 16));
        } else if (arg == "--load-null") {
            loadNull = true;
        } else if (arg == "--no-query") {
            queryFirst = false;
        } else if (arg == "--load-after-refusal") {
            loadAfterRefusal = true;
        } else if (arg == "--loads" && i + 1 < argc) {
            loads = std::atoi(argv[++i]);
        } else if (arg == "--restore-site") {
            restoreSite = true;
        } else if (arg == "--time-load") {
            timeLoad = true;
        } else if (arg == "--unload") {
            unload = true;
        } else if (arg == "--levelup" && i + 3 < argc) {
            steps.push_back({static_cast<uint32_t>(std::atoi(argv[i + 1])),
                             static_cast<uint32_t>(std::atoi(argv[i + 2])),
                             static_cast<uint32_t>(std::atoi(argv[i + 3]))});
            i += 3;
        } else if (arg == "--readback") {
            readback = true;
        } else if (arg == "--play" && i + 1 < argc) {
            play = std::atoi(argv[++i]);
        } else if (arg == "--locale" && i + 1 < argc) {
            // As a game or an overlay may do before the plugin loads. A refusal ends the run, so that
            // no test silently runs in the "C" locale.
            const char* set = std::setlocale(LC_ALL, argv[++i]);
            if (!set) {
                std::printf("[game] locale refused: %s\n", argv[i]);
                return 2;
            }
            std::printf("[game] locale: %s\n", set);
        } else if (arg == "--reserve-page" && i + 1 < argc) {
            ReservePageBelowImage(std::strtoull(argv[++i], nullptr, 16));
        } else if (arg == "--fail" && i + 2 < argc) {
            g_failName = argv[++i];
            // N, or N-M for the Nth to the Mth.
            if (std::sscanf(argv[++i], "%u-%u", &g_failAt, &g_failLast) < 2) g_failLast = g_failAt;
            if (!Replacement(g_failName)) {
                std::fprintf(stderr, "[game] cannot make %s fail\n", g_failName.c_str());
                return 2;
            }
        } else if (arg == "--fail-commits-only") {
            g_commitsOnly = true;
        } else if (arg == "--fail-error" && i + 1 < argc) {
            g_failError = std::strtoul(argv[++i], nullptr, 16);
        } else if (arg == "--held-thread" && i + 3 < argc) {
            heldStep = {static_cast<uint32_t>(std::atoi(argv[i + 1])),
                        static_cast<uint32_t>(std::atoi(argv[i + 2])),
                        static_cast<uint32_t>(std::atoi(argv[i + 3]))};
            heldThread = true;
            i += 3;
        } else if (arg == "--levelup-during-load") {
            loopDuringLoad = true;
        } else if (arg == "--waiting-threads" && i + 1 < argc) {
            waitingThreads = std::atoi(argv[++i]);
        } else if (arg == "--fault-in-stub") {
            faultInStub = true;
        } else if (arg == "--second-copy") {
            secondCopy = true;
        } else if (arg == "--help") {
            PrintHelp();
            return 0;
        } else {
            std::fprintf(stderr, "[game] unknown argument %s; --help lists the options\n", arg.c_str());
            return 2;
        }
    }

    std::printf("[game] image base: %016llX\n",
                reinterpret_cast<unsigned long long>(GetModuleHandleW(nullptr)));
    std::printf(
        "[game] site offset: %llX\n",
        static_cast<unsigned long long>(LevelUpSite - reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr))));
    std::fflush(stdout);

    const std::string ownWritableExecutable = WritableExecutableRegions();
    const std::wstring dllPath = OwnDirectory() + L"Data\\Ombrix\\Plugins\\brindle.dll";
    HMODULE plugin = LoadLibraryW(dllPath.c_str());
    if (!plugin) {
        const DWORD error = GetLastError();
        std::printf("[game] could not load %s (%lu)\n", Utf8(dllPath).c_str(), error);
        return 1;
    }
    auto query =
        reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(plugin, "OmbrixPlugin_Query")));
    auto load =
        reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(plugin, "OmbrixPlugin_Load")));
    if (!query || !load) {
        std::printf("[game] entry points missing\n");
        return 1;
    }
    if (!g_failName.empty() && !RedirectImport(plugin, g_failName)) {
        std::printf("[game] the plugin does not import %s\n", g_failName.c_str());
        return 1;
    }

    // Another mod shipping the same plugin under its own name: a module of its own, with its own state.
    QueryFn copyQuery = nullptr;
    LoadFn copyLoad = nullptr;
    if (secondCopy) {
        const std::wstring copyPath = OwnDirectory() + L"Data\\Ombrix\\Plugins\\brindle_copy.dll";
        HMODULE copy =
            CopyFileW(dllPath.c_str(), copyPath.c_str(), FALSE) ? LoadLibraryW(copyPath.c_str()) : nullptr;
        if (copy) {
            copyQuery = reinterpret_cast<QueryFn>(
                reinterpret_cast<void*>(GetProcAddress(copy, "OmbrixPlugin_Query")));
            copyLoad =
                reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(copy, "OmbrixPlugin_Load")));
        }
        if (!copyQuery || !copyLoad) {
            std::printf("[game] could not load the copy\n");
            return 1;
        }
    }

    uint8_t descriptor[32];
    std::memset(descriptor, 0xAB, sizeof(descriptor));
    bool accepted = false;
    int64_t queryTime = 0, loadTime = 0;
    HANDLE heldInSite = nullptr, loop = nullptr;
    if (heldThread) {
        heldInSite = HoldThreadInTheSite(heldStep.left, heldStep.reached, heldStep.held);
        if (!heldInSite) {
            std::printf("[game] could not hold a thread in the site\n");
            return 1;
        }
        std::printf("[game] held thread before the query: %s\n", WhereThreadStands(heldInSite, 0).c_str());
    }
    if (waitingThreads > 0) g_neverSet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < waitingThreads; ++i)
        if (!CreateThread(nullptr, 0, WaitForever, nullptr, 0, nullptr)) {
            std::printf("[game] could not start a waiting thread\n");
            return 1;
        }
    if (waitingThreads > 0) Sleep(50); // until they wait
    if (loopDuringLoad) {
        loop = CreateThread(nullptr, 0, LevelUpInALoop, nullptr, 0, nullptr);
        while (loop && !g_loopStarted) Sleep(0);
    }
    std::fflush(stdout);
    g_counting = true;
    if (queryFirst) {
        const int64_t start = Ticks();
        accepted = query(&host, reinterpret_cast<PluginDescriptor*>(descriptor));
        queryTime = Ticks() - start;
        std::fflush(stdout);
        std::printf("[game] query: %s\n", accepted ? "true" : "false");
        std::printf("[game] host entry calls: %d\n", g_hostEntryCalls);
        PrintBytes("descriptor", descriptor, sizeof(descriptor));
        const char* name = nullptr;
        std::memcpy(&name, descriptor + 8, sizeof(name));
        std::printf("[game] descriptor name: %s\n",
                    name && name != reinterpret_cast<const char*>(0xABABABABABABABABull) ? name : "(none)");
    }
    bool copyAccepted = false;
    if (copyQuery) {
        uint8_t copyDescriptor[32];
        copyAccepted = copyQuery(&host, reinterpret_cast<PluginDescriptor*>(copyDescriptor));
        std::fflush(stdout);
        std::printf("[game] copy query: %s\n", copyAccepted ? "true" : "false");
    }
    uint8_t ownBytes[5];
    std::memcpy(ownBytes, LevelUpSite, sizeof(ownBytes));
    uint64_t block = 0;
    if (accepted || !queryFirst || loadAfterRefusal) {
        for (int i = 0; i < loads; ++i) {
            if (i > 0 && restoreSite)
                for (size_t b = 0; b < sizeof(ownBytes); ++b) Poke(b, ownBytes[b]);
            const int64_t start = Ticks();
            const bool loaded = load(loadNull ? nullptr : &host);
            if (i == 0) loadTime = Ticks() - start;
            g_counting = false; // later loads run as the host would retry them
            std::fflush(stdout);
            std::printf("[game] load: %s\n", loaded ? "true" : "false");
            if (copyAccepted) {
                const bool copyLoaded = copyLoad(&host);
                std::fflush(stdout);
                std::printf("[game] copy load: %s\n", copyLoaded ? "true" : "false");
            }
            if (!block) block = CallTarget();
        }
        std::printf("[game] loads: %d\n", loads);
    }
    g_counting = false;
    if (!g_failName.empty()) {
        std::printf("[game] calls of %s: %u\n", g_failName.c_str(), g_calls);
        std::printf("[game] failed calls: %u\n", g_failed);
        std::printf("[game] failed commits: %zu\n", g_failedCommits.size());
        std::printf("[game] failed commits left reserved: %u\n", FailedCommitsLeftReserved(block));
    }
    if (heldInSite) {
        std::printf("[game] held thread after the load: %s\n", WhereThreadStands(heldInSite, block).c_str());
        ResumeThread(heldInSite);
        const bool ended = WaitForSingleObject(heldInSite, 10000) == WAIT_OBJECT_0;
        std::printf("[game] held thread %u->%u held %u: %s\n", heldStep.left, heldStep.reached, heldStep.held,
                    ended ? (std::to_string(g_heldResult) + " " + std::to_string(g_heldRecord[0x10])).c_str()
                          : "did not end");
    }
    if (loop) {
        // Some more level-ups after the load, then the count of each result.
        const uint64_t atLoad = g_loopLevelUps;
        while (g_loopLevelUps < atLoad + 1000) Sleep(0);
        g_loopStop = true;
        WaitForSingleObject(loop, INFINITE);
        std::string results;
        for (int r = 0; r < 256; ++r)
            if (g_loopResults[r]) results += (results.empty() ? "" : " ") + std::to_string(r);
        std::printf("[game] loop level-ups: %llu\n", static_cast<unsigned long long>(g_loopLevelUps.load()));
        std::printf("[game] loop results: %s\n", results.c_str());
    }
    if (block) PrintBlock(block);
    if (timeLoad) {
        std::printf("[game] query time: %.1f\n", Microseconds(queryTime));
        std::printf("[game] load time: %.1f\n", Microseconds(loadTime));
    }
    // The game's own such regions (as the linker left them) do not count.
    std::printf("[game] writable and executable since the start: %s\n",
                WritableExecutableRegions(ownWritableExecutable).c_str());
    PrintBytes("site", LevelUpSite, 14);
    std::printf("[game] site address: %016llX\n", reinterpret_cast<unsigned long long>(LevelUpSite));

    if (unload) {
        std::printf("[game] unload: %s\n", FreeLibrary(plugin) ? "done" : "failed");
        std::printf("[game] plugin still loaded: %s\n", GetModuleHandleW(L"brindle.dll") ? "yes" : "no");
    }
    for (FILE* file : held)
        if (file) std::fclose(file);

    if (faultInStub && block) {
        g_guardedPage = TableAddress(reinterpret_cast<const uint8_t*>(block)) & ~uint64_t{0xFFF};
        AddVectoredExceptionHandler(1, UnwindFromFault);
        DWORD old = 0;
        if (!VirtualProtect(reinterpret_cast<void*>(g_guardedPage), 0x1000, PAGE_NOACCESS, &old))
            std::printf("[game] could not guard the table's page\n");
    }
    for (const Step& step : steps) {
        uint8_t first = 0;
        const uint32_t result = LevelUp(step.left, step.reached, step.held, &first);
        std::printf("[game] levelup %u->%u held %u: %u %u\n", step.left, step.reached, step.held, result,
                    first);
    }
    if (faultInStub) {
        std::printf("[game] unwind data found: %s\n", g_unwindDataFound ? "yes" : "no");
        std::printf("[game] fault in stub at offset: %lld\n", static_cast<long long>(g_faultAt - block));
        std::printf("[game] frame above stub: %016llX\n", static_cast<unsigned long long>(g_frameAbove));
        std::printf("[game] frame above the routine: %016llX\n",
                    static_cast<unsigned long long>(g_frameAboveRoutine));
    }
    if (readback) {
        // One level at a time from 0 points: the points granted for each level from 2 to 10000.
        std::vector<uint32_t> mismatches;
        std::printf("[game] readback:");
        for (uint32_t level = 2; level <= 10000; ++level) {
            uint8_t first = 0;
            const uint32_t result = LevelUp(level - 1, level, 0, &first);
            std::printf(" %u", result);
            if (result != first) mismatches.push_back(level);
        }
        std::printf("\n");
        // Both stores after the site must see the same value.
        std::printf("[game] store mismatches: %zu\n", mismatches.size());
    }
    if (play > 0) {
        // A character levelling one level at a time; totals are kept wider than the game's byte.
        uint32_t total = 0;
        std::printf("[game] %5s  %12s  %15s  %12s  %15s\n", "level", "points (mod)", "points (no mod)",
                    "total (mod)", "total (no mod)");
        for (int level = 2; level <= play; ++level) {
            uint8_t first = 0;
            const uint32_t gained = LevelUp(level - 1, level, 0, &first);
            total += gained;
            std::printf("[game] %5d  %12u  %15d  %12u  %15d\n", level, gained, 1, total, level - 1);
        }
    }
    return 0;
}
