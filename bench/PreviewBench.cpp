// The preview's analysis natively, with all that the editor page shows of it after each change of
// the text: the report, the CSV and the chart. bench/editor_bench.py times the page's module on the
// same files in Chromium.
#include "Preview.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string SampleBytes() {
    std::ifstream file(BRINDLE_SAMPLE_INI, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A key for every level, as points_bench writes it.
std::string EveryLevelBytes() {
    std::string text = "[points]\n";
    for (int level = Preview::kFirstLevel; level <= Preview::kLastLevel; ++level)
        text += std::to_string(level) + " = " + std::to_string(level % 7) + ".25\n";
    return text;
}

void AnalyseAndShow(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        const Preview::Result result = Preview::AnalyseBytes("brindle.ini", bytes);
        Preview::Report report = Preview::ComposeReport(result, Preview::ReportOptions());
        std::string csv = Preview::CsvText(result, Preview::CompactLevels(result));
        std::string chart = Preview::Chart(result);
        benchmark::DoNotOptimize(report);
        benchmark::DoNotOptimize(csv);
        benchmark::DoNotOptimize(chart);
    }
}

void BM_PreviewSample(benchmark::State& state) {
    AnalyseAndShow(state, SampleBytes());
}
BENCHMARK(BM_PreviewSample)->Unit(benchmark::kMillisecond);

void BM_PreviewKeyForEveryLevel(benchmark::State& state) {
    AnalyseAndShow(state, EveryLevelBytes());
}
BENCHMARK(BM_PreviewKeyForEveryLevel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
