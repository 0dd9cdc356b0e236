// The extraction worker: the body of the worker thread. It walks the
// archive from the stream's position to its end and writes every entry under
// the current directory (the destination), then posts SFXM_FINISHED or
// SFXM_ABORTED to the progress window.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "decode/frame.h"

struct SfxApp;
struct LzhHeader;

// The method ids in index order; the index selects the method everywhere.
extern const char method_ids[METHOD_COUNT][6];
// Dictionary bits of each method, 0 for those the frame does not decode.
extern const unsigned char method_dictionary_bits[METHOD_COUNT];

// The thread body; `app` is the SfxApp.
void extraction_worker(void* app);

// Sum of the original sizes of the entries from the stream's position on;
// the position is the same afterwards. Stops at a header whose sizes would
// send it backwards or past the end of the stream.
uint32_t prescan_total(SfxApp* app);

// Writes one entry. True: the walk may go on (written or skipped). False:
// it must stop (the file or folder cannot be created, the data cannot be
// written or are damaged, or aborted); but for an abort the entry's warning
// has been shown and `failed` set.
bool extract_entry(SfxApp* app, LzhHeader* header);

// Writes the entry's data to `out` and returns the CRC-16 of what was
// written; entry_error tells whether everything could be written.
uint16_t write_entry_data(SfxApp* app, FILE* out, uint32_t original_size, uint32_t packed_size,
                          const char* path, int method_index);

// Copies `count` bytes of stored data from the archive to `out`. Returns
// the bytes copied, 0 on an abort; stops early, with entry_error set, when
// the archive ends or a write fails.
uint32_t copy_stored(SfxApp* app, FILE* out, uint32_t count);

// The output stream for a file entry, its folders created when it cannot
// be opened at once; null when the file cannot be created.
FILE* open_output(SfxApp* app, const char* path);

// The folders of a folder entry (its path cleaned): all of them when the
// path ends with `/`, else those above its last component. False when one
// cannot be made.
bool make_entry_folders(SfxApp* app, const char* path);
