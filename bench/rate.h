// Throughput in bytes per second, shown in units of 10^6 bytes (MB/s):
// Google Benchmark's own SetBytesProcessed shows binary units (MiB/s).
#pragma once

#include <benchmark/benchmark.h>

#include <stdint.h>

inline void set_bytes_per_second(benchmark::State& state, int64_t bytes_per_iteration)
{
    state.counters["bytes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(bytes_per_iteration),
                           benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}
