#include "GuardedPages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

#ifdef _WIN32
uint8_t* Map(std::size_t size, bool executable, GuardedPages::Placement where) {
    const DWORD protection = executable ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
    if (where == GuardedPages::Placement::kBelow4GiB) {
        for (uint64_t at = 0x10000000; at < 0xF0000000; at += 0x10000) {
            if (void* p =
                    VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, protection))
                return static_cast<uint8_t*>(p);
        }
        return nullptr;
    }
    const DWORD topDown = where == GuardedPages::Placement::kAbove4GiB ? MEM_TOP_DOWN : 0;
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | topDown, protection));
}

void Unmap(uint8_t* mapping, std::size_t) {
    VirtualFree(mapping, 0, MEM_RELEASE);
}

bool Protect(uint8_t* at, std::size_t size) {
    DWORD old = 0;
    return VirtualProtect(at, size, PAGE_NOACCESS, &old) != 0;
}
#else
uint8_t* Map(std::size_t size, bool executable, GuardedPages::Placement where) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    void* hint = nullptr;
    if (where == GuardedPages::Placement::kBelow4GiB) flags |= MAP_32BIT;
    if (where == GuardedPages::Placement::kAbove4GiB) hint = reinterpret_cast<void*>(uint64_t{1} << 36);
    void* p = mmap(hint, size, PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0), flags, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void Unmap(uint8_t* mapping, std::size_t size) {
    munmap(mapping, size);
}

bool Protect(uint8_t* at, std::size_t size) {
    return mprotect(at, size, PROT_NONE) == 0;
}
#endif

} // namespace

std::size_t GuardedPages::PageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

GuardedPages::GuardedPages(std::size_t size, bool executable, Placement where) {
    const std::size_t page = PageSize();
    m_size = (size + page - 1) / page * page;
    m_mapping = Map(m_size + 2 * page, executable, where);
    if (!m_mapping) return;
    const uint64_t start = reinterpret_cast<uint64_t>(m_mapping);
    const bool placed = where == Placement::kBelow4GiB   ? start + m_size + 2 * page <= k4GiB
                        : where == Placement::kAbove4GiB ? start >= k4GiB
                                                         : true;
    if (!placed || !Protect(m_mapping, page) || !Protect(m_mapping + page + m_size, page)) {
        Unmap(m_mapping, m_size + 2 * page);
        m_mapping = nullptr;
        return;
    }
    m_start = m_mapping + page;
}

GuardedPages::~GuardedPages() {
    if (m_mapping) Unmap(m_mapping, m_size + 2 * PageSize());
}

bool GuardedPages::MakeInaccessible(std::size_t offset, std::size_t size) {
    return m_start && Protect(m_start + offset, size);
}
