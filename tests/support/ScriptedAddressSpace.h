#pragma once

#include "Platform.h"

#include <cstdint>
#include <vector>

// An address-space map as a script, in force for the life of the object: the main module's load
// address, the regions the system would report, the requested addresses at which allocation fails
// (with which error) and the granularity the system rounds requests down to. A free region is
// reported as the system reports it, from the queried page up to its end. It keeps what it was
// asked. Only one may exist at a time; the other system calls stay as they were.
class ScriptedAddressSpace {
public:
    struct MapRegion {
        uint64_t base;
        uint64_t size;
        bool free;
        uint64_t allocationBase = 0; // in use: where its allocation starts; 0 for base itself
    };

    static constexpr uint32_t kInvalidParameter = 87; // a query outside every region
    static constexpr uint32_t kInvalidAddress = 487;  // a failing request, by default
    static constexpr uint64_t kPageSize = 0x1000;

    explicit ScriptedAddressSpace(uint64_t image, std::vector<MapRegion> map = {});
    ~ScriptedAddressSpace();
    ScriptedAddressSpace(const ScriptedAddressSpace&) = delete;
    ScriptedAddressSpace& operator=(const ScriptedAddressSpace&) = delete;

    uint64_t image;
    std::vector<MapRegion> map;
    std::vector<uint64_t> failingRequests;
    bool failEveryRequest = false;
    uint32_t failError = kInvalidAddress;
    uint64_t granularity = 1;

    std::vector<uint64_t> queries;  // probe addresses, in order
    std::vector<uint64_t> requests; // requested addresses, in order
    std::vector<uint64_t> sizes;    // requested sizes, in order
    std::vector<uint64_t> freed;    // bases given back, in order

private:
    static uint64_t MainModuleBase();
    static bool QueryRegion(uint64_t address, Platform::Region* region, uint32_t* lastError);
    static uint64_t Allocate(uint64_t address, uint64_t size, uint32_t* lastError);
    static void Free(uint64_t base);
    static Platform::SystemCalls Calls();

    static ScriptedAddressSpace* s_current;
    Platform::ScopedSystemCalls m_scope;
};
