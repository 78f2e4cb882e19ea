#include "GameHarness.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string Dump(const std::string& file) {
    int status = -1;
    const std::string out = RunCommand("x86_64-w64-mingw32-objdump -p " + Quote(file), &status);
    EXPECT_EQ(status, 0);
    return out;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const std::string kDll = BuildFile("../dist/brindle.dll");

} // namespace

TEST(IdentityTest, IsA64BitDll) {
    const std::string dump = Dump(kDll);
    EXPECT_NE(dump.find("file format pei-x86-64"), std::string::npos);
    EXPECT_NE(dump.find("DLL"), std::string::npos);
}

TEST(IdentityTest, ExportsExactlyTheTwoEntryPointsUndecorated) {
    const std::string dump = Dump(kDll);
    const size_t table = dump.find("[Ordinal/Name Pointer] Table");
    ASSERT_NE(table, std::string::npos);
    std::set<std::string> names;
    std::istringstream in(dump.substr(table));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line.find('[') != std::string::npos)
        names.insert(line.substr(line.find(']') + 2));
    EXPECT_EQ(names, (std::set<std::string>{"OmbrixPlugin_Load", "OmbrixPlugin_Query"}));
}

TEST(IdentityTest, ImportsOnlyWindowsSystemLibraries) {
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll",   "shell32.dll",
                                          "user32.dll",   "advapi32.dll", "ntdll.dll"};
    std::istringstream in(Dump(kDll));
    std::set<std::string> imported;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("DLL Name: ");
        if (at != std::string::npos) imported.insert(Lower(line.substr(at + 10)));
    }
    EXPECT_FALSE(imported.empty());
    for (const std::string& name : imported) EXPECT_TRUE(system.count(name)) << "imports " << name;
}

TEST(IdentityTest, VersionResourceAsWindowsReadsIt) {
    int status = -1;
    const std::string out =
        RunCommand(Quote(ToolsFile("wine-run")) + " " + Quote(BuildFile("game/versioninfo.exe")) + " " +
                       Quote(kDll) + " 2>/dev/null | tr -d '\\r'",
                   &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "FixedFileVersion: 1.5.6.1064\n"
                   "FixedProductVersion: 1.5.6.1064\n"
                   "FileType: 2\n"
                   "Translation: 0009 04B0\n"
                   "FileDescription: Ombrix 0.6.5 plugin\n"
                   "FileVersion: 1.5.6.1064\n"
                   "InternalName: brindle.dll\n"
                   "OriginalFilename: brindle.dll\n"
                   "ProductName: Brindle\n"
                   "ProductVersion: 1.5.6.1064\n");
}
