#include "Files.h"

#include "Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Preview {

// Through the plugin's own open, which takes UTF-8 and is wide on Windows.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
    std::FILE* file = Platform::OpenFile(path.c_str(), "wb");
    if (!file) {
        *error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) *error = std::strerror(written ? errno : savedErrno);
    return written && closed;
}

} // namespace Preview
