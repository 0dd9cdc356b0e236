// The configuration block the packer writes between the padded stub and
// the archive. All texts are already in the target code page.
#pragma once

#include <stdint.h>

#include <string>

namespace pack {

// The size the stub is padded to; the block begins at this file offset
// (32768; the build sets it, larger only for a sanitized stub).
#ifndef VORNSFX_PAYLOAD_OFFSET
#define VORNSFX_PAYLOAD_OFFSET 32768
#endif
enum : uint32_t { STUB_SIZE = VORNSFX_PAYLOAD_OFFSET };

// ShortcutOption bytes as the modes of the command line name them.
enum ShortcutMode : uint8_t {
    MODE_OFF = 0,
    MODE_OFFERED = 1,
    MODE_FORCED = 2,
    MODE_CHECKED = 3,
};

// "off", "offered", "checked" or "forced"; false for anything else.
bool parse_mode(const std::string& name, ShortcutMode* mode);
// The mode named by bits 0 and 1 of an option byte.
const char* mode_name(uint8_t option);

// Longest stored destination that still fits the stub's 260-byte path
// buffer once "X:\Program Files\" stands in front of it.
enum : size_t { MAX_PROGRAM_FILES_DESTINATION = 242 };

struct BlockFields {
    bool present = true;  // false: the one-byte block without configuration
    std::string title;
    bool under_program_files = false;
    std::string destination;
    std::string link_target;
    ShortcutMode start_menu = MODE_OFF;
    ShortcutMode desktop = MODE_OFF;
    ShortcutMode send_to = MODE_OFF;
    std::string launch_file;
    std::string shortcut_name;
};

// The block's bytes. Throws Failure for a text longer than 255 bytes or a
// destination the stub could not compose.
std::string encode_block(const BlockFields& fields);

}  // namespace pack
