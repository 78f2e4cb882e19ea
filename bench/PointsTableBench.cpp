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
const std::string& TypicalConfig() {
    static const std::string path =
        WriteConfig("brindle_bench_typical.ini", "; Brindle: perk points per level\n"
                                                 "[points]\n"
                                                 "; level = points per level from that level on\n"
                                                 "2 = 1\n"
                                                 "10 = 1.5\n"
                                                 "20 = 1\n"
                                                 "30 = 0.5 ; slower\n"
                                                 "50 = 0.25\n"
                                                 "80 = 0.1\n");
    return path;
}

// A key for every level: the fill finds a value at each of them.
const std::string& EveryLevelConfig() {
    static const std::string path = [] {
        std::string text = "[points]\n";
        for (int level = kMinLevel; level <= kMaxLevel; ++level)
            text += std::to_string(level) + " = " + std::to_string(level % 7) + ".25\n";
        return WriteConfig("brindle_bench_every_level.ini", text);
    }();
    return path;
}

void BuildTypical(benchmark::State& state) {
    const std::string& path = TypicalConfig();
    for (auto _ : state) {
        BuildPointsTable(path.c_str());
        benchmark::DoNotOptimize(PointsTable);
    }
}
BENCHMARK(BuildTypical)->Unit(benchmark::kMicrosecond);

void BuildEveryLevel(benchmark::State& state) {
    const std::string& path = EveryLevelConfig();
    for (auto _ : state) {
        BuildPointsTable(path.c_str());
        benchmark::DoNotOptimize(PointsTable);
    }
}
BENCHMARK(BuildEveryLevel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
