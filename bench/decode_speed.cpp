// Decoding speed of one archive's first entry, into the null device: the
// decoder alone, CRC included, as the stub runs it. Built for both targets,
// so that the Windows build's decoder is timed under Wine on the same
// archive as the native one (the Google benchmark has no 32-bit build).
//
//   decode_speed --write-mixed FILE   writes the benchmarks' 32 MiB of data
//   decode_speed ARCHIVE [RUNS]       decodes the first entry RUNS times (7)
//
// Prints the time of the fastest and the median run, in ns per byte of
// output and in MB/s (10^6 bytes); exit status 1 when the archive
// cannot be read or an entry does not decode to its CRC.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/sfx_app.h"
#include "bench/mixed_data.h"
#include "decode/frame.h"
#include "extract/header.h"
#include "extract/worker.h"

namespace {

// Seconds on a steady clock. Wall time, not processor time: under Wine
// the process times advance in steps of 10 to 20 ms, too coarse for a run.
double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int write_mixed(const char* path)
{
    std::vector<unsigned char> data = bench::mixed_data();
    FILE* f = fopen(path, "wb");
    if (f == nullptr || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0) {
        fprintf(stderr, "decode_speed: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

const char NULL_DEVICE[] =
#ifdef _WIN32
    "NUL";
#else
    "/dev/null";
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--write-mixed") == 0)
        return write_mixed(argv[2]);
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: decode_speed ARCHIVE [RUNS] | decode_speed --write-mixed FILE\n");
        return 2;
    }
    int runs = argc == 3 ? atoi(argv[2]) : 7;
    if (runs < 1)
        runs = 1;

    SfxApp app;
    clear_app(&app);
    LzhHeader header;
    app.archive = fopen(argv[1], "rb");
    if (app.archive == nullptr || read_entry_header(&app, &header) != HEADER_READ) {
        fprintf(stderr, "decode_speed: cannot read the first entry of %s\n", argv[1]);
        return 1;
    }
    int method = 0;
    while (method < METHOD_COUNT && memcmp(header.method_id, method_ids[method], 5) != 0)
        ++method;
    if (!method_available(method)) {
        fprintf(stderr, "decode_speed: %.5s is not a decoded method\n", header.method_id);
        return 1;
    }
    long data_at = ftell(app.archive);
    build_crc16_lookup();
    total_size = header.original_size;  // progress arithmetic as in a real extraction

    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        fseek(app.archive, data_at, SEEK_SET);
        FILE* out = fopen(NULL_DEVICE, "wb");
        if (out == nullptr)
            return 1;
        done_before = 0;
        last_percent = 0;
        DecodeJob job = {};
        job.source_stream = app.archive;
        job.target_stream = out;
        job.original_size = header.original_size;
        job.packed_size = header.packed_size;
        job.dictionary_bits = method_dictionary_bits[method];
        job.method_index = method;
        double start = now_seconds();
        int result = decode_entry(&job);
        seconds.push_back(now_seconds() - start);
        fclose(out);
        if (result != DECODE_DONE || crc16 != header.crc) {
            fprintf(stderr, "decode_speed: %.5s entry does not decode to its CRC\n", header.method_id);
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    double bytes = header.original_size;
    double fastest = seconds.front(), median = seconds[seconds.size() / 2];
    printf("%.5s %d-bit: %u bytes, %d runs; fastest %.2f ns/byte (%.0f MB/s), median %.2f ns/byte (%.0f MB/s)\n",
           header.method_id, static_cast<int>(sizeof(void*) * 8), static_cast<unsigned>(header.original_size), runs,
           fastest * 1e9 / bytes, bytes / fastest / 1e6, median * 1e9 / bytes, bytes / median / 1e6);
    release_app(&app);
    return 0;
}
