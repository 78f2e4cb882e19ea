#pragma once

#include <cstddef>
#include <cstdint>

// What the call patch needs of the operating system. Function pointers rather than plain functions,
// so that tests can make a protection change fail or watch the module being pinned.
struct HookPlatform {
    // Makes size bytes at address writable (and still executable); stores the previous protection.
    bool (*makeWritable)(uint64_t address, std::size_t size, uint32_t* previous);
    // Puts back the protection that makeWritable reported.
    void (*restoreProtection)(uint64_t address, std::size_t size, uint32_t previous);
    // Keeps this library loaded for the rest of the process.
    void (*pinModule)();
};

extern HookPlatform g_hookPlatform;
