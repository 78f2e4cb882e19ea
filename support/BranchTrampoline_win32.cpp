#include "BranchTrampoline.h"

#include "Platform.h"

#include <windows.h>

namespace {

class Win32AddressSpace final : public AddressSpace {
public:
    uint64_t MainModuleBase() override { return Platform::MainModuleBase(); }

    bool Query(uint64_t address, AddressRegion* region, uint32_t* lastError) override {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof(info)) == 0) {
            *lastError = GetLastError();
            return false;
        }
        region->base = reinterpret_cast<uint64_t>(info.BaseAddress);
        region->size = info.RegionSize;
        region->free = info.State == MEM_FREE;
        return true;
    }

    uint64_t Allocate(uint64_t address, uint64_t size, uint32_t* lastError) override {
        void* block = VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_COMMIT | MEM_RESERVE,
                                   PAGE_EXECUTE_READWRITE);
        if (!block) *lastError = GetLastError();
        return reinterpret_cast<uint64_t>(block);
    }

    void Free(uint64_t base) override { VirtualFree(reinterpret_cast<void*>(base), 0, MEM_RELEASE); }
};

Win32AddressSpace s_system;

} // namespace

AddressSpace& SystemAddressSpace() {
    return s_system;
}
