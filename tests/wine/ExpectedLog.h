#pragma once

#include "GameHarness.h"
#include "Version.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// What the plugin should log and grant, worked out here from first principles rather than by the
// plugin's code.

// entries[L - 2] = points for reaching level L, for L from 2 to 10000.
using Entries = std::vector<int>;

// Runs the carried-fraction rule over rates that change at the given levels.
struct RateChange {
    int level;
    double rate;
};
Entries CarriedEntries(const std::vector<RateChange>& changes, double firstRate = 1.0);

std::vector<std::string> DumpLines(const Entries& entries);

// Lines 1 to 24 of a start with this table (and the given messages of the build between 3 and 4).
std::vector<std::string> StartLinesUpToDump(const Game& game, const Entries& entries,
                                            const std::vector<std::string>& buildMessages = {});

// The game's own 14 bytes at the hook site, as the test game prints them.
inline const std::string kOwnSite = "40 2A DE 02 C3 88 87 10 00 00 00 88 84 24";
// The bytes of the block a load uses up to the last that is not 0: the stub, its function entry and
// unwind info, then ADD AL, BL and a jump back to the site, whose displacement's top byte is 0 for a
// block less than 16 MiB from the site.
inline const std::string kBlockUsed = "102";

// An address as the plugin logs it: sixteen upper-case hexadecimal digits.
std::string Hex16(uint64_t value);

// What versioninfo.exe prints for brindle.dll: its version resource as Windows reads it.
constexpr char kVersionInfoOfTheDll[] = "FixedFileVersion: " BRINDLE_VERSION_TEXT "\n"
                                        "FixedProductVersion: " BRINDLE_VERSION_TEXT "\n"
                                        "FileType: 2\n"
                                        "Translation: 0009 04B0\n"
                                        "FileDescription: Ombrix " BRINDLE_HOST_VERSION_TEXT " plugin\n"
                                        "FileVersion: " BRINDLE_VERSION_TEXT "\n"
                                        "InternalName: brindle.dll\n"
                                        "OriginalFilename: brindle.dll\n"
                                        "ProductName: Brindle\n"
                                        "ProductVersion: " BRINDLE_VERSION_TEXT "\n";

inline Entries Constant(int value) {
    return Entries(9999, value);
}

// One expected log line: its text, or a regular expression for a line that holds an address.
struct LogLine {
    std::string text;
    bool pattern = false;
};
using ExpectedLines = std::vector<LogLine>;

// Every line as expected, none missing and none extra; the failure lists the lines that differ.
testing::AssertionResult LogMatches(const std::vector<std::string>& actual, const ExpectedLines& expected);

// The whole start of a game whose hook goes in: lines 1 to 24, then the two lines of the hook, the
// block's address as a pattern (ExpectHookInstalled checks its value).
ExpectedLines StartLines(const Game& game, const Entries& entries,
                         const std::vector<std::string>& buildMessages = {});

// The start with no brindle.ini: every level grants 2.
ExpectedLines StartLinesWithoutConfig(const Game& game);

struct Patched {
    uint64_t imageBase = 0;
    uint64_t site = 0;
    uint64_t buffer = 0;
};

// Checks the last two lines of a start and the call written at the site; returns the addresses.
Patched ExpectHookInstalled(const GameRun& run, const std::vector<std::string>& log);

// The entries the game granted, read back through its own level-up code.
Entries ReadBack(const GameRun& run);
uint64_t Hex(const std::string& text);
