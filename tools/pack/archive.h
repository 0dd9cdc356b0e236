// LZH archives on the packer's side: the check of an archive given on the
// command line, and the archive written from a folder.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/pack/codepage.h"
#include "tools/pack/output.h"

namespace pack {

// CRC-16 of the LZH format (reflected polynomial 0xA001, start 0, no final
// XOR), continued from `crc`.
uint16_t crc16(const void* data, size_t size, uint16_t crc = 0);

// The CRC-16 of a followed by b, from the CRC of each and b's length.
uint16_t crc16_combine(uint16_t a, uint16_t b, uint64_t b_length);

// Walks the archive in `file` from its current position to its end marker
// or its end and throws Failure (the message begins with `what`) unless
// every header is one the self-extractor can read: level 0, 1 or 2, a
// method id of the form -xxx-, a known layout, extended headers within
// their bounds and packed data that the file holds. An empty archive is the
// single byte 0. Leaves the file positioned where it started. Returns true
// when the archive ends with its end marker, the byte 0, and false when the
// file ends instead (some archivers leave the marker out).
bool check_archive(FILE* file, const std::string& what);

// One entry of an archive written from a folder.
struct FolderEntry {
    std::string source;                // the file or folder on disk
    std::vector<std::string> folders;  // path components in the code page
    std::string name;                  // file name in the code page; empty for a folder
    bool is_folder = false;
    uint32_t size = 0;
    uint32_t time = 0;  // modification time, seconds since 1970 UTC
};

// The longest entry path (folders and name, with separators) the
// self-extractor can hold.
enum : size_t { MAX_ENTRY_PATH = 259 };

// What --from-dir is told besides the folder.
struct ScanOptions {
    std::vector<std::string> excludes;  // --exclude patterns (see exclude.h)
    std::string output;                 // -o, which must not be among the files
};

// Every file and folder below `root`, folders before their contents, names
// in byte order within each folder; symbolic links are followed, and paths
// matching an exclude pattern are left out. Throws Failure listing every
// name that cannot be packed as it is: one Windows cannot hold (names.h),
// that does not convert, that the self-extractor would rename, or whose path
// is too long; a file of 4 GiB or more, anything that is neither a file nor
// a folder, a symbolic link to nothing, a link loop, and a folder with no
// file at all. Throws Failure at once when the output would be one of the
// files.
std::vector<FolderEntry> scan_folder(const std::string& root, const CodePage& code_page,
                                     const ScanOptions& options = {});

// Where a level-2 header written here holds its own CRC-16: in the first
// extended header, behind its type byte.
enum : size_t { HEADER_CRC_OFFSET = 27 };

// The level-2 header of an entry whose data has the given CRC-16: stored
// (-lh0-) or a folder (-lhd-), or packed with `method` (such as "-lh7-")
// into packed_size bytes. Its length depends on the names only.
std::string level2_header(const FolderEntry& entry, uint16_t crc);
std::string level2_header(const FolderEntry& entry, uint16_t crc, const std::string& method, uint32_t packed_size);

}  // namespace pack
