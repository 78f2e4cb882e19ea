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

// 20,000 names that differ only in two bytes in the middle and one near the end, under one section.
std::string CollidingNamesPath() {
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text = "[other]\n";
    for (int i = 0; i < 20000; ++i) {
        const int a = i % 36, b = (i / 36) % 36, c = (i / 1296) % 36;
        text += std::string("abcdef") + letters[a] + letters[b] + "ghijkl" + letters[c] + "x = 1\n";
    }
    return WriteConfig("brindle_bench_colliding.ini", text);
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

// Files of a given size in megabytes and of one shape, to show that reading grows with the file and
// not faster, whatever the names: line(i) gives the i-th line.
std::string ShapePath(const char* shape, std::string (*line)(long), long megabytes) {
    std::string text = "[points]\n";
    for (long i = 0; text.size() < static_cast<std::size_t>(megabytes) << 20; ++i) text += line(i);
    return WriteConfig((std::string("brindle_bench_") + shape + std::to_string(megabytes) + ".ini").c_str(),
                       text);
}

std::string LevelLine(long i) {
    return std::to_string(i + 2) + " = " + std::to_string(i % 7) + ".25\n";
}

std::string CollidingLine(long i) {
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = "abcdef";
    name += letters[i % 36];
    name += letters[(i / 36) % 36];
    name += "ghijkl";
    name += letters[(i / 1296) % 36];
    name += letters[(i / 46656) % 36];
    return name + " = 1\n";
}

// Spellings of one key that differ in the case of their letters: all are one key.
std::string CaseSpellingLine(long i) {
    std::string name = "abcdefghijklmnopqrstuvwx";
    for (int bit = 0; bit < 24; ++bit) {
        if (i >> bit & 1) name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
    }
    return name + " = 1\n";
}

std::string SectionLine(long i) {
    return "[s" + std::to_string(i) + "]\nk = 1\n";
}

std::string CommentLine(long) {
    return "; a comment line of some fifty bytes, to fill the file\n";
}

std::string RepeatedKeyLine(long i) {
    return "5 = " + std::to_string(i % 10) + "\n";
}

void BM_ReadShape(benchmark::State& state, const char* shape, std::string (*line)(long)) {
    const std::string path = ShapePath(shape, line, state.range(0));
    for (auto _ : state) {
        const ConfigReader reader(path);
        benchmark::DoNotOptimize(reader.ParseError());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
}

#define BRINDLE_SHAPE(shape, line)                                                                           \
    BENCHMARK_CAPTURE(BM_ReadShape, shape, #shape, line)                                                     \
        ->Arg(1)                                                                                             \
        ->Arg(10)                                                                                            \
        ->Arg(100)                                                                                           \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Iterations(1)
BRINDLE_SHAPE(Levels, LevelLine);
BRINDLE_SHAPE(CollidingNames, CollidingLine);
BRINDLE_SHAPE(CaseSpellings, CaseSpellingLine);
BRINDLE_SHAPE(Sections, SectionLine);
BRINDLE_SHAPE(Comments, CommentLine);
BRINDLE_SHAPE(RepeatedKey, RepeatedKeyLine);

BENCHMARK_CAPTURE(BM_BuildPointsTable, Sample, SamplePath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadConfigOnly, Sample, SamplePath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPointsTable, Typical, TypicalPath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadConfigOnly, Typical, TypicalPath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPointsTable, Reaching9990, Reaching9990Path)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadConfigOnly, Reaching9990, Reaching9990Path)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPointsTable, EveryLevel, EveryLevelPath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadConfigOnly, EveryLevel, EveryLevelPath)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPointsTable, CollidingNames, CollidingNamesPath)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
