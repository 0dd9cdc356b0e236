// The Windows stub as an independent PE reader (Debian's python3-pefile,
// through pe_facts.py) sees it: marked for ASLR, with the relocations and
// resources the linker wrote, after pe_trim moved them; and the execution
// level vornsfx-pack writes into its manifest, and what --show says of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "harness.h"

namespace {

// Each test skips when the Windows stub is absent from this directory, so the suite can still run
// on a build without the Windows target.
const std::string WIN32_DIR = VORNSFX_WIN32_DIR;
const std::string WINDOWS_STUB = WIN32_DIR + "/vornsfx.exe";
// A Windows program without a manifest, from the same build.
const std::string PROGRAM_WITHOUT_MANIFEST = WIN32_DIR + "/tests/wine/dll_probe.exe";
const std::string PE_FACTS = std::string(VORNSFX_SOURCE_DIR) + "/tests/e2e/pe_facts.py";
const char PYTHON[] = "/usr/bin/python3";  // Debian's, which python3-pefile serves

// Each TempDir makes its own temporary folder and removes the whole tree when destroyed, so a test
// that returns early on a failed ASSERT still cleans up; `dir / "src/readme.txt"` joins a relative
// name under it.
struct TempDir {
    std::string path = e2e::make_temp_dir("vornsfx-pack-win");
    ~TempDir() { e2e::remove_tree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

e2e::RunResult pack(std::vector<std::string> args)
{
    // The packer's own path goes in front as argv[0]; the vector is taken by value, so the
    // caller's list is left untouched.
    args.insert(args.begin(), VORNSFX_PACK);
    return e2e::run(args);
}

// "key value" lines of pe_facts.py.
std::map<std::string, std::string> pe_facts(const std::string& path)
{
    auto result = e2e::run({PYTHON, PE_FACTS, path});
    // EXPECT rather than ASSERT, so a failing script still yields whatever lines it printed,
    // possibly none, and the caller's comparisons then fail against empty values.
    EXPECT_EQ(result.status, 0) << result.err << "(python3-pefile is installed by scripts/deps.sh)";
    std::map<std::string, std::string> facts;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // The key is the text up to the first space; a line without a space maps its whole text to
        // "". A repeated key keeps the last value. "level asInvoker" gives facts["level"] ==
        // "asInvoker", and a key never printed reads back as "" through operator[].
        size_t space = line.find(' ');
        facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
}

// The stub with `level` written where it has "asInvoker": over the value,
// its quote and the spaces up to "/>".
std::string stub_with_level(const std::string& stub, const std::string& level)
{
    const std::string attribute = "<requestedExecutionLevel level=\"";
    size_t value = stub.find(attribute);
    EXPECT_NE(value, std::string::npos);
    // value now indexes the first character of the level itself, just past the opening quote.
    value += attribute.size();
    size_t end = stub.find("/>", value);
    // The slot is the level and its closing quote, padded with spaces to the old span's length, so
    // the file keeps its size and offsets. For example, a 25-character span takes
    // "requireAdministrator\"" (21 characters) plus 4 spaces.
    std::string slot = level + '"';
    slot.resize(end - value, ' ');
    // This copies stub first, because replace works in place and the caller's stub must stay as
    // read.
    return std::string(stub).replace(value, end - value, slot);
}

}  // namespace

TEST(WindowsStub, AslrWithTheLinkersRelocationsAndResources)
{
    // This is the linker's output before pe_trim, against which the trimmed stub is compared.
    std::string linked = WIN32_DIR + "/vornsfx-linked.exe";
    if (!e2e::exists(WINDOWS_STUB) || !e2e::exists(linked))
        GTEST_SKIP() << "no Windows build in " << WIN32_DIR;
    auto as_linked = pe_facts(linked);
    auto trimmed = pe_facts(WINDOWS_STUB);
    EXPECT_EQ(trimmed["dynamic-base"], "yes");
    EXPECT_EQ(trimmed["nx-compat"], "yes");
    EXPECT_EQ(trimmed["relocations-stripped"], "no");
    // The image is marked dynamic-base, but a rebase still needs relocation entries, so a count of
    // zero fails here.
    EXPECT_NE(trimmed["relocations"], "0");
    // These counts, the level and the common-controls version must match the linked file, showing
    // that trimming kept them.
    for (const char* fact : {"relocations", "relocation-sites", "resources", "level", "common-controls"})
        EXPECT_EQ(trimmed[fact], as_linked[fact]) << fact;
}

TEST(PackElevation, LevelFollowsTheDestinationUnlessGiven)
{
    if (!e2e::exists(WINDOWS_STUB))
        GTEST_SKIP() << "no Windows build in " << WIN32_DIR;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* level;
    } cases[] = {
        {"no configuration", {"--no-config"}, "asInvoker"},
        {"the current folder", {}, "asInvoker"},
        {"under the current folder", {"--dest", "Tools\\App"}, "asInvoker"},
        {"Program Files without a destination", {"--program-files"}, "asInvoker"},
        {"under Program Files", {"--dest", "Tools\\App", "--program-files"}, "requireAdministrator"},
        {"a drive", {"--dest", "D:\\Apps"}, "requireAdministrator"},
        {"a drive and Program Files", {"--dest", "C:/Apps", "--program-files"}, "requireAdministrator"},
        {"given lower", {"--dest", "C:\\Apps", "--elevation", "asInvoker"}, "asInvoker"},
        {"given higher", {"--dest", "Tools", "--elevation", "requireAdministrator"}, "requireAdministrator"},
        {"highest available", {"--no-config", "--elevation", "highestAvailable"}, "highestAvailable"},
    };
    std::string stub = e2e::read_file(WINDOWS_STUB);
    auto stub_facts = pe_facts(WINDOWS_STUB);
    // Every case's expected bytes are derived from this stub, and the asInvoker cases rely on it
    // already carrying that level.
    ASSERT_EQ(stub_facts["level"], "asInvoker");
    TempDir dir;
    e2e::write_file(dir / "src/readme.txt", "read me\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--stub", WINDOWS_STUB, "-o", dir / "setup.exe"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--from-dir", dir / "src"});
        auto packed = pack(args);
        ASSERT_EQ(packed.status, 0) << packed.err;

        // Only the level changed, in place.
        std::string out = e2e::read_file(dir / "setup.exe");
        // Only the stub-sized prefix is compared; the payload follows it. It must equal the stub
        // with just the level's span rewritten.
        EXPECT_EQ(out.substr(0, stub.size()), stub_with_level(stub, c.level));
        auto facts = pe_facts(dir / "setup.exe");
        EXPECT_EQ(facts["manifest"], stub_facts["manifest"]);
        EXPECT_EQ(facts["xml"], "well-formed");
        EXPECT_EQ(facts["level"], c.level);
        EXPECT_EQ(facts["ui-access"], "-");
        EXPECT_EQ(facts["common-controls"], "6.0.0.0");

        auto shown = pack({"--show", dir / "setup.exe"});
        EXPECT_EQ(shown.status, 0) << shown.err;
        // The newline on each side anchors the match to one whole line of --show output, with the
        // label padded to this exact width.
        EXPECT_TRUE(contains(shown.out, std::string("\nexecution level:     ") + c.level + "\n")) << shown.out;
    }
}

TEST(PackElevation, RefusesWhatCannotCarryTheLevel)
{
    if (!e2e::exists(WINDOWS_STUB))
        GTEST_SKIP() << "no Windows build in " << WIN32_DIR;
    TempDir dir;
    e2e::write_file(dir / "src/readme.txt", "read me\n");
    std::string stub = e2e::read_file(WINDOWS_STUB);
    // The stub's manifest without the element, and with other text in the
    // room, each of the same size.
    std::string no_element = stub, no_room = stub;
    size_t element = stub.find("<requestedExecutionLevel");
    ASSERT_NE(element, std::string::npos);
    // Overwriting the 'r' after '<' renames the element to "<XequestedExecutionLevel" at the same
    // length, so the packer finds no element.
    no_element[element + 1] = 'X';
    // The +10 steps over `asInvoker"` (nine letters and the quote), landing just after the closing
    // quote. The six characters there then become ` a="b"`, taking the space a longer level would
    // need.
    size_t room = stub.find("asInvoker\"", element) + 10;
    no_room.replace(room, 6, " a=\"b\"");
    e2e::write_file(dir / "no-element.exe", no_element);
    e2e::write_file(dir / "no-room.exe", no_room);

    struct Case {
        const char* name;
        std::string stub;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"the Linux stub", VORNSFX_STUB, {"--elevation", "asInvoker"}, "the Linux stub"},
        {"an unknown level", WINDOWS_STUB, {"--elevation", "admin"}, "unknown level 'admin'"},
        {"no manifest", PROGRAM_WITHOUT_MANIFEST, {}, "has no manifest"},
        {"no execution level", dir / "no-element.exe", {}, "asks for no execution level"},
        {"no room", dir / "no-room.exe", {"--elevation", "asInvoker"}, "leaves no room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--stub", c.stub, "-o", dir / "refused"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--from-dir", dir / "src"});
        auto result = pack(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        // Each refusal exits with 1 and writes exactly one line to stderr, containing the case's
        // message.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // A refused pack must leave no output file behind.
        EXPECT_FALSE(e2e::exists(dir / "refused"));
    }
    // The Linux stub without --elevation: nothing to write, nothing said.
    auto linux_packed = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup", "--from-dir", dir / "src"});
    // Packing the Linux stub without --elevation succeeds and writes nothing at all to stderr.
    EXPECT_EQ(linux_packed.status, 0) << linux_packed.err;
    EXPECT_EQ(linux_packed.err, "");
}
