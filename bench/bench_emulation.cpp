// How fast the emulated PC runs the program: emulated seconds per second of CPU for one whole
// utterance (key, speech, closing pause, Escape), the machine alone.
#include "platform/host/clock.hpp"
#include "platform/host/machine.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The program reads varkint.dat from the current directory: run in a directory that has one.
void enter_data_directory() {
    static const std::filesystem::path directory = [] {
        const auto path = std::filesystem::temp_directory_path() / "facetalk-bench";
        std::filesystem::create_directories(path);
        std::vector<char> samples(29700);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<char>(128 + 100 * ((i / 40) % 2 == 0 ? 1 : -1));
        }
        std::ofstream(path / "varkint.dat", std::ios::binary).write(samples.data(), static_cast<std::streamsize>(samples.size()));
        return path;
    }();
    std::filesystem::current_path(directory);
}

void BM_OneUtterance(benchmark::State& state) {
    enter_data_directory();
    double emulated_seconds = 0;
    for (auto _ : state) {
        Machine machine(MachineConfig{1, 3});
        machine.keyboard.queue({clock_count_from_seconds(0.01), 0x1E61});
        machine.keyboard.close_input();
        benchmark::DoNotOptimize(machine.run_program());
        emulated_seconds += seconds_from_clock_count(machine.now());
    }
    state.counters["emulated_s_per_cpu_s"] = benchmark::Counter(emulated_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneUtterance)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
