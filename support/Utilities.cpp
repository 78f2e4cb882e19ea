#include "Utilities.h"

#include "IDebugLog.h"
#include "Platform.h"

namespace {

// The check's identity as the log reports it.
constexpr char kAssertSource[] = "Utilities";
constexpr int kAssertLine = 11;
constexpr char kAssertExpression[] = "GetModuleFileName(GetModuleHandle(NULL), appPath, sizeof(appPath))";

// A plain static rather than a function-local one: only the loading thread fills it, and a guarded
// static would start the runtime's thread support for nothing.
std::string s_directory;

} // namespace

char Utilities::appPath[kAppPathSize] = {};

std::string& Utilities::CachedDirectory() {
    return s_directory;
}

std::string Utilities::RuntimePath() {
    if (appPath[0] == '\0') {
        const uint32_t length = Platform::System().moduleFileName(appPath, sizeof(appPath));
        if (length == 0) Assert(kAssertSource, kAssertLine, kAssertExpression);
        if (length >= sizeof(appPath)) {
            // The platform cut the path to fit; older Windows then leaves it unterminated.
            appPath[sizeof(appPath) - 1] = '\0';
            LogMessage("runtime path longer than %u characters, cut to: %s",
                       static_cast<unsigned>(sizeof(appPath) - 1), appPath);
        }
    }
    return appPath;
}

const std::string& Utilities::RuntimeDirectory() {
    std::string& directory = CachedDirectory();
    if (!directory.empty()) return directory;
    const std::string path = RuntimePath();
    // Only the backslash separates: a forward slash is an ordinary character of the name here.
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) {
        LogMessage("no slash in runtime path? (%s)", path.c_str());
    } else {
        directory.assign(path, 0, slash + 1);
    }
    return directory;
}
