// The archive of a folder: every folder as -lhd-, every file packed with
// the chosen method (or stored as -lh0- when that is not smaller), level-2
// headers, the end marker.
#pragma once

#include <stdint.h>

#include <vector>

#include "encode/lzh_encoder.h"
#include "tools/pack/archive.h"
#include "tools/pack/output.h"
#include "tools/pack/progress.h"

namespace pack {

struct Compression {
    int dictionary_bits = 16;  // 13 (-lh5-), 15 (-lh6-), 16 (-lh7-); 0 stores every file
    int level = encode::DEFAULT_LEVEL;
    unsigned threads = 0;      // 0: one per processor
};

struct ArchiveTotals {
    uint64_t files = 0;
    uint64_t input = 0;   // bytes of the files
    uint64_t output = 0;  // bytes of the archive
};

// Writes the entries' archive to `out`. Pieces of the files are packed on
// several threads; the bytes written are the same for any thread count.
// Throws Failure naming the file that cannot be read or has changed.
ArchiveTotals write_folder_archive(const std::vector<FolderEntry>& entries, OutputFile* out,
                                   const Compression& compression, Progress* progress);

}  // namespace pack
