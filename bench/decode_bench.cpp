// Decoding throughput of -lh5- and -lh7- entries, in bytes of output per
// second: the decoder alone into memory, and the whole native stub
// extracting the same archive to disk.
//
//   build/native/bench/vornsfx_bench --benchmark_filter=Decode
//
// The entries are 32 MiB of mixed text and binary data, compressed by
// Debian's libjlha-java through our own WriteArchive program; they are made
// on the first run and kept in the build folder.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "app/sfx_app.h"
#include "bench/mixed_data.h"
#include "bench/rate.h"
#include "decode/frame.h"
#include "extract/header.h"
#include "extract/worker.h"

#ifdef VORNSFX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using bench::MIXED_SIZE;
using bench::mixed_data;
const std::string DATA_DIR = VORNSFX_BENCH_DATA;

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The archive of the mixed data for a method, made once.
std::string archive_for(const char* method)
{
    std::string archive = DATA_DIR + "/mixed" + std::string(method).substr(1, 3) + ".lzh";
    if (exists(archive))
        return archive;
    mkdir(DATA_DIR.c_str(), 0755);
    std::string input = DATA_DIR + "/mixed.bin";
    if (!exists(input)) {
        std::vector<unsigned char> data = mixed_data();
        FILE* f = fopen(input.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    std::string command = std::string("java -cp " VORNSFX_JLHA_JAR ":" VORNSFX_JLHA_CLASSES " WriteArchive ") +
                          archive + ".tmp " + method + " 1 " + input + " && mv " + archive + ".tmp " + archive;
    if (system(command.c_str()) != 0)
        return "";
    return archive;
}

// The first entry's header, with the archive positioned at its data.
bool open_entry(const std::string& archive, SfxApp* app, LzhHeader* header)
{
    clear_app(app);
    app->archive = fopen(archive.c_str(), "rb");
    return app->archive && read_entry_header(app, header) == HEADER_READ;
}

void decode_to_memory(benchmark::State& state, const char* method, int method_index)
{
    std::string archive = archive_for(method);
    SfxApp app;
    LzhHeader header;
    if (archive.empty() || !open_entry(archive, &app, &header)) {
        state.SkipWithError("no archive: java and libjlha-java are needed to make it");
        return;
    }
    long data_at = ftell(app.archive);
    std::vector<unsigned char> output(header.original_size);
    build_crc16_lookup();
    total_size = header.original_size;  // the progress arithmetic runs as in a real extraction
    for (auto _ : state) {
        fseek(app.archive, data_at, SEEK_SET);
        FILE* out = fmemopen(output.data(), output.size(), "wb");
        setvbuf(out, nullptr, _IONBF, 0);
        done_before = 0;
        last_percent = 0;
        DecodeJob job = {};
        job.source_stream = app.archive;
        job.target_stream = out;
        job.original_size = header.original_size;
        job.packed_size = header.packed_size;
        job.dictionary_bits = method_dictionary_bits[method_index];
        job.method_index = method_index;
        decode_entry(&job);
        fclose(out);
        if (crc16 != header.crc) {
            state.SkipWithError("CRC mismatch");
            break;
        }
    }
    total_size = 0;
    set_bytes_per_second(state, header.original_size);
    release_app(&app);
}

void stub_to_disk(benchmark::State& state, const char* method)
{
    std::string archive = archive_for(method);
    if (archive.empty()) {
        state.SkipWithError("no archive: java and libjlha-java are needed to make it");
        return;
    }
    std::string sfx = archive + ".sfx";
    std::string pack = std::string(VORNSFX_PACK " --stub " VORNSFX_STUB " --no-config -o ") + sfx + " " + archive;
    if (system(pack.c_str()) != 0) {
        state.SkipWithError("packing failed");
        return;
    }
    char folder[] = "/tmp/vornsfx-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string run = std::string("cd ") + folder + " && " + sfx + " </dev/null >/dev/null 2>&1";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = system(run.c_str());
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("the stub failed");
            break;
        }
        state.SetIterationTime(seconds);
        system((std::string("rm -f ") + folder + "/mixed.bin").c_str());
    }
    rmdir(folder);
    set_bytes_per_second(state, MIXED_SIZE);
}

#ifdef VORNSFX_HAVE_ZLIB
// For scale on the same machine and data: zlib's inflate, a decoder of the
// same family (LZ77 with Huffman codes), into memory.
void zlib_inflate(benchmark::State& state)
{
    std::string input = DATA_DIR + "/mixed.bin";
    if (archive_for("-lh5-").empty() || !exists(input)) {
        state.SkipWithError("no data");
        return;
    }
    std::vector<unsigned char> data(MIXED_SIZE);
    FILE* f = fopen(input.c_str(), "rb");
    size_t got = fread(data.data(), 1, data.size(), f);
    fclose(f);
    uLongf packed_size = compressBound(got);
    std::vector<unsigned char> packed(packed_size);
    compress2(packed.data(), &packed_size, data.data(), got, 6);
    std::vector<unsigned char> output(got);
    for (auto _ : state) {
        uLongf out_size = output.size();
        if (uncompress(output.data(), &out_size, packed.data(), packed_size) != Z_OK || out_size != got) {
            state.SkipWithError("inflate failed");
            break;
        }
    }
    set_bytes_per_second(state, static_cast<int64_t>(got));
}
#endif

}  // namespace

// Rates in MB/s (10^6 bytes). On this noisy machine run them repeated and
// quote the medians, which agree with each other row by row:
//   vornsfx_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
BENCHMARK_CAPTURE(decode_to_memory, lh5, "-lh5-", 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_to_memory, lh7, "-lh7-", 7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stub_to_disk, lh5, "-lh5-")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stub_to_disk, lh7, "-lh7-")->UseManualTime()->Unit(benchmark::kMillisecond);
#ifdef VORNSFX_HAVE_ZLIB
BENCHMARK(zlib_inflate)->Unit(benchmark::kMillisecond);
#endif
