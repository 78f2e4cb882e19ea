#include "Config.h"
#include "Hooks.h"
#include "HostInterface.h"
#include "IDebugLog.h"
#include "PointsTable.h"

#include <exception>
#include <new>
#include <string>

// No C++ exception may reach the host: each entry point catches everything at its edge.

extern "C" bool OmbrixPlugin_Query(const HostInterface* host, PluginDescriptor* descriptor) {
    // Whatever an earlier query said, this one decides whether a load may patch.
    g_hookState.siteVerified = false;
    // Filled before any check, so that the host can name a plugin it then leaves out, and before
    // anything that allocates, so that a failed allocation cannot leave the host's bytes in place.
    descriptor->descriptorVersion = Plugin::kDescriptorVersion;
    descriptor->name = Plugin::kDisplayName;
    descriptor->pluginVersion = Plugin::kPluginVersion;
    try {
        // A host without the function is answered all the same.
        if (host->hostEntry) host->hostEntry();

        IDebugLog::OpenLogInDocuments();
        LogMessage("%s", Plugin::kInternalName);

        if (host->editorFlag != 0) {
            LogMessage("loaded in editor, marking as incompatible");
            return false;
        }
        if (host->runtimeVersion != Plugin::kSupportedRuntimeVersion) {
            LogMessage("unsupported runtime version %08X, compiled for ombrix %s", host->runtimeVersion,
                       Plugin::kHostVersionText);
            return false;
        }

        HookSiteOffset = kHookSiteOffset;
        g_hookState.siteVerified = VerifyHookSite();
        return g_hookState.siteVerified;
    } catch (const std::exception& e) {
        LogMessage("query failed: %s", e.what());
    } catch (...) {
        LogMessage("query failed");
    }
    return false;
}

namespace {

// The table as the file says it, or false after one line: without it the game keeps its own rule.
bool LoadPointsTable() {
    try {
        const std::string configPath = ConfigFilePath();
        LogMessage("Config path: %s", configPath.c_str());
        BuildPointsTable(configPath.c_str());
        return true;
    } catch (const std::bad_alloc&) {
        LogMessage("couldn't build the points table (out of memory), hook not set");
        return false;
    }
}

} // namespace

extern "C" bool OmbrixPlugin_Load(const HostInterface* /*host*/) {
    try {
        LogMessage("load");
        if (!LoadPointsTable()) return true;
        DumpPointsTable();
        SetHooks();
    } catch (const std::exception& e) {
        LogMessage("load failed: %s", e.what());
    } catch (...) {
        LogMessage("load failed");
    }
    return true;
}
