#pragma once

#include "BranchTrampoline.h"
#include "Hooks.h"
#include "PointsTable.h"
#include "Utilities.h"

#include <cstdint>
#include <string>

// Saves the plugin's process-wide objects on construction and puts them back on destruction, so
// that a test may change them freely: ImageBase, HookSiteOffset, the hook's state, PointsTable,
// the trampoline and the caches of Utilities. The log has LogCapture; the system calls have
// Platform::ScopedSystemCalls.
class SavedProcessState {
public:
    SavedProcessState();
    ~SavedProcessState();
    SavedProcessState(const SavedProcessState&) = delete;
    SavedProcessState& operator=(const SavedProcessState&) = delete;

    // Empties the caches of Utilities, as at load: the next call asks the platform again.
    static void ResetUtilities();

private:
    uint64_t m_imageBase;
    uint64_t m_hookSiteOffset;
    HookState m_hook;
    uint8_t m_pointsTable[kPointsTableSize];
    BranchTrampoline m_trampoline;
    char m_appPath[Utilities::kAppPathSize];
    std::string m_directory;
};
