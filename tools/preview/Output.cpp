#include "Preview.h"

#include <algorithm>
#include <cinttypes>
#include <set>

namespace Preview {
namespace {

// Every ten levels to 100, then steps that a long game reaches.
constexpr int kMilestones[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 500, 1000, 2000, 5000, 10000};

const char* KindName(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::BadLine:
        return "bad lines";
    case ProblemKind::UnreadKey:
        return "keys whose values are never used";
    case ProblemKind::IgnoredText:
        return "values with text the plugin ignores";
    case ProblemKind::Fix:
        return "fixes for the lines the plugin logs";
    case ProblemKind::FileBytes:
        break;
    }
    return "problems in the file's bytes";
}

// The rate as the file would write it: up to six decimals, no trailing zeros.
std::string RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", rate);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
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

void WriteTable(std::FILE* out, const Result& result, const std::vector<int>& levels) {
    std::fprintf(out, "%6s %8s %6s %6s %6s  %s\n", "Level", "Rate", "Points", "Total", "Game", "Configured");
    for (int level : levels) {
        std::fprintf(out, "%6d %8s %6u %6" PRId64 " %6d", level, RateText(result.rates[level]).c_str(),
                     static_cast<unsigned>(result.points[level]), result.totals[level], level - 1);
        const auto configured = result.configured.find(level);
        if (configured != result.configured.end())
            std::fprintf(out, "  %s", Shown(configured->second).c_str());
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "Rate: points per level in force. Points: granted on reaching the level. Total: points "
                      "from level 1 to it. Game: the game's own total, one point per level.\n");
    const int capped = CapLevel(result);
    if (capped > 0)
        std::fprintf(
            out,
            "The game keeps at most %d points held: a player who spends none has %d from level %d on, "
            "where the total reaches %d.\n",
            kMaxPointsHeld, kMaxPointsHeld, capped, kMaxPointsHeld);
    std::fprintf(out, "Past level %d every level gives 1 point, whatever the file says.\n", kLastLevel);
}

void WriteCsv(std::FILE* out, const Result& result, const std::vector<int>& levels) {
    std::fprintf(out, "level,rate,points,total,game\n");
    for (int level : levels) {
        std::fprintf(out, "%d,%s,%u,%" PRId64 ",%d\n", level, RateText(result.rates[level]).c_str(),
                     static_cast<unsigned>(result.points[level]), result.totals[level], level - 1);
    }
}

void WriteMessages(std::FILE* out, const Result& result) {
    for (const std::string& note : result.notes) std::fprintf(out, "%s\n", Shown(note).c_str());
    for (const std::string& line : result.pluginLines) std::fprintf(out, "%s\n", Shown(line).c_str());
    const int64_t moreLogged = result.pluginLineCount - static_cast<int64_t>(result.pluginLines.size());
    if (moreLogged > 0) std::fprintf(out, "... and %" PRId64 " more lines the plugin logs\n", moreLogged);
    for (const Problem& problem : result.problems)
        std::fprintf(out, "%s:%d: %s\n", result.path.c_str(), problem.line, Shown(problem.text).c_str());
    for (int kind = 0; kind < kProblemKinds; ++kind) {
        const int64_t more =
            result.problemCounts[kind] - std::min<int64_t>(result.problemCounts[kind], kMaxMessagesPerKind);
        if (more > 0)
            std::fprintf(out, "... and %" PRId64 " more %s\n", more,
                         KindName(static_cast<ProblemKind>(kind)));
    }
}

} // namespace Preview
