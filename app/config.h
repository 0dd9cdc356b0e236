// The payload's configuration block.
//
// A self-extracting file is this program padded to PAYLOAD_OFFSET bytes,
// then the block, then an ordinary LZH archive. The block begins with one
// byte `present`: 0 means no configuration and a one-byte block; any other
// value is followed by
//   T, title[T], under_program_files, D, destination[D], L, link_target[L],
//   start_menu_option, desktop_option, send_to_option,
//   R, launch_file[R], S, shortcut_name[S]
// with every length a single byte and every text unterminated ANSI.
#pragma once

#include "app/sfx_app.h"

// The build sets VORNSFX_PAYLOAD_OFFSET: 32768, larger only for a sanitized stub.
#ifndef VORNSFX_PAYLOAD_OFFSET
#define VORNSFX_PAYLOAD_OFFSET 32768
#endif
enum : long { PAYLOAD_OFFSET = VORNSFX_PAYLOAD_OFFSET };

// The destination as the block stores it, before it is composed. Filled by
// read_config when asked for (the packer's --show prints it).
struct StoredDestination {
    char text[256];
    unsigned char under_program_files;
    bool too_long;  // the composed destination did not fit in PATH_BUFFER
};

// Reads the block from app->archive, which stands at PAYLOAD_OFFSET, into
// the application object. True: the stream stands on the archive's first
// header. False: the file ended inside the block, or the composed
// destination would not fit in PATH_BUFFER bytes.
bool read_config(SfxApp* app, StoredDestination* stored = nullptr);

// Reads `count` bytes one at a time; false as soon as the stream reports
// its end. A count of 0 or less is true at once.
bool read_config_bytes(SfxApp* app, int count, unsigned char* buffer);
