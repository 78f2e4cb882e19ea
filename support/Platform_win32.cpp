#include "Platform.h"

#include "RealText.h"

#include <cstdlib>
#include <direct.h>
#include <share.h>
#include <shlobj.h>
#include <string>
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

// msvcrt's strtod knows neither infinity, not-a-number nor hexadecimal numbers; MinGW's does, and
// rounds correctly, but like any strtod it takes its decimal point from the process's locale, so it
// only ever sees the number without one.
double ParseReal(const char* text, char** end) {
    std::string plain;
    const size_t length = ScanReal(text, &plain);
    *end = const_cast<char*>(text) + length;
    return length == 0 ? 0.0 : __mingw_strtod(plain.c_str(), nullptr);
}

void StopProcess() {
    std::_Exit(3);
}

uint64_t MainModuleBase() {
    return reinterpret_cast<uint64_t>(GetModuleHandleA(nullptr));
}

} // namespace Platform
