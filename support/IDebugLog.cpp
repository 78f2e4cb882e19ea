#include "IDebugLog.h"

#include "Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kLogRelativePath[] = "\\My Games\\Ashvale\\Ombrix\\brindle_plugin.log";
constexpr int kFolderPersonal = 5; // CSIDL_PERSONAL, as the failure line reports it

FILE* s_logStream = nullptr;
char s_message[IDebugLog::kMessageSize];
IDebugLog::Echo s_echo = nullptr;
void* s_echoUser = nullptr;

// Entered in the exit list at attach, before anything can be logged.
const int s_closeAtExit = std::atexit(IDebugLog::CloseLog);

// Windows' path limit counts UTF-16 units: one for each UTF-8 sequence, two for a four-byte one.
std::size_t Utf16Units(const std::string& text) {
    std::size_t units = 0;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

} // namespace

void IDebugLog::OpenLogInDocuments() {
    (void)s_closeAtExit;
    std::string path;
    uint32_t lastError = 0;
    const int32_t err = Platform::System().documentsFolder(&path, &lastError);
    if (err < 0) {
        LogMessage("SHGetFolderPath %08X failed (result = %08X lasterr = %08X)", kFolderPersonal, err,
                   lastError);
        // The game goes on without a log file rather than stopping here.
        LogAssertion("IDebugLog", 64, "SUCCEEDED(err)", static_cast<uint64_t>(static_cast<int64_t>(err)));
        return;
    }
    path += kLogRelativePath;
    // Windows opens a longer path, and makes its folders, only in the form that bypasses its path
    // limit; a path that has no such form stays without a log file.
    if (Utf16Units(path) + 1 > kPathSize) {
        std::string longForm = IDebugLog::LongPathForm(path);
        if (longForm.empty()) {
            LogMessage("log path too long, no log file: %s", path.c_str());
            return;
        }
        path.swap(longForm);
    }

    // Create every ancestor from the root down; failures are left for the open to judge.
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' || path[i] == '/') Platform::MakeDirectory(path.substr(0, i).c_str());
    }
    OpenLogFile(path);
}

void IDebugLog::OpenLogFile(const std::string& path) {
    if (s_logStream) return;
    s_logStream = Platform::OpenDenyWrite(path.c_str());
    for (int i = 0; !s_logStream && i < kFallbackCount; ++i)
        s_logStream = Platform::OpenDenyWrite((path + std::to_string(i)).c_str());
}

std::string IDebugLog::LongPathForm(const std::string& path) {
    std::string form;
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
        form = "\\\\?\\" + path;
    } else if (path.size() > 2 && (path[0] == '\\' || path[0] == '/') &&
               (path[1] == '\\' || path[1] == '/') && path[2] != '?' && path[2] != '.') {
        form = "\\\\?\\UNC\\" + path.substr(2);
    } else {
        return form;
    }
    // The form takes the path as it is written: only the backslash separates there.
    for (char& c : form)
        if (c == '/') c = '\\';
    return form;
}

void IDebugLog::CloseLog() {
    if (s_logStream) {
        std::fclose(s_logStream);
        s_logStream = nullptr;
    }
}

bool IDebugLog::IsOpen() {
    return s_logStream != nullptr;
}

void IDebugLog::SetEcho(Echo echo, void* user) {
    s_echo = echo;
    s_echoUser = user;
}

void LogMessageV(const char* format, va_list args) {
    if (Platform::FormatV(s_message, sizeof(s_message), format, args) < 0) s_message[0] = '\0';
    if (s_logStream) {
        // The text is handed to the system before its line end, as the log has always been written:
        // a process stopped between the two leaves the whole message in the file.
        std::fputs(s_message, s_logStream);
        std::fflush(s_logStream);
        std::fputc('\n', s_logStream);
        std::fflush(s_logStream);
    }
    if (s_echo) {
        s_echo(s_echoUser, s_message);
        return;
    }
    // The echo is "%s\n", written without a second pass through the formatter.
    std::fputs(s_message, stdout);
    std::fputc('\n', stdout);
}

void LogMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogMessageV(format, args);
    va_end(args);
}

void LogAssertion(const char* source, int line, const char* expression) {
    LogMessage("Assertion failed in %s (%d): %s", source, line, expression);
}

void LogAssertion(const char* source, int line, const char* expression, uint64_t code) {
    if ((code >> 32) == 0) {
        const uint32_t low = static_cast<uint32_t>(code);
        LogMessage("Assertion failed in %s (%d): %s (code = %08X (%d))", source, line, expression, low,
                   static_cast<int32_t>(low));
    } else {
        LogMessage("Assertion failed in %s (%d): %s (code = %16I64X (%I64d))", source, line, expression, code,
                   static_cast<int64_t>(code));
    }
}

void Assert(const char* source, int line, const char* expression) {
    LogAssertion(source, line, expression);
    Platform::StopProcess();
}
