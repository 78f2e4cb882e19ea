#pragma once

#include "PointsTable.h"
#include "Utf8.h" // Shown, as every message and the chart show the file's text

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// brindle-preview: what the plugin makes of a brindle.ini, told before the game is started. All of
// it comes from the plugin's own reader, parser and table builder; nothing here re-reads the rules.
namespace Preview {

constexpr int kFirstLevel = kMinLevel;
constexpr int kLastLevel = kMaxLevel;
// The game adds up the points a player holds to this many and no further; past kLastLevel each
// level gives one point, whatever the table holds.
constexpr int kMaxPointsHeld = 255;
// Each kind of message stops after this many lines with "... and N more": a huge file still
// previews quickly and in bounded output.
constexpr int kMaxMessagesPerKind = 30;

enum class ProblemKind {
    BadLine,     // skipped by the parser, or split off a line that is too long
    UnreadKey,   // read by the parser, but its value never reaches the table
    IgnoredText, // text after the number, which the plugin ignores
    FileBytes,   // bytes that change how the plugin reads the file: CR alone, CTRL+Z, NUL
    Logged,      // a line the plugin logs about a key, at the key's line, with the rule it broke
};
constexpr int kProblemKinds = 5;

struct Problem {
    int line = 0; // as an editor counts it
    ProblemKind kind = ProblemKind::BadLine;
    std::string text; // "file:line: ..." without the file and line
    int level = 0;    // the level of the key the line sets, when it is one of the table's; else 0
};

struct Result {
    std::string path;
    bool readable = false;
    std::string readError;                // why the file cannot be read, when it cannot
    std::string notConfig;                // why the file is no brindle.ini at all, when it is not
    std::vector<std::string> pluginLines; // what the plugin logs while building the table, the first ones
    int64_t pluginLineCount = 0;          // all of them
    std::vector<std::string> otherLines;  // the first of those about no key of the file, as problems are
    int64_t otherLineCount = 0;           // all of them
    std::vector<std::string> notes;       // what is worth knowing but wrong with nothing, "file: ..."
    std::vector<Problem> problems;        // in file order, the first ones of each kind
    std::array<int64_t, kProblemKinds> problemCounts{};
    std::vector<uint8_t> points;           // points[L] for levels 2 to 10000; 0 and 1 unused
    std::vector<double> rates;             // rates[L]: the points per level in force at L
    std::vector<int64_t> totals;           // totals[L]: points from level 1 to level L
    std::map<int, std::string> configured; // level -> the key line that sets it, "10 = 1.5"

    int64_t Count(ProblemKind kind) const;
    bool Clean() const;
    // 0 clean, 1 bad lines or invalid keys or values, 2 the file cannot be read or is no brindle.ini.
    int ExitStatus() const;
    std::string Summary() const; // one line, without the program's name
};

#if defined(__MINGW32__)
#define PREVIEW_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#else
#define PREVIEW_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#endif
// printf's formatting into a string, by the plugin's own formatter: numbers read as in its log.
PREVIEW_PRINTF_FORMAT std::string Format(const char* format, ...);

// Reads the file at path and tells what the plugin makes of it.
Result Analyse(const std::string& path);
// The same for a file's bytes already read in binary; path only names it in the report.
Result AnalyseBytes(const std::string& path, const std::string& bytes);
// What the plugin makes of a file it cannot read, for the reason given.
Result AnalyseUnreadable(const std::string& path, const std::string& readError);

// Text of whole lines with each longer than a console's 79 columns broken at its last space that
// fits, or inside a word longer than that, and continued on the next line, indented.
std::string Wrapped(const std::string& text);

// The rate as the file would write it: up to six decimals, no trailing zeros.
std::string RateText(double rate);

// The first level at which the total reaches kMaxPointsHeld, or 0 when none does.
int CapLevel(const Result& result);

// The levels of the compact table: level 2, every configured level and the milestones.
std::vector<int> CompactLevels(const Result& result);
std::vector<int> AllLevels();

// One sentence: the rate of each stretch of levels, where the most points held is reached, and
// how that compares with the game's own rule.
std::string WhatTheFileDoes(const Result& result);
std::string TableText(const Result& result, const std::vector<int>& levels);
std::string CsvText(const Result& result, const std::vector<int>& levels);
// Messages and problems, one a line, unwrapped: the notes, the plugin's lines about no key, then
// "file:line: ..." lines in the file's order, the plugin's lines about keys among them.
std::string MessagesText(const Result& result);

struct ReportOptions {
    bool all = false; // every level, not the compact table
    bool csv = false; // the table as CSV, the messages apart from it
};

// The report as the command line prints it, composed once for every front end.
struct Report {
    std::string out;      // standard output: what the file does, the table, then the messages; or the CSV
    std::string messages; // standard error before the summary: the messages, with CSV
    std::string summary;  // one line, without the program's name
    int exitStatus = 0;
};
Report ComposeReport(const Result& result, const ReportOptions& options);

// The chart's level range: a little past the highest configured level or level of a problem line, at
// a round number, at least 20 and at most 10000.
int ChartLastLevel(const Result& result);
// A self-contained SVG document: total points by level, the game's default and the configured levels.
std::string Chart(const Result& result);

} // namespace Preview
