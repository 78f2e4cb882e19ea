#include "FilesAndConsole.h"

#include "ConfigText.h"
#include "Preview.h"

namespace Preview {

Result Analyse(const std::string& path) {
    std::string bytes, error;
    if (!ReadWholeFile(path, &bytes, &error)) return AnalyseUnreadable(path, error);
    return AnalyseBytes(path, bytes);
}

bool IsWindowsDeviceName(const std::string& path) {
    std::size_t start = path.find_last_of("\\/");
    if (start != std::string::npos)
        ++start;
    else
        start = path.size() >= 2 && path[1] == ':' ? 2 : 0; // "C:NUL" is the device too
    // The device answers to its name before any extension or stream, and with trailing spaces.
    std::string base = path.substr(start, path.find_first_of(".:", start) - start);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = FoldCase(c);
    if (base == "nul" || base == "con" || base == "aux" || base == "prn") return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

} // namespace Preview
