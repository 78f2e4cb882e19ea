// The floor that the load benchmark measures brindle.dll against: a plugin with the same entry
// points that does only the file work a start cannot do without. It writes the log's 26 lines to
// the same file, flushed and echoed as the plugin writes them, reads brindle.ini whole in text
// mode, and takes the block below the image; it builds no table and patches nothing.
#include "HostInterface.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <direct.h>
#include <share.h>
#include <shlobj.h>
#include <string>
#include <windows.h>

namespace {

FILE* s_log = nullptr;

void Line(const char* text) {
    if (s_log) {
        std::fputs(text, s_log);
        std::fflush(s_log);
        std::fputc('\n', s_log);
        std::fflush(s_log);
    }
    std::printf("%s\n", text);
}

} // namespace

extern "C" bool OmbrixPlugin_Query(const HostInterface* host, PluginDescriptor* descriptor) {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
    std::string path = folder;
    for (const char* part : {"\\My Games", "\\Ashvale", "\\Ombrix"}) {
        path += part;
        _mkdir(path.c_str());
    }
    path += "\\brindle_plugin.log";
    s_log = _fsopen(path.c_str(), "w", _SH_DENYWR);
    Line(Plugin::kInternalName);
    descriptor->descriptorVersion = Plugin::kDescriptorVersion;
    descriptor->name = Plugin::kDisplayName;
    descriptor->pluginVersion = Plugin::kPluginVersion;
    host->hostEntry();
    return true;
}

extern "C" bool OmbrixPlugin_Load(const HostInterface* /*host*/) {
    Line("load");
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA(nullptr), exe, sizeof(exe));
    std::string config = exe;
    config.erase(config.rfind('\\') + 1);
    config += "Data\\Ombrix\\Plugins\\brindle.ini";
    Line(("Config path: " + config).c_str());

    std::string text;
    if (FILE* file = std::fopen(config.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) text.append(chunk, n);
        std::fclose(file);
    }

    char line[128];
    std::snprintf(line, sizeof(line), "Brindle (first 100 lvl), table len %d:", 10000);
    Line(line);
    for (int first = 2; first <= 97; first += 5) {
        std::snprintf(line, sizeof(line), "%d: %d, %d: %d, %d: %d, %d: %d, %d: %d", first, 1, first + 1, 1,
                      first + 2, 1, first + 3, 1, first + 4, 1);
        Line(line);
    }

    const uint64_t image = reinterpret_cast<uint64_t>(GetModuleHandleA(nullptr));
    void* const at = reinterpret_cast<void*>(image - 0x800);
    if (VirtualAlloc(at, 0x800, MEM_RESERVE, PAGE_NOACCESS) &&
        VirtualAlloc(at, 0x800, MEM_COMMIT, PAGE_EXECUTE_READWRITE))
        std::memset(at, 0xC3, 73);
    Line("Setting hook, memory remain 2048");
    std::snprintf(line, sizeof(line), "Buffer allocated at %016llX",
                  static_cast<unsigned long long>(image - 0x800));
    Line(line);
    return true;
}
