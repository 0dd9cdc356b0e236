// The configuration block: the fields, the composed destination, and where
// the stream is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config.h"
#include "test_support.h"

namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

// One configuration block as encode lays it out; the defaults describe a block whose strings are
// all empty, whose flag is clear and whose three option bytes are zero.
struct Block {
    std::string title, destination, link_target, launch_file, shortcut_name;
    unsigned char under_program_files = 0;
    unsigned char options[3] = {0, 0, 0};
};

// Puts the length in front of the string as a single byte, so "App" becomes the four bytes 3, 'A',
// 'p', 'p'; every string encoded here is at most 255 bytes long.
std::string counted(const std::string& s)
{
    return std::string(1, static_cast<char>(s.size())) + s;
}

// Lays the block out in the order read_config reads it: the byte 1 that marks a block, the title,
// the under-Program-Files byte, the destination, the link target, the three option bytes, the
// launch file and the shortcut name. With every string empty that comes to 1 + 1 + 1 + 1 + 1 + 3 +
// 1 + 1 = 10 bytes.
std::string encode(const Block& b)
{
    std::string out = "\x01" + counted(b.title);
    out += static_cast<char>(b.under_program_files);
    out += counted(b.destination) + counted(b.link_target);
    for (unsigned char o : b.options)
        out += static_cast<char>(o);
    return out + counted(b.launch_file) + counted(b.shortcut_name);
}

// Decodes `bytes` with read_config; the object is released at the end.
struct Decoded {
    // clear_app runs before the stream is attached, and ftell is taken right after read_config, so
    // position is the offset where decoding stopped, whatever bytes follow the block.
    explicit Decoded(const std::string& bytes)
    {
        clear_app(&app);
        app.archive = test_support::stream_of(bytes);
        ok = read_config(&app, &stored);
        position = ftell(app.archive);
    }
    ~Decoded() { release_app(&app); }
    SfxApp app;
    StoredDestination stored;
    bool ok;
    long position;
};

}  // namespace

TEST(ReadConfig, NoConfigurationIsOneByteWithDefaults)
{
    TempFolder folder;
    // A leading zero byte means there is no block: read_config must consume that byte alone and
    // leave the following 0x01 and "rest" unread, even though 0x01 would otherwise start a block.
    Decoded d(std::string("\0\x01rest", 6));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.position, 1);
    EXPECT_STREQ(d.app.title, "Vorn SFX");
    EXPECT_EQ(fs::path(d.app.destination), fs::current_path());
    EXPECT_EQ(d.app.link_target, nullptr);
    EXPECT_EQ(d.app.launch_file, nullptr);
    EXPECT_EQ(d.app.shortcut_name, nullptr);
    EXPECT_FALSE(d.app.configured);
}

TEST(ReadConfig, FullBlockFillsEveryFieldAndStopsAtTheArchive)
{
    Block b;
    b.title = "My \x83\x5C\x83\x74\x83\x67";  // Shift-JIS with a 0x5C second byte
    b.destination = "D:\\Apps";
    b.link_target = "bin/app.exe";
    b.options[0] = 3;
    b.options[1] = 1;
    b.options[2] = 0xF2;  // unused bits are kept
    b.launch_file = "readme.txt";
    b.shortcut_name = "App";
    Decoded d(encode(b) + "ARCHIVE");
    ASSERT_TRUE(d.ok);
    // The seven bytes of "ARCHIVE" stay unread, so the stream stops exactly at the end of the
    // encoded block.
    EXPECT_EQ(d.position, static_cast<long>(encode(b).size()));
    EXPECT_EQ(std::string(d.app.title), b.title);
    EXPECT_STREQ(d.app.destination, "D:\\Apps");
    EXPECT_STREQ(d.app.link_target, "bin/app.exe");
    EXPECT_STREQ(d.app.launch_file, "readme.txt");
    EXPECT_STREQ(d.app.shortcut_name, "App");
    EXPECT_EQ(d.app.start_menu_option, 3);
    EXPECT_EQ(d.app.desktop_option, 1);
    EXPECT_EQ(d.app.send_to_option, 0xF2);
    EXPECT_TRUE(d.app.configured);
}

TEST(ReadConfig, EmptyFieldsGiveDefaultsAndEmptyStrings)
{
    TempFolder folder;
    Block b;
    b.under_program_files = 1;  // ignored without a destination
    Decoded d(encode(b));
    ASSERT_TRUE(d.ok);
    EXPECT_STREQ(d.app.title, "Vorn SFX");
    EXPECT_EQ(fs::path(d.app.destination), fs::current_path());
    // When there is no block at all these pointers stay null, but an encoded empty field gives an
    // allocated empty string.
    ASSERT_NE(d.app.link_target, nullptr);
    EXPECT_STREQ(d.app.link_target, "");
    EXPECT_STREQ(d.app.launch_file, "");
    EXPECT_STREQ(d.app.shortcut_name, "");
}

TEST(ReadConfig, ComposesTheDestination)
{
    TempFolder folder(true);  // the current directory reads as C:\...
    struct Case {
        const char* cwd;  // under the C: drive folder
        const char* name;
        unsigned char under_program_files;
        const char* expected;
    } cases[] = {
        {"Work", "D:\\Apps", 0, "D:\\Apps"},
        {"Work", "D:\\Apps", 1, "D:\\Apps"},
        {"Work", "Tools\\App", 1, "C:\\Program Files\\Tools\\App"},
        {"Work", "Tools\\App", 0, "C:\\Work\\Tools\\App"},
        {"", "Tools\\App", 0, "C:\\Tools\\App"},
        {"Work", "a/b", 0, "C:\\Work\\a/b"},  // separators are kept as stored
    };
    // Each case changes the process's current directory before decoding, because a relative
    // destination is composed from it. An absolute name such as D:\Apps keeps its drive whatever
    // the flag says, and only a relative name with the flag set goes under Program Files.
    for (const Case& c : cases) {
        fs::path cwd = fs::path(folder.path()) / "drives/c" / c.cwd;
        fs::create_directories(cwd);
        fs::current_path(cwd);
        Block b;
        b.destination = c.name;
        b.under_program_files = c.under_program_files;
        Decoded d(encode(b));
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_STREQ(d.app.destination, c.expected) << c.name << " in " << c.cwd;
        // stored keeps the destination as the block holds it, not as it was composed, together
        // with the flag byte.
        EXPECT_EQ(std::string(d.stored.text), c.name);
        EXPECT_EQ(d.stored.under_program_files, c.under_program_files);
    }
    // Returns to the temporary folder so that no later step runs inside one of the per-case
    // folders.
    fs::current_path(folder.path());
}

TEST(ReadConfig, RefusesADestinationThatCannotFitAPathBuffer)
{
    TempFolder folder;
    struct Case {
        size_t length;
        unsigned char under_program_files;
        bool fits;
    } cases[] = {
        {242, 1, true},    // "C:" + "\Program Files\" + 242 = 259 bytes
        {243, 1, false},
        {255, 1, false},
    };
    // The limit is 259 bytes. With the flag set, a length of 242 gives "C:" + the 15 bytes of
    // "\Program Files\" + 242 = 259, which is accepted; 243 gives 260 and must be refused with
    // too_long set.
    for (const Case& c : cases) {
        Block b;
        b.destination = std::string(c.length, 'x');
        b.under_program_files = c.under_program_files;
        Decoded d(encode(b));
        EXPECT_EQ(d.ok, c.fits) << c.length;
        EXPECT_EQ(d.stored.too_long, !c.fits);
        if (c.fits) {
            EXPECT_EQ(strlen(d.app.destination), 259u);
        }
    }
    // Under the current directory the room depends on its length.
    std::string deep = folder.path() + "/" + std::string(200, 'd');
    fs::create_directories(deep);
    fs::current_path(deep);
    Block b;
    // 55 bytes would fit on their own. Joined to a current directory that already holds a 200-byte
    // component plus the temporary folder's own path, the result goes past 259.
    b.destination = std::string(255 - 200, 'x');
    Decoded d(encode(b));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.stored.too_long);
    fs::current_path(folder.path());
}

TEST(ReadConfig, ATruncatedBlockFailsAtEveryByte)
{
    Block b;
    b.title = "T";
    b.destination = "D:\\x";
    b.link_target = "l";
    b.launch_file = "r";
    b.shortcut_name = "sn";
    std::string full = encode(b);
    // The block here is 1 + 2 + 1 + 5 + 2 + 3 + 2 + 3 = 19 bytes, so every prefix from 0 to 18
    // bytes must fail, including the cuts that fall among the three option bytes.
    for (size_t n = 0; n < full.size(); ++n) {
        Decoded d(full.substr(0, n));
        EXPECT_FALSE(d.ok) << "cut after " << n << " bytes";
    }
    Decoded whole(full);
    EXPECT_TRUE(whole.ok);
}

TEST(ReadConfig, TheSixtyFourByteExampleLeavesTheStreamOnTheFirstHeader)
{
    TempFolder folder;
    Block b;
    b.title = std::string(37, 't');
    b.under_program_files = 1;
    b.destination = "Vendor/Product-17";
    ASSERT_EQ(b.destination.size(), 17u);
    std::string header = "\x3C\x00-lh5-";
    Decoded d(encode(b) + header);
    ASSERT_TRUE(d.ok);
    // 64 = 1 marker + 38 for the 37-byte title + 1 flag + 18 for the 17-byte destination + 1 for
    // the empty link target + 3 options + 1 + 1 for the empty launch file and shortcut name; the
    // header bytes after that are left unread.
    EXPECT_EQ(d.position, 64);
    EXPECT_EQ(std::string(d.app.destination), "C:\\Program Files\\Vendor/Product-17");
}
