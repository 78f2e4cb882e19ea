#include "HooksPlatform.h"

// Natively the call is only ever written into test memory that is already writable, and nothing
// unloads the test program, so these stand-ins have nothing to do.

namespace {

bool MakeWritable(uint64_t /*address*/, std::size_t /*size*/, uint32_t* previous) {
    *previous = 0;
    return true;
}

void RestoreProtection(uint64_t /*address*/, std::size_t /*size*/, uint32_t /*previous*/) {}

void PinModule() {}

} // namespace

HookPlatform g_hookPlatform = {MakeWritable, RestoreProtection, PinModule};
