#include "FilesAndConsole.h"

#include "Config.h"
#include "Platform.h"

#include <algorithm>
#include <cerrno>
#include <conio.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

namespace Preview {
namespace {

bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // No access rights asked for: the identity of a file that another program holds open still reads.
    const HANDLE file = CreateFileW(Platform::WideFromUtf8(path.c_str()).data(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

constexpr char kDeviceName[] = "a Windows device name, not a file";

bool OnDisk(std::FILE* file) {
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK;
}

// Opens path with mode, if it is a disk file: a console, a pipe or a device under a name of its own
// (Z:\dev\zero under Wine) reads forever or takes what is written to it. Null, with the reason, else.
std::FILE* OpenDiskFile(const std::string& path, const char* mode, std::string* error) {
    std::FILE* const file = Platform::OpenFile(path.c_str(), mode);
    if (!file) {
        *error = std::strerror(errno);
        return nullptr;
    }
    if (!OnDisk(file)) {
        *error = "not a regular file";
        std::fclose(file);
        return nullptr;
    }
    return file;
}

} // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) arguments.push_back(Platform::Utf8FromWide(wide[i]));
    if (wide) LocalFree(wide);
    return arguments;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
    if (IsWindowsDeviceName(path)) {
        *error = kDeviceName;
        return false;
    }
    if (IsFolder(path)) {
        *error = "a folder, not a file";
        return false;
    }
    std::FILE* const file = OpenDiskFile(path, "rb", error);
    if (!file) return false;
    bytes->clear();
    // One allocation of the right size, not a doubling that holds a huge file twice for a moment.
    const long long size = _filelengthi64(_fileno(file));
    if (size > 0) bytes->reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        bytes->append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    if (failed) *error = std::strerror(errno);
    std::fclose(file);
    return !failed;
}

bool ReadStandardInput(std::string* bytes, std::string* error) {
    const DWORD type = GetFileType(GetStdHandle(STD_INPUT_HANDLE));
    if (type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK) {
        *error = "not a pipe or a file";
        return false;
    }
    // The bytes as they are: text mode would drop CRs and stop at a CTRL+Z before the analysis sees them.
    _setmode(_fileno(stdin), _O_BINARY);
    bytes->clear();
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), stdin)) > 0;)
        bytes->append(buffer, got);
    if (std::ferror(stdin)) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool MayReplace(const std::string& path, std::string* error) {
    if (IsWindowsDeviceName(path)) {
        *error = kDeviceName;
        return false;
    }
    if (IsFolder(path)) {
        *error = "a folder, not a file";
        return false;
    }
    // Opened for no access at all, which neither reads nor writes what is there. (Under Wine a FIFO
    // has no attributes to ask for first.)
    const HANDLE file = CreateFileW(Platform::WideFromUtf8(path.c_str()).data(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true; // nothing there yet, or the write tells why
    const bool onDisk = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    if (!onDisk) *error = "not a regular file";
    return onDisk;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
    if (!MayReplace(path, error)) return false;
    // Opened without cutting it short, so that what is not a disk file is left as it was.
    std::FILE* const file = OpenDiskFile(path, "ab", error);
    if (!file) return false;
    const bool cut = _chsize_s(_fileno(file), 0) == 0;
    const int cutErrno = errno;
    const bool written = cut && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!cut)
        *error = std::strerror(cutErrno);
    else if (!written || !closed)
        *error = std::strerror(written ? errno : writeErrno);
    return cut && written && closed;
}

bool SameFile(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return Identity(first, &a) && Identity(second, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Platform::WideFromUtf8(path.c_str()).data());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Platform::WideFromUtf8(path.c_str()).data());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ExecutableFolder() {
    // A path of any length: the buffer grows until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::string utf8 = Platform::Utf8FromWide(path.c_str());
    return utf8.substr(0, utf8.find_last_of('\\'));
}

std::string CurrentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return "";
    std::wstring path(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, &path[0]);
    if (length == 0 || length >= size) return "";
    path.resize(length);
    std::string utf8 = Platform::Utf8FromWide(path.c_str());
    if (utf8.size() > 3 && utf8.back() == '\\') utf8.pop_back();
    return utf8;
}

char FolderSeparator() {
    return '\\';
}

std::string PluginConfigPath() {
    return kConfigRelativePath;
}

void WriteText(std::FILE* stream, const std::string& text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (text.empty() || !GetConsoleMode(handle, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);
    const std::vector<wchar_t> wide = Platform::WideFromUtf8(text.c_str());
    // Without its terminating NUL; in pieces, as a console takes a bounded write at once.
    std::size_t done = 0;
    const std::size_t size = std::wcslen(wide.data());
    while (done < size) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 8192));
        if (!WriteConsoleW(handle, wide.data() + done, piece, &written, nullptr) || written == 0) {
            // The C runtime tries the rest, and tells its failure as it does for a pipe.
            std::fwrite(text.data(), 1, text.size(), stream);
            return;
        }
        done += written;
    }
}

void HoldConsoleIfOwn() {
    // Only a player who can see the window and press a key is waited for: the console is ours alone
    // (Explorer made it for us, and closes it with us), it has a window, that window is visible, and
    // both input and output are that console. A launcher's console of our own may have no window
    // (CREATE_NO_WINDOW), a hidden one (SW_HIDE), or input from NUL, a pipe or nothing, which
    // _isatty takes for a terminal.
    DWORD processes[2];
    DWORD mode = 0;
    if (GetConsoleProcessList(processes, 2) != 1) return;
    const HWND window = GetConsoleWindow();
    if (!window || !IsWindowVisible(window)) return;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
        !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        return;
    std::fputs("\nPress any key to close this window.\n", stderr);
    _getch();
}

} // namespace Preview
