#include "IDebugLog.h"

#include "DeathTestLog.h"
#include "FakeDocuments.h"
#include "LogCapture.h"
#include "TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifdef _WIN32
#include <share.h>
#endif

namespace {

using Lines = std::vector<std::string>;

#ifdef _WIN32
const std::string kLineEnd = "\r\n"; // text mode writes CR LF on Windows
#else
const std::string kLineEnd = "\n";
#endif

// ---- messages ----------------------------------------------------------------------------------

struct MessageCase {
    const char* name;
    void (*log)();
    Lines file;
    std::string out;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kCut(IDebugLog::kMessageSize - 1, 'x');

const MessageCase kMessageCases[] = {
    {"OneLinePerCall",
     [] {
         LogMessage("first %d", 1);
         LogMessage("%s and %s", "second", "third");
     },
     {"first 1", "second and third"},
     "first 1\nsecond and third\n"},
    {"FormattedTextIsNeverUsedAsAFormat",
     [] { LogMessage("Config path: %s", "C:\\100%s %d %n\\brindle.ini"); },
     {"Config path: C:\\100%s %d %n\\brindle.ini"},
     "Config path: C:\\100%s %d %n\\brindle.ini\n"},
    {"EmptyFormatAndEmbeddedLineFeed",
     [] {
         LogMessage("");
         LogMessage("one\ntwo");
     },
     {"", "one", "two"},
     "\none\ntwo\n"},
    {"ConversionsOfTheWindowsRuntime",
     [] {
         LogMessage("%016I64X", static_cast<uint64_t>(0x7FF6A0000000ull));
         LogMessage("%I64d", static_cast<int64_t>(-5));
         LogMessage("%08X", 0x010A0401u);
         LogMessage("%.f", 2.5);
         LogMessage("%.f %.f", 1e300 * 1e300, -1.0);
     },
     {"00007FF6A0000000", "-5", "010A0401", "2", "inf -1"},
     "00007FF6A0000000\n-5\n010A0401\n2\ninf -1\n"},
    {"LongerThanTheBufferIsCutAtItsLimit",
     [] {
         LogMessage("%s", std::string(IDebugLog::kMessageSize + 500, 'x').c_str());
         LogMessage("after");
     },
     {kCut, "after"},
     kCut + "\nafter\n"},
};

class LogMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(LogMessageTest, WritesItsLinesToTheFileAndStandardOutput) {
    const MessageCase& c = GetParam();
    LogCapture log;
    c.log();
    EXPECT_EQ(log.Stdout(), c.out);
    EXPECT_EQ(log.Lines(), c.file);
}

INSTANTIATE_TEST_SUITE_P(Messages, LogMessageTest, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

void Hear(void* heard, const char* line) {
    static_cast<std::vector<std::string>*>(heard)->push_back(line);
}

// A tool that shows the plugin's lines hears each one instead of standard output; the file gets
// every line either way.
TEST(LogMessageTest, AnEchoSinkHearsTheLinesInsteadOfStandardOutput) {
    LogCapture log;
    std::vector<std::string> heard;
    IDebugLog::SetEcho(Hear, &heard);
    LogMessage("first %d", 1);
    LogMessage("%s", "second");
    IDebugLog::SetEcho(nullptr, nullptr);
    LogMessage("third");
    EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "second"}));
    EXPECT_EQ(log.Stdout(), "third\n");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"first 1", "second", "third"}));
}

TEST(LogMessageTest, WithoutALogFileOnlyStandardOutputGetsTheLine) {
    IDebugLog::CloseLog();
    QuietStdout out;
    LogMessage("nowhere but stdout");
    EXPECT_EQ(out.Text(), "nowhere but stdout\n");
    EXPECT_FALSE(IDebugLog::IsOpen());
}

TEST(LogAssertionTest, ThreeForms) {
    LogCapture log;
    LogAssertion("BranchTrampoline", 90, "m_base");
    LogAssertion("Utilities", 11, "x", 0x12AB);
    LogAssertion("Utilities", 11, "x", 0xFFFFFFFFu);
    // A failed shell result, sign-extended: always the 16-column form.
    LogAssertion("IDebugLog", 64, "SUCCEEDED(err)", static_cast<uint64_t>(static_cast<int64_t>(-2147467259)));
    LogAssertion("IDebugLog", 64, "e", 0x100000000ull);
    EXPECT_EQ(
        log.Lines(),
        (Lines{"Assertion failed in BranchTrampoline (90): m_base",
               "Assertion failed in Utilities (11): x (code = 000012AB (4779))",
               "Assertion failed in Utilities (11): x (code = FFFFFFFF (-1))",
               "Assertion failed in IDebugLog (64): SUCCEEDED(err) (code = FFFFFFFF80004005 (-2147467259))",
               "Assertion failed in IDebugLog (64): e (code =        100000000 (4294967296))"}));
}

TEST(AssertDeathTest, StopsTheProcessAfterTheLineIsInTheFile) {
    const DeathTestLog log("assert");
    EXPECT_EXIT(
        {
            log.OpenInChild();
            Assert("BranchTrampoline", 104, "len <= Remain()");
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(log.Lines(), Lines{"Assertion failed in BranchTrampoline (104): len <= Remain()"});
}

// ---- opening the file --------------------------------------------------------------------------

// The name itself and its five numbered fallbacks, in the order they are tried.
std::vector<std::string> LogNames(const std::string& base) {
    return {base, base + "0", base + "1", base + "2", base + "3", base + "4"};
}

class OpenLogFileHeldTest : public testing::TestWithParam<int> {};

// A folder in the way of a name makes its open fail on every runtime. With the first `held` names
// taken, the log lands in the next one and no later name is created; with all six taken, there is
// no log stream and the line reaches standard output only.
TEST_P(OpenLogFileHeldTest, OpensTheFirstFreeNameInOrder) {
    const int held = GetParam();
    const std::vector<std::string> names = LogNames(FreshFolder("held") + "/brindle_plugin.log");
    for (int i = 0; i < held; ++i) MakeFolder(names[i]);

    IDebugLog::CloseLog();
    IDebugLog::OpenLogFile(names[0].c_str());
    EXPECT_EQ(IDebugLog::IsOpen(), held < 6);
    QuietStdout out;
    LogMessage("after %d held", held);
    EXPECT_EQ(out.Text(), "after " + std::to_string(held) + " held\n");
    IDebugLog::CloseLog();

    for (int i = held; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        if (i == held) {
            EXPECT_EQ(ReadFile(names[i]), "after " + std::to_string(held) + " held" + kLineEnd);
        } else {
            EXPECT_FALSE(FileExists(names[i]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OpenLogFileHeldTest, testing::Range(0, 7),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Held";
                         });

TEST(OpenLogFileTest, AnOpenReplacesThePreviousContent) {
    const std::string path = FreshFolder("replace") + "/brindle_plugin.log";
    WriteFile(path, "last run's line\n");
    IDebugLog::CloseLog();
    IDebugLog::OpenLogFile(path.c_str());
    {
        QuietStdout out;
        LogMessage("this run");
    }
    IDebugLog::CloseLog();
    EXPECT_EQ(ReadFile(path), "this run" + kLineEnd);
}

#ifdef _WIN32
// Share modes exist only on Windows: another writer holding the file open with write access
// denied makes the open fail.
TEST(OpenLogFileTest, ANameHeldByAnotherWriterIsPassedOver) {
    const std::string base = FreshFolder("held_by_writer") + "\\brindle_plugin.log";
    FILE* holder = _fsopen(base.c_str(), "w", _SH_DENYWR);
    ASSERT_NE(holder, nullptr);
    IDebugLog::CloseLog();
    IDebugLog::OpenLogFile(base.c_str());
    {
        QuietStdout out;
        LogMessage("second copy");
    }
    // While the log is open, another writer is kept out and readers are still let in.
    FILE* writer = _fsopen((base + "0").c_str(), "a", _SH_DENYNO);
    EXPECT_EQ(writer, nullptr);
    if (writer) std::fclose(writer);
    FILE* reader = _fsopen((base + "0").c_str(), "r", _SH_DENYNO);
    EXPECT_NE(reader, nullptr);
    if (reader) std::fclose(reader);
    IDebugLog::CloseLog();
    std::fclose(holder);
    EXPECT_EQ(ReadFile(base + "0"), "second copy\r\n");
    EXPECT_EQ(ReadFile(base), "");
}
#endif

// ---- below the documents folder ----------------------------------------------------------------

TEST(OpenLogInDocumentsTest, FailedFolderQueryLogsTwoLinesAndGoesOnWithoutAFile) {
    const FakeDocuments documents(static_cast<int32_t>(0x80004005u), 0x57);
    IDebugLog::CloseLog();
    QuietStdout out;
    IDebugLog::OpenLogInDocuments();
    EXPECT_EQ(out.Text(),
              "SHGetFolderPath 00000005 failed (result = 80004005 lasterr = 00000057)\n"
              "Assertion failed in IDebugLog (64): SUCCEEDED(err) (code = FFFFFFFF80004005 (-2147467259))\n");
    EXPECT_FALSE(IDebugLog::IsOpen());
    EXPECT_EQ(documents.calls, 1);
}

#ifdef _WIN32
// Only Windows: the log path is joined with backslashes, which are plain characters natively.
TEST(OpenLogInDocumentsTest, CreatesEveryFolderDownToTheLog) {
    const std::string folder = FreshFolder("documents");
    const FakeDocuments documents(folder);
    IDebugLog::CloseLog();
    IDebugLog::OpenLogInDocuments();
    ASSERT_TRUE(IDebugLog::IsOpen());
    {
        QuietStdout out;
        LogMessage("in documents");
    }
    IDebugLog::CloseLog();
    EXPECT_EQ(ReadFile(folder + "\\My Games\\Ashvale\\Ombrix\\brindle_plugin.log"), "in documents\r\n");
}
#endif

// The limit counts UTF-16 units, as Windows does: a character of two, three or four UTF-8 bytes
// takes as much room as an ASCII one, save that one beyond U+FFFF takes two units.
struct FillCase {
    const char* name;
    const char* character; // UTF-8
    size_t units;          // its UTF-16 units
};

// parent followed by character over and over, in folders of at most 50 (a file system takes no
// longer names), to exactly units UTF-16 units; an ASCII d makes up a last unit the character
// cannot fill.
std::string FolderOfUnits(const std::string& parent, size_t units, const FillCase& fill) {
    std::string folder = parent;
    size_t length = parent.size(), inFolder = 0;
    while (length < units) {
        if (inFolder == 50 && units - length > 1) {
            folder += '/';
            ++length;
            inFolder = 0;
        } else if (length + fill.units <= units) {
            folder += fill.character;
            length += fill.units;
            ++inFolder;
        } else {
            folder += 'd';
            ++length;
            ++inFolder;
        }
    }
    return folder;
}

class LogPathLimitTest : public testing::TestWithParam<FillCase> {};

TEST_P(LogPathLimitTest, PathThatWouldNotFitOpensOnlyInItsLongForm) {
    // 260 units hold the folder, the 43-unit relative path and the terminating zero.
    const std::string relative = "\\My Games\\Ashvale\\Ombrix\\brindle_plugin.log";
    struct Case {
        size_t folderUnits;
        bool opens;
    };
    for (const Case c : {Case{216, true}, Case{217, false}, Case{259, false}}) {
        SCOPED_TRACE(c.folderUnits);
        const std::string parent = FreshFolder("long");
        ASSERT_LT(parent.size(), c.folderUnits);
        const std::string folder = FolderOfUnits(parent, c.folderUnits, GetParam());
        const FakeDocuments documents(folder);
        IDebugLog::CloseLog();
        QuietStdout out;
        IDebugLog::OpenLogInDocuments();
        // Under Windows the folder has a drive, and a longer path opens in the form that bypasses the
        // limit; natively it has none, and no log file is opened.
#ifdef _WIN32
        const bool opens = true;
#else
        const bool opens = c.opens;
#endif
        EXPECT_EQ(IDebugLog::IsOpen(), opens);
        EXPECT_EQ(out.Text(), opens ? "" : "log path too long, no log file: " + folder + relative + "\n");
        IDebugLog::CloseLog();
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, LogPathLimitTest,
                         testing::Values(FillCase{"Ascii", "d", 1}, FillCase{"Cyrillic", u8"д", 1},
                                         FillCase{"Japanese", u8"日", 1}, FillCase{"BeyondU0FFFF", u8"😀", 2}),
                         [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

// A path beyond the limit goes to Windows in the form that bypasses it, the drive's or the share's,
// with every separator a backslash; one with no such form gets none.
TEST(LongPathFormTest, PrefixesDrivesAndSharesOnly) {
    const struct {
        const char* path;
        const char* form;
    } cases[] = {
        {"C:\\Users\\Ann\\Documents\\x.log", "\\\\?\\C:\\Users\\Ann\\Documents\\x.log"},
        {"d:/Users/Ann/x.log", "\\\\?\\d:\\Users\\Ann\\x.log"},
        {"\\\\server\\share\\Ann\\x.log", "\\\\?\\UNC\\server\\share\\Ann\\x.log"},
        {"//server/share/x.log", "\\\\?\\UNC\\server\\share\\x.log"},
        {"\\\\?\\C:\\x.log", ""},
        {"\\\\.\\pipe\\x", ""},
        {"C:x.log", ""},
        {"Users\\x.log", ""},
        {"/home/ann/x.log", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IDebugLog::LongPathForm(c.path), c.form);
    }
}

} // namespace
