// The LZH entry header reader: levels 0, 1 and 2 with their extended
// headers, turned into one LzhHeader per entry.
//
// A header is hostile until checked. It is read into a buffer of
// HEADER_BUFFER bytes, and every read from that buffer is preceded by
// header_holds(), which checks that the bytes lie inside the header.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct SfxApp;

enum { HEADER_BUFFER = 4096 };

struct LzhHeader {
    char method_id[5];     // e.g. "-lh5-", not validated here
    char method_end;       // always 0, so method_id reads as a string
    uint32_t packed_size;  // level 1: without the extended headers
    uint32_t original_size;
    uint32_t stamp;        // the raw time field
    uint8_t attribute;     // MS-DOS attribute, carried but never applied
    uint8_t level;
    // Directory and name with `/` separators, NUL-terminated. Empty when
    // directory and name together do not fit in PATH_BUFFER - 1 bytes: such
    // an entry cannot be created and the worker skips it.
    char path[PATH_BUFFER];
    uint16_t crc;          // CRC-16 of the extracted data
    bool has_crc;
    uint8_t os_id;         // 0 when the header has none
    int32_t time;          // seconds since 1970-01-01 00:00 UTC
};

// What read_entry_header found.
enum HeaderRead {
    HEADER_READ,     // a header: the stream stands on the entry's first packed byte
    HEADER_END,      // the archive ended: a zero byte or exactly the end of the stream
    HEADER_DAMAGED,  // a header that cannot be read; its message box has been shown
};

// Reads the header at the archive stream's position into `header`. A header
// cut short or lying about its lengths shows "the archive is damaged", one
// of an unknown layout "Unknown header".
HeaderRead read_entry_header(SfxApp* app, LzhHeader* header);

// Shows "the archive is damaged" (a warning, no caption of its own) and
// returns HEADER_DAMAGED.
HeaderRead archive_damaged(SfxApp* app);

// Little-endian values at app->header_cursor; they advance the cursor. The
// caller has checked with header_holds() that the bytes are there.
uint8_t next_u8(SfxApp* app);
uint16_t next_u16(SfxApp* app);
uint32_t next_u32(SfxApp* app);

// Seconds since 1970-01-01 00:00 UTC for an MS-DOS stamp in local standard
// time (no daylight saving). 0 gives 0. Fields are not range-checked and
// carry arithmetically; months 13 to 15 carry into the next year the same
// way (as January to March of it, not counting its leap day).
int32_t dos_stamp_to_time(uint32_t stamp);
