// Drops what a Linux executable carries only for other tools: the section
// header table and everything in the file behind the last byte that a
// program header maps. The loader reads program headers only, so the
// program runs exactly as before; it just no longer tells a debugger or
// `strip` about its sections.
//
// Then the zero bytes at the end of the last loadable segment leave the
// file too: that segment keeps its size in memory, and the system fills
// whatever lies beyond the file's part of it with zeroes, as for .bss. The
// stand-in's linker script puts the global offset table there, which the
// linker leaves zero-filled. Bytes another program header covers stay.
//
//   elf_trim FILE
#include <elf.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Whether the program takes a copy of a library's variable (a copy
// relocation, type 5 on x86-64 and x86). The library then finds that copy
// by looking the symbol up in the program, through its hash table. Any
// other machine counts as having one, so that its table stays.
template <class Ehdr, class Phdr, class Dyn>
bool has_copy_relocations(const std::vector<char>& file, const Ehdr& header, const Phdr& dynamic)
{
    if (header.e_machine != EM_X86_64 && header.e_machine != EM_386)
        return true;
    uint64_t table = 0, size = 0, entry = 0;
    for (size_t j = 0; j < dynamic.p_filesz / sizeof(Dyn); ++j) {
        Dyn d;
        memcpy(&d, file.data() + dynamic.p_offset + j * sizeof(Dyn), sizeof d);
        if (d.d_tag == DT_RELA || d.d_tag == DT_REL)
            table = d.d_un.d_ptr;
        else if (d.d_tag == DT_RELASZ || d.d_tag == DT_RELSZ)
            size = d.d_un.d_val;
        else if (d.d_tag == DT_RELAENT || d.d_tag == DT_RELENT)
            entry = d.d_un.d_val;
    }
    if (size == 0)
        return false;
    if (entry < 2 * sizeof(dynamic.p_vaddr))
        return true;
    // The table's place in the file, from the loadable segment holding it.
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Phdr p;
        memcpy(&p, file.data() + header.e_phoff + i * sizeof(Phdr), sizeof p);
        if (p.p_type != PT_LOAD || table < p.p_vaddr || table + size > p.p_vaddr + p.p_filesz)
            continue;
        size_t at = p.p_offset + (table - p.p_vaddr);
        if (at + size > file.size())
            return true;
        for (uint64_t k = 0; k + entry <= size; k += entry) {
            // r_info follows r_offset; its low bits are the type.
            decltype(dynamic.p_vaddr) info;
            memcpy(&info, file.data() + at + k + sizeof info, sizeof info);
            unsigned type = sizeof info == 8 ? static_cast<unsigned>(info & 0xFFFFFFFF)
                                             : static_cast<unsigned>(info & 0xFF);
            if (type == 5)
                return true;
        }
        return false;
    }
    return true;
}

template <class Ehdr, class Phdr, class Dyn>
bool trim(std::vector<char>& file)
{
    if (file.size() < sizeof(Ehdr))
        return false;
    Ehdr header;
    memcpy(&header, file.data(), sizeof header);
    size_t end = header.e_phoff + static_cast<size_t>(header.e_phnum) * header.e_phentsize;
    if (header.e_phentsize != sizeof(Phdr) || end > file.size())
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Phdr p;
        memcpy(&p, file.data() + header.e_phoff + i * sizeof(Phdr), sizeof p);
        if (p.p_offset + p.p_filesz > end)
            end = p.p_offset + p.p_filesz;
    }
    if (end > file.size())
        return false;

    // The dynamic entries no one reads in a program that exports nothing
    // and is not debugged: DT_DEBUG, and the GNU hash table (the dynamic
    // linker looks up no symbol in the program, unless the program holds a
    // copy of a library's variable). The rest move up; the freed bytes
    // become zeroes, outside the dynamic segment.
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Phdr p;
        size_t at = header.e_phoff + i * sizeof(Phdr);
        memcpy(&p, file.data() + at, sizeof p);
        if (p.p_type != PT_DYNAMIC || p.p_offset + p.p_filesz > file.size() || p.p_filesz != p.p_memsz)
            continue;
        bool copies = has_copy_relocations<Ehdr, Phdr, Dyn>(file, header, p);
        size_t count = p.p_filesz / sizeof(Dyn), kept = 0;
        for (size_t j = 0; j < count; ++j) {
            Dyn d;
            memcpy(&d, file.data() + p.p_offset + j * sizeof(Dyn), sizeof d);
            if (d.d_tag == DT_DEBUG || (d.d_tag == DT_GNU_HASH && !copies))
                continue;
            memcpy(file.data() + p.p_offset + kept++ * sizeof(Dyn), &d, sizeof d);
            if (d.d_tag == DT_NULL)
                break;
        }
        memset(file.data() + p.p_offset + kept * sizeof(Dyn), 0, p.p_filesz - kept * sizeof(Dyn));
        p.p_filesz = p.p_memsz = kept * sizeof(Dyn);
        memcpy(file.data() + at, &p, sizeof p);
    }

    // The loadable segment that ends the file, if it is writable (only
    // such a segment may take zero-filled memory beyond its file part),
    // and how far any other program header reaches into the file.
    int last = -1;
    size_t keep = header.e_phoff + static_cast<size_t>(header.e_phnum) * header.e_phentsize;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Phdr p;
        memcpy(&p, file.data() + header.e_phoff + i * sizeof(Phdr), sizeof p);
        if (p.p_type == PT_LOAD && p.p_filesz != 0 && p.p_offset + p.p_filesz == end &&
            (p.p_flags & PF_W) && p.p_memsz >= p.p_filesz)
            last = static_cast<int>(i);
        else if (p.p_filesz != 0 && p.p_offset + p.p_filesz > keep)
            keep = p.p_offset + p.p_filesz;
    }
    if (last >= 0) {
        Phdr p;
        size_t at = header.e_phoff + static_cast<size_t>(last) * sizeof(Phdr);
        memcpy(&p, file.data() + at, sizeof p);
        if (keep < p.p_offset)
            keep = p.p_offset;
        size_t cut = end;
        while (cut > keep && file[cut - 1] == 0)
            --cut;
        p.p_filesz -= end - cut;
        memcpy(file.data() + at, &p, sizeof p);
        end = cut;
    }
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = 0;
    memcpy(file.data(), &header, sizeof header);
    file.resize(end);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: elf_trim FILE\n");
        return 2;
    }
    std::vector<char> file;
    {
        std::ifstream in(argv[1], std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool ok = file.size() > EI_CLASS && memcmp(file.data(), ELFMAG, SELFMAG) == 0 &&
              (file[EI_CLASS] == ELFCLASS64 ? trim<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file)
                                            : trim<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file));
    if (!ok) {
        fprintf(stderr, "elf_trim: %s is not an executable this tool understands\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
