#include "SavedProcessState.h"

#include "Hooks.h"

#include <cstring>

SavedProcessState::SavedProcessState()
    : m_imageBase(ImageBase), m_hookSiteOffset(HookSiteOffset), m_hook(g_hookState),
      m_trampoline(g_branchTrampoline), m_directory(Utilities::CachedDirectory()) {
    std::memcpy(m_pointsTable, PointsTable, sizeof(m_pointsTable));
    std::memcpy(m_appPath, Utilities::appPath, sizeof(m_appPath));
}

SavedProcessState::~SavedProcessState() {
    ImageBase = m_imageBase;
    HookSiteOffset = m_hookSiteOffset;
    g_hookState = m_hook;
    std::memcpy(PointsTable, m_pointsTable, sizeof(m_pointsTable));
    g_branchTrampoline = m_trampoline;
    std::memcpy(Utilities::appPath, m_appPath, sizeof(m_appPath));
    Utilities::CachedDirectory() = m_directory;
}

void SavedProcessState::ResetUtilities() {
    std::memset(Utilities::appPath, 0, sizeof(Utilities::appPath));
    Utilities::CachedDirectory().clear();
}
