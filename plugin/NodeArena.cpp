/*
 * Hands out memory by moving a pointer through heap blocks chained newest first. A request that
 * does not fit starts a new block, and the old one's remaining space goes unused until the
 * destructor frees the whole chain.
 */
#include "NodeArena.h"

#include <cstdint>
#include <new>

NodeArena::~NodeArena() {
    while (m_blocks) {
        Block* const next = m_blocks->next;
        ::operator delete(m_blocks);
        m_blocks = next;
    }
}

void* NodeArena::Allocate(std::size_t size, std::size_t alignment) {
    const auto at = reinterpret_cast<std::uintptr_t>(m_next);
    // Bytes up to the next multiple of alignment: address 21 with alignment 8 gives 3, address 24
    // gives 0.
    std::size_t pad = (alignment - at % alignment) % alignment;
    if (!m_next || size + pad > static_cast<std::size_t>(m_end - m_next)) {
        // Blocks grow so that a large file needs few of them and a small one wastes little.
        std::size_t capacity = m_blockSize;
        if (m_blockSize < 256 * 1024) m_blockSize *= 2;
        const std::size_t header = alignof(std::max_align_t);
        // The extra alignment bytes leave room for the padding recomputed below, so even an
        // oversized request fits its new block.
        if (capacity < header + size + alignment) capacity = header + size + alignment;
        auto* const block = static_cast<Block*>(::operator new(capacity));
        block->next = m_blocks;
        m_blocks = block;
        m_next = reinterpret_cast<char*>(block) + header;
        m_end = reinterpret_cast<char*>(block) + capacity;
        pad = (alignment - reinterpret_cast<std::uintptr_t>(m_next) % alignment) % alignment;
    }
    void* const result = m_next + pad;
    m_next += pad + size;
    return result;
}
