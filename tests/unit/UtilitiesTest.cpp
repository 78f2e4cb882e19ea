/*
 * Tests how Utilities obtains the running program's path, cuts the directory from it and keeps the
 * text for later calls. Most tests set up a FakeModule, which supplies the path and counts the
 * platform calls, and a LogCapture, which collects the logged lines. Because the path is read only
 * once, a test that expects its own path needs the cache empty when it starts. The last test runs
 * the real platform source instead.
 */
#include "Utilities.h"

#include "DeathTestLog.h"
#include "FakeModule.h"
#include "LogCapture.h"
#include "SavedProcessState.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct DirectoryCase {
    const char* name;
    const char* path;
    const char* directory;
};

// Only a backslash separates, and the directory keeps it at its end: "C:\Games\Title/bin/game.exe"
// is cut after "Games\", since the later slashes do not count. An empty directory means that no
// backslash was found.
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
    FakeModule module(c.path);
    // The expected log follows from the expected directory: no line when there is one, the "no
    // slash" line when it is empty.
    const bool found = c.directory[0] != '\0';
    const std::vector<std::string> noSlashLine = {std::string("no slash in runtime path? (") + c.path + ")"};

    const std::string* directory = nullptr;
    {
        // This capture ends with the block, so the lines of the later call are collected apart
        // from those of the first.
        LogCapture first;
        // The directory is asked for first, so this call has to read the path itself; RuntimePath
        // below then finds it cached.
        directory = &Utilities::RuntimeDirectory();
        EXPECT_EQ(*directory, c.directory);
        EXPECT_EQ(Utilities::RuntimePath(), c.path);
        EXPECT_EQ(first.Lines(), found ? std::vector<std::string>{} : noSlashLine);
    }

    // Later calls: the same string, no platform call; without a backslash the search and its
    // message repeat on the text already read.
    LogCapture second;
    const std::string& again = Utilities::RuntimeDirectory();
    // Equal addresses show that the caller gets the same string object again, not an equal copy.
    EXPECT_EQ(&again, directory);
    EXPECT_EQ(again, c.directory);
    EXPECT_EQ(second.Lines(), found ? std::vector<std::string>{} : noSlashLine);
    EXPECT_EQ(module.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, RuntimeDirectoryTest, testing::ValuesIn(kDirectoryCases),
                         [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST(RuntimePathTest, SecondCallReturnsCachedTextWithoutPlatformCall) {
    FakeModule module("C:\\Games\\Title\\game.exe");
    EXPECT_EQ(Utilities::RuntimePath(), "C:\\Games\\Title\\game.exe");
    // A second platform call would now return the other path, so the text itself would show a lost
    // cache as well as the count.
    module.path = "D:\\elsewhere\\other.exe";
    EXPECT_EQ(Utilities::RuntimePath(), "C:\\Games\\Title\\game.exe");
    EXPECT_EQ(Utilities::RuntimeDirectory(), "C:\\Games\\Title\\");
    EXPECT_EQ(module.calls, 1);
}

TEST(RuntimePathTest, PathThatFitsExactlyIsTakenWhole) {
    // The subtracted numbers are the terminating zero, the three characters of "C:\" and the four
    // of ".exe". The path therefore fills the buffer to its last usable byte, and no cut may be
    // reported.
    const std::string path = "C:\\" + std::string(Utilities::kAppPathSize - 1 - 3 - 4, 'g') + ".exe";
    ASSERT_EQ(path.size(), Utilities::kAppPathSize - 1);
    FakeModule module(path);
    LogCapture log;
    EXPECT_EQ(Utilities::RuntimePath(), path);
    EXPECT_EQ(Utilities::RuntimeDirectory(), "C:\\");
    EXPECT_TRUE(log.Lines().empty());
}

struct CutCase {
    const char* name;
    const char* start;     // before the characters that overflow the buffer
    const char* character; // UTF-8, repeated past the buffer's end
};

// With 4095 usable bytes, "C:\x" leaves 4091. That is 2045 two-byte characters and 1 byte over,
// 1363 three-byte ones and 2 over, or 1022 four-byte ones and 3 over, so the cut must drop a
// partial character. "C:\" leaves 4092, exactly 1364 three-byte characters, and nothing more is
// lost.
const CutCase kCutCases[] = {
    {"Ascii", "C:\\", "g"},
    {"TwoByteCharacterAcrossTheEnd", "C:\\x", u8"é"},
    {"ThreeByteCharacterAcrossTheEnd", "C:\\x", u8"日"},
    {"FourByteCharacterAcrossTheEnd", "C:\\x", u8"😀"},
    {"ThreeByteCharacterEndingAtTheEnd", "C:\\", u8"日"},
};

class RuntimePathCutTest : public testing::TestWithParam<CutCase> {};

// A cut never leaves part of a character behind: the log and the paths built on it stay UTF-8.
TEST_P(RuntimePathCutTest, PathCutByPlatformIsReportedOnceAndStaysTerminated) {
    const CutCase& c = GetParam();
    const std::string start = c.start, character = c.character;
    std::string path = start;
    while (path.size() < Utilities::kAppPathSize + 100) path += character;
    // This backslash lies past the cut, so the last one left in the cut path is that of "C:\",
    // which is the directory expected below.
    path += "\\game.exe";
    FakeModule module(path);
    // Whole characters only, in the 4095 bytes before the terminating zero.
    const size_t whole = (Utilities::kAppPathSize - 1 - start.size()) / character.size();
    const std::string cut = path.substr(0, start.size() + whole * character.size());

    LogCapture log;
    EXPECT_EQ(Utilities::RuntimePath(), cut);
    EXPECT_EQ(Utilities::RuntimePath(), cut);
    EXPECT_EQ(Utilities::RuntimeDirectory(), "C:\\");
    // One capture spans both RuntimePath calls and the directory call, so a message repeated by
    // any of them would fail here.
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"runtime path longer than 4095 characters, cut to: " + cut});
    EXPECT_EQ(module.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Characters, RuntimePathCutTest, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST(RuntimePathDeathTest, PlatformFailureStopsTheProcessWithTheAssertionLine) {
    const DeathTestLog log("utilities");
    // The statement runs in a child process, whose log the parent reads afterwards through
    // DeathTestLog. The log must be opened before the failing call. The empty pattern accepts any
    // error output, so the assertion's text is checked only in the log.
    EXPECT_EXIT(
        {
            log.OpenInChild();
            FakeModule module("");
            Utilities::RuntimePath();
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Assertion failed in Utilities (11): "
                                                    "GetModuleFileName(GetModuleHandle(NULL), appPath, "
                                                    "sizeof(appPath))"});
}

// The real platform source, with caches as fresh as at load.
TEST(UtilitiesTest, RealSourceNamesThisTestProgram) {
    const SavedProcessState saved;
    SavedProcessState::ResetUtilities();
    const std::string path = Utilities::RuntimePath();
#ifdef _WIN32
    // GetModuleFileNameW of the main module: Windows paths use backslashes.
    ASSERT_GT(path.size(), std::strlen("\\unit_tests.exe"));
    // The size check above keeps this unsigned subtraction from wrapping, which would make substr
    // throw.
    EXPECT_EQ(path.substr(path.size() - std::strlen("\\unit_tests.exe")), "\\unit_tests.exe");
    EXPECT_EQ(Utilities::RuntimeDirectory() + "unit_tests.exe", path);
#else
    // /proc/self/exe: only forward slashes, so there is no directory, exactly as on Windows for such a path.
    ASSERT_GT(path.size(), std::strlen("/unit_tests"));
    EXPECT_EQ(path.substr(path.size() - std::strlen("/unit_tests")), "/unit_tests");
    // The capture starts after the path was read, so it holds only what the directory search logs.
    LogCapture log;
    EXPECT_EQ(Utilities::RuntimeDirectory(), "");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"no slash in runtime path? (" + path + ")"});
#endif
}

} // namespace
