// The execution level in a Windows program's manifest: the level a block
// calls for, the room found and written in a small hand-made program, and
// that program cut short or with any header or resource byte changed.
#include <gtest/gtest.h>

#include "tools/pack/failure.h"
#include "tools/pack/manifest.h"

using namespace pack;

namespace {

void put(std::string* s, size_t at, uint32_t v, int size)
{
    for (int i = 0; i < size; ++i)
        (*s)[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

const char MANIFEST[] =
    "<assembly><trustInfo><security><requestedPrivileges>"
    "<requestedExecutionLevel level=\"asInvoker\"           />"
    "</requestedPrivileges></security></trustInfo></assembly>";
const size_t RESOURCES = 0x200;  // file offset of the one section, mapped at 0x1000
const size_t TABLES = 0x58;      // the manifest follows the resource tree

// A PE32 program whose only section holds the resources: the manifest,
// type 24, id 1, language 0x409.
std::string program(const std::string& manifest = MANIFEST)
{
    std::string p(RESOURCES + TABLES + manifest.size(), '\0');
    p.replace(0, 2, "MZ");
    put(&p, 0x3C, 0x40, 4);
    p.replace(0x40, 4, std::string("PE\0\0", 4));
    put(&p, 0x44, 0x14C, 2);  // i386
    put(&p, 0x46, 1, 2);      // one section
    put(&p, 0x54, 224, 2);    // optional header size
    put(&p, 0x56, 0x102, 2);  // an executable
    size_t optional = 0x58;
    put(&p, optional, 0x10B, 2);
    put(&p, optional + 92, 16, 4);                       // data directories
    put(&p, optional + 96 + 16, 0x1000, 4);              // the resources
    put(&p, optional + 96 + 20, static_cast<uint32_t>(TABLES + manifest.size()), 4);
    size_t section = optional + 224;
    p.replace(section, 5, ".rsrc");
    put(&p, section + 8, static_cast<uint32_t>(TABLES + manifest.size()), 4);
    put(&p, section + 12, 0x1000, 4);
    put(&p, section + 16, static_cast<uint32_t>(TABLES + manifest.size()), 4);
    put(&p, section + 20, RESOURCES, 4);
    // Three directories of one numbered entry each, then the data entry.
    const uint32_t SUBDIRECTORY = 0x80000000u;
    size_t tree = RESOURCES;
    put(&p, tree + 14, 1, 2);
    put(&p, tree + 16, 24, 4);
    put(&p, tree + 20, SUBDIRECTORY | 0x18, 4);
    put(&p, tree + 0x18 + 14, 1, 2);
    put(&p, tree + 0x18 + 16, 1, 4);
    put(&p, tree + 0x18 + 20, SUBDIRECTORY | 0x30, 4);
    put(&p, tree + 0x30 + 14, 1, 2);
    put(&p, tree + 0x30 + 16, 0x409, 4);
    put(&p, tree + 0x30 + 20, 0x48, 4);
    put(&p, tree + 0x48, static_cast<uint32_t>(0x1000 + TABLES), 4);
    put(&p, tree + 0x48 + 4, static_cast<uint32_t>(manifest.size()), 4);
    p.replace(RESOURCES + TABLES, manifest.size(), manifest);
    return p;
}

}  // namespace

TEST(PackManifest, LevelFollowsTheDestination)
{
    struct Case {
        bool present;
        bool program_files;
        const char* destination;
        Elevation level;
    } cases[] = {
        {false, false, "", Elevation::AS_INVOKER},
        {true, false, "", Elevation::AS_INVOKER},
        {true, true, "", Elevation::AS_INVOKER},
        {true, false, "App", Elevation::AS_INVOKER},
        {true, false, "\\App", Elevation::AS_INVOKER},
        {true, true, "A", Elevation::REQUIRE_ADMINISTRATOR},
        {true, false, "D:", Elevation::REQUIRE_ADMINISTRATOR},
        {true, false, "c:/App", Elevation::REQUIRE_ADMINISTRATOR},
        {true, true, "D:\\App", Elevation::REQUIRE_ADMINISTRATOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        BlockFields block;
        block.present = c.present;
        block.under_program_files = c.program_files;
        block.destination = c.destination;
        EXPECT_EQ(elevation_for(block), c.level);
    }
    EXPECT_EQ(parse_elevation("highestAvailable"), Elevation::HIGHEST_AVAILABLE);
    EXPECT_THROW(parse_elevation("RequireAdministrator"), Failure);
}

TEST(PackManifest, WritesEachLevelIntoTheRoomInPlace)
{
    std::string exe = program();
    LevelSlot slot;
    std::string why;
    ASSERT_TRUE(find_level_slot(exe, &slot, &why)) << why;
    EXPECT_EQ(slot.level, "asInvoker");
    EXPECT_EQ(slot.size, 21u);  // "requireAdministrator" and its quote
    for (Elevation level : {Elevation::REQUIRE_ADMINISTRATOR, Elevation::HIGHEST_AVAILABLE, Elevation::AS_INVOKER}) {
        std::string value = std::string(elevation_name(level)) + '"';
        std::string expected = program();
        expected.replace(slot.offset, slot.size, value + std::string(slot.size - value.size(), ' '));
        write_level(&exe, level, "stub");
        EXPECT_EQ(exe, expected);
        ASSERT_TRUE(find_level_slot(exe, &slot, &why)) << why;
        EXPECT_EQ(slot.level, elevation_name(level));
    }
    // Room for asInvoker only: the other levels do not fit.
    std::string small = program("<requestedExecutionLevel level=\"asInvoker\"  />");
    EXPECT_THROW(write_level(&small, Elevation::REQUIRE_ADMINISTRATOR, "stub"), Failure);
    write_level(&small, Elevation::AS_INVOKER, "stub");
}

TEST(PackManifest, ProgramsCutShortOrChangedAreReadWithinTheirBytes)
{
    // Under the sanitizers a read outside the bytes fails the test; here
    // every answer must be a plain yes or no.
    std::string exe = program();
    LevelSlot slot;
    std::string why;
    for (size_t length = 0; length < exe.size(); ++length) {
        std::string cut = exe.substr(0, length);
        EXPECT_FALSE(find_level_slot(cut, &slot, &why)) << length;
    }
    for (size_t at = 0; at < RESOURCES + TABLES; ++at) {
        for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            std::string changed = exe;
            changed[at] = static_cast<char>(value);
            if (find_level_slot(changed, &slot, &why)) {
                EXPECT_LE(slot.offset + slot.size, changed.size()) << at;
            }
        }
    }
}
