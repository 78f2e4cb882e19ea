/*
 * Works out the table and log text a start should give and holds a real run against them. A table
 * made by CarriedEntries or Constant becomes text in DumpLines, gets its leading lines in
 * StartLinesUpToDump and the two hook lines in StartLines, and LogMatches compares that list with
 * the log. ExpectHookInstalled then checks what a pattern cannot: that the logged block address
 * agrees with the call bytes at the site.
 */
#include "ExpectedLog.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

Entries CarriedEntries(const std::vector<RateChange>& changes, double firstRate) {
    Entries entries;
    // The carry keeps the fraction each level could not grant: at a steady rate of 1.5, x runs
    // 1.5, 2.0, 1.5, 2.0 and the entries are 1, 2, 1, 2.
    double rate = firstRate, carry = 0.0;
    size_t next = 0;
    for (int level = 2; level <= 10000; ++level) {
        while (next < changes.size() && changes[next].level == level) rate = changes[next++].rate;
        const double x = rate + carry;
        const int whole = static_cast<int>(x);
        carry = x - whole;
        entries.push_back(whole);
    }
    return entries;
}

// Twenty rows of five cover levels 2 to 101, so the table needs at least 100 entries.
std::vector<std::string> DumpLines(const Entries& entries) {
    std::vector<std::string> lines = {"Brindle (first 100 lvl), table len 10000:"};
    for (int k = 0; k < 20; ++k) {
        std::string line;
        for (int i = 0; i < 5; ++i) {
            const int level = 5 * k + 2 + i;
            if (i) line += ", ";
            line += std::to_string(level) + ": " + std::to_string(entries[level - 2]);
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> StartLinesUpToDump(const Game& game, const Entries& entries,
                                            const std::vector<std::string>& buildMessages) {
    std::vector<std::string> lines = {"brindle_plugin", "load", "Config path: " + game.ConfigPathWindows()};
    lines.insert(lines.end(), buildMessages.begin(), buildMessages.end());
    const std::vector<std::string> dump = DumpLines(entries);
    lines.insert(lines.end(), dump.begin(), dump.end());
    return lines;
}

Entries ReadBack(const GameRun& run) {
    Entries entries;
    std::istringstream in(run.Field("readback"));
    // Reading stops at the first text that is no number, so a missing field, given as "(missing
    // readback)", yields an empty table.
    for (int value; in >> value;) entries.push_back(value);
    return entries;
}

uint64_t Hex(const std::string& text) {
    // Text with no leading hexadecimal digit, such as a missing field's, throws instead of passing
    // for address 0.
    return std::stoull(text, nullptr, 16);
}

ExpectedLines StartLines(const Game& game, const Entries& entries,
                         const std::vector<std::string>& buildMessages) {
    ExpectedLines lines;
    for (const std::string& text : StartLinesUpToDump(game, entries, buildMessages)) lines.push_back({text});
    lines.push_back({"Setting hook, memory remain 2048"});
    lines.push_back({"Buffer allocated at [0-9A-F]{16}", true});
    return lines;
}

ExpectedLines StartLinesWithoutConfig(const Game& game) {
    return StartLines(game, Constant(2), {"Could not read/parse config file " + game.ConfigPathWindows()});
}

testing::AssertionResult LogMatches(const std::vector<std::string>& actual, const ExpectedLines& expected) {
    std::ostringstream differences;
    // Running to the longer of the two lists reports missing and extra lines as well as changed
    // ones.
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const bool present = i < actual.size(), wanted = i < expected.size();
        if (present && wanted &&
            (expected[i].pattern ? std::regex_match(actual[i], std::regex(expected[i].text))
                                 : actual[i] == expected[i].text))
            continue;
        differences << "line " << i + 1 << ": expected "
                    << (wanted ? (expected[i].pattern ? "a match of " : "") + ("\"" + expected[i].text + "\"")
                               : std::string("no line"))
                    << ", actual " << (present ? "\"" + actual[i] + "\"" : std::string("no line")) << "\n";
    }
    if (differences.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << actual.size() << " lines logged, " << expected.size() << " expected\n"
           << differences.str();
}

// Checks the last two lines of a start and the call written at the site; returns the addresses.
Patched ExpectHookInstalled(const GameRun& run, const std::vector<std::string>& log) {
    Patched patched;
    EXPECT_GE(log.size(), 2u);
    // EXPECT_GE does not end the function, so this return keeps the indexing below within the log.
    if (log.size() < 2) return patched;
    EXPECT_EQ(log[log.size() - 2], "Setting hook, memory remain 2048");
    const std::string prefix = "Buffer allocated at ";
    const std::string& last = log.back();
    EXPECT_EQ(last.compare(0, prefix.size(), prefix), 0) << last;
    EXPECT_EQ(last.size(), prefix.size() + 16) << "16 hexadecimal digits";
    patched.buffer = Hex(last.substr(prefix.size()));
    patched.imageBase = Hex(run.Field("image base"));
    patched.site = Hex(run.Field("site address"));
    EXPECT_EQ(patched.site - patched.imageBase, 0xEC1EBAu);
    EXPECT_LE(patched.buffer + 2048, patched.imageBase) << "the block lies below the image";
    EXPECT_LE(patched.imageBase - patched.buffer, 0x78000000u) << "within the search bound";

    // A near call counts from the end of its five bytes. With the image at 140000000 and the block
    // at 13FFFF800, the distance is -EC26BF, stored low byte first as 41 D9 13 FF.
    const int64_t displacement =
        static_cast<int64_t>(patched.buffer) - static_cast<int64_t>(patched.site + 5);
    char call[64];
    const uint32_t d = static_cast<uint32_t>(displacement);
    std::snprintf(call, sizeof(call), "E8 %02X %02X %02X %02X 88 87 10 00 00 00 88 84 24", d & 0xFF,
                  (d >> 8) & 0xFF, (d >> 16) & 0xFF, d >> 24);
    // The nine bytes after the call equal the tail of kOwnSite, so this also shows that the patch
    // stopped after five bytes.
    EXPECT_EQ(run.Field("site"), call);
    return patched;
}

std::string Hex16(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(value));
    return text;
}
