/*
 * Reads and writes whole files, compares paths and finds folders through POSIX calls, keeping no
 * state between calls. Reading and writing both check the type of the opened descriptor with fstat
 * before they touch its contents, so the answer holds for the very file in use, whatever happens
 * to the path. Writing first asks MayReplace about the path, then opens, checks again, empties the
 * file and fills it. Failures come back as false with a reason, or as an empty string from the
 * folder lookups.
 */
#include "FilesAndConsole.h"

#include "Config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Preview {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // Skips the program's own name, so argc must be at least 1: an argc of 3 gives two strings.
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // Zeroed, so that a failed fstat leaves a mode that is no folder and the message below falls
    // to "not a regular file".
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
        ::close(fd);
        return false;
    }
    bytes->clear();
    // One allocation of the right size, not a doubling that holds a huge file twice for a moment.
    bytes->reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        // The size above only reserves memory. The end is a read of 0 bytes, so a file that has
        // grown since, or reports size 0, is still read to its end.
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

bool ReadStandardInput(std::string* bytes, std::string* error) {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    // Input redirected from /dev/null is a character device and is refused here too.
    if (!S_ISFIFO(info.st_mode) && !S_ISREG(info.st_mode) && !S_ISSOCK(info.st_mode)) {
        *error = "not a pipe or a file";
        return false;
    }
    bytes->clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = std::strerror(errno);
            return false;
        }
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
}

bool MayReplace(const std::string& path, std::string* error) {
    struct stat info {};
    // A path that stat cannot reach passes: either nothing is there yet, or the open that follows
    // gives the reason.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
    // What is there is looked at before it is opened: a FIFO without a reader would not open.
    if (!MayReplace(path, error)) return false;
    struct stat info {};
    // Not cut short yet: something put there since is looked at again before it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        ::close(fd);
        return false;
    }
    // Without this, 10 bytes written over a file of 100 would leave its last 90 in place.
    bool ok = ::ftruncate(fd, 0) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            ok = false;
            break;
        }
        // A write may take only a part: if 60 of 100 bytes went out, the next call starts at
        // offset 60 with 40 left.
        done += static_cast<std::size_t>(wrote);
    }
    // Read before close, which may change errno; a failing close then keeps this first reason.
    if (!ok) *error = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        *error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a {
    }, b{};
    // Inode numbers are unique only within one device, so both must match. Symbolic links are
    // followed, and a missing path equals nothing, not even itself.
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    // A FIFO or a device counts as well, unlike in MayReplace.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string ExecutableFolder() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", &path[0], path.size());
    // readlink cuts a long name silently and adds no NUL, so a result that fills all 4096 bytes
    // may be incomplete and is dropped.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

std::string CurrentFolder() {
    std::string path(4096, '\0');
    if (!::getcwd(&path[0], path.size())) return "";
    // Drops the NUL padding, which would otherwise stay part of the string: "/home" must have size
    // 5, not 4096.
    path.resize(std::strlen(path.c_str()));
    return path;
}

char FolderSeparator() {
    return '/';
}

std::string PluginConfigPath() {
    std::string path = kConfigRelativePath;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

void WriteText(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void HoldConsoleIfOwn() {}

} // namespace Preview
