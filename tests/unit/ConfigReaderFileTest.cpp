#include "Config.h"

#include "AbsentText.h"
#include "FailingReads.h"
#include "LogCapture.h"
#include "Platform.h"
#include "TestFiles.h"
#include "Utilities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

TEST(ConfigReaderFileTest, MissingFileGivesMinusOneAndNothing) {
    const ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    EXPECT_EQ(reader.ParseError(), -1);
    EXPECT_TRUE(reader.KeysOf("points").empty());
    EXPECT_TRUE(reader.KeysOf("").empty());
    EXPECT_EQ(reader.GetReal("points", "2", 7.5), 7.5);
    EXPECT_EQ(reader.Get("points", "2", "dflt"), "dflt");
}

TEST(ConfigReaderFileTest, EmptyFileIsGood) {
    const ConfigReader reader(WriteTempFile("config_empty.ini", ""));
    EXPECT_EQ(reader.ParseError(), 0);
    EXPECT_TRUE(reader.KeysOf("").empty());
}

// The file is read in chunks: lines past the first ones count as much as those before them.
TEST(ConfigReaderFileTest, ReadsPastManyKilobytes) {
    std::string file = "[points]\n";
    for (int i = 0; i < 200; ++i) file += "; a comment line of some fifty bytes, to fill the file\n";
    file += "5 = 2\nbad line\n";
    const ConfigReader reader(WriteTempFile("config_many_kilobytes.ini", file));
    EXPECT_EQ(reader.ParseError(), 203);
    EXPECT_EQ(reader.Get("points", "5", kAbsent), "2");
}

// Many rising levels, then one of them again: every key keeps its text.
TEST(ConfigReaderFileTest, ManyRisingLevelsThenOneOutOfOrder) {
    std::string file = "[points]\n";
    for (int level = 1; level <= 70000; ++level)
        file += std::to_string(level) + "=" + std::to_string(level % 9) + "\n";
    file += "7 = again\n";
    const ConfigReader reader(WriteTempFile("config_many_rising.ini", file));
    EXPECT_EQ(reader.ParseError(), 0);
    EXPECT_EQ(reader.Get("points", "1", kAbsent), "1");
    EXPECT_EQ(reader.Get("points", "7", kAbsent), "7\nagain");
    EXPECT_EQ(reader.Get("points", "65537", kAbsent), "8");
    EXPECT_EQ(reader.Get("points", "70000", kAbsent), "7");
    EXPECT_EQ(reader.Get("points", "70001", kAbsent), kAbsent);
    EXPECT_EQ(reader.KeysOf("points").size(), 70000u);
}

// Names that differ only in two middle bytes and one near the end are as many keys, each found again in any
// letter case.
TEST(ConfigReaderFileTest, NamesDifferingInAFewBytesAreKeysOfTheirOwn) {
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const auto name = [&letters](int i) {
        return std::string("abcdef") + letters[i % 36] + letters[(i / 36) % 36] + "ghijkl" +
               letters[(i / 1296) % 36] + "x";
    };
    std::string file = "[Other]\n";
    for (int i = 0; i < 20000; ++i) file += name(i) + " = " + std::to_string(i) + "\n";
    const ConfigReader reader(WriteTempFile("config_few_bytes_apart.ini", file));
    EXPECT_EQ(reader.ParseError(), 0);
    const std::set<std::string> keys = reader.KeysOf("other");
    EXPECT_EQ(keys.size(), 20000u);
    int wrong = 0;
    for (int i = 0; i < 20000 && wrong < 10; ++i) {
        std::string upper = name(i);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        const std::string text = std::to_string(i);
        if (reader.Get("other", name(i), kAbsent) != text || reader.Get("OTHER", upper, kAbsent) != text ||
            keys.count(name(i)) != 1) {
            ++wrong;
            ADD_FAILURE() << name(i) << " does not read as " << text;
        }
    }
}

// Many spellings of one key: each is listed and walked once, and all share the key's text.
TEST(ConfigReaderFileTest, EverySpellingOfAKeyIsWalkedOnce) {
    const auto spelling = [](int i) {
        std::string name = "abcdefghijkl";
        for (int bit = 0; bit < 12; ++bit) {
            if (i >> bit & 1) name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
        }
        return name;
    };
    std::string file = "[points]\n";
    for (int i = 0; i < 4096; ++i) file += spelling(i) + " = " + std::to_string(i % 2) + "\n";
    file += spelling(7) + " = 9\n";
    const ConfigReader reader(WriteTempFile("config_spellings.ini", file));
    std::map<std::string, int> walked;
    std::size_t textSize = 0;
    reader.ForEachKey("points", [&](const char* name, const char* text) {
        ++walked[name];
        textSize = std::strlen(text);
    });
    EXPECT_EQ(walked.size(), 4096u);
    EXPECT_EQ(std::count_if(walked.begin(), walked.end(), [](const auto& w) { return w.second != 1; }), 0);
    EXPECT_EQ(textSize, 2u * 4097u - 1u); // 4097 one-digit values, a line feed between each two
    EXPECT_EQ(reader.KeysOf("points").size(), 4096u);
    EXPECT_EQ(reader.GetReal("points", "ABCDEFGHIJKL", -1.0), 0.0);
}

// A folder does not open on Windows; natively it opens and its first read fails. Either way it is
// a file that could not be read, not an empty one.
TEST(ConfigReaderFileTest, FolderIsAFileNotRead) {
    const std::string folder = testing::TempDir() + "brindle_config_folder";
    MakeFolder(folder);
    const ConfigReader reader(folder);
    EXPECT_EQ(reader.ParseError(), -1);
    EXPECT_TRUE(reader.KeysOf("").empty());
}

// Two keys around some 22 KB of comments, so that the file takes more than one read.
std::string FileOfSeveralReads() {
    std::string file = "[points]\n5 = 2\n";
    for (int i = 0; i < 400; ++i) file += "; a comment line of some fifty bytes, to fill the file\n";
    return file + "7 = 3\n";
}

// A read that fails part-way leaves the file cut at a place nobody chose: not a shorter good file
// but one that could not be read, whether it failed at once, inside the first read or after it.
TEST(ConfigReaderFileTest, AReadThatFailsPartWayIsAFileNotRead) {
    const std::string path = WriteTempFile("config_read_fails.ini", FileOfSeveralReads());
    for (const std::size_t goodBytes :
         {std::size_t{0}, std::size_t{100}, std::size_t{16384}, std::size_t{20000}}) {
        SCOPED_TRACE("the read fails after " + std::to_string(goodBytes) + " bytes");
        const FailingReads reads(goodBytes);
        const ConfigReader reader(path);
        ASSERT_EQ(reads.failures, 1);
        EXPECT_EQ(reader.ParseError(), -1);
        EXPECT_TRUE(reader.KeysOf("points").empty());
        EXPECT_EQ(reader.Get("points", "5", kAbsent), kAbsent);
    }
}

// The same file read to its end under the same stand-in: both keys, and no bad line.
TEST(ConfigReaderFileTest, AReadThatReachesTheEndIsAGoodFile) {
    const std::string file = FileOfSeveralReads();
    const FailingReads reads(file.size());
    const ConfigReader reader(WriteTempFile("config_read_whole.ini", file));
    EXPECT_EQ(reads.failures, 0);
    EXPECT_EQ(reader.ParseError(), 0);
    EXPECT_EQ(reader.KeysOf("points"), (std::set<std::string>{"5", "7"}));
}

// The system's read tells a stream's error from its end: a stream whose descriptor was closed under
// it fails at its next read.
TEST(ReadStreamTest, TellsAnErrorFromTheEnd) {
    const std::string path = WriteTempFile("read_stream.ini", "abc");
    char buffer[16];
    bool failed = true;
    std::FILE* const whole = Platform::OpenFile(path.c_str(), "rb");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Platform::kRealSystemCalls.readStream(whole, buffer, sizeof(buffer), &failed), 3u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(Platform::kRealSystemCalls.readStream(whole, buffer, sizeof(buffer), &failed), 0u);
    EXPECT_FALSE(failed);
    std::fclose(whole);

    std::FILE* const cut = Platform::OpenFile(path.c_str(), "rb");
    ASSERT_NE(cut, nullptr);
#ifdef _WIN32
    _close(_fileno(cut));
#else
    close(fileno(cut));
#endif
    EXPECT_EQ(Platform::kRealSystemCalls.readStream(cut, buffer, sizeof(buffer), &failed), 0u);
    EXPECT_TRUE(failed);
    std::fclose(cut);
}

#ifndef _WIN32
// A file that opens as a regular one and fails at its first read, without a stand-in: reading at
// offset 0 fails, as nothing is mapped there. (The Wine tests give the test game such a file.)
TEST(ConfigReaderFileTest, AFileWhoseSystemReadFailsIsNotRead) {
    const ConfigReader reader("/proc/self/mem");
    EXPECT_EQ(reader.ParseError(), -1);
}
#endif

TEST(ConfigFilePathTest, GameDirectoryThenRelativePath) {
#ifdef _WIN32
    // The real directory of this program, with its backslash.
    const std::string directory = Utilities::RuntimeDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(ConfigFilePath(), directory + "Data\\Ombrix\\Plugins\\brindle.ini");
#else
    // Natively the program's path has no backslash: the relative text alone, opened from the
    // current directory.
    LogCapture log;
    EXPECT_EQ(ConfigFilePath(), "Data\\Ombrix\\Plugins\\brindle.ini");
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"no slash in runtime path? (" + Utilities::RuntimePath() + ")"});
#endif
}

} // namespace
