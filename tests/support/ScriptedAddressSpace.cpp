#include "ScriptedAddressSpace.h"

#include <utility>

ScriptedAddressSpace* ScriptedAddressSpace::s_current = nullptr;

ScriptedAddressSpace::ScriptedAddressSpace(uint64_t imageBase, std::vector<MapRegion> regions)
    : image(imageBase), map(std::move(regions)), m_scope(Calls()) {
    s_current = this;
}

ScriptedAddressSpace::~ScriptedAddressSpace() {
    s_current = nullptr;
}

Platform::SystemCalls ScriptedAddressSpace::Calls() {
    Platform::SystemCalls calls = Platform::System();
    calls.mainModuleBase = MainModuleBase;
    calls.queryRegion = QueryRegion;
    calls.allocate = Allocate;
    calls.free = Free;
    return calls;
}

uint64_t ScriptedAddressSpace::MainModuleBase() {
    return s_current->image;
}

bool ScriptedAddressSpace::QueryRegion(uint64_t address, Platform::Region* region, uint32_t* lastError) {
    s_current->queries.push_back(address);
    for (const MapRegion& r : s_current->map) {
        if (address >= r.base && address - r.base < r.size) {
            if (r.free) {
                // As the system does: from the queried page up to the next allocation.
                const uint64_t page = address & ~(kPageSize - 1);
                const uint64_t base = page > r.base ? page : r.base;
                *region = {base, r.base + r.size - base, 0, true};
                return true;
            }
            *region = {r.base, r.size, r.allocationBase ? r.allocationBase : r.base, false};
            return true;
        }
    }
    *lastError = kInvalidParameter;
    return false;
}

uint64_t ScriptedAddressSpace::Allocate(uint64_t address, uint64_t size, uint32_t* lastError) {
    s_current->requests.push_back(address);
    s_current->sizes.push_back(size);
    bool fails = s_current->failEveryRequest;
    for (uint64_t failing : s_current->failingRequests) fails = fails || failing == address;
    if (fails) {
        *lastError = s_current->failError;
        return 0;
    }
    return address / s_current->granularity * s_current->granularity;
}

void ScriptedAddressSpace::Free(uint64_t base) {
    s_current->freed.push_back(base);
}
