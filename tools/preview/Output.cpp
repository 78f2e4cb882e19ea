/*
 * Turns a finished Result into the text a reader or script gets: a sentence on what the file does,
 * a table or CSV of levels, the messages and a one-line summary. ComposeReport joins them: it
 * picks the levels, calls the text builders and wraps all but the CSV to the console's width. The
 * builders only read the Result, so its rates, points and totals must already be filled up to
 * kLastLevel.
 */
#include "Preview.h"
#include "Utf8.h"

#include "Platform.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <set>

namespace Preview {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first pass only measures and uses up args, so the pass that writes needs its own copy,
    // taken before it.
    va_list again;
    va_copy(again, args);
    const int length = Platform::FormatV(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // One byte more for the terminating null, which the second resize drops again.
        text.resize(static_cast<std::size_t>(length) + 1);
        Platform::FormatV(&text[0], text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

namespace {

// Lines of the report fit a console of 80 columns, the usual on Windows, without a column of
// its own for the cursor; a long line goes on below, indented by this.
constexpr std::size_t kWidth = 79;
constexpr char kContinuation[] = "  ";

// Every ten levels to 100, then steps that a long game reaches.
constexpr int kMilestones[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 500, 1000, 2000, 5000, 10000};

// What the count of a kind's messages beyond its cap counts, in the singular for one.
const char* KindName(ProblemKind kind, int64_t count) {
    const bool one = count == 1;
    switch (kind) {
    case ProblemKind::BadLine:
        return one ? "bad line" : "bad lines";
    case ProblemKind::UnreadKey:
        return one ? "key whose value is never used" : "keys whose values are never used";
    case ProblemKind::IgnoredText:
        return one ? "value with text the plugin ignores" : "values with text the plugin ignores";
    case ProblemKind::Logged:
        return one ? "line the plugin logs" : "lines the plugin logs";
    case ProblemKind::FileBytes:
        break;
    }
    return one ? "problem in the file's bytes" : "problems in the file's bytes";
}

// Columns taken by text: one for each character, whatever its bytes in UTF-8.
std::size_t Columns(const std::string& text, std::size_t from, std::size_t to) {
    std::size_t columns = 0;
    for (std::size_t i = from; i < to; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++columns;
    }
    return columns;
}

// The byte at which a line of width columns ends, starting at from: never inside a character.
std::size_t CutAt(const std::string& text, std::size_t from, std::size_t width) {
    std::size_t i = from, columns = 0;
    while (i < text.size() && columns < width) {
        // Takes the first byte whatever it is, so the cut moves on by at least one character while
        // width is above 0; WrapLine needs that to finish.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++columns;
    }
    return i;
}

// The first piece has all of width, later ones width less the indent: 79 and then 77 columns.
// width must be larger than the indent, or the unsigned subtraction wraps round. An empty line
// still gives its newline.
void WrapLine(const std::string& line, std::size_t width, std::string* out) {
    std::size_t start = 0;
    std::string indent;
    while (Columns(line, start, line.size()) > width - indent.size()) {
        // limit is the byte just after the part that fits, and the search for a space includes it:
        // with width 4, "abcd ef" has limit 4, where the space stands, so "abcd" is kept whole.
        const std::size_t limit = CutAt(line, start, width - indent.size());
        // At the last space that leaves the part within the width; a word longer than it is cut.
        const std::size_t space = line.rfind(' ', limit);
        // end equal to start means no usable break: no space lies beyond start, or only spaces
        // precede the one found. The line is then cut at limit.
        std::size_t end = space == std::string::npos || space <= start ? start : space;
        while (end > start && line[end - 1] == ' ') --end;
        std::size_t next = limit;
        if (end > start)
            next = line.find_first_not_of(' ', space);
        else
            end = limit;
        *out += indent + line.substr(start, end - start) + "\n";
        // Only spaces were left after the break, so no blank continuation line follows.
        if (next == std::string::npos) return;
        start = next;
        indent = kContinuation;
    }
    *out += indent + line.substr(start) + "\n";
}

} // namespace

// A final newline opens no further line, text without one gains it, and empty text stays empty.
std::string Wrapped(const std::string& text) {
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        WrapLine(text.substr(start, end - start), kWidth, &out);
        start = end + 1;
    }
    return out;
}

// Zeros go first, then a bare point: 1.5 becomes "1.500000" and then "1.5", 2 becomes "2.000000",
// "2." and "2". The point stops the loop, so 10 keeps its own zero.
std::string RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", rate);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

// Searches upward, so the first hit is the lowest level: with one point a level totals[256] is 255
// and the answer is 256.
int CapLevel(const Result& result) {
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        if (result.totals[level] >= kMaxPointsHeld) return level;
    }
    return 0;
}

// The set sorts the levels and drops repeats, so a configured level 10 and the milestone 10 share
// one row. The result indexes the vectors of Result, so configured may hold only levels inside
// them.
std::vector<int> CompactLevels(const Result& result) {
    std::set<int> levels(std::begin(kMilestones), std::end(kMilestones));
    levels.insert(kFirstLevel);
    for (const auto& entry : result.configured) levels.insert(entry.first);
    return {levels.begin(), levels.end()};
}

std::vector<int> AllLevels() {
    std::vector<int> levels;
    for (int level = kFirstLevel; level <= kLastLevel; ++level) levels.push_back(level);
    return levels;
}

std::string WhatTheFileDoes(const Result& result) {
    // Stretches of levels at one rate, in order.
    struct Stretch {
        int first, last;
        double rate;
    };
    std::vector<Stretch> stretches;
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        // Rates are compared exactly, and a stretch grows only while they stay equal: 2 up to
        // level 9 and 1.5 from 10 on give {2, 9, 2} and {10, 10000, 1.5}.
        if (stretches.empty() || stretches.back().rate != result.rates[level])
            stretches.push_back({level, level, result.rates[level]});
        else
            stretches.back().last = level;
    }
    const auto rateText = [](double rate) {
        if (rate == 0) return std::string("no points");
        return RateText(rate) + (rate == 1 ? " point a level" : " points a level");
    };
    const auto levelsText = [](const Stretch& stretch) {
        if (stretch.first == stretch.last) return "at level " + std::to_string(stretch.first);
        return "at levels " + std::to_string(stretch.first) +
               (stretch.first + 1 == stretch.last ? " and " : " to ") + std::to_string(stretch.last);
    };
    // A few stretches say what the file does; a key for every level would make a page of them.
    constexpr std::size_t kStretchesTold = 4;
    std::string text = result.readable ? "With this file the plugin gives "
                                       : "Without a file it can read, the plugin gives ";
    // One of the four places goes to the closing phrase once there are too many: four stretches
    // are all told, five give three and "changes the rate 2 times more".
    const std::size_t told = stretches.size() <= kStretchesTold ? stretches.size() : kStretchesTold - 1;
    for (std::size_t i = 0; i < told; ++i) {
        if (i > 0) text += ", then ";
        text += rateText(stretches[i].rate) + " " + levelsText(stretches[i]);
    }
    if (told < stretches.size()) {
        const std::size_t more = stretches.size() - told;
        text += ", and changes the rate " + std::to_string(more) + (more == 1 ? " time" : " times") +
                " more up to level " + std::to_string(kLastLevel);
    }
    const bool gameRule = stretches.size() == 1 && stretches[0].rate == 1;
    if (gameRule) text += ", as the game's own rule does";
    // The game's own rule reaches the most points held at this level.
    constexpr int kGameCapLevel = kMaxPointsHeld + 1;
    const int capped = CapLevel(result);
    text += "; a player who spends none ";
    if (capped == 0) {
        text += "never holds " + std::to_string(kMaxPointsHeld) +
                " points, the most the game keeps, by level " + std::to_string(kLastLevel) +
                ", which the game's own rule of 1 point a level reaches at level " +
                std::to_string(kGameCapLevel);
    } else {
        text += "holds " + std::to_string(kMaxPointsHeld) + " points, the most the game keeps, from level " +
                std::to_string(capped);
        // Measured from level 256, where one point a level makes 255: a cap reached at level 129
        // is 127 levels sooner, one at 300 gives -44 and reads 44 levels later.
        const int sooner = kGameCapLevel - capped;
        if (!gameRule && sooner == 0) {
            text += ", as under the game's own rule of 1 point a level";
        } else if (!gameRule) {
            const int levels = sooner > 0 ? sooner : -sooner;
            text += ", " + std::to_string(levels) + (levels == 1 ? " level " : " levels ") +
                    (sooner > 0 ? "sooner" : "later") + " than under the game's own rule of 1 point a level";
        }
    }
    return text + ".\n";
}

// Expects levels that index the vectors of Result. The five number columns take 36 places and two
// spaces follow, so while the numbers fit, a key line of up to 41 columns stays in its row when
// Wrapped breaks at 79.
std::string TableText(const Result& result, const std::vector<int>& levels) {
    std::string text;
    text += Format("%6s %8s %6s %6s %6s  %s\n", "Level", "Rate", "Points", "Total", "Game", "Configured");
    for (int level : levels) {
        // The game's total is level - 1 because its count starts with the point for level 2.
        text += Format("%6d %8s %6u %6" PRId64 " %6d", level, RateText(result.rates[level]).c_str(),
                       static_cast<unsigned>(result.points[level]), result.totals[level], level - 1);
        const auto configured = result.configured.find(level);
        if (configured != result.configured.end()) text += Format("  %s", Shown(configured->second).c_str());
        text += Format("\n");
    }
    text += Format("Rate: points per level in force. Points: granted on reaching the level. Total: points "
                   "from level 1 to it. Game: the game's own total, one point per level.\n");
    const int capped = CapLevel(result);
    if (capped > 0)
        text +=
            Format("The game keeps at most %d points held: a player who spends none has %d from level %d on, "
                   "where the total reaches %d.\n",
                   kMaxPointsHeld, kMaxPointsHeld, capped, kMaxPointsHeld);
    text += Format("Past level %d every level gives 1 point, whatever the file says.\n", kLastLevel);
    return text;
}

std::string CsvText(const Result& result, const std::vector<int>& levels) {
    std::string text;
    text += Format("level,rate,points,total,game\n");
    for (int level : levels) {
        text += Format("%d,%s,%u,%" PRId64 ",%d\n", level, RateText(result.rates[level]).c_str(),
                       static_cast<unsigned>(result.points[level]), result.totals[level], level - 1);
    }
    return text;
}

std::string MessagesText(const Result& result) {
    std::string text;
    for (const std::string& note : result.notes) text += Format("%s\n", Shown(note).c_str());
    for (const std::string& line : result.otherLines) text += Format("%s\n", Shown(line).c_str());
    const int64_t moreLogged = result.otherLineCount - static_cast<int64_t>(result.otherLines.size());
    if (moreLogged > 0)
        text += Format("... and %" PRId64 " more %s the plugin logs\n", moreLogged,
                       moreLogged == 1 ? "line" : "lines");
    for (const Problem& problem : result.problems)
        text += Format("%s:%d: %s\n", result.path.c_str(), problem.line, Shown(problem.text).c_str());
    for (int kind = 0; kind < kProblemKinds; ++kind) {
        // Takes for granted that problems holds the first kMaxMessagesPerKind of each kind: a
        // count of 42 leaves 12, and one of 30 or less leaves 0 and no line.
        const int64_t more =
            result.problemCounts[kind] - std::min<int64_t>(result.problemCounts[kind], kMaxMessagesPerKind);
        if (more > 0)
            text +=
                Format("... and %" PRId64 " more %s\n", more, KindName(static_cast<ProblemKind>(kind), more));
    }
    return text;
}

// The summary and exit status are set in every case; for a file that is no brindle.ini, out and
// messages stay empty.
Report ComposeReport(const Result& result, const ReportOptions& options) {
    const std::vector<int> levels = options.all ? AllLevels() : CompactLevels(result);
    Report report;
    if (!result.notConfig.empty()) {
        // One line, in the summary: a table of a DLL's bytes would only mislead.
    } else if (options.csv) {
        // Kept apart so that out holds nothing but CSV; its rows are not wrapped, since a broken
        // row would no longer be one record.
        report.messages = Wrapped(MessagesText(result));
        report.out = CsvText(result, levels);
    } else {
        // What the file does, then the table, then what is wrong with it, each at its line: in a
        // console window the last lines are the ones left in sight.
        report.out = Wrapped(WhatTheFileDoes(result)) + "\n" + Wrapped(TableText(result, levels));
        const std::string messages = MessagesText(result);
        if (!messages.empty()) report.out += "\n" + Wrapped(messages);
    }
    report.summary = result.Summary();
    report.exitStatus = result.ExitStatus();
    return report;
}

// The first case that holds decides: no brindle.ini at all, unreadable, clean, and only then the
// counts. Notes are no problems, so they can follow the clean text too.
std::string Result::Summary() const {
    if (!notConfig.empty()) return path + ": " + notConfig;
    if (!readable)
        return path + ": cannot be read (" + readError + "): the plugin falls back to 2 points per level";
    const std::string noted =
        notes.empty() ? ""
                      : ", and " + std::to_string(notes.size()) + (notes.size() == 1 ? " note" : " notes");
    if (Clean()) return path + ": no problems found" + noted;
    std::string summary = path + ":";
    const auto add = [&summary](int64_t count, const char* name) {
        if (count == 0) return;
        // The colon after the path marks that nothing was added yet, so commas start with the
        // second item: "x.ini: 2 bad lines, 1 key whose value is never used".
        if (summary.back() != ':') summary += ",";
        summary += " " + std::to_string(count) + " " + name;
    };
    const auto addKind = [this, &add](ProblemKind kind) { add(Count(kind), KindName(kind, Count(kind))); };
    addKind(ProblemKind::FileBytes);
    addKind(ProblemKind::BadLine);
    // pluginLineCount stands in place of the Logged kind, so lines about no key of the file are
    // counted too.
    add(pluginLineCount,
        pluginLineCount == 1 ? "invalid key or value logged" : "invalid keys or values logged");
    addKind(ProblemKind::UnreadKey);
    addKind(ProblemKind::IgnoredText);
    return summary + noted;
}

} // namespace Preview
