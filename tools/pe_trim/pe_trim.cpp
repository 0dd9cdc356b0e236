// Makes a Windows executable take fewer 512-byte units, in two steps.
//
// The base relocations: GNU ld writes them into a section of their own,
// .reloc, last in the file, which costs a section header and up to 511
// bytes of padding. When the resources come right before it in memory and
// in the file (as vornsfx.ld lays them out), the relocations move into the
// resource section, between the resource tree's tables and its data, the
// data move up and the tree's data entries with them, and the .reloc
// section goes. No other address changes; the base relocation directory
// points at the relocations' new place, and the loader finds them through
// that directory alone.
//
// The headers: GNU ld writes a DOS stub of 64 bytes after the 64-byte DOS
// header, so with four sections the PE headers end just past 512 bytes and
// the first section starts at 1024. Here the DOS stub is one of 32 bytes (it
// prints a line and exits, as the long one does), the PE headers follow at
// 0x60, and when they then fit in fewer file-alignment units, every
// section's data moves down by the difference.
//
// Nothing else in the file holds a file offset: the tool refuses files with
// a symbol table, a debug directory or a certificate. The checksum is
// computed afresh when the linker set one. A file that would not shrink is
// left as it is.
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
uint32_t align_up(uint32_t v, uint32_t alignment) { return (v + alignment - 1) & ~(alignment - 1); }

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

const size_t BASE_RELOCATION_DIRECTORY = 5;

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

// Where the headers of a file stand; read() checks them.
struct Layout {
    size_t pe = 0;             // the "PE\0\0" signature
    size_t sections = 0;       // their number
    size_t optional = 0;       // the optional header
    size_t optional_size = 0;
    size_t directories = 0;    // NumberOfRvaAndSizes; the directories follow
    uint32_t directory_count = 0;
    size_t headers_size = 0;   // from the signature to the end of the section table
    size_t table = 0;          // the section table

    size_t section(size_t i) const { return table + 40 * i; }
    size_t directory(size_t i) const { return directories + 4 + 8 * i; }

    bool read(const Bytes& file)
    {
        if (file.size() < DOS_HEADER_SIZE || file[0] != 'M' || file[1] != 'Z')
            return fail("not an executable");
        pe = get32(file, 0x3C);
        if (pe + 24 > file.size() || memcmp(&file[pe], "PE\0\0", 4) != 0)
            return fail("no PE header");
        sections = get16(file, pe + 6);
        optional = pe + 24;
        optional_size = get16(file, pe + 20);
        table = optional + optional_size;
        headers_size = 24 + optional_size + 40 * sections;
        if (pe + headers_size > file.size())
            return fail("headers cut short");
        if (get32(file, pe + 8 + 4) != 0)
            return fail("a symbol table points into the file");
        uint32_t magic = get16(file, optional);
        if (magic == 0x10B)
            directories = optional + 92;
        else if (magic == 0x20B)
            directories = optional + 108;
        else
            return fail("unknown optional header");
        if (directories + 4 > optional + optional_size)
            return fail("optional header cut short");
        directory_count = get32(file, directories);
        if (directories + 4 + 8 * size_t{directory_count} > optional + optional_size)
            return fail("data directories cut short");
        // Entries 4 (certificates) and 6 (debug data) hold file offsets.
        for (uint32_t entry : {4u, 6u})
            if (entry < directory_count && get32(file, directory(entry) + 4) != 0)
                return fail("a data directory points into the file");
        return true;
    }
};

// The resource tree at `tree` (file offset) in `size` bytes: where its
// tables, data entries and names end, and where its data entries are.
struct ResourceTree {
    size_t tree = 0, size = 0;
    uint32_t tables_end = 0;              // relative to the tree
    std::vector<uint32_t> data_entries;   // relative to the tree

    bool walk(const Bytes& file, uint32_t directory, int depth)
    {
        if (depth > 8 || directory > size || size - directory < 16)
            return fail("a resource directory outside the resources");
        uint32_t count = get16(file, tree + directory + 12) + get16(file, tree + directory + 14);
        if (count > (size - directory - 16) / 8)
            return fail("a resource directory outside the resources");
        note(directory + 16 + 8 * count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t name = get32(file, tree + directory + 16 + 8 * i);
            uint32_t target = get32(file, tree + directory + 16 + 8 * i + 4);
            if (name & 0x80000000u) {  // a counted UTF-16 name
                uint32_t at = name & 0x7FFFFFFFu;
                if (at > size || size - at < 2 || (size - at - 2) / 2 < get16(file, tree + at))
                    return fail("a resource name outside the resources");
                note(at + 2 + 2 * get16(file, tree + at));
            }
            if (target & 0x80000000u) {
                if (!walk(file, target & 0x7FFFFFFFu, depth + 1))
                    return false;
            } else {
                if (target > size || size - target < 16)
                    return fail("a resource data entry outside the resources");
                note(target + 16);
                data_entries.push_back(target);
            }
        }
        return true;
    }

    void note(uint32_t end) { tables_end = end > tables_end ? end : tables_end; }
};

// Moves the .reloc section, when it is the last one and the resources come
// right before it, into the resource section: between the resource tree's
// tables and the data they point to, which moves up by as much. (Behind
// the data they would be bytes that readers of the tree take for a second,
// broken tree.) False if the file is not one this tool understands.
bool fold_relocations(Bytes& file, const Layout& h)
{
    if (h.sections < 2 || h.directory_count <= BASE_RELOCATION_DIRECTORY)
        return true;
    size_t last = h.section(h.sections - 1), before = h.section(h.sections - 2);
    if (memcmp(&file[last], ".reloc\0\0", 8) != 0)
        return true;
    uint32_t section_alignment = get32(file, h.optional + 32);
    uint32_t file_alignment = get32(file, h.optional + 36);
    uint32_t reloc_address = get32(file, last + 12), reloc_raw_size = get32(file, last + 16);
    uint32_t reloc_at = get32(file, last + 20);
    size_t reloc_directory = h.directory(BASE_RELOCATION_DIRECTORY), resource_directory = h.directory(2);
    uint32_t size = get32(file, reloc_directory + 4);
    uint32_t address = get32(file, before + 12), virtual_size = get32(file, before + 8);
    uint32_t raw_size = get32(file, before + 16), raw_at = get32(file, before + 20);
    if (get32(file, reloc_directory) != reloc_address || size == 0 || size > get32(file, last + 8) ||
        size > reloc_raw_size)
        return fail("the base relocation directory is not the .reloc section");
    // The section before: right below .reloc in memory and in the file, and
    // nothing behind .reloc in the file.
    if (raw_at == 0 || address + align_up(virtual_size, section_alignment) != reloc_address ||
        raw_at + raw_size != reloc_at || size_t{reloc_at} + reloc_raw_size != file.size() ||
        virtual_size > raw_size)
        return fail("the section before .reloc does not end where .reloc begins");
    // ... and it holds the resources, from its start, and nothing else that
    // a data directory points to.
    if (get32(file, resource_directory) != address || get32(file, resource_directory + 4) != virtual_size)
        return fail("the section before .reloc is not the resources alone");
    for (size_t i = 0; i < h.directory_count; ++i) {
        uint32_t at = get32(file, h.directory(i));
        if (i != 2 && i != BASE_RELOCATION_DIRECTORY && at >= address && at - address < virtual_size)
            return fail("a data directory points into the resources");
    }

    ResourceTree tree;
    tree.tree = raw_at;
    tree.size = virtual_size;
    if (!tree.walk(file, 0, 0))
        return false;
    uint32_t insert_at = align_up(tree.tables_end, 16);
    for (uint32_t entry : tree.data_entries) {
        uint32_t data = get32(file, raw_at + entry);
        if (data < address + insert_at || data - address > virtual_size ||
            get32(file, raw_at + entry + 4) > virtual_size - (data - address))
            return fail("resource data among the tables or outside the resources");
    }

    // The data move up by a multiple of 16, which keeps their alignment.
    uint32_t shift = align_up(size, 16);
    uint32_t new_size = virtual_size + shift;
    uint32_t new_raw_size = align_up(new_size, file_alignment);
    Bytes section(file.begin() + raw_at, file.begin() + raw_at + virtual_size);
    section.insert(section.begin() + insert_at, shift, 0);
    memcpy(&section[insert_at], &file[reloc_at], size);
    for (uint32_t entry : tree.data_entries)
        put32(section, entry, get32(section, entry) + shift);
    section.resize(new_raw_size, 0);
    file.resize(raw_at);
    file.insert(file.end(), section.begin(), section.end());

    put32(file, before + 8, new_size);
    put32(file, before + 16, new_raw_size);
    memset(&file[last], 0, 40);
    put16(file, h.pe + 6, static_cast<uint32_t>(h.sections - 1));
    put32(file, resource_directory + 4, new_size);
    put32(file, reloc_directory, address + insert_at);
    put32(file, h.optional + 56, align_up(address + new_size, section_alignment));  // SizeOfImage
    // SizeOfInitializedData: the raw sizes of the initialised sections.
    put32(file, h.optional + 8, get32(file, h.optional + 8) - raw_size - reloc_raw_size + new_raw_size);
    printf("pe_trim: %u bytes of relocations folded into the resources, %u -> %u bytes\n", size,
           raw_size + reloc_raw_size, new_raw_size);
    return true;
}

// Gives the file the short DOS stub, and moves the sections down when the
// headers then take fewer units.
bool shrink_headers(Bytes& file, const Layout& h)
{
    uint32_t file_alignment = get32(file, h.optional + 36);
    uint32_t old_headers = get32(file, h.optional + 60);
    if (file_alignment == 0 || (file_alignment & (file_alignment - 1)) != 0 || old_headers > file.size())
        return fail("odd file alignment or header size");

    size_t new_end = NEW_PE_OFFSET + h.headers_size;
    uint32_t new_headers = static_cast<uint32_t>((new_end + file_alignment - 1) & ~size_t{file_alignment - 1});
    if (new_headers >= old_headers) {
        printf("pe_trim: the headers take %u bytes already\n", old_headers);
        return true;
    }
    uint32_t shift = old_headers - new_headers;

    for (size_t i = 0; i < h.sections; ++i) {
        size_t entry = h.section(i);
        uint32_t raw_size = get32(file, entry + 16);
        uint32_t raw_at = get32(file, entry + 20);
        if (raw_size != 0 && raw_at < old_headers)
            return fail("a section lies among the headers");
    }

    Bytes out(new_headers, 0);
    memcpy(&out[0], &file[0], DOS_HEADER_SIZE);
    memcpy(&out[DOS_HEADER_SIZE], DOS_STUB, sizeof DOS_STUB);
    memcpy(&out[NEW_PE_OFFSET], &file[h.pe], h.headers_size);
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
    for (size_t i = 0; i < h.sections; ++i) {
        size_t entry = new_optional + h.optional_size + 40 * i;
        if (get32(out, entry + 16) != 0)
            put32(out, entry + 20, get32(out, entry + 20) - shift);
    }
    printf("pe_trim: headers %u -> %u bytes\n", old_headers, new_headers);
    file.swap(out);
    return true;
}

// Returns false if the file is not one this tool understands; `file` is
// then unchanged.
bool trim(Bytes& file)
{
    Layout h;
    if (!h.read(file))
        return false;
    size_t checksum_at = h.optional + 64;
    uint32_t old_checksum = get32(file, checksum_at);
    if (old_checksum != 0 && pe_checksum(file, checksum_at) != old_checksum)
        return fail("the checksum does not match the file");

    Bytes out = file;
    if (!fold_relocations(out, h) || !h.read(out) || !shrink_headers(out, h) || !h.read(out))
        return false;
    if (old_checksum != 0)
        put32(out, h.optional + 64, pe_checksum(out, h.optional + 64));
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
