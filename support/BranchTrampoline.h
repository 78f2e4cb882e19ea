#pragma once

#include <cstdint>

// One region of the address space as the system reports it for an address inside it.
struct AddressRegion {
    uint64_t base = 0;
    uint64_t size = 0;
    bool free = false; // neither reserved nor committed
};

// What the trampoline needs of the system's memory manager. The Win32 shell is the real thing;
// tests script an address-space map instead.
class AddressSpace {
public:
    // Load address of the process's main module.
    virtual uint64_t MainModuleBase() = 0;
    // The region holding address; false and the last error code when the system cannot say.
    virtual bool Query(uint64_t address, AddressRegion* region, uint32_t* lastError) = 0;
    // Commits size readable, writable and executable bytes requested at address; returns where the
    // system put them, or 0 and the last error code.
    virtual uint64_t Allocate(uint64_t address, uint64_t size, uint32_t* lastError) = 0;
    // Gives back a whole allocation made by Allocate.
    virtual void Free(uint64_t base) = 0;

protected:
    // Not virtual, so that the process-wide instance has nothing to run in the exit list.
    ~AddressSpace() = default;
};

// The process's own address space (the Win32 shell; natively a stand-in with no memory to give).
AddressSpace& SystemAddressSpace();

// One 2048-byte executable block in the free address space just below the game's image, within
// reach of a rel32 call from the image, handed out in consecutive pieces and never taken back.
class BranchTrampoline {
public:
    static constexpr uint64_t kBlockSize = 0x800;
    static constexpr uint64_t kSearchBound = 0x78000000;

    constexpr BranchTrampoline() = default;
    explicit constexpr BranchTrampoline(AddressSpace& space) : m_space(&space) {}

    // True when the block exists (reserved now or earlier); false after logging why not.
    bool Reserve();
    uint64_t Remain() const { return m_capacity - m_used; }
    // Opens an allocation at m_base + m_used; up to Remain() bytes may be written from there.
    void* BeginAlloc();
    // Closes the open allocation; the bytes from its start to end count as used.
    void FinishAlloc(void* end);
    // Frees the block (at detach, through the exit list).
    void Release();

    // Where the block comes from; SystemAddressSpace() unless set otherwise.
    void SetAddressSpace(AddressSpace* space) { m_space = space; }

    void* m_base = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_used = 0;
    void* m_curAlloc = nullptr;

private:
    AddressSpace& Space() const { return m_space ? *m_space : SystemAddressSpace(); }

    AddressSpace* m_space = nullptr;
};

extern BranchTrampoline g_branchTrampoline;
