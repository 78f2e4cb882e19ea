#include "Preview.h"

#include "Platform.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <set>

namespace Preview {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = Platform::FormatV(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        Platform::FormatV(&text[0], text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

namespace {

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

// Text from the file as the terminal must show it: a control byte would move the cursor or end a
// line where none is ("[poin\rts]" shows as "[points]"), or drive the terminal (ESC).
std::string Shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", rate);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

int CapLevel(const Result& result) {
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        if (result.totals[level] >= kMaxPointsHeld) return level;
    }
    return 0;
}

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

std::string TableText(const Result& result, const std::vector<int>& levels) {
    std::string text;
    text += Format("%6s %8s %6s %6s %6s  %s\n", "Level", "Rate", "Points", "Total", "Game", "Configured");
    for (int level : levels) {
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
        const int64_t more =
            result.problemCounts[kind] - std::min<int64_t>(result.problemCounts[kind], kMaxMessagesPerKind);
        if (more > 0)
            text +=
                Format("... and %" PRId64 " more %s\n", more, KindName(static_cast<ProblemKind>(kind), more));
    }
    return text;
}

Report ComposeReport(const Result& result, const ReportOptions& options) {
    const std::vector<int> levels = options.all ? AllLevels() : CompactLevels(result);
    Report report;
    if (options.csv) {
        report.messages = MessagesText(result);
        report.out = CsvText(result, levels);
    } else {
        report.out = MessagesText(result);
        if (!result.Clean() || !result.notes.empty()) report.out += "\n";
        report.out += TableText(result, levels);
    }
    report.summary = result.Summary();
    report.exitStatus = result.ExitStatus();
    return report;
}

} // namespace Preview
