#include "Hooks.h"

#include "IDebugLog.h"
#include "Platform.h"

uint64_t ImageBase = Platform::MainModuleBase();
uint64_t HookSiteOffset = 0;

bool VerifyHookSite() {
    const auto* site = reinterpret_cast<const volatile uint8_t*>(ImageBase + HookSiteOffset);
    for (std::size_t i = 0; i < kHookSiteSize; ++i) {
        if ((site[i] & HookSiteMask[i]) != HookSitePattern[i]) {
            LogMessage("Sig not found");
            return false;
        }
    }
    return true;
}
