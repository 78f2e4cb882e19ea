// The plugin on players' machines: a process locale set by someone else, files as Windows tools
// save them, folder names that the ANSI code page cannot hold.
#include "ExpectedLog.h"
#include "GameHarness.h"
#include "Utf16Text.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Under the "C" locale and two whose decimal point is ",": the table must be the "C" locale's.
TEST(PluginLocaleTest, NumbersReadTheSameInEveryLocale) {
    const std::string ini = "[points]\n"
                            "2 = 1.5\n"
                            "10 = 0.5\n"
                            "20 = 1e1\n"
                            "30 = 0x1p1\n"
                            "40 = 0,5\n"
                            "50 = 999.75\n"
                            "\xA0"
                            "5 = 3\n";
    // "0,5" is 0 and stops nothing; 999.75 is refused and logged rounded; a no-break space is no
    // white space to the level key's reading, whatever code page 1252 locales say.
    const Entries entries = CarriedEntries({{2, 1.5}, {10, 0.5}, {20, 10}, {30, 2}, {40, 0}});
    const Lines messages = {"Invalid points value 1000 for level 50", "Invalid level key: \xA0"
                                                                      "5"};
    for (const std::string locale : {"C", "German_Germany.1252", "French_France.1252"}) {
        SCOPED_TRACE(locale);
        RemoveLogs();
        const Game game("locale " + locale);
        game.WriteConfig(ini);
        const GameRun run = game.Run({"--locale", locale, "--readback"});
        ASSERT_EQ(run.Field("locale"), locale) << "the locale must really be set";
        ASSERT_EQ(run.exitCode, 0);
        const Lines log = LogLines();
        EXPECT_TRUE(LogMatches(log, StartLines(game, entries, messages)));
        EXPECT_EQ(run.pluginLines, log);
        EXPECT_EQ(ReadBack(run), entries);
    }
}

#define BRINDLE_SAME_INI                                                                                     \
    "; Punkte für jede Stufe\n"                                                                             \
    "[points]\n"                                                                                             \
    "2 = 1.5\n"                                                                                              \
    "10 = 0.5 ; halb\n"                                                                                      \
    "  3\n"                                                                                                  \
    "é = 4\n"                                                                                               \
    "20 = 300\n"

struct FileCase {
    std::string name;
    std::string bytes;
    Entries entries;
    Lines messages;
};

std::vector<FileCase> FileCases() {
    const std::string utf8 = u8"" BRINDLE_SAME_INI;
    const std::u16string utf16 = u"" BRINDLE_SAME_INI;
    const Entries same = CarriedEntries({{2, 1.5}, {10, 0.5}});
    const Lines sameMessages = {"Invalid points value 300 for level 20", "Invalid level key: \xC3\xA9"};
    std::vector<FileCase> cases;
    for (const bool crlf : {false, true}) {
        const std::string ends = crlf ? " crlf" : " lf";
        const std::string u8text = crlf ? WithCarriageReturns(utf8) : utf8;
        const std::u16string u16text = crlf ? WithCarriageReturns(utf16) : utf16;
        cases.push_back({"utf-8" + ends, u8text, same, sameMessages});
        cases.push_back({"utf-8 mark" + ends, "\xEF\xBB\xBF" + u8text, same, sameMessages});
        cases.push_back({"utf-16 le" + ends, Utf16Bytes(u16text, false), same, sameMessages});
        cases.push_back({"utf-16 be" + ends, Utf16Bytes(u16text, true), same, sameMessages});
    }
    // The odd byte becomes U+FFFD, a last line without a separator: skipped without a word.
    cases.push_back(
        {"utf-16 odd byte count", Utf16Bytes(u"[points]\n2 = 3\n", false) + "\x36", Constant(3), {}});
    // Each surrogate without its partner becomes U+FFFD: "3\uFFFD" reads as 3, and the key is refused.
    cases.push_back({"utf-16 lone surrogates",
                     Utf16Bytes(u"[points]\n2 = 3\xD800\n\xDC00 = 1\n", true),
                     Constant(3),
                     {"Invalid level key: \xEF\xBF\xBD"}});
    return cases;
}

TEST(PluginEncodingTest, EveryEncodingGivesTheSameTableAndMessages) {
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.name);
        RemoveLogs();
        const Game game("encoding " + c.name);
        game.WriteConfig(c.bytes);
        const GameRun run = game.Run({"--readback"});
        ASSERT_EQ(run.exitCode, 0);
        const Lines log = LogLines();
        EXPECT_TRUE(LogMatches(log, StartLines(game, c.entries, c.messages)));
        EXPECT_EQ(ReadBack(run), c.entries);
    }
}

// Every case runs on the prefix's default Western code page, which holds é and ü but neither
// Japanese nor Cyrillic.
TEST(PluginUnicodeTest, PrefixRunsOnTheWesternCodePage) {
    int status = -1;
    const std::string out = RunCommand(
        WineCommand("", "reg") + " query 'HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage' /v ACP",
        &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(out.find("ACP    REG_SZ    1252"), std::string::npos) << out;
}

struct FolderCase {
    const char* name;
    const char* gameFolder; // UTF-8
    const char* user;       // whose Documents folder holds the log; "" for the project's prefix
};

const FolderCase kFolderCases[] = {
    {"JapaneseGameFolder", u8"ゲーム 日本語", ""},
    {"WesternGameFolder", u8"Spiele für José", ""},
    {"CyrillicUser", "plain game", u8"Пётр"},
    {"JapaneseGameCyrillicUser", u8"アッシュベール", u8"Пётр"},
};

class PluginUnicodeFolderTest : public testing::TestWithParam<FolderCase> {};

// The INI is read from the game's folder, the log lands in the player's Documents folder, and the
// folder's name is logged in UTF-8.
TEST_P(PluginUnicodeFolderTest, ReadsTheConfigAndLogsWhereThePlayerLooks) {
    const FolderCase& c = GetParam();
    RemoveLogs();
    std::unique_ptr<OwnPrefix> prefix;
    if (*c.user) prefix = std::make_unique<OwnPrefix>(std::string(c.name) + " wine", c.user);
    Game game(c.gameFolder);
    if (prefix) game.UseWineDir(prefix->WineDir());
    game.WriteConfig("[points]\n2 = 3\n20 = 0.5\nx = 1\n");
    const GameRun run = game.Run({"--readback"});
    ASSERT_EQ(run.exitCode, 0);

    const Entries entries = CarriedEntries({{2, 3}, {20, 0.5}});
    const Lines log =
        SplitLines(ReadFile((prefix ? prefix->LogFolder() : LogFolder()) + "/brindle_plugin.log"));
    EXPECT_TRUE(LogMatches(log, StartLines(game, entries, {"Invalid level key: x"})));
    ASSERT_GE(log.size(), 3u);
    const std::string tail = "\\" + std::string(c.gameFolder) + "\\Data\\Ombrix\\Plugins\\brindle.ini";
    EXPECT_EQ(log[2].compare(0, 15, "Config path: Z:"), 0) << log[2];
    EXPECT_TRUE(log[2].size() > tail.size() &&
                log[2].compare(log[2].size() - tail.size(), tail.size(), tail) == 0)
        << log[2];
    EXPECT_EQ(run.pluginLines, log);
    EXPECT_EQ(ReadBack(run), entries);
    if (prefix) {
        EXPECT_FALSE(std::filesystem::exists(LogFolder() + "/brindle_plugin.log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, PluginUnicodeFolderTest, testing::ValuesIn(kFolderCases),
                         [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// A Documents folder whose log path passes Windows' limit, as a OneDrive folder under a long
// company name does: C:\users\NAME\Documents with 230 characters before \My Games. The log and its
// folders are made through the form that bypasses the limit, and hold the whole start.
TEST(LongDocumentsPathTest, TheLogLandsBelowADocumentsFolderPastThePathLimit) {
    const std::string user = "Player of Contoso Worldwide Holdings " + std::string(183, 'x');
    ASSERT_EQ(std::string("C:\\users\\" + user + "\\Documents").size(), 239u);
    const OwnPrefix prefix("long documents wine", user);
    Game game("long documents");
    game.UseWineDir(prefix.WineDir());
    const GameRun run = game.Run({"--levelup", "1", "2", "0"});
    ASSERT_EQ(run.exitCode, 0);
    const Lines log = SplitLines(ReadFile(prefix.LogFolder() + "/brindle_plugin.log"));
    EXPECT_TRUE(LogMatches(log, StartLinesWithoutConfig(game)));
    EXPECT_EQ(run.pluginLines, log);
    EXPECT_EQ(run.Field("levelup 1->2 held 0"), "2 2");
}

// The preview takes its file and chart names from the wide command line.
TEST(PreviewUnicodeTest, OpensTheFileAndWritesTheChartNamedOutsideTheCodePage) {
    const std::string folder = std::string(BRINDLE_E2E_DIR) + u8"/preview 日本語";
    std::filesystem::remove_all(folder);
    MakeFolder(folder);
    WriteFile(folder + u8"/ポイント.ini", "[points]\n2 = 3\n");
    int status = -1;
    const std::string err =
        RunCommand("cd " + Quote(folder) + " && " + WineCommand("", BuildFile("tools/brindle-preview.exe")) +
                       u8" --svg グラフ.svg ポイント.ini 2>&1 >/dev/null",
                   &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, u8"brindle-preview: ポイント.ini: no problems found\r\n");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    EXPECT_EQ(ReadFile(folder + u8"/グラフ.svg").substr(0, head.size()), head);
}

// The preview writes nothing to the temporary folder: it works for a user whose profile and
// temporary folder are named outside the code page.
TEST(PreviewUnicodeTest, WorksForAUserNamedOutsideTheCodePage) {
    const OwnPrefix prefix("preview user wine", u8"Пётр");
    const std::string temp = u8"C:\\users\\Пётр\\Temp";
    std::filesystem::create_directories(prefix.WineDir() + u8"/prefix/drive_c/users/Пётр/Temp");
    for (const char* variable : {"TEMP", "TMP"}) {
        int status = -1;
        RunCommand(WineCommand(prefix.WineDir(), "reg") + " add " + Quote("HKCU\\Environment") + " /v " +
                       variable + " /t REG_SZ /d " + Quote(temp) + " /f >/dev/null 2>&1",
                   &status);
        ASSERT_EQ(status, 0) << "could not set " << variable;
    }
    const std::string folder = std::string(BRINDLE_E2E_DIR) + "/preview user";
    std::filesystem::remove_all(folder);
    MakeFolder(folder);
    WriteFile(folder + "/brindle.ini", "[points]\n2 = 3\n");
    int status = -1;
    const std::string err =
        RunCommand("cd " + Quote(folder) + " && " +
                       WineCommand(prefix.WineDir(), BuildFile("tools/brindle-preview.exe")) +
                       " brindle.ini 2>&1 >/dev/null",
                   &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "brindle-preview: brindle.ini: no problems found\r\n");
}

// The helper that reads the version resource finds the DLL in a folder of any name.
TEST(VersionInfoUnicodeTest, ReadsTheDllInAFolderNamedOutsideTheCodePage) {
    const Game game(u8"version ゲーム");
    int status = -1;
    std::string out =
        RunCommand(WineCommand("", BuildFile("game/versioninfo.exe")) + " " +
                       Quote(game.Folder() + "/Data/Ombrix/Plugins/brindle.dll") + " 2>/dev/null",
                   &status);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, kVersionInfoOfTheDll);
}

} // namespace
