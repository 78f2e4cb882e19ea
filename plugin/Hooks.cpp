#include "Hooks.h"

#include "BranchTrampoline.h"
#include "IDebugLog.h"
#include "PeImage.h"
#include "Platform.h"
#include "PointsTable.h"

#include <cstdlib>
#include <cstring>
#include <xbyak/xbyak.h>

uint64_t ImageBase = Platform::System().mainModuleBase();
uint64_t HookSiteOffset = 0;
bool HookSiteVerified = false;
bool HookCallWritten = false;

namespace {

constexpr std::size_t kMaxCodeSize = 1024;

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

uint64_t s_registeredTable = 0;
bool s_forgetAtExit = false;

void ForgetUnwindData() {
    if (s_registeredTable) Platform::System().deleteFunctionTable(s_registeredTable);
    s_registeredTable = 0;
}

// The withdrawal enters the exit list after the block's release, entered at attach, and so runs
// before it: no stack walker is left with a table in freed memory.
void RegisterUnwindData(uint64_t table, uint64_t base) {
    if (!s_forgetAtExit) s_forgetAtExit = std::atexit(ForgetUnwindData) == 0;
    if (!s_forgetAtExit || !Platform::System().addFunctionTable(table, 1, base)) {
        LogMessage("couldn't register the stub's unwind data");
        return;
    }
    s_registeredTable = table;
}

// A hook that could not be finished leaves nothing behind: no unwind entry, no block, so that the
// process is as it was and a later load starts afresh.
void WithdrawBlock() {
    ForgetUnwindData();
    g_branchTrampoline.Release();
}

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

// Each way of not writing the call says so in one line, as does a protection left changed.
bool WriteCall(uint64_t site, uint64_t target, bool recheckSite) {
    const int64_t displacement = static_cast<int64_t>(target - (site + 5));
    if (displacement < INT32_MIN || displacement > INT32_MAX) {
        LogMessage("hook site out of reach of the buffer, call not written");
        return false;
    }
    const uint32_t rel = static_cast<uint32_t>(static_cast<int32_t>(displacement));

    uint32_t previous = 0;
    uint32_t lastError = 0;
    // A page that did not become writable would fault on the store below.
    if (!Platform::System().makeWritable(site, 5, &previous, &lastError)) {
        LogMessage("couldn't make the hook site writable (%08X), call not written", lastError);
        return false;
    }
    const uint64_t record = 0xE8u | uint64_t{rel} << 8;
    const uint64_t quadword = site & ~uint64_t{7};
    bool written = false;
    if (site - quadword <= 3) {
        // The five bytes lie in one aligned quadword: replaced at once, so that no thread running the
        // game's code can meet half a call. The exchange also fails if anything else wrote there
        // after the quadword was read, the check below included.
        auto* const word = reinterpret_cast<uint64_t*>(quadword);
        uint64_t before = __atomic_load_n(word, __ATOMIC_SEQ_CST);
        // Another copy of the plugin or another mod may have patched the site since the query.
        if (!recheckSite || MatchesHookSitePattern(site)) {
            const unsigned shift = 8 * static_cast<unsigned>(site - quadword);
            const uint64_t after = (before & ~(uint64_t{0xFFFFFFFFFF} << shift)) | record << shift;
            written =
                __atomic_compare_exchange_n(word, &before, after, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        }
    } else if (!recheckSite || MatchesHookSitePattern(site)) {
        // E8 and the low three displacement bytes in one store, then the displacement's top byte.
        *reinterpret_cast<volatile UnalignedU32*>(site) = static_cast<uint32_t>(record);
        *reinterpret_cast<volatile uint8_t*>(site + 4) = static_cast<uint8_t>(rel >> 24);
        written = true;
    }
    if (!written) LogMessage("hook site changed since the query, call not written");
    // Game code left writable is worse than a second call: the protection is asked for twice.
    if (!Platform::System().restoreProtection(site, 5, previous, &lastError) &&
        !Platform::System().restoreProtection(site, 5, previous, &lastError))
        LogMessage("couldn't restore the hook site's protection (%08X)", lastError);
    return written;
}

} // namespace

bool WriteCall5(uint64_t site, uint64_t target) {
    return WriteCall(site, target, false);
}

bool WriteCall5AtHookSite(uint64_t site, uint64_t target) {
    return WriteCall(site, target, true);
}

void SetHooks() {
    // A host that loads after a refused query, or without one, gets the game left as it is.
    if (HookSiteOffset == 0 || !HookSiteVerified) {
        LogMessage("baseAddr not set!");
        return;
    }
    // A host that loads again: the stub and the call are in place, another would only fill the block.
    if (HookCallWritten) return;

    // The assembler allocates and may throw: it works in a buffer of its own, before anything is
    // reserved, so that a failure leaves the process as it was and a later load can try again. The
    // stub's code does not depend on where it lies.
    uint8_t code[kMaxCodeSize + sizeof(StubUnwindData) + 3];
    const std::size_t size = EmitAddPointsStub(code, PointsTable);
    if (!g_branchTrampoline.Reserve()) {
        LogMessage("couldn't create codegen buffer. this is fatal. skipping remainder of init process.");
        return;
    }
    LogMessage("Setting hook, memory remain %d", static_cast<int>(g_branchTrampoline.Remain()));

    auto* const stub = static_cast<uint8_t*>(g_branchTrampoline.BeginAlloc());
    LogMessage("Buffer allocated at %016I64X", reinterpret_cast<uint64_t>(stub));
    const uint64_t base = reinterpret_cast<uint64_t>(g_branchTrampoline.m_base);
    const std::size_t unwindAt = (size + 3) & ~std::size_t{3};
    const StubUnwindData unwind = UnwindDataFor(reinterpret_cast<uint64_t>(stub) - base, size, unwindAt);
    std::memset(code + size, 0, unwindAt - size);
    std::memcpy(code + unwindAt, &unwind, sizeof(unwind));
    std::memcpy(stub, code, unwindAt + sizeof(unwind));
    g_branchTrampoline.FinishAlloc(stub + unwindAt + sizeof(unwind));
    RegisterUnwindData(reinterpret_cast<uint64_t>(stub) + unwindAt, base);
    // Nothing writes the block again: from here on it is code only, or it goes.
    uint32_t lastError = 0;
    if (!Platform::System().makeExecuteRead(base, BranchTrampoline::kBlockSize, &lastError)) {
        WithdrawBlock();
        LogMessage("couldn't make the buffer execute-read (%08X), hook not set", lastError);
        return;
    }

    if (!WriteCall5AtHookSite(ImageBase + HookSiteOffset, reinterpret_cast<uint64_t>(stub))) {
        WithdrawBlock();
        return;
    }
    HookCallWritten = true;
    // From here on the game calls into this library, which must then never be unloaded.
    Platform::System().pinModule();
}
