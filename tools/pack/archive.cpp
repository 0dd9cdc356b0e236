// The packer's LZH code.
//
// check_archive walks an archive header by header the way the
// self-extractor will, so that a file it would stop in early, or not read
// at all, is refused here rather than found out by a user.
//
// level2_header writes the headers of an archive made from a folder
// (writer.cpp): the base header, then extended headers for
// the header's CRC-16 (0x00, over the whole header with this field still
// 0), the file name (0x01) and the directory (0x02), whose components each
// end in 0xFF. Readers may insist on the header CRC, so it is always there. A header length whose low byte is 0 would read as the end
// marker, so such a header gets one padding byte after its last extended
// header.
#include "tools/pack/archive.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "tools/pack/exclude.h"
#include "tools/pack/failure.h"
#include "tools/pack/names.h"

namespace fs = std::filesystem;

namespace pack {

// ---- CRC-16 -----------------------------------------------------------

// Eight tables: table[k][b] is the CRC of byte b followed by k zero bytes,
// so that eight bytes are taken in one step.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

static CrcTables make_crc_tables()
{
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
        t[0][i] = c;
    }
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

uint16_t crc16(const void* data, size_t size, uint16_t crc)
{
    static const CrcTables t = make_crc_tables();
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (; size >= 8; size -= 8, p += 8) {
        unsigned low = (crc ^ p[0]) & 0xFF, high = ((crc >> 8) ^ p[1]) & 0xFF;
        crc = static_cast<uint16_t>(t[7][low] ^ t[6][high] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                    t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; size > 0; --size, ++p)
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p) & 0xFF]);
    return crc;
}

// The CRC is linear and has no final XOR: the CRC of a followed by b is
// a's CRC carried over as many zero bytes as b has, plus b's CRC. Carrying
// a 16-bit CRC over zero bytes is a linear map, a 16 x 16 bit matrix (one
// column per bit); the map for 2n bytes is the one for n applied twice.
namespace {

using CrcMatrix = std::array<uint16_t, 16>;

uint16_t carry(const CrcMatrix& m, uint16_t v)
{
    uint16_t r = 0;
    for (unsigned bit = 0; v != 0; ++bit, v >>= 1)
        if (v & 1)
            r ^= m[bit];
    return r;
}

CrcMatrix square(const CrcMatrix& m)
{
    CrcMatrix r;
    for (unsigned bit = 0; bit < 16; ++bit)
        r[bit] = carry(m, m[bit]);
    return r;
}

}  // namespace

uint16_t crc16_combine(uint16_t a, uint16_t b, uint64_t b_length)
{
    CrcMatrix step;  // over one zero byte
    for (unsigned bit = 0; bit < 16; ++bit) {
        uint8_t zero = 0;
        step[bit] = crc16(&zero, 1, static_cast<uint16_t>(1u << bit));
    }
    for (; b_length != 0; b_length >>= 1, step = square(step))
        if (b_length & 1)
            a = carry(step, a);
    return a ^ b;
}

// ---- Checking an archive ----------------------------------------------

enum : size_t { HEADER_LIMIT = 4096 };  // the self-extractor's header buffer

static uint16_t get16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

static uint32_t get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A method id -xxx- at offsets 2 to 6.
static bool has_method_id(const unsigned char* h)
{
    if (h[2] != '-' || h[6] != '-')
        return false;
    for (int i = 3; i < 6; ++i)
        if (h[i] < 0x21 || h[i] > 0x7E)
            return false;
    return true;
}

namespace {

class ArchiveReader {
public:
    ArchiveReader(FILE* file, const std::string& what) : file_(file), what_(what) {}

    // True when the walk stopped at an end marker, false at the file's end.
    bool check()
    {
        start_ = ftello(file_);
        if (start_ < 0 || fseeko(file_, 0, SEEK_END) != 0 || (end_ = ftello(file_)) < 0)
            throw Failure("cannot read " + what_);
        if (end_ == start_)
            throw Failure(what_ + ": not an LZH archive (the file is empty)");
        off_t pos = start_;
        while (pos < end_) {
            off_t next;
            if (!check_entry(pos, &next))
                break;
            pos = next;
        }
        fseeko(file_, start_, SEEK_SET);
        return pos < end_;
    }

private:
    // Reads `size` bytes at `pos`; false when the file ends before.
    bool read_at(off_t pos, size_t size, unsigned char* buffer)
    {
        if (pos < start_ || end_ - pos < static_cast<off_t>(size))
            return false;
        if (fseeko(file_, pos, SEEK_SET) != 0 || fread(buffer, 1, size, file_) != size)
            throw Failure("cannot read " + what_);
        return true;
    }

    [[noreturn]] void bad(off_t pos, const std::string& why)
    {
        if (pos == start_)
            throw Failure(what_ + ": not an LZH archive (" + why + ")");
        throw Failure(what_ + ": damaged archive: " + why + " at offset " +
                      std::to_string(pos - start_));
    }

    // Checks the entry at `pos`; false at the end marker.
    bool check_entry(off_t pos, off_t* next)
    {
        unsigned char h[HEADER_LIMIT] = {};
        size_t available = static_cast<size_t>(std::min<off_t>(end_ - pos, HEADER_LIMIT));
        bool base = read_at(pos, std::min<size_t>(available, 21), h) && available >= 21;
        if (h[0] == 0) {
            if (base && has_method_id(h) && h[20] == 2 && h[1] != 0)
                bad(pos, "a level-2 header of " + std::to_string(get16(h)) +
                             " bytes, whose first byte 0 reads as the end of the archive,");
            if (pos == start_ && end_ - pos != 1)
                bad(pos, "a first byte of 0 is the end marker, and only an empty archive may begin with it");
            return false;
        }
        if (!base)
            bad(pos, "a header cut short");
        if (!has_method_id(h))
            bad(pos, "no method id of the form -xxx-");
        unsigned level = h[20];
        if (level > 2)
            bad(pos, "unknown header level " + std::to_string(level));
        uint32_t packed = get32(h + 7);

        size_t length;  // of the header as read in one piece
        off_t data;     // where the packed data begin
        if (level == 2) {
            length = get16(h);
            if (length < 26)
                bad(pos, "a level-2 header of only " + std::to_string(length) + " bytes");
            if (length > HEADER_LIMIT)
                bad(pos, "a header longer than " + std::to_string(HEADER_LIMIT) + " bytes");
            if (!read_at(pos, length, h))
                bad(pos, "a header cut short");
            // The first length field stands at 24; each extended header
            // ends in the length of the next one.
            size_t at = 26;
            for (size_t size = get16(h + 24); size != 0; size = get16(h + at - 2)) {
                if (size < 3 || at + size > length)
                    bad(pos, "an extended header outside its header");
                at += size;
            }
            data = pos + static_cast<off_t>(length);
        } else {
            size_t s = h[0];
            length = s + 2;
            if (length < 22)
                bad(pos, "a header of only " + std::to_string(length) + " bytes");
            if (!read_at(pos, length, h))
                bad(pos, "a header cut short");
            int rest = static_cast<int>(s) - h[21];
            if (rest != 20 && rest != 22 && rest < 24)
                bad(pos, "an unknown header layout");
            data = pos + static_cast<off_t>(length);
            if (level == 1) {
                // The extended headers follow in the stream, are counted in
                // the packed size and must fit behind the base header in
                // the self-extractor's header buffer.
                size_t total = 0;
                off_t at = data;
                for (size_t size = get16(h + s); size != 0;) {
                    if (size < 3 || length + total + size > HEADER_LIMIT)
                        bad(pos, "an extended header out of bounds");
                    unsigned char tail[2];
                    if (!read_at(at + static_cast<off_t>(size) - 2, 2, tail))
                        bad(pos, "an extended header cut short");
                    at += static_cast<off_t>(size);
                    total += size;
                    size = get16(tail);
                }
                if (total > packed)
                    bad(pos, "extended headers longer than the packed size");
            }
        }
        *next = data + static_cast<off_t>(packed);
        if (*next > end_)
            bad(pos, "an entry cut short (the archive is truncated)");
        return true;
    }

    FILE* file_;
    const std::string& what_;
    off_t start_ = 0;
    off_t end_ = 0;
};

}  // namespace

bool check_archive(FILE* file, const std::string& what)
{
    return ArchiveReader(file, what).check();
}

// ---- Writing an archive from a folder ---------------------------------

static void put16(std::string* s, size_t at, uint32_t v)
{
    (*s)[at] = static_cast<char>(v & 0xFF);
    (*s)[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

static void put32(std::string* s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

std::string level2_header(const FolderEntry& entry, uint16_t crc)
{
    return level2_header(entry, crc, entry.is_folder ? "-lhd-" : "-lh0-", entry.size);
}

std::string level2_header(const FolderEntry& entry, uint16_t crc, const std::string& method, uint32_t packed_size)
{
    std::string h(26, '\0');
    h.replace(2, 5, method);
    put32(&h, 7, packed_size);
    put32(&h, 11, entry.size);
    put32(&h, 15, entry.time);
    h[19] = entry.is_folder ? 0x10 : 0x20;  // MS-DOS attribute: folder or archive
    h[20] = 2;
    put16(&h, 21, crc);
    h[23] = 'M';

    // The header's own CRC comes first; it is filled in last.
    std::vector<std::string> extended = {std::string(3, '\0')};
    if (!entry.is_folder)
        extended.push_back('\x01' + entry.name);
    if (!entry.folders.empty()) {
        std::string directory = "\x02";
        for (const std::string& folder : entry.folders)
            directory += folder + '\xFF';
        extended.push_back(directory);
    }
    size_t length_at = 24;  // where the length of the next extended header goes
    for (const std::string& e : extended) {
        put16(&h, length_at, static_cast<uint32_t>(e.size() + 2));
        h += e;
        h += std::string(2, '\0');
        length_at = h.size() - 2;
    }
    if ((h.size() & 0xFF) == 0)
        h.push_back('\0');
    put16(&h, 0, static_cast<uint32_t>(h.size()));
    put16(&h, HEADER_CRC_OFFSET, crc16(h.data(), h.size()));
    return h;
}

static uint32_t clamp_time(time_t t)
{
    // The self-extractor reads the time as a signed 32-bit number.
    if (t < 0)
        return 0;
    if (t > INT32_MAX)
        return INT32_MAX;
    return static_cast<uint32_t>(t);
}

namespace {

// A file or folder as the system knows it, whatever path led to it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    bool operator==(const Identity& o) const { return known && o.known && device == o.device && inode == o.inode; }
};

Identity identity_of(const struct stat& st)
{
    return {st.st_dev, st.st_ino, true};
}

// Walks the folder: symbolic links are followed (to files and folders
// alike), a link back into a folder being walked is a loop, and --exclude
// patterns leave paths out before anything else is looked at. Every name
// that cannot be packed as it is goes into `problems`, so that one run
// lists them all; only an output file among the inputs stops the walk.
struct FolderScanner {
    const CodePage& code_page;
    Excludes excludes;
    std::string root;
    std::vector<FolderEntry> entries;
    std::vector<std::string> problems;
    NameClashes clashes;
    // The folders being walked, the root first, with their relative paths.
    std::vector<std::pair<Identity, std::string>> open_folders;
    // -o: the existing file, or the folder the new one goes into.
    std::string output;
    Identity output_file, output_folder;
    std::string output_name;

    void problem(const std::string& relative, const std::string& why)
    {
        problems.push_back(relative + ": " + why);
    }

    void output_among_inputs(const std::string& relative)
    {
        throw Failure("-o " + output + " would be inside --from-dir " + root + " (as " + relative +
                      "), so the archive would hold the file being written; write it elsewhere or "
                      "--exclude it");
    }

    void scan(const std::string& folder, const std::vector<std::string>& components,
              const std::string& relative_folder, const std::vector<std::string>& names_so_far,
              const std::vector<std::string>& shown_so_far)
    {
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        if (ec) {
            problem(relative_folder.empty() ? "." : relative_folder, "cannot read the folder: " + ec.message());
            return;
        }
        std::sort(names.begin(), names.end());

        for (const std::string& name : names) {
            std::string source = folder + "/" + name;
            std::string relative = relative_folder.empty() ? name : relative_folder + "/" + name;
            struct stat st;
            if (stat(source.c_str(), &st) != 0) {
                int error = errno;
                struct stat link;
                bool is_link = lstat(source.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
                if (excludes.excluded(relative, false))
                    continue;
                problem(relative, is_link ? std::string("a symbolic link to nothing (") + strerror(error) + ")"
                                          : std::string("cannot be read: ") + strerror(error));
                continue;
            }
            bool is_folder = S_ISDIR(st.st_mode);
            if (excludes.excluded(relative, is_folder))
                continue;
            if (!is_folder && identity_of(st) == output_file)
                output_among_inputs(relative);

            // A bad name is listed, and the walk goes on below it, so that
            // one run lists every name to change.
            std::string why = windows_name_problem(name);
            if (!why.empty())
                problem(relative, why);
            FolderEntry entry;
            entry.source = source;
            entry.folders = components;
            std::string ansi = name;
            try {
                ansi = code_page.from_utf8(name, "the name");
            } catch (const Failure&) {
                problem(relative, "the name cannot be converted to " + code_page.name());
                why = "no code page name";
            }
            // Names meet as Windows reads them back from the code page, where
            // two characters may have become one (～ and 〜 in CP932).
            std::vector<std::string> names_here = names_so_far;
            names_here.push_back(why.empty() ? code_page.to_utf8(ansi) : name);
            std::vector<std::string> shown_here = shown_so_far;
            shown_here.push_back(name);
            clashes.add(names_here, is_folder, &shown_here);
            entry.time = clamp_time(st.st_mtime);
            size_t path_length = ansi.size();
            for (const std::string& c : components)
                path_length += c.size() + 1;
            if (why.empty()) {
                // Of a name Windows can hold, the self-extractor's cleaning
                // changes only leading dots.
                CleanedPath cleaned = clean_entry_path(ansi, code_page);
                if (cleaned.renamed)
                    problem(relative, "the self-extractor drops leading dots and would write it as '" +
                                          code_page.to_utf8(cleaned.cleaned) + "'");
            }
            if (is_folder) {
                entry.is_folder = true;
                entry.folders.push_back(ansi);
                path_length += 1;
            } else if (S_ISREG(st.st_mode)) {
                if (static_cast<uint64_t>(st.st_size) > UINT32_MAX)
                    problem(relative, "the file is 4 GiB or larger; an LZH entry holds at most 4294967295 bytes");
                entry.name = ansi;
                entry.size = static_cast<uint32_t>(st.st_size);
            } else {
                problem(relative, "neither a file nor a folder (a device, a pipe or a socket)");
                continue;
            }
            if (path_length > MAX_ENTRY_PATH)
                problem(relative, "the path is " + std::to_string(path_length) + " bytes in " +
                                      code_page.name() + "; at most " + std::to_string(MAX_ENTRY_PATH) + " fit");
            if (!is_folder) {
                entries.push_back(entry);
                continue;
            }
            Identity id = identity_of(st);
            bool loop = false;
            for (const auto& open : open_folders) {
                if (open.first == id) {
                    problem(relative, "a symbolic link loop: it leads back to " +
                                          (open.second.empty() ? root : open.second));
                    loop = true;
                    break;
                }
            }
            if (loop)
                continue;
            entries.push_back(entry);
            enter(source, entry.folders, relative, names_here, shown_here, id);
        }
    }

    void enter(const std::string& folder, const std::vector<std::string>& components,
               const std::string& relative, const std::vector<std::string>& names_so_far,
               const std::vector<std::string>& shown_so_far, Identity id)
    {
        if (id == output_folder && !output_file.known) {
            std::string inside = relative.empty() ? output_name : relative + "/" + output_name;
            if (!excludes.excluded(inside, false))
                output_among_inputs(inside);
        }
        open_folders.push_back({id, relative});
        scan(folder, components, relative, names_so_far, shown_so_far);
        open_folders.pop_back();
    }
};

}  // namespace

std::vector<FolderEntry> scan_folder(const std::string& root, const CodePage& code_page,
                                     const ScanOptions& options)
{
    struct stat st;
    if (stat(root.c_str(), &st) != 0)
        throw Failure("--from-dir: cannot read " + root + ": " + strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw Failure("--from-dir: " + root + " is not a folder");
    FolderScanner scanner{code_page, Excludes(options.excludes), root, {}, {}, {}, {}, options.output, {}, {}, {}};
    if (!options.output.empty()) {
        struct stat out;
        if (stat(options.output.c_str(), &out) == 0) {
            scanner.output_file = identity_of(out);
        } else {
            std::string path = options.output;
            size_t slash = path.rfind('/');
            std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
            scanner.output_name = slash == std::string::npos ? path : path.substr(slash + 1);
            if (stat(folder.c_str(), &out) == 0)
                scanner.output_folder = identity_of(out);
        }
    }
    scanner.enter(root, {}, "", {}, {}, identity_of(st));
    for (const std::string& clash : scanner.clashes.problems())
        scanner.problems.push_back(clash);
    if (std::none_of(scanner.entries.begin(), scanner.entries.end(),
                     [](const FolderEntry& e) { return !e.is_folder; }))
        scanner.problems.push_back(std::string("no file to pack") +
                                   (options.excludes.empty() ? "" : " once --exclude has left out what it matches") +
                                   ": the self-extractor would extract nothing");
    if (scanner.problems.size() == 1)
        throw Failure("--from-dir " + root + ": " + scanner.problems[0]);
    if (!scanner.problems.empty()) {
        std::string message = "--from-dir " + root + ": " + std::to_string(scanner.problems.size()) +
                              " names cannot be packed as they are:";
        for (const std::string& p : scanner.problems)
            message += "\n  " + p;
        throw Failure(message);
    }
    return scanner.entries;
}

}  // namespace pack
