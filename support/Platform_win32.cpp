#include "Platform.h"

#include <cstdlib>
#include <direct.h>
#include <share.h>
#include <shlobj.h>
#include <windows.h>

namespace Platform {

FILE* OpenDenyWrite(const char* path) {
    return _fsopen(path, "w", _SH_DENYWR);
}

void MakeDirectory(const char* path) {
    _mkdir(path);
}

int32_t DocumentsFolder(char* out, uint32_t* lastError) {
    const HRESULT result =
        SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, out);
    if (FAILED(result)) *lastError = GetLastError();
    return result;
}

// MinGW's own formatter, not msvcrt's: msvcrt prints infinity and not-a-number as 1 for %.f.
int FormatV(char* buffer, size_t size, const char* format, va_list args) {
    return __mingw_vsnprintf(buffer, size, format, args);
}

// msvcrt's strtod knows neither infinity, not-a-number nor hexadecimal numbers.
double ParseReal(const char* text, char** end) {
    return __mingw_strtod(text, end);
}

void StopProcess() {
    std::_Exit(3);
}

uint64_t MainModuleBase() {
    return reinterpret_cast<uint64_t>(GetModuleHandleA(nullptr));
}

} // namespace Platform
