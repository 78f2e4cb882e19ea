/*
 * Stands in for the system calls used to patch code: protection changes, function tables, thread
 * control, cache flushes and pinning. Nothing is really protected, suspended or flushed; the calls
 * leave records for a test to compare. Records, made-up threads and failure switches are static
 * and cleared by the constructor, so a test sets them after creating the object. s_trace shows how
 * protection, thread and flush calls interleave, while s_events keeps the details of protect,
 * restore and pin.
 */
#include "FakePlatform.h"
#include "CodeBytes.h"

#include <string>

FakePlatform::FakePlatform() : m_scope(Calls()) {
    s_events.clear();
    s_executeRead.clear();
    s_functionTables.clear();
    s_deletedTables.clear();
    s_failFunctionTable = false;
    s_failProtect = false;
    s_failRestore = false;
    s_restoreFailures = 0;
    s_threads.clear();
    s_trace.clear();
    s_failThreadList = false;
    s_failExecuteRead = false;
}

bool FakePlatform::MakeWritable(uint64_t address, std::size_t size, uint32_t* previous, uint32_t* lastError) {
    s_trace.push_back("protect");
    // Copies five bytes as they stand at this moment, whatever the size says, so the address must
    // be readable memory. They show whether the code had already been changed when the call came.
    s_events.push_back({"protect", address, size, 0, BytesAt(reinterpret_cast<uint8_t*>(address), 5)});
    if (s_failProtect) {
        *lastError = kProtectError;
        return false;
    }
    *previous = kPrevious;
    return true;
}

bool FakePlatform::Restore(uint64_t address, std::size_t size, uint32_t previous, uint32_t* lastError) {
    s_trace.push_back("restore");
    s_events.push_back({"restore", address, size, previous, BytesAt(reinterpret_cast<uint8_t*>(address), 5)});
    // With s_restoreFailures at 2, two calls fail and the third succeeds; s_failRestore fails them
    // for as long as it is set.
    if (s_failRestore || s_restoreFailures > 0) {
        --s_restoreFailures;
        *lastError = kRestoreError;
        return false;
    }
    return true;
}

bool FakePlatform::ExecuteRead(uint64_t address, std::size_t size, uint32_t* lastError) {
    s_executeRead.push_back(
        {"execute-read", address, size, 0, BytesAt(reinterpret_cast<uint8_t*>(address), 5)});
    if (s_failExecuteRead) {
        *lastError = kProtectError;
        return false;
    }
    return true;
}

bool FakePlatform::AddFunctionTable(uint64_t table, uint32_t count, uint64_t base) {
    s_functionTables.push_back({table, count, base});
    // The table is recorded above even when the call is told to fail.
    return !s_failFunctionTable;
}

void FakePlatform::DeleteFunctionTable(uint64_t table) {
    s_deletedTables.push_back(table);
}

bool FakePlatform::OtherThreads(std::vector<uint32_t>* ids, uint32_t* lastError) {
    s_trace.push_back("list");
    if (s_failThreadList) {
        *lastError = 5;
        return false;
    }
    for (const Thread& t : s_threads) ids->push_back(t.id);
    return true;
}

FakePlatform::Thread* FakePlatform::Find(uint64_t handle) {
    // A handle is the thread's id plus 1000, so thread 7 has 1007. The sum is 64-bit and cannot
    // wrap to 0, which Suspend returns for a refusal.
    for (Thread& t : s_threads)
        if (t.id + uint64_t{1000} == handle) return &t;
    return nullptr;
}

uint64_t FakePlatform::Suspend(uint32_t id) {
    s_trace.push_back("suspend " + std::to_string(id));
    for (const Thread& t : s_threads)
        if (t.id == id && t.suspendable) return id + uint64_t{1000};
    return 0;
}

bool FakePlatform::InstructionPointer(uint64_t handle, uint64_t* at) {
    Thread* const t = Find(handle);
    if (!t || !t->readable) return false;
    *at = t->at;
    return true;
}

bool FakePlatform::Move(uint64_t handle, uint64_t at) {
    Thread* const t = Find(handle);
    // Traced before the check, so a refused move shows too, under the thread's id rather than its
    // handle. A successful one changes what InstructionPointer reports next.
    s_trace.push_back("move " + std::to_string(handle - 1000) + " to " + HexOf(at));
    if (!t || !t->movable) return false;
    t->at = at;
    return true;
}

void FakePlatform::Resume(uint64_t handle) {
    s_trace.push_back("resume " + std::to_string(handle - 1000));
}

void FakePlatform::Flush(uint64_t address, std::size_t size) {
    s_trace.push_back("flush " + HexOf(address) + " " + std::to_string(size));
}

void FakePlatform::Pin() {
    s_events.push_back({"pin", 0, 0, 0, {}});
}

Platform::SystemCalls FakePlatform::Calls() {
    Platform::SystemCalls calls = Platform::System();
    calls.makeWritable = MakeWritable;
    calls.restoreProtection = Restore;
    calls.makeExecuteRead = ExecuteRead;
    calls.addFunctionTable = AddFunctionTable;
    calls.deleteFunctionTable = DeleteFunctionTable;
    calls.pinModule = Pin;
    calls.otherThreads = OtherThreads;
    calls.suspendThread = Suspend;
    calls.threadInstructionPointer = InstructionPointer;
    calls.moveThread = Move;
    calls.resumeThread = Resume;
    calls.flushInstructionCache = Flush;
    return calls;
}
