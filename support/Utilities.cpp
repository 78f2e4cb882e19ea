#include "Utilities.h"

#include "IDebugLog.h"

namespace {

// The check's identity as the log reports it.
constexpr char kAssertSource[] = "Utilities";
constexpr int kAssertLine = 11;
constexpr char kAssertExpression[] = "GetModuleFileName(GetModuleHandle(NULL), appPath, sizeof(appPath))";

RuntimeLocation& ProcessLocation() {
    static RuntimeLocation location(Utilities::ModuleFileName);
    return location;
}

} // namespace

std::string RuntimeLocation::RuntimePath() {
    if (m_appPath[0] == '\0') {
        const uint32_t length = m_query(m_appPath, sizeof(m_appPath));
        if (length == 0) Assert(kAssertSource, kAssertLine, kAssertExpression);
        if (length >= sizeof(m_appPath)) {
            // The platform cut the path to fit; older Windows then leaves it unterminated.
            m_appPath[sizeof(m_appPath) - 1] = '\0';
            LogMessage("runtime path longer than %u characters, cut to: %s",
                       static_cast<unsigned>(sizeof(m_appPath) - 1), m_appPath);
        }
    }
    return m_appPath;
}

const std::string& RuntimeLocation::RuntimeDirectory() {
    if (!m_directory.empty()) return m_directory;
    const std::string path = RuntimePath();
    // Only the backslash separates: a forward slash is an ordinary character of the name here.
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) {
        LogMessage("no slash in runtime path? (%s)", path.c_str());
    } else {
        m_directory.assign(path, 0, slash + 1);
    }
    return m_directory;
}

std::string Utilities::RuntimePath() {
    return ProcessLocation().RuntimePath();
}

const std::string& Utilities::RuntimeDirectory() {
    return ProcessLocation().RuntimeDirectory();
}
