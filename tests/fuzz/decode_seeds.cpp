// Seeds for decode_fuzz: every compressed entry of the given archives of at
// most 1 MiB, in that target's input layout, written to OUTPUT_FOLDER.
//
//   decode_seeds OUTPUT_FOLDER ARCHIVE...
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/sfx_app.h"
#include "extract/header.h"
#include "extract/worker.h"

// Writes one decode_fuzz seed per compressed entry of each archive listed after the output folder,
// skipping archives that cannot be opened, and prints the count.
int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: decode_seeds OUTPUT_FOLDER ARCHIVE...\n");
        return 2;
    }
    int written = 0;
    for (int a = 2; a < argc; ++a) {
        SfxApp app;
        clear_app(&app);
        app.archive = fopen(argv[a], "rb");
        if (app.archive == nullptr)
            continue;
        LzhHeader header;
        for (int entry = 0; read_entry_header(&app, &header) == HEADER_READ; ++entry) {
            long data_start = ftell(app.archive);
            int index = METHOD_FIRST_DECODED;
            // Matches the five-byte method id against method_ids in the decoded range; an index
            // past METHOD_LAST_DECODED means the entry is not a compressed method and gets no
            // seed.
            while (index <= METHOD_LAST_DECODED && memcmp(header.method_id, method_ids[index], 5) != 0)
                ++index;
            if (index <= METHOD_LAST_DECODED && header.original_size <= (1u << 20) &&
                header.packed_size <= (1u << 20)) {
                std::vector<unsigned char> seed(5 + header.packed_size);
                seed[0] = static_cast<unsigned char>(index - METHOD_FIRST_DECODED);
                // Zero means no stream bytes behind the packed data and no right shift of the
                // original size.
                seed[1] = 0;
                // Three little-endian bytes hold any size up to 1 MiB, which needs 21 bits.
                seed[2] = header.original_size & 0xFF;
                seed[3] = header.original_size >> 8 & 0xFF;
                seed[4] = header.original_size >> 16 & 0xFF;
                size_t got = fread(seed.data() + 5, 1, header.packed_size, app.archive);
                // A truncated archive gives a shorter seed, not zero padding.
                seed.resize(5 + got);
                std::string name = std::string(argv[1]) + "/" + std::to_string(a) + "-" + std::to_string(entry);
                FILE* out = fopen(name.c_str(), "wb");
                if (out != nullptr) {
                    fwrite(seed.data(), 1, seed.size(), out);
                    written += fclose(out) == 0;
                }
            }
            // Seeks past the packed data from its start whether or not a seed was read.
            if (fseek(app.archive, data_start + static_cast<long>(header.packed_size), SEEK_SET) != 0)
                break;
        }
        release_app(&app);
    }
    printf("%d decoder seeds\n", written);
    return 0;
}
