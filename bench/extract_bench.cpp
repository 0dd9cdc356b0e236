// Throughput of the paths every byte takes: the CRC-16 and the stored copy
// from the archive stream to an output file.
//
//   build/native/bench/vornsfx_bench
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "app/sfx_app.h"
#include "bench/rate.h"
#include "decode/frame.h"
#include "extract/worker.h"

// Times crc16_update over range(0) bytes; crc16 is shared state, so it is reset each pass to keep
// every iteration's work the same.
static void BM_Crc16(benchmark::State& state)
{
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
    // Bytes vary rather than repeat zeros: i = 2 gives 269, kept as 13.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    // Built once, outside the timed loop.
    build_crc16_lookup();
    for (auto _ : state) {
        crc16 = 0;
        crc16_update(data.data(), static_cast<uint32_t>(data.size()));
        benchmark::DoNotOptimize(crc16);
    }
    set_bytes_per_second(state, state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(64 << 10)->Arg(4 << 20);

// Times copy_stored moving 16 MiB from a temporary file, standing in for the archive, to the null
// device.
static void BM_CopyStored(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    FILE* archive = tmpfile();
    std::vector<unsigned char> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(i * 31);
    fwrite(data.data(), 1, size, archive);
    FILE* out = fopen("/dev/null", "wb");
    SfxApp app;
    clear_app(&app);
    app.archive = archive;
    build_crc16_lookup();
    for (auto _ : state) {
        // Each pass must start at the file's beginning; otherwise later passes would read from the
        // end.
        rewind(archive);
        benchmark::DoNotOptimize(copy_stored(&app, out, static_cast<uint32_t>(size)));
    }
    // Rate is iterations times range(0) bytes, shown in units of 10^6 bytes.
    set_bytes_per_second(state, state.range(0));
    fclose(out);
    release_app(&app);
}
BENCHMARK(BM_CopyStored)->Arg(16 << 20);
