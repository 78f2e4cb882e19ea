#include "Platform.h"

#include "RealText.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace Platform {

FILE* OpenDenyWrite(const char* path) {
    return std::fopen(path, "w");
}

void MakeDirectory(const char* path) {
    ::mkdir(path, 0755);
}

int32_t DocumentsFolder(char* out, uint32_t* lastError) {
    const char* home = std::getenv("HOME");
    if (!home || std::strlen(home) >= 260) {
        *lastError = 2;
        return -2147467259; // E_FAIL
    }
    std::strcpy(out, home);
    return 0;
}

int FormatV(char* buffer, size_t size, const char* format, va_list args) {
    // glibc has no I64 size prefix: rewrite it as ll, which means the same for 64-bit integers.
    char translated[512];
    size_t out = 0;
    for (const char* p = format; *p && out + 3 < sizeof(translated); ++p) {
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            translated[out++] = 'l';
            translated[out++] = 'l';
            p += 2;
        } else {
            translated[out++] = *p;
        }
    }
    translated[out] = '\0';
    const char* used = std::strlen(format) < sizeof(translated) - 3 ? translated : format;
    return std::vsnprintf(buffer, size, used, args);
}

// glibc's strtod takes its decimal point from the process's locale: it only ever sees the number
// without one.
double ParseReal(const char* text, char** end) {
    std::string plain;
    const size_t length = ScanReal(text, &plain);
    *end = const_cast<char*>(text) + length;
    return length == 0 ? 0.0 : std::strtod(plain.c_str(), nullptr);
}

void StopProcess() {
    std::_Exit(3);
}

uint64_t MainModuleBase() {
    return 0;
}

} // namespace Platform
