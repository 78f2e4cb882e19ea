#include "HooksPlatform.h"

#include <windows.h>

namespace {

bool MakeWritable(uint64_t address, std::size_t size, uint32_t* previous) {
    DWORD old = 0;
    if (!VirtualProtect(reinterpret_cast<void*>(address), size, PAGE_EXECUTE_READWRITE, &old)) return false;
    *previous = old;
    return true;
}

void RestoreProtection(uint64_t address, std::size_t size, uint32_t previous) {
    DWORD ignored = 0;
    VirtualProtect(reinterpret_cast<void*>(address), size, previous, &ignored);
}

// The game keeps calling into our stub and table: an unload by the host must not free them.
void PinModule() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&g_hookPlatform), &self);
}

} // namespace

HookPlatform g_hookPlatform = {MakeWritable, RestoreProtection, PinModule};
