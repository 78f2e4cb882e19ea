#pragma once

#include "Platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Stands in for the operating system's protection changes and pinning, and records what the call
// patch asks of it.
class FakePlatform {
public:
    FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // One entry per call: what was asked and the five bytes at the address at that moment.
    struct Event {
        std::string what;
        uint64_t address;
        std::size_t size;
        uint32_t protection;
        std::vector<uint8_t> bytes;
    };
    static inline std::vector<Event> s_events;
    static inline bool s_failProtect = false;
    static inline bool s_failRestore = false;
    static inline int s_restoreFailures = 0; // the next this many restores fail
    // The block made execute-read: where, how much, and its first bytes at that moment.
    static inline std::vector<Event> s_executeRead;
    static inline bool s_failExecuteRead = false;
    // Function tables registered: the table's address, the entries' count and base.
    struct FunctionTable {
        uint64_t table;
        uint32_t count;
        uint64_t base;
    };
    static inline std::vector<FunctionTable> s_functionTables;
    static inline std::vector<uint64_t> s_deletedTables;
    static inline bool s_failFunctionTable = false;
    // The process's other threads as the fake system shows them, and everything asked of them, with
    // the protection changes and flushes among it, in order.
    struct Thread {
        uint32_t id;
        uint64_t at; // instruction pointer
        bool suspendable = true;
        bool readable = true;
        bool movable = true;
    };
    static inline std::vector<Thread> s_threads;
    static inline std::vector<std::string> s_trace;
    static inline bool s_failThreadList = false;
    static constexpr uint32_t kPrevious = 0x20;
    static constexpr uint32_t kProtectError = 487; // ERROR_INVALID_ADDRESS
    static constexpr uint32_t kRestoreError = 5;   // ERROR_ACCESS_DENIED

private:
    static bool MakeWritable(uint64_t address, std::size_t size, uint32_t* previous, uint32_t* lastError);
    static bool Restore(uint64_t address, std::size_t size, uint32_t previous, uint32_t* lastError);
    static bool ExecuteRead(uint64_t address, std::size_t size, uint32_t* lastError);
    static bool AddFunctionTable(uint64_t table, uint32_t count, uint64_t base);
    static void DeleteFunctionTable(uint64_t table);
    static bool OtherThreads(std::vector<uint32_t>* ids, uint32_t* lastError);
    static Thread* Find(uint64_t handle);
    static uint64_t Suspend(uint32_t id);
    static bool InstructionPointer(uint64_t handle, uint64_t* at);
    static bool Move(uint64_t handle, uint64_t at);
    static void Resume(uint64_t handle);
    static void Flush(uint64_t address, std::size_t size);
    static void Pin();
    static Platform::SystemCalls Calls();

    Platform::ScopedSystemCalls m_scope;
};
