#include "BranchTrampoline.h"

#include "Platform.h"

namespace {

// The native build has no game image to allocate below: every query and allocation fails, as
// Windows reports a call it does not implement. Tests give the trampoline a scripted map instead.
constexpr uint32_t kNotImplemented = 120; // ERROR_CALL_NOT_IMPLEMENTED

class PosixAddressSpace final : public AddressSpace {
public:
    uint64_t MainModuleBase() override { return Platform::MainModuleBase(); }

    bool Query(uint64_t, AddressRegion*, uint32_t* lastError) override {
        *lastError = kNotImplemented;
        return false;
    }

    uint64_t Allocate(uint64_t, uint64_t, uint32_t* lastError) override {
        *lastError = kNotImplemented;
        return 0;
    }

    void Free(uint64_t) override {}
};

PosixAddressSpace s_system;

} // namespace

AddressSpace& SystemAddressSpace() {
    return s_system;
}
