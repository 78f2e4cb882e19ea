#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// The plugin's only diagnostic channel: one log file per process below the user's documents
// folder, and a copy of every line on standard output. Process-wide; there are no instances.
class IDebugLog {
public:
    static constexpr std::size_t kMessageSize = 8192;
    // The log path in UTF-16 units, terminating zero included, as Windows' MAX_PATH counts it: a
    // longer one is opened in its LongPathForm.
    static constexpr std::size_t kPathSize = 260;
    static constexpr int kFallbackCount = 5;

    // Opens the log below the documents folder that the platform's table names.
    static void OpenLogInDocuments();
    // Opens path, or the first of path0 to path4 that opens; stays closed when none does.
    static void OpenLogFile(const std::string& path);
    // An absolute path (C:\... or \\server\share\...) in the form that Windows opens beyond its path
    // limit (\\?\C:\..., \\?\UNC\server\share\...), with every separator a backslash; empty for a
    // path that has none.
    static std::string LongPathForm(const std::string& path);
    static void CloseLog();
    static bool IsOpen();

    // Hears each line instead of standard output, for tools that show the plugin's lines as it logs
    // them; null sends the echo back to standard output.
    using Echo = void (*)(void* user, const char* line);
    static void SetEcho(Echo echo, void* user);
};

// Formats one line into the shared message buffer, writes it to the log and echoes it (to stdout
// unless SetEcho says otherwise).
// The format takes the Windows C runtime's conversions, the I64 size prefix included.
void LogMessage(const char* format, ...);
void LogMessageV(const char* format, va_list args);

// The line a failed check logs, in its three forms.
void LogAssertion(const char* source, int line, const char* expression);
void LogAssertion(const char* source, int line, const char* expression, uint64_t code);

// A failed check that ordinary input never trips: logs its line and stops the process.
[[noreturn]] void Assert(const char* source, int line, const char* expression);
