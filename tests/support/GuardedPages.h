#pragma once

#include <cstddef>
#include <cstdint>

// Pages mapped by a test itself: whole pages that it may read and write (and execute, if asked),
// between two pages that fault on any access, so that a stray read or write crashes the test
// instead of going unnoticed. Optionally placed on one side of 4 GiB.
class GuardedPages {
public:
    enum class Placement { kAnywhere, kBelow4GiB, kAbove4GiB };

    GuardedPages(std::size_t size, bool executable = false, Placement where = Placement::kAnywhere);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    static std::size_t PageSize();

    // First usable byte; null when nothing could be mapped where asked.
    uint8_t* Start() const { return m_start; }
    // First byte of the guard page after the usable ones.
    uint8_t* End() const { return m_start ? m_start + m_size : nullptr; }
    // Turns size bytes from offset (whole pages) into pages that fault too; false on failure.
    bool MakeInaccessible(std::size_t offset, std::size_t size);

private:
    uint8_t* m_mapping = nullptr;
    uint8_t* m_start = nullptr;
    std::size_t m_size = 0;
};
