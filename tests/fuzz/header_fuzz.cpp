// Fuzz target: the entry header reader on hostile bytes, read from a stream
// over memory. Headers are read one after another as the walk does (each
// entry's packed data skipped), and every header read must be sound: a
// method id that ends, a path that ends inside its buffer, a stream
// position inside the input.
//
//   bash scripts/fuzz.sh header [SECONDS]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/sfx_app.h"
#include "extract/header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SfxApp app;
    clear_app(&app);
    app.archive = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (app.archive == nullptr)
        abort();

    LzhHeader header;
    long start = 0;
    while (read_entry_header(&app, &header) == HEADER_READ) {
        long data_start = ftell(app.archive);
        if (data_start <= start || static_cast<size_t>(data_start) > size) {
            fprintf(stderr, "header read left the stream at %ld (header at %ld, %zu bytes)\n", data_start,
                    start, size);
            abort();
        }
        if (header.method_end != 0 || memchr(header.path, 0, sizeof header.path) == nullptr) {
            fprintf(stderr, "header fields not terminated\n");
            abort();
        }
        if (app.header_cursor != nullptr)
            abort();
        unsigned long long next = static_cast<unsigned long long>(data_start) + header.packed_size;
        if (next >= size)
            break;
        start = static_cast<long>(next);
        if (fseek(app.archive, start, SEEK_SET) != 0)
            break;
    }
    release_app(&app);
    return 0;
}
