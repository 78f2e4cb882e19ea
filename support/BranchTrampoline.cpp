#include "BranchTrampoline.h"

#include "IDebugLog.h"
#include "Platform.h"

BranchTrampoline g_branchTrampoline;

namespace {

constexpr uint64_t kAllocationGranularity = 0x10000;

// Why no address can take the block once a request failed with this error: the process refuses
// executable memory wherever it is asked for, or the system has no commit or quota left for it.
// Null for an error that another address may not meet.
const char* NoAddressCanSucceed(uint32_t error) {
    switch (error) {
    case 5:     // ERROR_ACCESS_DENIED
    case 0x677: // ERROR_DYNAMIC_CODE_BLOCKED
        return "couldn't allocate trampoline, executable memory refused (%08X)";
    case 8:     // ERROR_NOT_ENOUGH_MEMORY
    case 14:    // ERROR_OUTOFMEMORY
    case 0x5AD: // ERROR_WORKING_SET_QUOTA
    case 0x5AE: // ERROR_PAGEFILE_QUOTA
    case 0x5AF: // ERROR_COMMITMENT_LIMIT
        return "couldn't allocate trampoline, out of memory (%08X)";
    default:
        return nullptr;
    }
}

} // namespace

bool BranchTrampoline::Reserve() {
    const Platform::SystemCalls& system = Platform::System();
    const uint64_t image = system.mainModuleBase();
    if (m_base) return true;

    // An image loaded below the bound searches down to address 0 rather than wrapping around and
    // giving up after one region.
    const uint64_t bound = image > kSearchBound ? image - kSearchBound : 0;
    if (image == 0) {
        LogMessage("couldn't allocate trampoline, no free space before image");
        return false;
    }
    uint64_t probe = image - 1;
    uint64_t ceiling = image;
    for (;;) {
        Platform::Region region = {};
        uint32_t lastError = 0;
        if (!system.queryRegion(probe, &region, &lastError)) {
            LogMessage("VirtualQuery failed: %08X", lastError);
            return false;
        }
        // Memory in use goes on down to the start of its allocation, which may span many regions:
        // one query per allocation, not one per region or page.
        uint64_t lowest = !region.free && region.allocationBase != 0 && region.allocationBase < region.base
                              ? region.allocationBase
                              : region.base;
        // A free region is reported from the queried page up to the next allocation, and so may reach
        // above a granule where a request has already failed: only the part below it is asked for.
        const uint64_t top = region.base + region.size < ceiling ? region.base + region.size : ceiling;
        if (region.free && top > region.base && top - region.base >= kBlockSize) {
            const uint64_t requested = top - kBlockSize;
            const uint64_t block = system.allocate(requested, kBlockSize, &lastError);
            if (block) {
                // The system may round the requested address down; the block starts where it says.
                m_base = reinterpret_cast<void*>(block);
                m_capacity = kBlockSize;
                m_used = 0;
                return true;
            }
            LogMessage("trampoline alloc %016I64Xx%016I64X failed (%08X)", requested, kBlockSize, lastError);
            if (const char* const why = NoAddressCanSucceed(lastError)) {
                LogMessage(why, lastError);
                return false;
            }
            // A reservation takes the whole granule: the next request that may succeed lies below the
            // granule just asked for, not a page lower.
            ceiling = requested & ~(kAllocationGranularity - 1);
            if (ceiling < lowest) lowest = ceiling;
        }
        // A region starting at 0 has nothing below it.
        if (lowest == 0 || lowest - 1 < bound) {
            LogMessage("couldn't allocate trampoline, no free space before image");
            return false;
        }
        probe = lowest - 1;
    }
}

// A broken calling order stops the process. The checks' source, line and expression texts are the
// log's fixed wording, not this file's own lines.
void* BranchTrampoline::BeginAlloc() {
    if (!m_base) Assert("BranchTrampoline", 90, "m_base");
    if (m_curAlloc) Assert("BranchTrampoline", 91, "!m_curAlloc");
    m_curAlloc = static_cast<uint8_t*>(m_base) + m_used;
    return m_curAlloc;
}

void BranchTrampoline::FinishAlloc(void* end) {
    if (!m_base) Assert("BranchTrampoline", 100, "m_base");
    if (!m_curAlloc) Assert("BranchTrampoline", 101, "m_curAlloc");
    const uint64_t len = reinterpret_cast<uint64_t>(end) - reinterpret_cast<uint64_t>(m_curAlloc);
    if (len > Remain()) Assert("BranchTrampoline", 104, "len <= Remain()");
    m_used += len;
    m_curAlloc = nullptr;
}

// Back to empty: a later Reserve searches again.
void BranchTrampoline::Release() {
    if (!m_base) return;
    Platform::System().free(reinterpret_cast<uint64_t>(m_base));
    *this = BranchTrampoline();
}
