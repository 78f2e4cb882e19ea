#pragma once

#include <cstdint>
#include <string>

// Where the game is installed: the full path of the process's executable and the directory that
// holds it. Both are read from the platform once and cached for the life of the library.
class Utilities {
public:
    static constexpr uint32_t kAppPathSize = 4096;

    // Writes the executable's path into out (size bytes). Returns its length, size when the path was
    // cut to fit (then it may lack its terminator), or 0 on failure: the contract of GetModuleFileNameA.
    using ModulePathQuery = uint32_t (*)(char* out, uint32_t size);

    // The process's executable, asked of the platform (Utilities_win32.cpp / Utilities_posix.cpp).
    static uint32_t ModuleFileName(char* out, uint32_t size);

    // A copy of the executable's full path.
    static std::string RuntimePath();
    // The executable's directory with its trailing backslash, or empty when the path holds no
    // backslash. Valid until the library is detached.
    static const std::string& RuntimeDirectory();
};

// The logic behind Utilities over any module path source, so that tests can use fresh instances and
// count the platform calls. Utilities wraps one process-wide instance over ModuleFileName.
class RuntimeLocation {
public:
    explicit RuntimeLocation(Utilities::ModulePathQuery query) : m_query(query) {}
    RuntimeLocation(const RuntimeLocation&) = delete;
    RuntimeLocation& operator=(const RuntimeLocation&) = delete;

    std::string RuntimePath();
    const std::string& RuntimeDirectory();

private:
    Utilities::ModulePathQuery m_query;
    char m_appPath[Utilities::kAppPathSize] = {};
    std::string m_directory;
};
