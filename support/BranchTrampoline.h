#pragma once

#include <cstdint>

// One 2048-byte executable block in the free address space just below the game's image, within
// reach of a rel32 call from the image, handed out in consecutive pieces and never taken back.
class BranchTrampoline {
public:
    static constexpr uint64_t kBlockSize = 0x800;
    static constexpr uint64_t kSearchBound = 0x78000000;

    constexpr BranchTrampoline() = default;

    // True when the block exists (reserved now or earlier); false after logging why not.
    bool Reserve();
    uint64_t Remain() const { return m_capacity - m_used; }
    // Opens an allocation at m_base + m_used; up to Remain() bytes may be written from there.
    void* BeginAlloc();
    // Closes the open allocation; the bytes from its start to end count as used.
    void FinishAlloc(void* end);
    // Frees the block and empties the object (at detach, through the exit list, or when a load
    // withdraws the block).
    void Release();

    void* m_base = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_used = 0;
    void* m_curAlloc = nullptr;
};

extern BranchTrampoline g_branchTrampoline;
