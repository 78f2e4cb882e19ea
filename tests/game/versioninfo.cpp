// Prints a file's version resource as "Name: value" lines, read the way Windows Explorer reads it.
// The file name comes from the wide command line and the values are printed in UTF-8, so that a
// folder of any name works.
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// The conversion is called twice: first without a buffer to learn the size, then to fill one of
// that size. Passing -1 as the length makes the count include the terminating NUL, so "ab" gives 3
// bytes and the final resize brings the text back to 2. A count of 0 (failure) or 1 (the NUL
// alone) returns an empty string.
std::string Utf8(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return std::string();
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], bytes, nullptr, nullptr);
    text.resize(static_cast<size_t>(bytes) - 1);
    return text;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: versioninfo FILE\n");
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    if (size == 0) {
        std::printf("no version resource (%lu)\n", GetLastError());
        return 1;
    }
    // The buffer has to outlive the pointers used below: VerQueryValueW copies nothing out, it
    // returns addresses inside this block.
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(argv[1], 0, size, data.data())) return 1;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        // Each 32-bit half packs two numbers, the high word first: 0x00010002 and 0x00030004 print
        // as 1.2.3.4.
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
    // The length check makes sure that at least one language and code page pair is there before
    // element 0 is read. Further pairs are not looked at.
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &length) &&
        length >= sizeof(Translation)) {
        std::printf("Translation: %04X %04X\n", translations[0].language, translations[0].codePage);
        const wchar_t* names[] = {L"FileDescription",  L"FileVersion", L"InternalName",
                                  L"OriginalFilename", L"ProductName", L"ProductVersion"};
        for (const wchar_t* name : names) {
            wchar_t query[128];
            // The string table's key is the pair as eight hex digits, four for each: language
            // 0x0409 with code page 0x04B0 gives \StringFileInfo\040904b0\FileVersion. A name the
            // table lacks is left out of the output without an error.
            std::swprintf(query, sizeof(query) / sizeof(query[0]), L"\\StringFileInfo\\%04x%04x\\%ls",
                          translations[0].language, translations[0].codePage, name);
            wchar_t* value = nullptr;
            if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length) && value)
                std::printf("%s: %s\n", Utf8(name).c_str(), Utf8(value).c_str());
        }
    }
    return 0;
}
