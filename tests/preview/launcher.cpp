// Starts brindle-preview as mod managers and scripts do: input from NUL, output and errors to a pipe,
// no window. Prints what it wrote and how long it ran; exits 1 when it is still running after the
// time limit (it is ended then), else with its exit status.
// Usage: preview_launcher.exe LIMIT_MS PREVIEW.exe [ARGS...]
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: preview_launcher LIMIT_MS PREVIEW.exe [ARGS...]\n");
        return 2;
    }
    const DWORD limit = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    std::wstring command;
    for (int i = 2; i < argc; ++i) command += (i > 2 ? L" " : L"") + Quoted(argv[i]);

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
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const DWORD started = GetTickCount();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "preview_launcher: cannot start it (error %lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(writeEnd);
    const DWORD waited = WaitForSingleObject(process.hProcess, limit);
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
