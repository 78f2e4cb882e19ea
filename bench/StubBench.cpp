// Cost of the level-up stub, the only code of the plugin that runs during play: per level gained on
// the table path, and for the paths that read nothing past the first carry or nothing at all.
#include "Hooks.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <sys/mman.h>
#include <xbyak/xbyak.h>

namespace {

constexpr std::size_t kCodeSize = 4096;
constexpr std::size_t kTableSize = 10000;

// uint64_t Run(reached, left, held): the game's registers from System V arguments, then the call.
class CallThunk : public Xbyak::CodeGenerator {
public:
    CallThunk(void* destination, std::size_t room, const void* stub) : CodeGenerator(room, destination) {
        push(rbx);
        movzx(eax, di);
        movzx(esi, si);
        movzx(ebx, dl);
        call(stub);
        pop(rbx);
        ret();
    }
};

using RunFn = uint64_t (*)(uint64_t reached, uint64_t left, uint64_t held);

class Stub {
public:
    explicit Stub(uint8_t fill) {
        std::memset(m_table, fill, sizeof(m_table));
        void* p =
            mmap(nullptr, kCodeSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_code = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (!m_code) return;
        EmitAddPointsStub(m_code, m_table);
        CallThunk thunk(m_code + 256, kCodeSize - 256, m_code);
        m_run = reinterpret_cast<RunFn>(const_cast<uint8_t*>(thunk.getCode()));
    }
    ~Stub() {
        if (m_code) munmap(m_code, kCodeSize);
    }
    Stub(const Stub&) = delete;
    Stub& operator=(const Stub&) = delete;

    RunFn Run() const { return m_run; }

private:
    uint8_t m_table[kTableSize];
    uint8_t* m_code = nullptr;
    RunFn m_run = nullptr;
};

void Report(benchmark::State& state, int64_t levels) {
    state.counters["per_level"] =
        benchmark::Counter(static_cast<double>(state.iterations() * levels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Levels gained at once, with entries of 0 so that the count never saturates: every level is read.
void BM_StubPerLevelGained(benchmark::State& state) {
    Stub stub(0);
    if (!stub.Run()) return state.SkipWithError("no executable memory");
    const uint64_t levels = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        uint64_t left = 1;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(stub.Run()(left + levels, left, 0));
    }
    Report(state, static_cast<int64_t>(levels));
}
BENCHMARK(BM_StubPerLevelGained)->Arg(1)->Arg(2)->Arg(8)->Arg(64)->Arg(1024)->Arg(9999);

// Entries of 255: the first addition carries and the loop ends, however many levels were gained.
void BM_StubSaturatesAtOnce(benchmark::State& state) {
    Stub stub(255);
    if (!stub.Run()) return state.SkipWithError("no executable memory");
    for (auto _ : state) {
        uint64_t left = 1;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(stub.Run()(10000, left, 1));
    }
}
BENCHMARK(BM_StubSaturatesAtOnce);

// A level reached beyond the table: one point, no read.
void BM_StubBeyondTheTable(benchmark::State& state) {
    Stub stub(0);
    if (!stub.Run()) return state.SkipWithError("no executable memory");
    for (auto _ : state) {
        uint64_t left = 10000;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(stub.Run()(10001, left, 7));
    }
}
BENCHMARK(BM_StubBeyondTheTable);

} // namespace

BENCHMARK_MAIN();
