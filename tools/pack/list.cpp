// --list and --test over the entries that entries.h reads.
//
// --test runs the self-extractor's own write_entry_data (the stored copy or
// decode_entry of the decoder library) for every file entry, with an output
// stream that keeps nothing but a count, so that an entry is judged by
// exactly the code and the CRC-16 that judge it on the user's machine.
#include "tools/pack/list.h"

#include <stdio.h>
#include <time.h>

#include "app/sfx_app.h"
#include "decode/frame.h"
#include "extract/worker.h"
#include "tools/pack/entries.h"
#include "tools/pack/failure.h"
#include "tools/pack/output.h"

namespace pack {

namespace {

// An open file with the entries of its archive.
struct Opened {
    // Opened with open_input and closed by the destructor, or by the catch below when the
    // constructor throws.
    FILE* file = nullptr;
    std::vector<ArchiveEntry> entries;
    Opened(const std::string& path, const CodePage& code_page)
    {
        file = open_input(path, "file");
        try {
            ArchiveLocation where = locate_archive(file, path);
            fseeko(file, where.offset, SEEK_SET);
            try {
                entries = read_archive_entries(file, path, code_page);
            } catch (const Failure& e) {
                // Offsets in the reader's messages are relative to the archive's start, so for a
                // self-extracting file the archive's own offset is added.
                if (!where.self_extracting)
                    throw;
                throw Failure(std::string(e.what()) + " (behind the configuration block, at offset " +
                              std::to_string(where.offset) + ")");
            }
        } catch (...) {
            fclose(file);
            throw;
        }
    }
    ~Opened() { fclose(file); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
};

// The first seven columns are padded to fixed widths and the name follows unpadded, so long names
// do not shift the columns.
std::string row(const std::string& original, const std::string& packed, const std::string& ratio,
                const std::string& method, const std::string& time, const std::string& crc,
                const std::string& level, const std::string& name)
{
    char text[160];
    snprintf(text, sizeof text, "%12s %12s %6s  %-6s %-19s  %-4s %3s  ", original.c_str(), packed.c_str(),
             ratio.c_str(), method.c_str(), time.c_str(), crc.c_str(), level.c_str());
    return text + name + "\n";
}

std::string ratio(uint64_t packed, uint64_t original)
{
    // No percentage is possible for an empty original, so "-" is shown.
    if (original == 0)
        return "-";
    char text[16];
    // Packed size as a share of the original: 250 packed of 1000 gives "25.0%".
    snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(original));
    return text;
}

std::string local_time(int32_t seconds)
{
    // The header time is taken as seconds since the epoch and shown in local time; "?" when it
    // cannot be converted or formatted.
    time_t t = seconds;
    struct tm tm;
    char text[32];
    if (localtime_r(&t, &tm) == nullptr || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return "?";
    return text;
}

std::string hex4(uint16_t v)
{
    char text[8];
    snprintf(text, sizeof text, "%04x", v);
    return text;
}

// The write function of the counting stream adds each size to the cookie's count, drops the bytes
// and reports them all written.
ssize_t count_bytes(void* cookie, const char*, size_t size)
{
    *static_cast<uint64_t*>(cookie) += size;
    return static_cast<ssize_t>(size);
}

}  // namespace

std::string list_archive(const std::string& path, const CodePage& code_page)
{
    Opened opened(path, code_page);
    // Dashes as wide as each column, with 20 under the name.
    std::string rule = row(std::string(12, '-'), std::string(12, '-'), std::string(6, '-'),
                           std::string(6, '-'), std::string(19, '-'), std::string(4, '-'),
                           std::string(3, '-'), std::string(20, '-'));
    std::string out = row("ORIGINAL", "PACKED", "RATIO", "METHOD", "TIME", "CRC", "LV", "NAME") + rule;
    uint64_t original = 0, packed = 0;
    unsigned files = 0, folders = 0;
    for (const ArchiveEntry& e : opened.entries) {
        const LzhHeader& h = e.header;
        std::string name = shown_path(e, code_page);
        if (!e.extracted)
            name += "  [the self-extractor skips this method]";
        else if (e.path.renamed)
            name += "  [written as " + code_page.to_utf8(e.path.cleaned) + "]";
        // Non-printable bytes of the method id are shown as '?' so that the column stays five
        // characters wide.
        std::string method(h.method_id, 5);
        for (char& c : method)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                c = '?';
        // Folders leave ratio and CRC blank; a file whose header has no CRC shows "----".
        out += row(std::to_string(h.original_size), std::to_string(h.packed_size),
                   e.is_folder ? "" : ratio(h.packed_size, h.original_size), method, local_time(h.time),
                   e.is_folder ? "" : h.has_crc ? hex4(h.crc) : "----", std::to_string(h.level), name);
        // The totals also include the sizes of folders and of skipped entries.
        original += h.original_size;
        packed += h.packed_size;
        (e.is_folder ? folders : files) += 1;
    }
    out += rule;
    std::string total = std::to_string(files) + (files == 1 ? " file" : " files");
    if (folders != 0)
        total += ", " + std::to_string(folders) + (folders == 1 ? " folder" : " folders");
    out += row(std::to_string(original), std::to_string(packed), ratio(packed, original), "", "", "", "", total);
    return out;
}

int test_archive(const std::string& path, const CodePage& code_page, std::string* report)
{
    Opened opened(path, code_page);
    // The CRC-16 table is built before any entry's data are written.
    build_crc16_lookup();
    SfxApp app;
    clear_app(&app);
    app.archive = opened.file;  // borrowed
    int bad = 0;
    unsigned files = 0;
    for (const ArchiveEntry& e : opened.entries) {
        if (e.is_folder)
            continue;
        ++files;
        std::string name = shown_path(e, code_page);
        const LzhHeader& h = e.header;
        if (!e.extracted) {
            *report += name + ": not extracted: the self-extractor does not know method " +
                       std::string(h.method_id, 5) + "\n";
            ++bad;
            continue;
        }
        // write_entry_data reads from the archive's current position, so each entry starts from
        // its own data offset.
        if (fseeko(opened.file, e.data_offset, SEEK_SET) != 0)
            throw Failure("cannot read " + path);
        uint64_t written = 0;
        // Only a write function is given; the sink keeps nothing but the byte count in `written`.
        cookie_io_functions_t io = {nullptr, count_bytes, nullptr, nullptr};
        FILE* sink = fopencookie(&written, "w", io);
        if (sink == nullptr)
            throw Failure("out of memory");
        uint16_t crc = write_entry_data(&app, sink, h.original_size, h.packed_size, h.path, e.method_index);
        // The error flag is read straight after the call. `written` is only final after fclose,
        // which flushes buffered bytes through count_bytes.
        bool error = entry_error;
        fclose(sink);
        std::string why;
        // Only the first failing test is reported, in this order: CRC, then size, then the error
        // flag.
        if (h.has_crc && crc != h.crc)
            why = "CRC " + hex4(crc) + " instead of " + hex4(h.crc);
        else if (written != h.original_size)
            why = std::to_string(written) + " bytes instead of " + std::to_string(h.original_size);
        else if (error)
            why = "the packed data end early or cannot be decoded";
        if (!why.empty()) {
            *report += name + ": damaged: " + why + "\n";
            ++bad;
        }
    }
    std::string counted = std::to_string(files) + (files == 1 ? " file" : " files");
    if (bad == 0)
        *report += path + ": " + counted + " tested, all intact\n";
    else
        *report += path + ": " + std::to_string(bad) + " of " + counted + " cannot be extracted intact\n";
    // The number of files that cannot be extracted intact; 0 means every file passed.
    return bad;
}

}  // namespace pack
