#include "IDebugLog.h"
#include "LogCapture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <share.h>
#else
#include <sys/stat.h>
#endif

namespace {

using Lines = std::vector<std::string>;

std::string ReadBinary(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    std::ifstream file(path);
    return file.good();
}

void MakeDir(const std::string& path) {
#ifdef _WIN32
    _mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0755);
#endif
}

// A fresh folder under the test temp folder, for the tests that create files by name.
std::string FreshFolder(const char* name) {
    static int count = 0;
    const std::string path = testing::TempDir() + "brindle_" + name + std::to_string(++count);
    MakeDir(path);
    return path;
}

} // namespace

TEST(LogMessageTest, WritesOneLinePerCallToTheFileAndStandardOutput) {
    LogCapture log;
    testing::internal::CaptureStdout();
    LogMessage("first %d", 1);
    LogMessage("%s and %s", "second", "third");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.Lines(), (Lines{"first 1", "second and third"}));
    EXPECT_EQ(out, "first 1\nsecond and third\n");
}

TEST(LogMessageTest, FormattedTextIsNeverUsedAsAFormat) {
    LogCapture log;
    testing::internal::CaptureStdout();
    LogMessage("Config path: %s", "C:\\100%s %d %n\\brindle.ini");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.Lines(), (Lines{"Config path: C:\\100%s %d %n\\brindle.ini"}));
    EXPECT_EQ(out, "Config path: C:\\100%s %d %n\\brindle.ini\n");
}

TEST(LogMessageTest, EmptyFormatAndEmbeddedLineFeed) {
    LogCapture log;
    testing::internal::CaptureStdout();
    LogMessage("");
    LogMessage("one\ntwo");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\none\ntwo\n");
    EXPECT_EQ(log.Lines(), (Lines{"", "one", "two"}));
}

TEST(LogMessageTest, ConversionsOfTheWindowsRuntime) {
    LogCapture log;
    testing::internal::CaptureStdout();
    LogMessage("%016I64X", static_cast<uint64_t>(0x7FF6A0000000ull));
    LogMessage("%I64d", static_cast<int64_t>(-5));
    LogMessage("%08X", 0x010A0401u);
    LogMessage("%.f", 2.5);
    LogMessage("%.f %.f", 1e300 * 1e300, -1.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.Lines(), (Lines{"00007FF6A0000000", "-5", "010A0401", "2", "inf -1"}));
}

TEST(LogMessageTest, MessageLongerThanTheBufferIsCutAtItsLimit) {
    LogCapture log;
    const std::string longText(IDebugLog::kMessageSize + 500, 'x');
    testing::internal::CaptureStdout();
    LogMessage("%s", longText.c_str());
    LogMessage("after");
    const std::string out = testing::internal::GetCapturedStdout();
    const Lines lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(IDebugLog::kMessageSize - 1, 'x'));
    EXPECT_EQ(lines[1], "after");
    EXPECT_EQ(out, std::string(IDebugLog::kMessageSize - 1, 'x') + "\nafter\n");
}

TEST(LogMessageTest, WithoutALogFileOnlyStandardOutputGetsTheLine) {
    IDebugLog::CloseLog();
    testing::internal::CaptureStdout();
    LogMessage("nowhere but stdout");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nowhere but stdout\n");
    EXPECT_FALSE(IDebugLog::IsOpen());
}

TEST(LogAssertionTest, ThreeForms) {
    LogCapture log;
    testing::internal::CaptureStdout();
    LogAssertion("BranchTrampoline", 90, "m_base");
    LogAssertion("Utilities", 11, "x", 0x12AB);
    LogAssertion("Utilities", 11, "x", 0xFFFFFFFFu);
    // A failed shell result, sign-extended: always the 16-column form.
    LogAssertion("IDebugLog", 64, "SUCCEEDED(err)", static_cast<uint64_t>(static_cast<int64_t>(-2147467259)));
    LogAssertion("IDebugLog", 64, "e", 0x100000000ull);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        log.Lines(),
        (Lines{"Assertion failed in BranchTrampoline (90): m_base",
               "Assertion failed in Utilities (11): x (code = 000012AB (4779))",
               "Assertion failed in Utilities (11): x (code = FFFFFFFF (-1))",
               "Assertion failed in IDebugLog (64): SUCCEEDED(err) (code = FFFFFFFF80004005 (-2147467259))",
               "Assertion failed in IDebugLog (64): e (code =        100000000 (4294967296))"}));
}

TEST(AssertDeathTest, StopsTheProcessAfterTheLineIsInTheFile) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string path = FreshFolder("assert") + "/assert.log";
    EXPECT_EXIT(
        {
            IDebugLog::CloseLog();
            IDebugLog::OpenLogFile(path.c_str());
            Assert("BranchTrampoline", 104, "len <= Remain()");
        },
        testing::ExitedWithCode(3), "");
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "Assertion failed in BranchTrampoline (104): len <= Remain()");
}

TEST(OpenLogFileTest, FallsBackToNumberedNamesWhenTheFileCannotBeOpened) {
    // A folder in the way of each name makes its open fail on every runtime.
    const std::string base = FreshFolder("fallback") + "/brindle_plugin.log";
    MakeDir(base);
    MakeDir(base + "0");
    MakeDir(base + "1");
    IDebugLog::CloseLog();
    IDebugLog::OpenLogFile(base.c_str());
    ASSERT_TRUE(IDebugLog::IsOpen());
    testing::internal::CaptureStdout();
    LogMessage("to the third name");
    testing::internal::GetCapturedStdout();
    IDebugLog::CloseLog();
    EXPECT_EQ(ReadBinary(base + "2").substr(0, 17), "to the third name");
    EXPECT_FALSE(Exists(base + "3"));
}

TEST(OpenLogFileTest, SixFailedOpensLeaveNoLogStream) {
    const std::string base = FreshFolder("nofile") + "/brindle_plugin.log";
    MakeDir(base);
    for (int i = 0; i < IDebugLog::kFallbackCount; ++i) MakeDir(base + std::to_string(i));
    IDebugLog::CloseLog();
    IDebugLog::OpenLogFile(base.c_str());
    EXPECT_FALSE(IDebugLog::IsOpen());
}

TEST(OpenLogFileTest, AnOpenReplacesThePreviousContent) {
    const std::string path = FreshFolder("replace") + "/brindle_plugin.log";
    {
        std::ofstream old(path);
        old << "last run's line\n";
    }
    IDebugLog::CloseLog();
    IDebugLog::OpenLogFile(path.c_str());
    testing::internal::CaptureStdout();
    LogMessage("this run");
    testing::internal::GetCapturedStdout();
    IDebugLog::CloseLog();
#ifdef _WIN32
    EXPECT_EQ(ReadBinary(path), "this run\r\n"); // text mode writes CR LF on Windows
#else
    EXPECT_EQ(ReadBinary(path), "this run\n");
#endif
}

#ifdef _WIN32
// Share modes exist only on Windows: another writer holding the file open with write access
// denied makes the open fail.
TEST(OpenLogFileTest, ANameHeldByAnotherWriterIsPassedOver) {
    const std::string base = FreshFolder("held") + "\\brindle_plugin.log";
    FILE* holder = _fsopen(base.c_str(), "w", _SH_DENYWR);
    ASSERT_NE(holder, nullptr);
    IDebugLog::CloseLog();
    IDebugLog::OpenLogFile(base.c_str());
    testing::internal::CaptureStdout();
    LogMessage("second copy");
    testing::internal::GetCapturedStdout();
    // While the log is open, another writer is kept out and readers are still let in.
    FILE* writer = _fsopen((base + "0").c_str(), "a", _SH_DENYNO);
    EXPECT_EQ(writer, nullptr);
    if (writer) std::fclose(writer);
    FILE* reader = _fsopen((base + "0").c_str(), "r", _SH_DENYNO);
    EXPECT_NE(reader, nullptr);
    if (reader) std::fclose(reader);
    IDebugLog::CloseLog();
    std::fclose(holder);
    EXPECT_EQ(ReadBinary(base + "0"), "second copy\r\n");
    EXPECT_EQ(ReadBinary(base), "");
}
#endif

namespace {

std::string g_fakeFolder;
int32_t FolderQueryFails(char* /*out*/, uint32_t* lastError) {
    *lastError = 0x57;
    return static_cast<int32_t>(0x80004005u);
}
int32_t FolderQueryReturnsFake(char* out, uint32_t* /*lastError*/) {
    std::snprintf(out, IDebugLog::kPathSize, "%s", g_fakeFolder.c_str());
    return 0;
}

} // namespace

TEST(OpenLogInDocumentsTest, FailedFolderQueryLogsTwoLinesAndGoesOnWithoutAFile) {
    IDebugLog::CloseLog();
    testing::internal::CaptureStdout();
    IDebugLog::OpenLogIn(FolderQueryFails);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(IDebugLog::IsOpen());
    EXPECT_EQ(out,
              "SHGetFolderPath 00000005 failed (result = 80004005 lasterr = 00000057)\n"
              "Assertion failed in IDebugLog (64): SUCCEEDED(err) (code = FFFFFFFF80004005 (-2147467259))\n");
}

TEST(OpenLogInDocumentsTest, CreatesEveryFolderDownToTheLog) {
    g_fakeFolder = FreshFolder("documents");
#ifndef _WIN32
    // The native stand-in joins with the same backslashes, which are plain characters here.
    GTEST_SKIP() << "the log path is built with backslashes, which only Windows reads as separators";
#endif
    IDebugLog::CloseLog();
    IDebugLog::OpenLogIn(FolderQueryReturnsFake);
    ASSERT_TRUE(IDebugLog::IsOpen());
    testing::internal::CaptureStdout();
    LogMessage("in documents");
    testing::internal::GetCapturedStdout();
    IDebugLog::CloseLog();
    EXPECT_EQ(ReadBinary(g_fakeFolder + "\\My Games\\Ashvale\\Ombrix\\brindle_plugin.log"),
              "in documents\r\n");
}

TEST(OpenLogInDocumentsTest, PathThatWouldNotFitOpensNoFile) {
    // 260 bytes hold the folder, the 43-byte relative path and the terminating zero.
    const std::string relative = "\\My Games\\Ashvale\\Ombrix\\brindle_plugin.log";
    struct Case {
        size_t folderLength;
        bool opens;
    };
    for (const Case c : {Case{IDebugLog::kPathSize - relative.size() - 1, true},
                         Case{IDebugLog::kPathSize - relative.size(), false}, Case{259, false}}) {
        SCOPED_TRACE(c.folderLength);
        const std::string parent = FreshFolder("long");
        ASSERT_LT(parent.size(), c.folderLength);
        g_fakeFolder = parent + std::string(c.folderLength - parent.size(), 'd');
        IDebugLog::CloseLog();
        testing::internal::CaptureStdout();
        IDebugLog::OpenLogIn(FolderQueryReturnsFake);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(IDebugLog::IsOpen(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(out, "log path too long, no log file: " + g_fakeFolder + relative + "\n");
        }
        IDebugLog::CloseLog();
    }
}
