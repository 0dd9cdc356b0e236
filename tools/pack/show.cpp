#include "tools/pack/show.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "app/config.h"
#include "tools/pack/archive.h"
#include "tools/pack/block.h"
#include "tools/pack/entries.h"
#include "tools/pack/failure.h"
#include "tools/pack/manifest.h"
#include "tools/pack/output.h"
#include "tools/pack/stub.h"

namespace pack {

namespace {

// The application object with its strings, released however we leave.
struct App {
    SfxApp app;
    App() { clear_app(&app); }
    ~App() { release_app(&app); }
    App(const App&) = delete;
    App& operator=(const App&) = delete;
};

std::string line(const char* label, const std::string& value)
{
    std::string s = label;
    s += ':';
    if (value.empty())
        return s + '\n';
    s.append(s.size() < 21 ? 21 - s.size() : 1, ' ');
    return s + value + '\n';
}

// A stored text for display: converted to UTF-8, control characters
// escaped so that every field stays on its line.
std::string text(const CodePage& code_page, const char* stored)
{
    std::string out;
    for (unsigned char c : code_page.to_utf8(stored)) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string option(uint8_t value)
{
    return std::string(mode_name(value)) + " (" + std::to_string(value) + ")";
}

}  // namespace

std::string show_block(const std::string& path, const CodePage& code_page)
{
    App holder;
    SfxApp* app = &holder.app;
    app->archive = open_input(path, "file");
    // Only a file that begins with a self-extractor has a block.
    std::string start(4096, '\0');
    start.resize(fread(&start[0], 1, start.size(), app->archive));
    StubKind kind;
    std::string why;
    if (looks_like_archive(start))
        throw Failure(path + ": a plain LZH archive, not a self-extracting file: it has no configuration block");
    if (!detect_stub_kind(start, &kind, &why))
        throw Failure(path + ": not a self-extracting file (it does not begin with a self-extractor: " + why +
                      "), so it has no configuration block");
    // A Windows file also tells the execution level in its manifest.
    std::string level;
    if (kind == StubKind::WINDOWS) {
        std::string stub(STUB_SIZE, '\0');
        fseek(app->archive, 0, SEEK_SET);
        stub.resize(fread(&stub[0], 1, stub.size(), app->archive));
        LevelSlot slot;
        level = line("execution level", find_level_slot(stub, &slot, &why) ? text(code_page, slot.level.c_str())
                                                                           : "none (" + why + ")");
    }
    if (fseeko(app->archive, 0, SEEK_END) != 0)
        throw Failure("cannot read " + path);
    off_t size = ftello(app->archive);
    if (size <= PAYLOAD_OFFSET)
        throw Failure(path + ": not a self-extracting file: it ends before offset " +
                      std::to_string(PAYLOAD_OFFSET + 1) + ", so it holds no configuration block");
    // The title length tells an empty title, which the reader turns into
    // the default one, from a stored one.
    fseek(app->archive, PAYLOAD_OFFSET + 1, SEEK_SET);
    int title_length = fgetc(app->archive);
    fseek(app->archive, PAYLOAD_OFFSET, SEEK_SET);

    // The reader composes the destination from the current directory; from
    // the root it always fits, and we print only the stored form anyway.
    if (chdir("/") != 0)
        throw Failure(std::string("cannot change to the root folder: ") + strerror(errno));
    StoredDestination stored;
    memset(&stored, 0, sizeof stored);
    if (!read_config(app, &stored)) {
        if (stored.too_long)
            throw Failure(path + ": the stored destination (" + std::to_string(strlen(stored.text)) +
                          " bytes) does not fit the self-extractor's path buffer; it would not start");
        throw Failure(path + ": the configuration block is incomplete (the file ends inside it)");
    }
    off_t archive_at = ftello(app->archive);
    std::string offset = std::to_string(archive_at);
    // What follows the block must be an archive; else the bytes read as a
    // block were none.
    try {
        check_archive(app->archive, "the archive");
    } catch (const Failure& e) {
        throw Failure(path + ": not a self-extracting file: no LZH archive follows what would be its "
                             "configuration block (" + e.what() + ")");
    }
    fseeko(app->archive, archive_at, SEEK_SET);
    if (!app->configured)
        return path + " has no configuration: the self-extractor asks nothing and extracts into\n"
                      "its current folder.\n" +
               line("archive offset", offset) + level;

    std::string out;
    out += line("title", title_length == 0 ? std::string(DEFAULT_TITLE) + " (default)"
                                           : text(code_page, app->title));
    out += line("destination", stored.text[0] ? text(code_page, stored.text)
                                              : "(current folder)");
    out += line("under Program Files", std::string(stored.under_program_files ? "yes" : "no") +
                                           " (" + std::to_string(stored.under_program_files) + ")");
    out += line("start menu", option(app->start_menu_option));
    out += line("desktop", option(app->desktop_option));
    out += line("send to", option(app->send_to_option));
    out += line("link target", text(code_page, app->link_target));
    out += line("launch file", text(code_page, app->launch_file));
    out += line("shortcut name", text(code_page, app->shortcut_name));
    out += line("archive offset", offset);
    return out + level;
}

}  // namespace pack
