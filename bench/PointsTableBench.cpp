// The points table's build at load, for the files players write, against reading the same file alone.
#include "Config.h"
#include "PointsTable.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string WriteConfig(const char* name, const std::string& text) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// What a player's file looks like: a comment or two and a handful of ranges.
const char kTypical[] = "; Brindle: perk points per level\n"
                        "[points]\n"
                        "; level = points per level from that level on\n"
                        "2 = 1\n"
                        "10 = 1.5\n"
                        "20 = 1\n"
                        "30 = 0.5 ; slower\n"
                        "50 = 0.25\n"
                        "80 = 0.1\n";

std::string TypicalPath() {
    return WriteConfig("brindle_bench_typical.ini", kTypical);
}

// The same ranges and one near the top: the fill then runs through the configured range to 9990.
std::string Reaching9990Path() {
    return WriteConfig("brindle_bench_9990.ini", std::string(kTypical) + "9990 = 2\n");
}

// A key for every level: the fill finds a value at each of them.
std::string EveryLevelPath() {
    std::string text = "[points]\n";
    for (int level = kMinLevel; level <= kMaxLevel; ++level)
        text += std::to_string(level) + " = " + std::to_string(level % 7) + ".25\n";
    return WriteConfig("brindle_bench_every_level.ini", text);
}

// The commented file that ships with the plugin.
std::string SamplePath() {
    return BRINDLE_SAMPLE_INI;
}

void BM_BuildPointsTable(benchmark::State& state, std::string (*makePath)()) {
    const std::string path = makePath();
    for (auto _ : state) {
        BuildPointsTable(path.c_str());
        benchmark::DoNotOptimize(PointsTable);
    }
}

// The floor: only reading the file into the reader, which the build cannot do without.
void BM_ReadConfigOnly(benchmark::State& state, std::string (*makePath)()) {
    const std::string path = makePath();
    for (auto _ : state) {
        const ConfigReader reader(path);
        benchmark::DoNotOptimize(reader.ParseError());
    }
}

BENCHMARK_CAPTURE(BM_BuildPointsTable, Sample, SamplePath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadConfigOnly, Sample, SamplePath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPointsTable, Typical, TypicalPath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadConfigOnly, Typical, TypicalPath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPointsTable, Reaching9990, Reaching9990Path)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadConfigOnly, Reaching9990, Reaching9990Path)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPointsTable, EveryLevel, EveryLevelPath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadConfigOnly, EveryLevel, EveryLevelPath)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
