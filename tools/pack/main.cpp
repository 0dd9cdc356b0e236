// vornsfx-pack: writes a self-extracting file (the stub padded to the
// payload offset, the configuration block, an LZH archive), refusing what
// would break on the user's machine; shows the block of one, lists its
// entries and tests them.
#include <stdio.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>

#include "tools/pack/archive.h"
#include "tools/pack/block.h"
#include "tools/pack/checks.h"
#include "tools/pack/codepage.h"
#include "tools/pack/entries.h"
#include "tools/pack/failure.h"
#include "tools/pack/list.h"
#include "tools/pack/manifest.h"
#include "tools/pack/output.h"
#include "tools/pack/show.h"
#include "tools/pack/writer.h"
#include "tools/pack/stub.h"

#ifndef VORNSFX_VERSION
// When the build defines no version, --version prints "vornsfx-pack unknown".
#define VORNSFX_VERSION "unknown"
#endif

namespace pack {
namespace {

// The Formatter copies these forms of use, unchanged, to the top of the help. The positional
// ARCHIVE.lzh appears only here, because the option columns skip positionals.
const char USAGE[] =
    "Usage: vornsfx-pack [--stub STUB] -o OUTPUT [options] ARCHIVE.lzh\n"
    "  or:  vornsfx-pack [--stub STUB] -o OUTPUT [options] --from-dir DIR\n"
    "  or:  vornsfx-pack --show FILE | --list FILE | --test FILE\n";

// This is shared by define_checks, which puts the options in the group, and by the Formatter's
// list of groups. Options are matched by exact group name, so the two strings must stay identical
// or the group vanishes from the help.
const char CHECKS_GROUP[] = "Stubs, checks and inspection";

// Our own help layout: the forms of use, then the options by group in one
// aligned column, then the notes.
class Formatter : public CLI::Formatter {
public:
    // The name and mode arguments are ignored, and the whole text is built here. Any option whose
    // group is not one of the four names below is left out of the help.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        std::string out = USAGE;
        out += "\n" + app->get_description() + "\n";
        // The order of this list is the order in which the groups appear in the help.
        for (const char* group : {"Input and output", "Compression (--from-dir)", "Block options", CHECKS_GROUP}) {
            out += "\n" + std::string(group) + ":\n";
            for (const CLI::Option* option : app->get_options()) {
                if (option->get_group() != group || option->get_positional())
                    continue;
                std::string names;
                for (const std::string& s : option->get_snames())
                    names += "-" + s + ", ";
                for (const std::string& l : option->get_lnames())
                    names += "--" + l + ", ";
                // Drops the ", " left after the last name, so -h and --help give "-h, --help".
                names.resize(names.size() - 2);
                // Flags take no value and have type size 0, so they show no type name. An option
                // such as --level gets " N" appended.
                if (option->get_type_size() != 0)
                    names += " " + option->get_type_name();
                std::string row = "  " + names;
                // Pads the names out to column 24, or adds a single space when they are longer.
                // For example, "  --stub STUB" is 13 characters, so 11 spaces follow.
                row.append(row.size() < 24 ? 24 - row.size() : 1, ' ');
                std::string description = option->get_description();
                // Each embedded newline gets 24 spaces after it, so continuation lines line up
                // under the first. Stepping by 25 skips the newline and the inserted spaces: a
                // newline found at 10 gets spaces at 11..34, and the next search starts at 35.
                for (size_t at = 0; (at = description.find('\n', at)) != std::string::npos; at += 25)
                    description.insert(at + 1, 24, ' ');
                out += row + description + "\n";
            }
        }
        // The footer holds the MODE table and the note about a block with empty fields.
        out += "\n" + app->get_footer();
        return out;
    }
};

// CLI11 writes the parsed values here. The initialisers are what an absent option means: lh7, the
// encoder's default level, 0 threads and DEFAULT_ENCODING.
struct Arguments {
    std::string stub, output, archive, from_dir, show;
    std::string encoding = DEFAULT_ENCODING;
    bool no_config = false;
    bool program_files = false;
    std::string title, dest, link_target, launch, shortcut_name;
    std::string start_menu, desktop, send_to;
    std::string elevation;
    std::string method = "lh7";
    int level = encode::DEFAULT_LEVEL;
    unsigned threads = 0;
    // Stubs, checks and inspection.
    std::string target, list, test;
    std::vector<std::string> excludes;
    bool force = false;
    bool version = false;
};

// Handles to the options, kept so the code can ask count() whether the user gave one. Arguments
// alone cannot tell an absent option from one given an empty value.
struct Options {
    CLI::Option* stub;
    CLI::Option* output;
    CLI::Option* archive;
    CLI::Option* from_dir;
    CLI::Option* show;
    CLI::Option* no_config;
    CLI::Option* elevation;
    std::vector<CLI::Option*> block;        // every block option but --no-config
    std::vector<CLI::Option*> compression;  // for --from-dir only
    CLI::Option* list;
    CLI::Option* test;
};

// The options of the group CHECKS_GROUP: the installed stubs, what --from-dir
// leaves out, --force, and the inspection of a finished file.
void define_checks(CLI::App* app, Arguments* a, Options* o)
{
    const char* group = CHECKS_GROUP;
    app->add_option("--target", a->target,
                    "without --stub: the installed stub for windows (the\n"
                    "default) or for linux")
        ->type_name("TARGET")->group(group);
    app->add_option("--exclude", a->excludes,
                    "leave out what matches GLOB, a path relative to DIR\n"
                    "(* and ? within a name, ** across folders; repeatable)")
        ->type_name("GLOB")->group(group)->take_all()->allow_extra_args(false);
    app->add_flag("--force", a->force,
                  "pack ARCHIVE.lzh even with names Windows cannot hold\n"
                  "or methods the self-extractor skips, as warnings")
        ->group(group);
    // The --list and --test handles let main dispatch on them and let only_with_encoding tell them
    // apart from the other options.
    o->list = app->add_option("--list", a->list, "list the entries of FILE (self-extracting or .lzh)")
                  ->type_name("FILE")->group(group);
    o->test = app->add_option("--test", a->test,
                              "decode every entry of FILE as the self-extractor\n"
                              "will and check its CRC; exit 1 if one is damaged")
                  ->type_name("FILE")->group(group);
    app->add_flag("--version", a->version, "print the version and exit")->group(group);
}

Options define(CLI::App* app, Arguments* a)
{
    // The Formatter is installed before any option is added, so --help uses this layout.
    app->formatter(std::make_shared<Formatter>());
    app->description(
        "Writes STUB zero-padded to " + std::to_string(STUB_SIZE) +
        " bytes, the configuration block and the\n"
        "LZH archive: ARCHIVE.lzh as it is (with its end marker added where\n"
        "its writer left it out), or one made from DIR (every file packed, or\n"
        "stored where packing does not make it smaller; level-2 headers).\n"
        "Texts are given in UTF-8 and stored in the code page of the target\n"
        "machines.");
    app->footer(
        "MODE: off       no shortcut (default)\n"
        "      offered   a check box, unchecked\n"
        "      checked   a check box, checked\n"
        "      forced    always created, no check box\n"
        "\n"
        "Without any block option a block with empty fields is written: the\n"
        "dialog offers the current folder and no shortcut.\n");

    Options o;
    const char* input = "Input and output";
    // The help flag is put into "Input and output"; otherwise the Formatter, which prints only its
    // four groups, would not show it.
    app->set_help_flag("-h,--help", "print this help and exit")->group(input);
    o.stub = app->add_option("--stub", a->stub,
                             "the self-extractor, at most " + std::to_string(STUB_SIZE) + " bytes")
                 ->type_name("STUB")->group(input);
    o.output = app->add_option("-o,--output", a->output, "the self-extracting file to write")
                   ->type_name("OUTPUT")->group(input);
    o.archive = app->add_option("archive", a->archive, "the LZH archive to append")
                    ->type_name("ARCHIVE.lzh")->group(input);
    o.from_dir = app->add_option("--from-dir", a->from_dir,
                                 "archive this folder instead of ARCHIVE.lzh")
                     ->type_name("DIR")->group(input);
    o.show = app->add_option("--show", a->show, "print the configuration block of FILE")
                 ->type_name("FILE")->group(input);
    app->add_option("--encoding", a->encoding,
                    "code page of the target machines (default CP932)")
        ->type_name("NAME")->group(input);

    const char* compression = "Compression (--from-dir)";
    // These are grouped after creation. The same list lets pack_file refuse any of them alongside
    // ARCHIVE.lzh.
    o.compression = {
        app->add_option("--method", a->method,
                        "lh7 (64 KB window, default), lh6 (32 KB), lh5 (8 KB) or lh0 (store)")
            ->type_name("METHOD"),
        app->add_option("--level", a->level, "1 (fastest) to 9 (smallest), default 6")
            ->type_name("N")->check(CLI::Range(encode::MIN_LEVEL, encode::MAX_LEVEL).description("")),
        app->add_option("--threads", a->threads, "threads that pack (default: one per processor)")
            ->type_name("N")->check(CLI::Range(1, 256).description("")),
    };
    for (CLI::Option* option : o.compression)
        option->group(compression);

    const char* block = "Block options";
    // --no-config stays out of o.block so that block_fields can check it against every other block
    // option.
    o.no_config = app->add_flag("--no-config", a->no_config,
                                "no configuration: no dialog, current folder")
                      ->group(block);
    o.block = {
        app->add_option("--title", a->title, "window and dialog title (default \"Vorn SFX\")")
            ->type_name("TEXT"),
        app->add_option("--dest", a->dest, "destination folder (default: the current folder)")
            ->type_name("PATH"),
        app->add_flag("--program-files", a->program_files,
                      "a --dest without a drive goes under \\Program Files\\"),
        app->add_option("--link-target", a->link_target,
                        "file the shortcuts point to, relative to --dest")
            ->type_name("PATH"),
        app->add_option("--start-menu", a->start_menu, "Start menu shortcut")->type_name("MODE"),
        app->add_option("--desktop", a->desktop, "desktop shortcut")->type_name("MODE"),
        app->add_option("--send-to", a->send_to, "Send To shortcut")->type_name("MODE"),
        app->add_option("--launch", a->launch,
                        "file to open after extraction, relative to --dest")
            ->type_name("PATH"),
        app->add_option("--shortcut-name", a->shortcut_name,
                        "shortcut file name (default: the link target's)")
            ->type_name("NAME"),
    };
    for (CLI::Option* option : o.block)
        option->group(block);
    // Not a field of the block: it goes into the Windows stub's manifest,
    // with a block or without one.
    o.elevation = app->add_option("--elevation", a->elevation,
                                  "what Windows asks before the program runs:\n"
                                  "asInvoker, highestAvailable or requireAdministrator\n"
                                  "(default: requireAdministrator for a --dest with a\n"
                                  "drive or under --program-files, else asInvoker)")
                      ->type_name("LEVEL")->group(block);
    define_checks(app, a, &o);
    return o;
}

// An absent or empty MODE means MODE_OFF. An unknown one throws with the option's name in the
// message.
ShortcutMode mode(const std::string& option, const std::string& name)
{
    ShortcutMode m = MODE_OFF;
    if (!name.empty() && !parse_mode(name, &m))
        throw Failure(option + ": unknown MODE '" + name + "' (use off, offered, checked or forced)");
    return m;
}

// Each text is converted from UTF-8 to the target code page, with the option's name passed along.
// Shortcut modes are parsed by mode().
BlockFields block_fields(const Arguments& a, const Options& o, const CodePage& cp)
{
    BlockFields f;
    if (a.no_config) {
        // This counts uses, not values, so even "--no-config --title ''" or "--no-config
        // --program-files" is refused.
        for (CLI::Option* option : o.block)
            if (option->count() > 0)
                throw Failure("--no-config cannot be combined with " + option->get_name());
        f.present = false;
        return f;
    }
    f.title = cp.from_utf8(a.title, "--title");
    f.under_program_files = a.program_files;
    f.destination = cp.from_utf8(a.dest, "--dest");
    f.link_target = cp.from_utf8(a.link_target, "--link-target");
    f.start_menu = mode("--start-menu", a.start_menu);
    f.desktop = mode("--desktop", a.desktop);
    f.send_to = mode("--send-to", a.send_to);
    f.launch_file = cp.from_utf8(a.launch, "--launch");
    f.shortcut_name = cp.from_utf8(a.shortcut_name, "--shortcut-name");
    return f;
}

// The window of a --method name; 0 for lh0, which stores.
int dictionary_bits(const std::string& method)
{
    static const struct {
        const char* name;
        int bits;
    } methods[] = {{"lh0", 0}, {"lh5", 13}, {"lh6", 15}, {"lh7", 16}};
    for (const auto& m : methods)
        if (method == m.name || method == "-" + std::string(m.name) + "-")
            return m.bits;
    throw Failure("--method: unknown METHOD '" + method + "' (use lh0, lh5, lh6 or lh7)");
}

// Unlike block_fields, this keeps the texts in UTF-8 for check_block_texts and
// check_block_targets.
BlockTexts block_texts(const Arguments& a)
{
    BlockTexts t;
    t.present = !a.no_config;
    t.destination = a.dest;
    t.link_target = a.link_target;
    t.launch = a.launch;
    t.shortcut_name = a.shortcut_name;
    // A shortcut counts when its MODE is non-empty and not "off". So --desktop offered sets
    // any_shortcut, while --start-menu off alone does not.
    for (const std::string* m : {&a.start_menu, &a.desktop, &a.send_to})
        t.any_shortcut = t.any_shortcut || (!m->empty() && *m != "off");
    return t;
}

// The entries of ARCHIVE.lzh as the self-extractor will write them: every
// one that would not extract as it is listed (refused, or warned about
// under --force), and the block's paths looked up among them.
// Returns whether the archive ends with its end marker.
bool check_archive_entries(const Arguments& a, const BlockTexts& texts, FILE* archive, const CodePage& cp)
{
    // read_archive_entries sets this; it stays true unless the archive lacks its end marker.
    bool end_marker = true;
    std::vector<ArchiveEntry> entries = read_archive_entries(archive, a.archive, cp, &end_marker);
    std::vector<std::string> problems = entry_problems(entries, cp);
    const char* heading = "reasons why entries would not extract as they are on Windows";
    // Problems refuse the archive unless --force is given. With --force the same list goes to
    // stderr as a warning, and packing continues.
    if (!problems.empty() && !a.force)
        throw Failure(problem_list(a.archive, heading, problems) +
                      "\n(--force packs the archive all the same)");
    if (!problems.empty())
        std::cerr << "vornsfx-pack: warning: " << problem_list(a.archive, heading, problems) << '\n';
    // The block's paths are checked against the archive's files whether or not --force was given.
    check_block_targets(texts, cp, archive_files(entries));
    return end_marker;
}

// Reads the stub and pads it to STUB_SIZE.
std::string padded_stub(const std::string& path)
{
    FILE* in = open_input(path, "stub");
    std::string stub;
    char buffer[65536];
    size_t n;
    // Reading stops once the stub exceeds STUB_SIZE, so an oversized file is not read whole. A
    // stub of exactly STUB_SIZE bytes passes, because the extra fread returns 0, while STUB_SIZE +
    // 1 bytes fails below.
    while (stub.size() <= STUB_SIZE && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
        stub.append(buffer, n);
    // ferror is read before fclose, because the stream cannot be queried once closed.
    bool failed = ferror(in) != 0;
    fclose(in);
    if (failed)
        throw Failure("cannot read stub " + path);
    if (stub.size() > STUB_SIZE)
        throw Failure("stub " + path + " is larger than " + std::to_string(STUB_SIZE) + " bytes");
    if (stub.empty())
        throw Failure("stub " + path + " is empty");
    // Zero padding puts the configuration block at file offset STUB_SIZE, whatever the stub's own
    // length.
    stub.resize(STUB_SIZE, '\0');
    return stub;
}

int pack_file(const Arguments& a, const Options& o)
{
    // The command line is validated first: OUTPUT is required, then exactly one of ARCHIVE.lzh and
    // --from-dir.
    if (o.output->count() == 0)
        throw Failure("missing -o OUTPUT (see --help)");
    if (o.archive->count() > 0 && o.from_dir->count() > 0)
        throw Failure("give either ARCHIVE.lzh or --from-dir DIR, not both");
    if (o.archive->count() == 0 && o.from_dir->count() == 0)
        throw Failure("missing ARCHIVE.lzh or --from-dir DIR (see --help)");

    if (a.force && o.from_dir->count() > 0)
        throw Failure("--force applies to ARCHIVE.lzh only; rename or --exclude what --from-dir refuses");
    if (o.archive->count() > 0) {
        for (CLI::Option* option : o.compression)
            if (option->count() > 0)
                throw Failure(option->get_name() + " applies to --from-dir only; ARCHIVE.lzh is copied as it is");
    }
    Compression compression;
    // This also runs for ARCHIVE.lzh. There --method was either absent, leaving lh7 and 16, or
    // already refused above, so it cannot throw in that case.
    compression.dictionary_bits = dictionary_bits(a.method);
    compression.level = a.level;
    compression.threads = a.threads;

    CodePage cp(a.encoding);
    // This throws for --no-config combined with a block option, for an unknown MODE, or for a text
    // the code page cannot hold.
    BlockFields fields = block_fields(a, o, cp);
    std::string block = encode_block(fields);
    BlockTexts texts = block_texts(a);
    check_block_texts(texts);
    // An explicit --elevation wins. Otherwise elevation_for decides: --dest C:\App gives
    // requireAdministrator, --dest App without --program-files gives asInvoker, and --no-config
    // gives asInvoker because the block is absent.
    Elevation level = o.elevation->count() > 0 ? parse_elevation(a.elevation) : elevation_for(fields);
    std::string stub_path = a.stub;
    // Without --stub the installed stub is used, chosen by --target and defaulting to Windows.
    if (o.stub->count() == 0)
        stub_path = installed_stub(a.target.empty() ? StubKind::WINDOWS : parse_target(a.target));
    std::string stub = padded_stub(stub_path);
    // Only a Windows stub gets the level written into its manifest. write_level pads the value
    // with spaces to the slot's size, so the stub's length is unchanged. For a Linux stub a
    // computed level is dropped, but an explicit --elevation is refused.
    if (check_stub(stub, stub_path, a.target, a.output) == StubKind::WINDOWS)
        write_level(&stub, level, stub_path);
    else if (o.elevation->count() > 0)
        throw Failure("--elevation applies to the Windows self-extractor only: the Linux stub " + stub_path +
                      " has no manifest");
    check_output(a.output, {{"stub", stub_path}, {"archive", a.archive}});

    FILE* archive = nullptr;
    bool end_marker = true;
    std::vector<FolderEntry> entries;
    if (o.archive->count() > 0) {
        // From here the FILE is owned by this function. It is closed on each path out: here if
        // checking throws, in the catch below if writing throws, and after a successful commit.
        archive = open_input(a.archive, "archive");
        try {
            end_marker = check_archive_entries(a, texts, archive, cp);
        } catch (...) {
            fclose(archive);
            throw;
        }
    } else {
        // The walk of DIR gets the --exclude globs and OUTPUT. The block's paths are then checked
        // against the files it found, as check_archive_entries does for an archive.
        entries = scan_folder(a.from_dir, cp, {a.excludes, a.output});
        check_block_targets(texts, cp, folder_files(entries, cp));
    }

    ArchiveTotals totals;
    try {
        // commit is the last step inside the try block, so a throw while writing the stub, block
        // or archive happens before it.
        OutputFile out(a.output);
        // The layout is the padded stub at offset 0, then the block at STUB_SIZE, then the
        // archive.
        out.write(stub);
        out.write(block);
        if (archive) {
            copy_stream(archive, &out, "archive " + a.archive);
            // An archive whose writer left out the end marker ends where the
            // file does; but a signature may be appended to the file later
            // (Authenticode), and the stub would read it as the next header.
            if (!end_marker)
                out.write(std::string(1, '\0'));
        } else {
            // The input sizes are summed for Progress, which is also told whether stderr is a
            // terminal.
            uint64_t total = 0;
            for (const FolderEntry& entry : entries)
                total += entry.size;
            Progress progress(total, isatty(STDERR_FILENO) != 0);
            totals = write_folder_archive(entries, &out, compression, &progress);
        }
        out.commit();
    } catch (...) {
        if (archive)
            fclose(archive);
        throw;
    }
    // Copying an archive prints no summary.
    if (archive) {
        fclose(archive);
        return 0;
    }
    // Output is shown as a percentage of input: 1,000 bytes in and 400 out gives 40.0%. An empty
    // input prints 100.0 instead of dividing by zero.
    printf("%s files, %s bytes in, %s bytes out (%.1f%%)\n", with_commas(totals.files).c_str(),
           with_commas(totals.input).c_str(), with_commas(totals.output).c_str(),
           totals.input == 0 ? 100.0 : 100.0 * static_cast<double>(totals.output) / static_cast<double>(totals.input));
    // A failed flush of stdout, such as a closed pipe, turns into exit status 1.
    return fflush(stdout) == 0 ? 0 : 1;
}

// --show, --list and --test take no other option than --encoding.
void only_with_encoding(const CLI::App& app, const CLI::Option* mode)
{
    // Any other option given counts, including the positional ARCHIVE.lzh and a second inspection
    // mode. So "--show A --list B" is refused.
    for (const CLI::Option* option : app.get_options())
        if (option != mode && option->count() > 0 && option->get_name() != "--encoding")
            throw Failure(mode->get_name() + " takes no other option than --encoding");
}

// This is reached only for --list or --test; when --list is absent, --test was given.
int inspect(const Arguments& a, const Options& o)
{
    CodePage cp(a.encoding);
    if (o.list->count() > 0) {
        std::string text = list_archive(a.list, cp);
        fwrite(text.data(), 1, text.size(), stdout);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    std::string report;
    int damaged = test_archive(a.test, cp, &report);
    fwrite(report.data(), 1, report.size(), stdout);
    // The report is printed even when entries are damaged. The exit status is 1 if any entry is
    // damaged or stdout fails.
    return fflush(stdout) == 0 && damaged == 0 ? 0 : 1;
}

int show(const Arguments& a, const Options& o)
{
    (void)o;  // main has checked that --show comes alone
    CodePage cp(a.encoding);
    std::string text = show_block(a.show, cp);
    fwrite(text.data(), 1, text.size(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace pack

int main(int argc, char** argv)
{
    CLI::App app;
    app.name("vornsfx-pack");
    pack::Arguments arguments;
    pack::Options options = pack::define(&app, &arguments);
    try {
        // CLI11 signals --help through CallForHelp, and app.exit prints the help. Any other parse
        // error exits with 2, keeping 1 for failures after parsing.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "vornsfx-pack: " << e.what() << " (see --help)\n";
        return 2;
    }
    try {
        // --version is honoured before any other check, even when other options are given.
        if (arguments.version) {
            std::cout << "vornsfx-pack " VORNSFX_VERSION "\n";
            return 0;
        }
        // The modes are tried in this order, and the first one given is run. only_with_encoding
        // then refuses any other mode or option besides --encoding.
        for (CLI::Option* mode : {options.show, options.list, options.test}) {
            if (mode->count() > 0) {
                pack::only_with_encoding(app, mode);
                return mode == options.show ? pack::show(arguments, options) : pack::inspect(arguments, options);
            }
        }
        // With none of --show, --list or --test, the command packs a file.
        return pack::pack_file(arguments, options);
    } catch (const pack::Failure& e) {
        std::cerr << "vornsfx-pack: " << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "vornsfx-pack: " << e.what() << '\n';
        return 1;
    }
}
