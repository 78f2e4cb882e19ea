#include "StdoutCapture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define BRINDLE_DUP _dup
#define BRINDLE_DUP2 _dup2
#define BRINDLE_CLOSE _close
#define BRINDLE_FILENO _fileno
#else
#include <unistd.h>
#define BRINDLE_DUP dup
#define BRINDLE_DUP2 dup2
#define BRINDLE_CLOSE close
#define BRINDLE_FILENO fileno
#endif

namespace Preview {

namespace {

// A file of our own in the temporary folder, opened for writing and reading back.
std::FILE* CreateTemporary(std::string* path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return nullptr;
#ifdef _WIN32
    // The folder is the user's own; the process id and a counter keep two files and two runs apart.
    static int s_serial = 0;
    *path = (folder /
             ("brindle-preview-" + std::to_string(_getpid()) + "-" + std::to_string(++s_serial) + ".txt"))
                .string();
    return std::fopen(path->c_str(), "wb+");
#else
    // A shared /tmp: mkstemp, so that no one else's file or link is ever opened in its place.
    std::string name = (folder / "brindle-preview-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    *path = name;
    std::FILE* file = fdopen(fd, "w+");
    if (!file) {
        close(fd);
        std::remove(name.c_str());
    }
    return file;
#endif
}

} // namespace

std::string TemporaryFileWith(const std::string& bytes) {
    std::string path;
    std::FILE* file = CreateTemporary(&path);
    if (!file) return std::string();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::remove(path.c_str());
        return std::string();
    }
    return path;
}

bool CaptureStdout(void (*work)(void*), void* args, std::size_t maxLines, std::vector<std::string>* lines,
                   int64_t* count) {
    std::string path;
    std::FILE* file = CreateTemporary(&path);
    if (!file) return false;

    std::fflush(stdout);
    const int saved = BRINDLE_DUP(BRINDLE_FILENO(stdout));
    if (saved < 0 || BRINDLE_DUP2(BRINDLE_FILENO(file), BRINDLE_FILENO(stdout)) < 0) {
        if (saved >= 0) BRINDLE_CLOSE(saved);
        std::fclose(file);
        std::remove(path.c_str());
        return false;
    }
    work(args);
    std::fflush(stdout);
    BRINDLE_DUP2(saved, BRINDLE_FILENO(stdout));
    BRINDLE_CLOSE(saved);

    // Text mode already reads the Windows line end as LF: a CR left before it is the message's own.
    std::rewind(file);
    // Read back in blocks: the plugin may have logged millions of lines, of which few are kept.
    std::string line;
    bool lineOpen = false;
    *count = 0;
    const auto keep = [&]() {
        if (lines->size() < maxLines) lines->push_back(line);
        ++*count;
        line.clear();
        lineOpen = false;
    };
    char block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof(block), file)) > 0;) {
        for (const char* at = block; at < block + got;) {
            const char* const end = static_cast<const char*>(std::memchr(at, '\n', block + got - at));
            const char* const stop = end ? end : block + got;
            if (lines->size() < maxLines) line.append(at, stop);
            lineOpen = lineOpen || stop > at;
            if (end) keep();
            at = end ? end + 1 : stop;
        }
    }
    if (lineOpen) keep();
    std::fclose(file);
    std::remove(path.c_str());
    return true;
}

} // namespace Preview
