#pragma once

#include "Version.h"

#include <cstddef>
#include <cstdint>

// Records exchanged with the Ombrix host. Their byte layout is the host's binary interface: the
// plugin reads and writes only the named fields; the reserved bytes belong to the host.

struct HostInterface {
    uint32_t reserved00;
    uint32_t runtimeVersion;
    uint32_t reserved08;
    uint32_t editorFlag;
    uint64_t reserved10;
    void (*hostEntry)(); // its result, if any, is ignored
};
static_assert(offsetof(HostInterface, runtimeVersion) == 4, "host record layout");
static_assert(offsetof(HostInterface, editorFlag) == 12, "host record layout");
static_assert(offsetof(HostInterface, hostEntry) == 24, "host record layout");
static_assert(sizeof(HostInterface) == 32, "host record layout");

struct PluginDescriptor {
    uint32_t descriptorVersion;
    uint32_t reserved04;
    const char* name;
    uint32_t pluginVersion;
    // Bytes from 20 on are the host's and are never written.
};
static_assert(offsetof(PluginDescriptor, descriptorVersion) == 0, "descriptor layout");
static_assert(offsetof(PluginDescriptor, name) == 8, "descriptor layout");
static_assert(offsetof(PluginDescriptor, pluginVersion) == 16, "descriptor layout");

namespace Plugin {
constexpr uint32_t kDescriptorVersion = 1;
constexpr uint32_t kPluginVersion = 16;
constexpr uint32_t kSupportedRuntimeVersion = 0x010A0400;
constexpr char kDisplayName[] = "Brindle plugin";
constexpr char kInternalName[] = "brindle_plugin";
constexpr char kHostVersionText[] = BRINDLE_HOST_VERSION_TEXT;
} // namespace Plugin

extern "C" {
bool OmbrixPlugin_Query(const HostInterface* host, PluginDescriptor* descriptor);
bool OmbrixPlugin_Load(const HostInterface* host);
}
