#include "Utilities.h"

#include "LogCapture.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A scripted module path source that counts how often it is asked.
struct FakeModule {
    static inline std::string path;
    static inline int calls = 0;

    static uint32_t Query(char* out, uint32_t size) {
        ++calls;
        if (path.size() >= size) {
            std::memcpy(out, path.data(), size); // cut, unterminated, as older Windows leaves it
            return size;
        }
        std::memcpy(out, path.c_str(), path.size() + 1);
        return static_cast<uint32_t>(path.size());
    }
    static void Reset(const std::string& newPath) {
        path = newPath;
        calls = 0;
    }
};

struct DirectoryCase {
    const char* name;
    const char* path;
    const char* directory;
};

const DirectoryCase kDirectoryCases[] = {
    {"Backslashes", "C:\\Games\\Title\\game.exe", "C:\\Games\\Title\\"},
    {"ForwardSlashesOnly", "C:/Games/Title/game.exe", ""},
    {"ForwardSlashesAfterLastBackslash", "C:\\Games\\Title/bin/game.exe", "C:\\Games\\"},
    {"ForwardSlashBeforeLastBackslash", "C:/Games\\Title/x\\game.exe", "C:/Games\\Title/x\\"},
    {"NoSeparatorAtAll", "game.exe", ""},
    {"UncPath", "\\\\server\\share\\game.exe", "\\\\server\\share\\"},
};

class RuntimeDirectoryTest : public testing::TestWithParam<DirectoryCase> {};

TEST_P(RuntimeDirectoryTest, CutsAtLastBackslashAndCachesIt) {
    const DirectoryCase& c = GetParam();
    FakeModule::Reset(c.path);
    RuntimeLocation location(FakeModule::Query);
    const bool found = c.directory[0] != '\0';
    const std::vector<std::string> noSlashLine = {std::string("no slash in runtime path? (") + c.path + ")"};

    LogCapture first;
    const std::string& directory = location.RuntimeDirectory();
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(location.RuntimePath(), c.path);
    EXPECT_EQ(first.Lines(), found ? std::vector<std::string>{} : noSlashLine);

    // Later calls: the same string, no platform call; without a backslash the search and its
    // message repeat on the text already read.
    LogCapture second;
    const std::string& again = location.RuntimeDirectory();
    EXPECT_EQ(&again, &directory);
    EXPECT_EQ(again, c.directory);
    EXPECT_EQ(second.Lines(), found ? std::vector<std::string>{} : noSlashLine);
    EXPECT_EQ(FakeModule::calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, RuntimeDirectoryTest, testing::ValuesIn(kDirectoryCases),
                         [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST(RuntimePathTest, SecondCallReturnsCachedTextWithoutPlatformCall) {
    FakeModule::Reset("C:\\Games\\Title\\game.exe");
    RuntimeLocation location(FakeModule::Query);
    EXPECT_EQ(location.RuntimePath(), "C:\\Games\\Title\\game.exe");
    FakeModule::path = "D:\\elsewhere\\other.exe";
    EXPECT_EQ(location.RuntimePath(), "C:\\Games\\Title\\game.exe");
    EXPECT_EQ(location.RuntimeDirectory(), "C:\\Games\\Title\\");
    EXPECT_EQ(FakeModule::calls, 1);
}

TEST(RuntimePathTest, PathThatFitsExactlyIsTakenWhole) {
    const std::string path = "C:\\" + std::string(Utilities::kAppPathSize - 1 - 3 - 4, 'g') + ".exe";
    ASSERT_EQ(path.size(), Utilities::kAppPathSize - 1);
    FakeModule::Reset(path);
    RuntimeLocation location(FakeModule::Query);
    LogCapture log;
    EXPECT_EQ(location.RuntimePath(), path);
    EXPECT_EQ(location.RuntimeDirectory(), "C:\\");
    EXPECT_TRUE(log.Lines().empty());
}

TEST(RuntimePathTest, PathCutByPlatformIsReportedOnceAndStaysTerminated) {
    const std::string path = "C:\\" + std::string(Utilities::kAppPathSize + 100, 'g') + "\\game.exe";
    FakeModule::Reset(path);
    RuntimeLocation location(FakeModule::Query);
    const std::string cut = path.substr(0, Utilities::kAppPathSize - 1);

    LogCapture log;
    EXPECT_EQ(location.RuntimePath(), cut);
    EXPECT_EQ(location.RuntimePath(), cut);
    EXPECT_EQ(location.RuntimeDirectory(), "C:\\");
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"runtime path longer than 4095 characters, cut to: " + cut});
    EXPECT_EQ(FakeModule::calls, 1);
}

uint32_t FailingQuery(char*, uint32_t) {
    return 0;
}

TEST(RuntimePathDeathTest, PlatformFailureStopsTheProcessWithTheAssertionLine) {
    // The child logs to a file of its own: the parent may not hold it open (Windows runs death tests
    // in a new process that would be denied the file).
    const std::string logPath = testing::TempDir() + "brindle_utilities_death.log";
    std::remove(logPath.c_str());
    EXPECT_EXIT(
        {
            IDebugLog::CloseLog();
            IDebugLog::OpenLogFile(logPath.c_str());
            RuntimeLocation location(FailingQuery);
            location.RuntimePath();
        },
        testing::ExitedWithCode(3), "");
    std::FILE* file = std::fopen(logPath.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), file), nullptr);
    std::fclose(file);
    std::remove(logPath.c_str());
    EXPECT_STREQ(line, "Assertion failed in Utilities (11): "
                       "GetModuleFileName(GetModuleHandle(NULL), appPath, sizeof(appPath))\n");
}

// The process-wide instance over the real platform source.
TEST(UtilitiesTest, RealSourceNamesThisTestProgram) {
    const std::string path = Utilities::RuntimePath();
#ifdef _WIN32
    // GetModuleFileNameA of the main module: Windows paths use backslashes.
    ASSERT_GT(path.size(), std::strlen("\\unit_tests.exe"));
    EXPECT_EQ(path.substr(path.size() - std::strlen("\\unit_tests.exe")), "\\unit_tests.exe");
    EXPECT_EQ(Utilities::RuntimeDirectory() + "unit_tests.exe", path);
#else
    // /proc/self/exe: only forward slashes, so there is no directory, exactly as on Windows for such a path.
    ASSERT_GT(path.size(), std::strlen("/unit_tests"));
    EXPECT_EQ(path.substr(path.size() - std::strlen("/unit_tests")), "/unit_tests");
    LogCapture log;
    EXPECT_EQ(Utilities::RuntimeDirectory(), "");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"no slash in runtime path? (" + path + ")"});
#endif
    EXPECT_EQ(&Utilities::RuntimeDirectory(), &Utilities::RuntimeDirectory());
}

} // namespace
