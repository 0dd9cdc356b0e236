// Drops what a Linux executable carries only for other tools: the section
// header table and everything in the file behind the last byte that a
// program header maps. The loader reads program headers only, so the
// program runs exactly as before; it just no longer tells a debugger or
// `strip` about its sections.
//
//   elf_trim FILE
#include <elf.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

template <class Ehdr, class Phdr>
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
              (file[EI_CLASS] == ELFCLASS64 ? trim<Elf64_Ehdr, Elf64_Phdr>(file)
                                            : trim<Elf32_Ehdr, Elf32_Phdr>(file));
    if (!ok) {
        fprintf(stderr, "elf_trim: %s is not an executable this tool understands\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
