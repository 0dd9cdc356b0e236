// Reading an archive's entries with the self-extractor's own header reader.
// check_archive() goes first: it walks the same headers and explains what
// is wrong with one, where the reader would only say that it is damaged.
#include "tools/pack/entries.h"

#include <string.h>

#include <algorithm>
#include <set>

#include "app/sfx_app.h"
#include "extract/worker.h"
#include "tools/pack/archive.h"
#include "tools/pack/block.h"
#include "tools/pack/failure.h"
#include "tools/pack/stub.h"

namespace pack {

namespace {

std::string method_shown(const LzhHeader& h)
{
    std::string out;
    // Exactly the five bytes of method_id are shown. Printable ASCII is kept and any other byte is
    // written as \xNN, so a byte 0x01 appears as \x01.
    for (unsigned char c : std::string(h.method_id, 5)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::vector<ArchiveEntry> read_archive_entries(FILE* file, const std::string& what,
                                               const CodePage& code_page, bool* end_marker)
{
    // check_archive walks the headers first, so a damaged archive fails with its explanation
    // before the stub's reader gets to it.
    bool ended = check_archive(file, what);
    if (end_marker != nullptr)
        *end_marker = ended;
    // The starting position is restored when a header cannot be read and after the last entry.
    off_t start = ftello(file);
    SfxApp app;
    clear_app(&app);
    // The stub's header reader reads through the app state, so the cleared app is pointed at this
    // file.
    app.archive = file;  // borrowed: never released here
    std::vector<ArchiveEntry> entries;
    for (;;) {
        ArchiveEntry e;
        // The header is zeroed so that fields the reader does not set stay zero.
        memset(&e.header, 0, sizeof e.header);
        // Kept for the message, which gives the offset relative to the archive's start rather than
        // to the file's.
        off_t at = ftello(file);
        HeaderRead read = read_entry_header(&app, &e.header);
        if (read == HEADER_END)
            break;
        if (read != HEADER_READ) {
            fseeko(file, start, SEEK_SET);
            throw Failure(what + ": damaged archive: the self-extractor cannot read the header at offset " +
                          std::to_string(at - start));
        }
        // Right after its header, the file position is where the entry's packed data begin.
        e.data_offset = ftello(file);
        e.method_index = -1;
        // Each method id is compared over five bytes; if none matches, method_index stays -1.
        for (int i = 0; i < METHOD_COUNT; ++i) {
            if (memcmp(e.header.method_id, method_ids[i], 5) == 0) {
                e.method_index = i;
                break;
            }
        }
        // A known method counts as extracted when it needs no dictionary bits or when
        // method_available reports it for this build.
        e.extracted = e.method_index >= 0 &&
                      (method_dictionary_bits[e.method_index] == 0 || method_available(e.method_index));
        e.is_folder = e.method_index == METHOD_LHD;
        e.path = clean_entry_path(e.header.path, code_page);
        entries.push_back(e);
        // Skips the packed data so that the next read_entry_header starts at the next header.
        if (fseeko(file, e.data_offset + static_cast<off_t>(e.header.packed_size), SEEK_SET) != 0)
            throw Failure("cannot read " + what);
    }
    fseeko(file, start, SEEK_SET);
    return entries;
}

std::vector<std::string> entry_problems(const std::vector<ArchiveEntry>& entries,
                                        const CodePage& code_page)
{
    std::vector<std::string> problems;
    // Holds each "path: reason" line already added. A bad folder name shared by many entries, such
    // as "a:b" in "a:b/x" and "a:b/y", is listed only once.
    std::set<std::string> named;  // "path: reason" of a component, listed once
    NameClashes clashes;
    for (const ArchiveEntry& e : entries) {
        std::string shown = shown_path(e, code_page);
        // A skipped method is the only problem reported for its entry; the remaining checks are
        // not run.
        if (!e.extracted) {
            problems.push_back(shown + ": the self-extractor does not extract method " + method_shown(e.header) +
                               " and would leave the file out");
            continue;
        }
        // An empty stored path on a file is reported with both causes the message names. A folder
        // with an empty path is left to the next check.
        if (e.header.path[0] == '\0' && !e.is_folder) {
            problems.push_back(shown + ": the path is empty or longer than " +
                               std::to_string(MAX_ENTRY_PATH) + " bytes; the self-extractor cannot create it");
            continue;
        }
        // A folder with no components left is the destination folder itself and is no problem; a
        // file with no name left is.
        if (e.path.components.empty()) {
            if (!e.is_folder)
                problems.push_back(shown + ": no name is left once the self-extractor has cleaned the path");
            continue;
        }
        // A name that does not convert is reported once as a whole. Its components then go
        // unchecked, because the loop below runs over an empty list.
        if (!e.path.converts)
            problems.push_back(shown + ": the name is not valid " + code_page.name() +
                               " (made by an archiver running with another code page?)");
        else if (e.path.renamed)
            problems.push_back(shown + ": the self-extractor would write it as '" +
                               code_page.to_utf8(e.path.cleaned) + "'");
        std::string prefix;
        // The prefix grows one name at a time, "a", then "a/b", so each reason names the folder or
        // file that carries the bad name.
        for (const std::string& component : e.path.converts ? e.path.components : std::vector<std::string>{}) {
            prefix += (prefix.empty() ? "" : "/") + component;
            std::string why = windows_name_problem(component);
            if (!why.empty() && named.insert(prefix + ": " + why).second)
                problems.push_back(prefix + ": " + why);
        }
        // Every entry that gets this far goes to the clash check, including ones whose names did
        // not convert.
        clashes.add(e.path.components, e.is_folder);
    }
    for (const std::string& clash : clashes.problems())
        problems.push_back(clash);
    // Folders alone, or only skipped methods, would extract no file at all.
    if (std::none_of(entries.begin(), entries.end(),
                     [](const ArchiveEntry& e) { return e.extracted && !e.is_folder; }))
        problems.push_back("no file the self-extractor would extract: it would extract nothing");
    return problems;
}

bool looks_like_archive(const std::string& start)
{
    // A single zero byte is the lone end marker of an empty archive.
    if (start.size() == 1 && start[0] == '\0')
        return true;
    // Anything else needs at least 21 bytes, a nonzero first byte, and '-' at offsets 2 and 6, as
    // in "-lh5-". Offsets 3 to 5 must be printable ASCII other than space, and byte 20 must be 0,
    // 1 or 2.
    if (start.size() < 21 || start[0] == '\0' || start[2] != '-' || start[6] != '-')
        return false;
    for (int i = 3; i < 6; ++i)
        if (start[i] < 0x21 || start[i] > 0x7E)
            return false;
    return static_cast<unsigned char>(start[20]) <= 2;
}

ArchiveLocation locate_archive(FILE* file, const std::string& path)
{
    std::string start(4096, '\0');
    if (fseeko(file, 0, SEEK_SET) != 0)
        throw Failure("cannot read " + path);
    // A file shorter than 4096 bytes shrinks the buffer to what was read.
    start.resize(fread(&start[0], 1, start.size(), file));
    StubKind kind;
    std::string why;
    // A bare archive is recognised before any stub check, and is then located at offset 0.
    if (looks_like_archive(start))
        return {0, false};
    // The kind and the reason detect_stub_kind reports are not used here; any refusal gives the
    // same message.
    if (!detect_stub_kind(start, &kind, &why))
        throw Failure(path + " is neither a self-extracting file nor an LZH archive");
    // The block: `present`, then counted texts and three option bytes.
    if (fseeko(file, STUB_SIZE, SEEK_SET) != 0)
        throw Failure("cannot read " + path);
    // Running out of bytes anywhere in the block throws, giving the offset where the file ended.
    auto byte = [&]() {
        int c = fgetc(file);
        if (c == EOF)
            throw Failure(path + ": a self-extractor without a complete configuration block and archive "
                                 "behind it (the file ends at offset " + std::to_string(ftello(file)) + ")");
        return c;
    };
    // A counted text is a length byte followed by that many bytes; the bytes are skipped unread.
    auto counted = [&]() {
        int length = byte();
        for (int i = 0; i < length; ++i)
            byte();
    };
    // A zero first byte is the one-byte block without configuration, so the archive starts at
    // STUB_SIZE + 1. Otherwise the fields are skipped in the order BlockFields lists them.
    if (byte() != 0) {
        counted();  // title
        byte();     // under Program Files
        counted();  // destination
        counted();  // link target
        byte();
        byte();
        byte();     // the three shortcut options
        counted();  // launch file
        counted();  // shortcut name
    }
    // Whatever follows the block is taken as the archive's first header.
    return {ftello(file), true};
}

std::string shown_path(const ArchiveEntry& entry, const CodePage& code_page)
{
    std::string out;
    // to_utf8 never fails, so every stored path can be shown. Only control bytes are escaped;
    // UTF-8 bytes of 0x80 and above pass through.
    for (unsigned char c : code_page.to_utf8(entry.header.path)) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.empty())
        out = entry.is_folder ? "(the destination folder)" : "(no name)";
    return out;
}

}  // namespace pack
