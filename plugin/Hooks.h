#pragma once

#include <cstddef>
#include <cstdint>

// Load address of the game's executable, recorded at attach.
extern uint64_t ImageBase;
// Distance of the level-up site from ImageBase: 0 until a query passes the editor and version checks.
extern uint64_t HookSiteOffset;

// The hook's own process-wide state, besides ImageBase and HookSiteOffset, in the order it is set.
struct HookState {
    bool siteVerified = false; // by each query: true only after one that returned true
    uint64_t unwindTable = 0;  // the stub's function entry, while the system's stack walker has it
    bool callWritten = false;  // the call is in the game's code: the site and the block stay as they are
};
extern HookState g_hookState;

constexpr uint64_t kHookSiteOffset = 0xEC1EBA;
constexpr std::size_t kHookSiteSize = 14;
// SUB BL, SIL; ADD AL, BL; MOV [RDI + disp32], AL; MOV [RSP + disp32], AL (opcode, ModRM, SIB).
constexpr uint8_t HookSitePattern[kHookSiteSize] = {0x40, 0x2A, 0xDE, 0x02, 0xC3, 0x88, 0x87,
                                                    0x00, 0x00, 0x00, 0x00, 0x88, 0x84, 0x24};
constexpr uint8_t HookSiteMask[kHookSiteSize] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};

// True when the 14 bytes at ImageBase + HookSiteOffset match; otherwise logs "Sig not found".
bool VerifyHookSite();

// What setting the hook came to.
struct HookResult {
    enum Kind {
        Installed,
        AlreadyInstalled, // by an earlier load
        SiteNotVerified,  // no query returned true
        NoBuffer,         // no block below the image
        NotExecuteRead,   // the block could not be made execute-read
        OutOfReach,       // the site lies beyond a rel32 from the block
        NoThreadList,     // the process's threads could not be listed
        ContextUnreadable,
        ThreadInside, // a thread stood inside the five bytes, where no copy takes it
        SiteNotWritable,
        SiteChanged,    // the site no longer holds the bytes the query saw
        ThreadNotMoved, // a thread at site + 3 could not be moved out; the bytes were put back
    };
    Kind kind;
    uint32_t error;           // the system's last error code, where the kind's line shows one
    bool protectionLeft;      // the site's protection was refused back twice: it stays writable
    uint32_t protectionError; // and the code of that refusal
};

// Generates the level-up stub below the image and patches the call into the game's code, once, and
// only after a query that returned true. Whenever the call is not written, everything it took is
// given back, so that a later load can try again. Logs what happened in one line (and one more for
// a site left writable).
HookResult SetHooks();

// Emits the level-up stub at destination, which must have room for the assembler's limit of 1024
// bytes, reading the points of the given table; returns the number of bytes emitted. SetHooks uses
// it with PointsTable.
std::size_t EmitAddPointsStub(void* destination, const uint8_t* table);

// True when the 14 bytes at address match HookSitePattern under HookSiteMask.
bool MatchesHookSitePattern(uint64_t address);

// Writes E8 and the 32-bit displacement from site + 5 to target, at once when the five bytes lie in
// one aligned quadword; false, writing nothing, when the displacement does not fit, the site cannot
// be made writable or the quadword changed while it was written. Holds every other thread of the
// process meanwhile, and writes nothing while one stands inside the five bytes (SetHooks moves one
// at the level-up site's second instruction to a copy of it in the block). Logs why the call was not
// written, and a protection that could not be put back.
bool WriteCall5(uint64_t site, uint64_t target);
