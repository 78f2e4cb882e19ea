#include "Hooks.h"

#include "BranchTrampoline.h"
#include "IDebugLog.h"
#include "PeImage.h"
#include "Platform.h"
#include "PointsTable.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#include <xbyak/xbyak.h>

uint64_t ImageBase = Platform::System().mainModuleBase();
uint64_t HookSiteOffset = 0;
HookState g_hookState;

namespace {

constexpr std::size_t kMaxCodeSize = 1024;
// ADD AL, BL (2 bytes) and JMP rel32 (5).
constexpr std::size_t kRelocatedAddSize = 7;

// The level-up stub. Entered by the call at the site with the level reached in AX, the level left in
// SI and the points held in BL; returns the new points in AX, saturating at 255. Keeps every register
// but RAX's low 16 bits and the flags. Whatever the registers hold, it reads only the entries of the
// levels gained: only SI counts of RSI, a level left of 0 counts as 1, and a level reached at or
// below the level left grants nothing.
class AddPointsHook_Code : public Xbyak::CodeGenerator {
public:
    // A caller-supplied buffer: the assembler then neither allocates nor touches page protection.
    AddPointsHook_Code(void* destination, const uint8_t* table) : CodeGenerator(kMaxCodeSize, destination) {
        // Label objects rather than named ones: the assembler then keeps no table of names.
        Xbyak::Label inTable, nextLevel, noCarry, done;
        push(rcx);
        push(rbx);

        // Beyond the table's last level: one point, as the game would grant.
        cmp(ax, kMaxLevel);
        jbe(inTable);
        inc(bl);
        jne(done);
        mov(bl, 255);
        jmp(done);

        L(inTable);
        movzx(ebx, si);
        cmp(ebx, 1);
        adc(ebx, 0);
        mov(rcx, reinterpret_cast<uint64_t>(table));
        add(rcx, rbx);
        sub(ax, bx);
        // The points held, back from the saved RBX; MOV keeps the flags of the SUB.
        mov(bl, byte[rsp]);
        jbe(done);
        sub(rcx, 2);
        L(nextLevel);
        inc(rcx);
        add(bl, byte[rcx]);
        jae(noCarry);
        mov(bl, 255);
        jmp(done);
        L(noCarry);
        dec(ax);
        jne(nextLevel);

        L(done);
        movzx(ax, bl);
        pop(rbx);
        pop(rcx);
        ret();
    }
};

// What a stack walker needs to know of the stub, kept in the block right after its code: the
// function entry (offsets from the block's start) and the unwind codes of its two pushes, so that a
// walk from any of its instructions reaches the game's code that called it.
struct StubUnwindData {
    uint32_t begin;
    uint32_t end;
    uint32_t unwindInfo;
    uint8_t info[8];
};
static_assert(sizeof(StubUnwindData) == 20, "function entry and unwind info, as the system reads them");

StubUnwindData UnwindDataFor(uint64_t stubOffset, std::size_t stubSize, std::size_t dataOffset) {
    const uint32_t begin = static_cast<uint32_t>(stubOffset);
    return {begin,
            begin + static_cast<uint32_t>(stubSize),
            begin + static_cast<uint32_t>(dataOffset) + 12,
            {
                0x01,       // version 1, no handler
                0x02,       // the prolog is two bytes long
                0x02,       // two unwind codes, the last push first
                0x00,       // no frame register
                0x02, 0x30, // after byte 2: PUSH RBX (UWOP_PUSH_NONVOL, register 3)
                0x01, 0x10, // after byte 1: PUSH RCX (register 1)
            }};
}

void ForgetUnwindData() {
    if (g_hookState.unwindTable) Platform::System().deleteFunctionTable(g_hookState.unwindTable);
    g_hookState.unwindTable = 0;
}

void RegisterUnwindData(uint64_t table, uint64_t base) {
    if (!Platform::System().addFunctionTable(table, 1, base)) {
        LogMessage("couldn't register the stub's unwind data");
        return;
    }
    g_hookState.unwindTable = table;
}

// A hook that could not be finished leaves nothing behind: no unwind entry, no block, so that the
// process is as it was and a later load starts afresh. At detach the same, in the same order: no
// stack walker is left with a table in freed memory.
void WithdrawBlock() {
    ForgetUnwindData();
    g_branchTrampoline.Release();
}

// The hook's one teardown, entered in the exit list at attach.
const int s_withdrawAtExit = std::atexit(WithdrawBlock);

// Lets the four-byte store of the call record land on any address without a misaligned access.
typedef uint32_t __attribute__((aligned(1))) UnalignedU32;

} // namespace

bool MatchesHookSitePattern(uint64_t address) {
    const auto* site = reinterpret_cast<const volatile uint8_t*>(address);
    for (std::size_t i = 0; i < kHookSiteSize; ++i)
        if ((site[i] & HookSiteMask[i]) != HookSitePattern[i]) return false;
    return true;
}

bool VerifyHookSite() {
    // A game build too small for the site is refused like a changed one, before any byte is read.
    if (!InsideMappedImage(reinterpret_cast<const uint8_t*>(ImageBase), HookSiteOffset, kHookSiteSize) ||
        !MatchesHookSitePattern(ImageBase + HookSiteOffset)) {
        LogMessage("Sig not found");
        return false;
    }
    return true;
}

std::size_t EmitAddPointsStub(void* destination, const uint8_t* table) {
    AddPointsHook_Code code(destination, table);
    return code.getSize();
}

namespace {

// The 32-bit displacement of a relative call or jump that ends at next and goes to target; false
// when target lies out of its reach.
bool Rel32(uint64_t next, uint64_t target, uint32_t* rel) {
    const int64_t displacement = static_cast<int64_t>(target - next);
    if (displacement < INT32_MIN || displacement > INT32_MAX) return false;
    *rel = static_cast<uint32_t>(static_cast<int32_t>(displacement));
    return true;
}

// Writes the record over the five bytes at site, at once when they lie in one aligned quadword, so
// that no thread running the game's code can meet half a call; was receives the bytes replaced.
// False, writing nothing, when recheckSite finds the site changed.
bool StoreRecord(uint64_t site, uint64_t record, bool recheckSite, uint8_t* was) {
    auto* const bytes = reinterpret_cast<volatile uint8_t*>(site);
    for (int i = 0; i < 5; ++i) was[i] = bytes[i];
    const uint64_t quadword = site & ~uint64_t{7};
    if (site - quadword <= 3) {
        // The exchange also fails if anything else wrote there after the quadword was read, the
        // check below included.
        auto* const word = reinterpret_cast<uint64_t*>(quadword);
        uint64_t before = __atomic_load_n(word, __ATOMIC_SEQ_CST);
        // Another copy of the plugin or another mod may have patched the site since the query.
        if (recheckSite && !MatchesHookSitePattern(site)) return false;
        const unsigned shift = 8 * static_cast<unsigned>(site - quadword);
        const uint64_t after = (before & ~(uint64_t{0xFFFFFFFFFF} << shift)) | record << shift;
        return __atomic_compare_exchange_n(word, &before, after, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    }
    if (recheckSite && !MatchesHookSitePattern(site)) return false;
    // E8 and the low three displacement bytes in one store, then the displacement's top byte.
    *reinterpret_cast<volatile UnalignedU32*>(site) = static_cast<uint32_t>(record);
    bytes[4] = static_cast<uint8_t>(record >> 32);
    return true;
}

// With every other thread held: writes the call unless a thread stands where it would break, and
// moves a thread at site + 3 to the relocated copy (0: none) of the instruction that starts there.
// Allocates nothing, logs nothing and calls nothing of the C runtime.
HookResult::Kind WriteWhileHeld(uint64_t site, uint64_t record, bool recheckSite, uint64_t relocation,
                                const uint64_t* held, uint64_t* at, std::size_t count, uint32_t* lastError,
                                uint32_t* restoreError, bool* restored) {
    const Platform::SystemCalls& system = Platform::System();
    for (std::size_t i = 0; i < count; ++i) {
        if (!system.threadInstructionPointer(held[i], &at[i])) return HookResult::ContextUnreadable;
        if (at[i] > site && at[i] < site + 5 && !(relocation && at[i] == site + 3))
            return HookResult::ThreadInside;
    }
    uint32_t previous = 0;
    // A page that did not become writable would fault on the store.
    if (!system.makeWritable(site, 5, &previous, lastError)) return HookResult::SiteNotWritable;
    uint8_t was[5];
    HookResult::Kind outcome = HookResult::SiteChanged;
    if (StoreRecord(site, record, recheckSite, was)) {
        outcome = HookResult::Installed;
        // A thread between the two replaced instructions would resume inside the call's
        // displacement: it goes on in the copy, which jumps back behind the call.
        std::size_t moved = 0;
        for (; moved < count; ++moved)
            if (at[moved] == site + 3 && !system.moveThread(held[moved], relocation)) break;
        if (moved < count) {
            for (std::size_t i = 0; i < moved; ++i)
                if (at[i] == site + 3) system.moveThread(held[i], site + 3);
            auto* const bytes = reinterpret_cast<volatile uint8_t*>(site);
            for (int i = 0; i < 5; ++i) bytes[i] = was[i];
            outcome = HookResult::ThreadNotMoved;
        }
    }
    // Game code left writable is worse than a second call: the protection is asked for twice.
    *restored = system.restoreProtection(site, 5, previous, restoreError) ||
                system.restoreProtection(site, 5, previous, restoreError);
    system.flushInstructionCache(site, 5);
    return outcome;
}

// The call written, or why not; nothing is logged here.
HookResult WriteCall(uint64_t site, uint64_t target, bool recheckSite, uint64_t relocation) {
    HookResult result = {HookResult::Installed, 0, false, 0};
    uint32_t rel = 0;
    if (!Rel32(site + 5, target, &rel)) {
        result.kind = HookResult::OutOfReach;
        return result;
    }
    const uint64_t record = 0xE8u | uint64_t{rel} << 8;

    // Everything the held threads must not wait for is done first: the snapshot, and room for
    // each thread's handle and instruction pointer.
    const Platform::SystemCalls& system = Platform::System();
    std::vector<uint32_t> threads;
    if (!system.otherThreads(&threads, &result.error)) {
        result.kind = HookResult::NoThreadList;
        return result;
    }
    std::vector<uint64_t> held(threads.size());
    std::vector<uint64_t> at(threads.size());
    std::size_t count = 0;
    for (const uint32_t id : threads)
        if (const uint64_t thread = system.suspendThread(id)) held[count++] = thread;
    bool restored = true;
    result.kind = WriteWhileHeld(site, record, recheckSite, relocation, held.data(), at.data(), count,
                                 &result.error, &result.protectionError, &restored);
    for (std::size_t i = 0; i < count; ++i) system.resumeThread(held[i]);
    result.protectionLeft = !restored;
    return result;
}

// The line of each way the hook did not go in; null for those that need none.
const char* LineFor(HookResult::Kind kind) {
    switch (kind) {
    case HookResult::Installed:
    case HookResult::AlreadyInstalled:
        return nullptr;
    case HookResult::SiteNotVerified:
        return "baseAddr not set!";
    case HookResult::NoBuffer:
        return "couldn't create codegen buffer. this is fatal. skipping remainder of init process.";
    case HookResult::NotExecuteRead:
        return "couldn't make the buffer execute-read (%08X), hook not set";
    case HookResult::OutOfReach:
        return "hook site out of reach of the buffer, call not written";
    case HookResult::NoThreadList:
        return "couldn't list the game's threads (%08X), call not written";
    case HookResult::ContextUnreadable:
        return "couldn't see where a thread of the game stands, call not written";
    case HookResult::ThreadInside:
        return "a thread of the game stands inside the hook site, call not written";
    case HookResult::SiteNotWritable:
        return "couldn't make the hook site writable (%08X), call not written";
    case HookResult::SiteChanged:
        return "hook site changed since the query, call not written";
    case HookResult::ThreadNotMoved:
        return "couldn't move a thread of the game out of the hook site, call not written";
    }
    return nullptr;
}

// What happened, in one line, and one more for a site left writable.
void LogHookResult(const HookResult& result) {
    if (const char* const line = LineFor(result.kind)) LogMessage(line, result.error);
    if (result.protectionLeft)
        LogMessage("couldn't restore the hook site's protection (%08X)", result.protectionError);
}

// ADD AL, BL, the instruction at site + 3, then a jump back to site + 5, written at destination;
// false when the jump cannot reach.
bool EmitRelocatedAdd(uint8_t* destination, uint64_t at, uint64_t site) {
    uint32_t rel = 0;
    if (!Rel32(at + kRelocatedAddSize, site + 5, &rel)) return false;
    const uint8_t code[kRelocatedAddSize] = {HookSitePattern[3],
                                             HookSitePattern[4],
                                             0xE9,
                                             static_cast<uint8_t>(rel),
                                             static_cast<uint8_t>(rel >> 8),
                                             static_cast<uint8_t>(rel >> 16),
                                             static_cast<uint8_t>(rel >> 24)};
    std::memcpy(destination, code, sizeof(code));
    return true;
}

} // namespace

bool WriteCall5(uint64_t site, uint64_t target) {
    const HookResult result = WriteCall(site, target, false, 0);
    LogHookResult(result);
    return result.kind == HookResult::Installed;
}

namespace {

// Every step of setting the hook, in order; each way out after the block was reserved gives the
// block back first. Logs only its progress, and the lines of the block's search.
HookResult InstallHook() {
    HookResult result = {HookResult::Installed, 0, false, 0};
    // A host that loads after a refused query, or without one, gets the game left as it is.
    if (HookSiteOffset == 0 || !g_hookState.siteVerified) {
        result.kind = HookResult::SiteNotVerified;
        return result;
    }
    // A host that loads again: the stub and the call are in place, another would only fill the block.
    if (g_hookState.callWritten) {
        result.kind = HookResult::AlreadyInstalled;
        return result;
    }
    (void)s_withdrawAtExit;

    // The assembler allocates and may throw: it works in a buffer of its own, before anything is
    // reserved, so that a failure leaves the process as it was and a later load can try again. The
    // stub's code does not depend on where it lies.
    uint8_t code[kMaxCodeSize + 3 + sizeof(StubUnwindData) + kRelocatedAddSize];
    const std::size_t size = EmitAddPointsStub(code, PointsTable);
    if (!g_branchTrampoline.Reserve()) {
        result.kind = HookResult::NoBuffer;
        return result;
    }
    LogMessage("Setting hook, memory remain %d", static_cast<int>(g_branchTrampoline.Remain()));

    // The piece: the stub, zeros to a multiple of four, its unwind data, and the copy of the site's
    // second instruction that a thread standing there when the call goes in is moved to.
    auto* const stub = static_cast<uint8_t*>(g_branchTrampoline.BeginAlloc());
    LogMessage("Buffer allocated at %016I64X", reinterpret_cast<uint64_t>(stub));
    const uint64_t base = reinterpret_cast<uint64_t>(g_branchTrampoline.m_base);
    const uint64_t site = ImageBase + HookSiteOffset;
    const std::size_t unwindAt = (size + 3) & ~std::size_t{3};
    const std::size_t relocationAt = unwindAt + sizeof(StubUnwindData);
    const std::size_t pieceSize = relocationAt + kRelocatedAddSize;
    const StubUnwindData unwind = UnwindDataFor(reinterpret_cast<uint64_t>(stub) - base, size, unwindAt);
    std::memset(code + size, 0, unwindAt - size);
    std::memcpy(code + unwindAt, &unwind, sizeof(unwind));
    const uint64_t relocation = reinterpret_cast<uint64_t>(stub) + relocationAt;
    const bool reaches = EmitRelocatedAdd(code + relocationAt, relocation, site);
    std::memcpy(stub, code, pieceSize);
    g_branchTrampoline.FinishAlloc(stub + pieceSize);
    if (!reaches) {
        WithdrawBlock();
        result.kind = HookResult::OutOfReach;
        return result;
    }
    RegisterUnwindData(reinterpret_cast<uint64_t>(stub) + unwindAt, base);
    // Nothing writes the block again: from here on it is code only, or it goes.
    if (!Platform::System().makeExecuteRead(base, BranchTrampoline::kBlockSize, &result.error)) {
        WithdrawBlock();
        result.kind = HookResult::NotExecuteRead;
        return result;
    }
    Platform::System().flushInstructionCache(reinterpret_cast<uint64_t>(stub), pieceSize);

    // Listing the game's threads allocates: running out of memory there gives the block back too,
    // or a later load would write its stub into this code.
    try {
        result = WriteCall(site, reinterpret_cast<uint64_t>(stub), true, relocation);
    } catch (...) {
        WithdrawBlock();
        throw;
    }
    if (result.kind != HookResult::Installed) {
        WithdrawBlock();
        return result;
    }
    g_hookState.callWritten = true;
    // From here on the game calls into this library, which must then never be unloaded.
    Platform::System().pinModule();
    return result;
}

} // namespace

HookResult SetHooks() {
    const HookResult result = InstallHook();
    LogHookResult(result);
    return result;
}
