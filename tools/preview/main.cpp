#include "Preview.h"
#include "Version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr char kProgram[] = "brindle-preview";
constexpr int kUsageError = 2;

void PrintHelp() {
    std::printf(
        "Usage: %s [OPTION]... [FILE]\n"
        "Shows what the Brindle plugin makes of FILE (default: brindle.ini in the current folder)\n"
        "before the game is started.\n"
        "\n"
        "Prints, in this order: the lines the plugin logs while building its points table, exactly\n"
        "as it logs them; every line it skips without a word, and every key whose value never reaches\n"
        "the table, as FILE:LINE: ...; then the points at level 2, at each configured level and at\n"
        "milestones, beside the game's own one point per level.\n"
        "\n"
        "  --all         list every level from 2 to 10000\n"
        "  --csv         print the table as CSV (level,points,total); messages go to standard error\n"
        "  --svg CHART   also write a line chart of total points by level to CHART, an SVG file\n"
        "                that a web browser opens\n"
        "  --help        show this help and exit\n"
        "  --version     show the version and exit\n"
        "\n"
        "Exit status: 0 when nothing is wrong; 1 when the file has bad lines, invalid keys or values,\n"
        "or keys the plugin never uses; 2 when the file cannot be read, the chart cannot be written\n"
        "or the command line is wrong. A one-line summary goes to standard error.\n",
        kProgram);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(),
                 kProgram);
    return kUsageError;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    bool all = false, csv = false, optionsEnded = false;
    std::string path, chartPath;
    bool pathGiven = false, chartWanted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            PrintHelp();
            return 0;
        } else if (!optionsEnded && arg == "--version") {
            std::printf("%s %d.%d.%d (Brindle plugin %s)\n", kProgram, BRINDLE_VERSION_MAJOR,
                        BRINDLE_VERSION_MINOR, BRINDLE_VERSION_PATCH, BRINDLE_VERSION_TEXT);
            return 0;
        } else if (!optionsEnded && arg == "--all") {
            all = true;
        } else if (!optionsEnded && arg == "--csv") {
            csv = true;
        } else if (!optionsEnded && arg == "--svg") {
            if (i + 1 >= argc) return UsageError("option '--svg' needs a file name");
            chartPath = argv[++i];
            chartWanted = true;
        } else if (!optionsEnded && arg.rfind("--svg=", 0) == 0) {
            chartPath = arg.substr(6);
            chartWanted = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else if (pathGiven) {
            return UsageError("only one file at a time");
        } else {
            path = arg;
            pathGiven = true;
        }
    }
    if (!pathGiven) path = "brindle.ini";
    if (path.empty() || (chartWanted && chartPath.empty())) return UsageError("empty file name");

    try {
        const Preview::Result result = Preview::Analyse(path);
        const std::vector<int> levels = all ? Preview::AllLevels() : Preview::CompactLevels(result);
        if (csv) {
            Preview::WriteMessages(stderr, result);
            Preview::WriteCsv(stdout, result, levels);
        } else {
            Preview::WriteMessages(stdout, result);
            if (!result.pluginLines.empty() || !result.problems.empty()) std::printf("\n");
            Preview::WriteTable(stdout, result, levels);
        }
        std::fflush(stdout);
        int status = result.ExitStatus();
        if (!chartPath.empty() && !WriteFile(chartPath, Preview::Chart(result))) {
            std::fprintf(stderr, "%s: %s: cannot write the chart (%s)\n", kProgram, chartPath.c_str(),
                         std::strerror(errno));
            status = kUsageError;
        }
        std::fprintf(stderr, "%s: %s\n", kProgram, result.Summary().c_str());
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kUsageError;
    }
}
