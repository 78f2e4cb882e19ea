// Prints a file's version resource as "Name: value" lines, read the way Windows Explorer reads it.
#include <cstdio>
#include <vector>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: versioninfo FILE\n");
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        std::printf("no version resource (%lu)\n", GetLastError());
        return 1;
    }
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(argv[1], 0, size, data.data())) return 1;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        std::printf("FixedFileVersion: %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
        std::printf("FixedProductVersion: %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                    LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                    LOWORD(fixed->dwProductVersionLS));
        std::printf("FileType: %lu\n", fixed->dwFileType);
    }
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    if (VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &length) &&
        length >= sizeof(Translation)) {
        std::printf("Translation: %04X %04X\n", translations[0].language, translations[0].codePage);
        const char* names[] = {"FileDescription",  "FileVersion", "InternalName",
                               "OriginalFilename", "ProductName", "ProductVersion"};
        for (const char* name : names) {
            char query[128];
            std::snprintf(query, sizeof(query), "\\StringFileInfo\\%04x%04x\\%s", translations[0].language,
                          translations[0].codePage, name);
            char* value = nullptr;
            if (VerQueryValueA(data.data(), query, reinterpret_cast<void**>(&value), &length) && value)
                std::printf("%s: %s\n", name, value);
        }
    }
    return 0;
}
