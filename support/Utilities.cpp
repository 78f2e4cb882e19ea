#include "Utilities.h"

#include "IDebugLog.h"
#include "Platform.h"

namespace {

// The check's identity as the log reports it: fixed wording, not this file's own line.
constexpr char kAssertSource[] = "Utilities";
constexpr int kAssertLine = 11;
constexpr char kAssertExpression[] = "GetModuleFileName(GetModuleHandle(NULL), appPath, sizeof(appPath))";

// A plain static rather than a function-local one: only the loading thread fills it, and a guarded
// static would start the runtime's thread support for nothing.
std::string s_directory;

// The length of the longest start of text[0, size) that ends on a whole UTF-8 character.
std::size_t CutAtCharacter(const char* text, std::size_t size) {
    std::size_t start = size;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return size;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return size - (start - 1) >= need ? size : start - 1;
}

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
            // The platform cut the path to fit; older Windows then leaves it unterminated, and the
            // cut may fall inside a character's UTF-8 bytes.
            appPath[CutAtCharacter(appPath, sizeof(appPath) - 1)] = '\0';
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
