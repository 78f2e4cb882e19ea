#include "Preview.h"

#include <algorithm>
#include <cinttypes>
#include <set>

namespace Preview {
namespace {

// Every ten levels to 100, then steps that a long game reaches.
constexpr int kMilestones[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 500, 1000, 2000, 5000, 10000};

} // namespace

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
    std::fprintf(out, "%6s %6s %6s %6s  %s\n", "Level", "Points", "Total", "Game", "Configured");
    for (int level : levels) {
        std::fprintf(out, "%6d %6u %6" PRId64 " %6d", level, static_cast<unsigned>(result.points[level]),
                     result.totals[level], level - 1);
        const auto configured = result.configured.find(level);
        if (configured != result.configured.end()) std::fprintf(out, "  %s", configured->second.c_str());
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "Points: granted on reaching the level. Total: points from level 1 to it. "
                      "Game: the game's own total, one point per level.\n");
}

void WriteCsv(std::FILE* out, const Result& result, const std::vector<int>& levels) {
    std::fprintf(out, "level,points,total\n");
    for (int level : levels) {
        std::fprintf(out, "%d,%u,%" PRId64 "\n", level, static_cast<unsigned>(result.points[level]),
                     result.totals[level]);
    }
}

void WriteMessages(std::FILE* out, const Result& result) {
    for (const std::string& line : result.pluginLines) std::fprintf(out, "%s\n", line.c_str());
    for (const Problem& problem : result.problems)
        std::fprintf(out, "%s:%d: %s\n", result.path.c_str(), problem.line, problem.text.c_str());
}

} // namespace Preview
