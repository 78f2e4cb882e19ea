#pragma once

#include <cstddef>

// Bump allocation for the reader's tree nodes, all released with the reader: a file with a key for
// every level stores some twenty thousand, and a heap call each cost more than the rest of the work
// on them under Wine.
class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    void* Allocate(std::size_t size, std::size_t alignment);

private:
    struct Block {
        Block* next;
    };
    Block* m_blocks = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::size_t m_blockSize = 16 * 1024;
};

// Gives nothing back one by one: the containers never erase, and the arena goes as a whole.
template <class T> struct ArenaAllocator {
    using value_type = T;

    explicit ArenaAllocator(NodeArena* arena) noexcept : m_arena(arena) {}
    template <class U> ArenaAllocator(const ArenaAllocator<U>& other) noexcept : m_arena(other.m_arena) {}

    T* allocate(std::size_t n) { return static_cast<T*>(m_arena->Allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) noexcept {}

    template <class U> bool operator==(const ArenaAllocator<U>& other) const noexcept {
        return m_arena == other.m_arena;
    }
    template <class U> bool operator!=(const ArenaAllocator<U>& other) const noexcept {
        return m_arena != other.m_arena;
    }

    NodeArena* m_arena;
};
