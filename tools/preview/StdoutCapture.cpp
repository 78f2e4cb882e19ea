#include "StdoutCapture.h"

#include <cstdio>
#include <cstdlib>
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
    // The folder is the user's own; the process id keeps two runs apart.
    *path = (folder / ("brindle-preview-" + std::to_string(_getpid()) + ".txt")).string();
    return std::fopen(path->c_str(), "w+");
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

bool CaptureStdout(void (*work)(void*), void* args, std::vector<std::string>* lines) {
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

    std::rewind(file);
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines->push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines->push_back(line);
    std::fclose(file);
    std::remove(path.c_str());
    return true;
}

} // namespace Preview
