// Starts brindle-preview as mod managers, scripts and GUI tools do, in one of these ways (MODE):
//   nul      input from NUL, output and errors to a pipe, no window (CREATE_NO_WINDOW)
//   no-input no input handle at all, output and errors to a pipe, no window
//   no-window no handles given, no window: a tool run for its exit status
//   hidden   a console of its own whose window is hidden (CREATE_NEW_CONSOLE, SW_HIDE)
//   detached no console at all (DETACHED_PROCESS), no handles: standard output goes nowhere
//   shown    a console of its own in a window in sight, as a double click gives; after a while the
//            launcher types a key into that console
// Prints what it wrote (through the pipe) and how long it ran; exits 1 when it is still running
// after the time limit (it is ended then), else with its exit status.
// Usage: preview_launcher.exe LIMIT_MS MODE PREVIEW.exe [ARGS...]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: preview_launcher LIMIT_MS MODE PREVIEW.exe [ARGS...]\n");
        return 2;
    }
    const DWORD limit = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    const std::wstring mode = argv[2];
    std::wstring command;
    for (int i = 3; i < argc; ++i) command += (i > 3 ? L" " : L"") + Quoted(argv[i]);

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE || !CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20)) {
        std::fprintf(stderr, "preview_launcher: no NUL or pipe (error %lu)\n", GetLastError());
        return 2;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    DWORD flags = CREATE_NO_WINDOW;
    if (mode == L"nul" || mode == L"no-input") {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = mode == L"nul" ? nul : nullptr;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
    } else if (mode == L"hidden" || mode == L"shown") {
        flags = CREATE_NEW_CONSOLE;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = mode == L"hidden" ? SW_HIDE : SW_SHOWNORMAL;
    } else if (mode == L"detached") {
        flags = DETACHED_PROCESS;
    } else if (mode != L"no-window") {
        std::fprintf(stderr, "preview_launcher: no mode %ls\n", mode.c_str());
        return 2;
    }
    PROCESS_INFORMATION process{};
    const DWORD started = GetTickCount();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "preview_launcher: cannot start it (error %lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(writeEnd);
    DWORD waited = WaitForSingleObject(process.hProcess, limit);
    if (mode == L"shown") {
        // A player's console waits for a key: it must still be running, and end on one.
        if (waited == WAIT_OBJECT_0) {
            std::printf("preview_launcher: ended without waiting for a key\n");
            return 1;
        }
        // The key goes to its window, as a player's would: Wine's console window takes it as input.
        const HWND window = FindWindowW(L"WineConsoleClass", nullptr);
        if (!window) {
            std::printf("preview_launcher: no console window in sight\n");
            TerminateProcess(process.hProcess, 99);
            return 1;
        }
        PostMessageW(window, WM_KEYDOWN, 'X', 1);
        PostMessageW(window, WM_CHAR, L'x', 1);
        PostMessageW(window, WM_KEYUP, 'X', 0xC0000001);
        waited = WaitForSingleObject(process.hProcess, limit);
        if (waited == WAIT_OBJECT_0) std::printf("preview_launcher: a key ended it\n");
    }
    const DWORD took = GetTickCount() - started;
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
    std::string output;
    char buffer[4096];
    for (DWORD got = 0; ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0;)
        output.append(buffer, got);
    std::fwrite(output.data(), 1, output.size(), stdout);
    if (waited != WAIT_OBJECT_0) {
        std::printf("preview_launcher: still running after %lu ms\n", static_cast<unsigned long>(limit));
        return 1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("preview_launcher: ended in %lu ms with exit status %lu\n", static_cast<unsigned long>(took),
                static_cast<unsigned long>(status));
    return static_cast<int>(status);
}
