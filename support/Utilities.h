#pragma once

#include <cstdint>
#include <string>

// Where the game is installed: the full path of the process's executable and the directory that
// holds it. Both are read from the platform once and cached for the life of the library.
class Utilities {
public:
    static constexpr uint32_t kAppPathSize = 4096;

    // A copy of the executable's full path.
    static std::string RuntimePath();
    // The executable's directory with its trailing backslash, or empty when the path holds no
    // backslash. Valid until the library is detached.
    static const std::string& RuntimeDirectory();

    // The process-wide caches behind the two: the path, empty until first filled, and the directory.
    static char appPath[kAppPathSize];
    static std::string& CachedDirectory();
};
