// Telling the two stubs apart, and finding the installed ones.
//
// A Windows program is recognised as Windows recognises it: "MZ", the
// offset of the PE header at 0x3C, "PE\0\0" there, then the machine (0x14C,
// i386), the characteristics (an executable image, not a DLL) and the
// optional header's magic (0x10B, PE32). An ELF executable begins with
// "\x7FELF" and has the type of a program (ET_EXEC, or ET_DYN with an entry
// point, as a position-independent program has).
#include "tools/pack/stub.h"

#include <limits.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/pack/failure.h"

#ifndef VORNSFX_INSTALL_PREFIX
// The prefix used when the packer does not run from a folder named bin; a build may define its own
// before this point.
#define VORNSFX_INSTALL_PREFIX "/usr/local"
#endif

namespace pack {

namespace {

const char STUB_FOLDER[] = "lib/vornsfx";

// Reads `size` bytes at `at` as a little-endian number, starting from the last byte, so the bytes
// 4C 01 give 0x14C. The caller must make sure all `size` bytes lie inside `b`.
uint32_t little(const std::string& b, size_t at, size_t size)
{
    uint32_t v = 0;
    for (size_t i = size; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

bool windows_program(const std::string& b, std::string* why)
{
    if (b.size() < 0x40) {
        *why = "it is too short for a Windows program";
        return false;
    }
    // The check is written as a subtraction so that a huge offset cannot overflow. The 26 bytes
    // cover the signature, the file header and the two-byte magic at pe + 24.
    uint32_t pe = little(b, 0x3C, 4);
    if (pe > b.size() || b.size() - pe < 26 || b.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        *why = "it begins with MZ but has no PE header (an MS-DOS program?)";
        return false;
    }
    uint32_t machine = little(b, pe + 4, 2);
    uint32_t characteristics = little(b, pe + 22, 2);
    uint32_t magic = little(b, pe + 24, 2);
    char text[96];
    if (machine != 0x14C || magic != 0x10B) {
        snprintf(text, sizeof text, "it is a Windows program for machine 0x%04X (%s), not a 32-bit x86 one",
                 machine, magic == 0x20B ? "64-bit" : "not PE32");
        *why = text;
        return false;
    }
    // Bit 0x0002 marks an executable image and bit 0x2000 marks a DLL; a program needs the first
    // and must lack the second.
    if ((characteristics & 0x0002) == 0 || (characteristics & 0x2000) != 0) {
        *why = "it is a Windows DLL or object, not a program";
        return false;
    }
    return true;
}

bool elf_program(const std::string& b, std::string* why)
{
    if (b.size() < 32) {
        *why = "it is too short for an ELF program";
        return false;
    }
    // Byte 5 gives the byte order (2 means big-endian) and byte 4 the class (2 means 64-bit). The
    // 32-byte minimum covers an 8-byte entry point at offset 24.
    bool big_endian = b[5] == 2;
    bool wide = b[4] == 2;
    // Reads in the file's own byte order: big-endian shifts earlier bytes up, while little-endian
    // puts byte i at bit 8*i.
    auto get = [&](size_t at, size_t size) {
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i)
            v = big_endian ? v << 8 | static_cast<unsigned char>(b[at + i])
                           : v | static_cast<uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
        return v;
    };
    uint64_t type = get(16, 2);
    uint64_t entry = get(24, wide ? 8 : 4);
    // Type 2 is a fixed-address executable. Type 3 with a nonzero entry point is a
    // position-independent program, whereas a shared library of that type usually has entry 0.
    if (type == 2 || (type == 3 && entry != 0))
        return true;
    *why = "it is an ELF file, but not a program (a library or an object file?)";
    return false;
}

bool exists(const std::string& path)
{
    struct stat st;
    // Only a regular file counts, so a folder at the path is treated as no stub.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char* target_name(StubKind kind)
{
    return kind == StubKind::WINDOWS ? "windows" : "linux";
}

bool detect_stub_kind(const std::string& bytes, StubKind* kind, std::string* why)
{
    if (bytes.compare(0, 2, "MZ") == 0) {
        *kind = StubKind::WINDOWS;
        return windows_program(bytes, why);
    }
    if (bytes.compare(0, 4, "\x7F" "ELF") == 0) {
        *kind = StubKind::LINUX;
        return elf_program(bytes, why);
    }
    *why = "it is neither a Windows program nor an ELF program";
    return false;
}

StubKind parse_target(const std::string& name)
{
    if (name == "windows")
        return StubKind::WINDOWS;
    if (name == "linux")
        return StubKind::LINUX;
    throw Failure("--target: unknown target '" + name + "' (use windows or linux)");
}

std::string installed_stub_folder()
{
    char self[PATH_MAX];
    // readlink writes no terminating NUL, so the path is built from the length `n`; one byte is
    // left spare.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<size_t>(n));
        // For /opt/x/bin/vornsfx-pack, `bin` is /opt/x/bin and `up` points at its last slash. The
        // last part is "bin", so the result is /opt/x/lib/vornsfx.
        size_t slash = path.rfind('/');
        std::string bin = path.substr(0, slash);
        size_t up = bin.rfind('/');
        // Testing `slash` here also covers a path with no slash, where substr(0, npos) returned
        // the whole path.
        if (slash != std::string::npos && up != std::string::npos && bin.substr(up + 1) == "bin")
            return bin.substr(0, up) + "/" + STUB_FOLDER;
    }
    return std::string(VORNSFX_INSTALL_PREFIX) + "/" + STUB_FOLDER;
}

std::string installed_stub(StubKind kind)
{
    std::string folder = installed_stub_folder();
    std::string path = folder + (kind == StubKind::WINDOWS ? "/vornsfx.exe" : "/vornsfx");
    if (!exists(path))
        throw Failure(std::string("no --stub given, and no installed ") +
                      (kind == StubKind::WINDOWS ? "Windows" : "Linux") + " stub at " + path +
                      " (install with scripts/install.sh, or give --stub STUB)");
    return path;
}

StubKind check_stub(const std::string& bytes, const std::string& path, const std::string& target,
                    const std::string& output)
{
    StubKind kind;
    std::string why;
    if (!detect_stub_kind(bytes, &kind, &why))
        throw Failure("stub " + path + " is not a self-extractor: " + why +
                      " (the stub is vornsfx.exe for Windows or vornsfx for Linux)");
    // An empty --target accepts either kind.
    if (!target.empty() && parse_target(target) != kind)
        throw Failure("stub " + path + " is the " + (kind == StubKind::WINDOWS ? "Windows" : "Linux") +
                      " self-extractor, but --target is " + target);
    // The suffix is lowercased so that OUTPUT.EXE is caught as well. An OUTPUT shorter than four
    // characters gives an empty suffix and is never rejected here.
    std::string suffix = output.size() >= 4 ? output.substr(output.size() - 4) : "";
    for (char& c : suffix)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (kind == StubKind::LINUX && suffix == ".exe")
        throw Failure("stub " + path + " is the Linux self-extractor, which cannot make the Windows program " +
                      output + "; use the Windows stub (vornsfx.exe, --target windows) or an OUTPUT without .exe");
    return kind;
}

}  // namespace pack
