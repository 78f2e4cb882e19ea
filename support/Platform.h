#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// What the support code needs of Windows and its C runtime. Platform_win32.cpp is the real thing;
// Platform_posix.cpp stands in for it so that the logic builds and is tested natively too.
namespace Platform {

// Opens a file for writing in text mode, truncating it, while denying other writers.
FILE* OpenDenyWrite(const char* path);

// Creates one directory; the result is of no interest to the callers.
void MakeDirectory(const char* path);

// The current user's documents folder, created if missing, into out (MAX_PATH bytes). Returns the
// shell's result (negative on failure) and, on failure, the thread's last error code.
int32_t DocumentsFolder(char* out, uint32_t* lastError);

// C99 formatting that also knows the I64 size prefix; cuts the text at size - 1 characters.
int FormatV(char* buffer, size_t size, const char* format, va_list args);

// The C standard's strtod in the "C" locale, whatever locale the process has set
// (infinity, not-a-number and hexadecimal forms included; "." is the only decimal point).
double ParseReal(const char* text, char** end);

// Ends the process at once, without unwinding.
[[noreturn]] void StopProcess();

} // namespace Platform

namespace Platform {

// Load address of the process's main module (0 in the native build, where tests set it).
uint64_t MainModuleBase();

} // namespace Platform
