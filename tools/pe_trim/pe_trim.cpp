// Shrinks the headers of a Windows executable to fewer 512-byte units.
//
// GNU ld writes a DOS stub of 64 bytes after the 64-byte DOS header, so
// with four sections the PE headers end just past 512 bytes and the first
// section starts at 1024. Here the DOS stub is one of 32 bytes (it prints a
// line and exits, as the long one does), the PE headers follow at 0x60, and
// when they then fit in fewer file-alignment units, every section's data
// moves down by the difference. Nothing else in the file holds a file
// offset: the tool refuses files with a symbol table, a debug directory or
// a certificate. The checksum is computed afresh when the linker set one.
// A file that would not shrink is left as it is.
//
//   pe_trim FILE
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

uint32_t get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// 16-bit code at CS:0 of the DOS load module: print the line behind it,
// exit with status 1.
const unsigned char DOS_STUB[] = {
    0x0E,              // push cs
    0x1F,              // pop ds
    0xBA, 0x0E, 0x00,  // mov dx, 14 (the line)
    0xB4, 0x09,        // mov ah, 9 (print up to '$')
    0xCD, 0x21,        // int 21h
    0xB8, 0x01, 0x4C,  // mov ax, 4C01h (exit, status 1)
    0xCD, 0x21,        // int 21h
    'N', 'e', 'e', 'd', 's', ' ', 'W', 'i', 'n', 'd', 'o', 'w', 's', '.', '\r', '\n', '$',
};
const size_t DOS_HEADER_SIZE = 64;
// The PE headers start 8-byte aligned behind the stub.
const size_t NEW_PE_OFFSET = (DOS_HEADER_SIZE + sizeof DOS_STUB + 7) & ~size_t{7};

// The checksum of the optional header: 16-bit sum with end-around carry of
// the whole file except the checksum field, plus the file's length.
uint32_t pe_checksum(const Bytes& b, size_t checksum_at)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        if (i == checksum_at || i == checksum_at + 2)
            continue;
        sum += i + 1 < b.size() ? get16(b, i) : b[i];
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + b.size());
}

bool fail(const char* why)
{
    fprintf(stderr, "pe_trim: %s\n", why);
    return false;
}

// Returns false if the file is not one this tool understands; `file` is
// then unchanged.
bool trim(Bytes& file)
{
    if (file.size() < DOS_HEADER_SIZE || file[0] != 'M' || file[1] != 'Z')
        return fail("not an executable");
    size_t pe = get32(file, 0x3C);
    if (pe + 24 > file.size() || memcmp(&file[pe], "PE\0\0", 4) != 0)
        return fail("no PE header");
    size_t sections = get16(file, pe + 6);
    size_t optional = pe + 24;
    size_t optional_size = get16(file, pe + 20);
    size_t headers_size = 24 + optional_size + 40 * sections;  // from the signature on
    if (pe + headers_size > file.size())
        return fail("headers cut short");
    if (get32(file, pe + 8 + 4) != 0)
        return fail("a symbol table points into the file");

    uint32_t magic = get16(file, optional);
    size_t directories;  // offset of NumberOfRvaAndSizes
    if (magic == 0x10B)
        directories = optional + 92;
    else if (magic == 0x20B)
        directories = optional + 108;
    else
        return fail("unknown optional header");
    if (directories + 4 > optional + optional_size)
        return fail("optional header cut short");
    uint32_t directory_count = get32(file, directories);
    if (directories + 4 + 8 * size_t{directory_count} > optional + optional_size)
        return fail("data directories cut short");
    // Entries 4 (certificates) and 6 (debug data) hold file offsets.
    for (uint32_t entry : {4u, 6u})
        if (entry < directory_count && get32(file, directories + 4 + 8 * entry + 4) != 0)
            return fail("a data directory points into the file");

    uint32_t file_alignment = get32(file, optional + 36);
    uint32_t old_headers = get32(file, optional + 60);
    size_t checksum_at = optional + 64;
    uint32_t old_checksum = get32(file, checksum_at);
    if (file_alignment == 0 || (file_alignment & (file_alignment - 1)) != 0 || old_headers > file.size())
        return fail("odd file alignment or header size");
    if (old_checksum != 0 && pe_checksum(file, checksum_at) != old_checksum)
        return fail("the checksum does not match the file");

    size_t new_end = NEW_PE_OFFSET + headers_size;
    uint32_t new_headers = static_cast<uint32_t>((new_end + file_alignment - 1) & ~size_t{file_alignment - 1});
    if (new_headers >= old_headers) {
        printf("pe_trim: the headers take %u bytes already\n", old_headers);
        return true;
    }
    uint32_t shift = old_headers - new_headers;

    size_t table = optional + optional_size;
    for (size_t i = 0; i < sections; ++i) {
        size_t entry = table + 40 * i;
        uint32_t raw_size = get32(file, entry + 16);
        uint32_t raw_at = get32(file, entry + 20);
        if (raw_size != 0 && raw_at < old_headers)
            return fail("a section lies among the headers");
    }

    Bytes out(new_headers, 0);
    memcpy(&out[0], &file[0], DOS_HEADER_SIZE);
    memcpy(&out[DOS_HEADER_SIZE], DOS_STUB, sizeof DOS_STUB);
    memcpy(&out[NEW_PE_OFFSET], &file[pe], headers_size);
    out.insert(out.end(), file.begin() + old_headers, file.end());

    // The DOS image: header and stub, the stub's code at CS:IP 0:0.
    put16(out, 0x02, NEW_PE_OFFSET % 512);        // bytes in the last page
    put16(out, 0x04, (NEW_PE_OFFSET + 511) / 512);  // pages
    put16(out, 0x06, 0);                          // relocations
    put16(out, 0x08, DOS_HEADER_SIZE / 16);       // header paragraphs
    put16(out, 0x14, 0);                          // IP
    put16(out, 0x16, 0);                          // CS
    put16(out, 0x18, DOS_HEADER_SIZE);            // relocation table offset
    put32(out, 0x3C, static_cast<uint32_t>(NEW_PE_OFFSET));

    size_t new_optional = NEW_PE_OFFSET + 24;
    put32(out, new_optional + 60, new_headers);
    for (size_t i = 0; i < sections; ++i) {
        size_t entry = new_optional + optional_size + 40 * i;
        if (get32(out, entry + 16) != 0)
            put32(out, entry + 20, get32(out, entry + 20) - shift);
    }
    if (old_checksum != 0)
        put32(out, new_optional + 64, pe_checksum(out, new_optional + 64));
    printf("pe_trim: headers %u -> %u bytes\n", old_headers, new_headers);
    file.swap(out);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: pe_trim FILE\n");
        return 2;
    }
    Bytes file;
    {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            return fail("cannot read the file"), 1;
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!trim(file))
        return 1;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.flush())
        return fail("cannot write the file"), 1;
    return 0;
}
