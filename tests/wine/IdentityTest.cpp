#include "ExpectedLog.h"
#include "GameHarness.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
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

// The file header's fields, read from the bytes rather than from a tool's text.
struct PeHeader {
    bool found = false;
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t optionalMagic = 0;
};

uint32_t Little(const std::string& bytes, size_t at, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

PeHeader ReadPeHeader(const std::string& bytes) {
    PeHeader header;
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return header;
    const size_t pe = Little(bytes, 0x3C, 4);
    if (pe > bytes.size() || bytes.size() - pe < 26 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return header;
    header.found = true;
    header.machine = static_cast<uint16_t>(Little(bytes, pe + 4, 2));
    header.characteristics = static_cast<uint16_t>(Little(bytes, pe + 22, 2));
    header.optionalMagic = static_cast<uint16_t>(Little(bytes, pe + 24, 2));
    return header;
}

struct ImageCase {
    const char* name;
    const char* file; // in the Windows build tree
    bool dll;
};

class PeHeaderTest : public testing::TestWithParam<ImageCase> {};

TEST_P(PeHeaderTest, Is64BitWithTheDllFlagOnlyOnTheLibrary) {
    const PeHeader header = ReadPeHeader(ReadFile(BuildFile(GetParam().file)));
    ASSERT_TRUE(header.found) << "no PE header in " << GetParam().file;
    EXPECT_EQ(header.machine, 0x8664) << "IMAGE_FILE_MACHINE_AMD64";
    EXPECT_EQ(header.optionalMagic, 0x20B) << "PE32+";
    EXPECT_NE(header.characteristics & 0x0002, 0) << "IMAGE_FILE_EXECUTABLE_IMAGE";
    EXPECT_EQ((header.characteristics & 0x2000) != 0, GetParam().dll) << "IMAGE_FILE_DLL";
}

// The test game is the control: an exe that imports DLLs must not pass for one.
INSTANTIATE_TEST_SUITE_P(Images, PeHeaderTest,
                         testing::Values(ImageCase{"Plugin", "../dist/brindle.dll", true},
                                         ImageCase{"TestGame", "game/testgame.exe", false}),
                         [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

} // namespace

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

// What players download and every start maps: within the budget that the README gives.
TEST(IdentityTest, LibraryIsWithinItsSizeBudget) {
    const std::string bytes = ReadFile(kDll);
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), 320u * 1024u);
}

// Built with the stack protector: functions of the library call its smashed-stack handler, the one
// that sets ECX to 2 (a stack cookie's failure) before INT 29h (the system's fast-fail).
TEST(IdentityTest, LibraryChecksItsStackCanaries) {
    int status = -1;
    const std::string code =
        RunCommand("x86_64-w64-mingw32-objdump -d --no-show-raw-insn " + Quote(kDll), &status);
    ASSERT_EQ(status, 0);
    std::istringstream in(code);
    std::string handler, previous;
    for (std::string line; std::getline(in, line) && handler.empty(); previous = line)
        if (line.find("int    $0x29") != std::string::npos &&
            previous.find("mov    $0x2,%ecx") != std::string::npos)
            handler = previous.substr(0, previous.find(':'));
    ASSERT_FALSE(handler.empty()) << "no fast-fail handler in the library";
    handler.erase(0, handler.find_first_not_of(' '));
    size_t calls = 0;
    for (size_t at = code.find("call   0x" + handler); at != std::string::npos;
         at = code.find("call   0x" + handler, at + 1))
        ++calls;
    EXPECT_GE(calls, 20u) << "calls of the handler at " << handler;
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
    const std::string out = RunCommand(WineCommand("", BuildFile("game/versioninfo.exe")) + " " +
                                           Quote(kDll) + " 2>/dev/null | tr -d '\\r'",
                                       &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, kVersionInfoOfTheDll);
}
