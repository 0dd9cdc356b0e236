// Finding the manifest of a Windows program as its loader does: the
// resource directory from the optional header's data directory 2, mapped to
// the file through the section table, then three levels of the resource
// tree (type 24 RT_MANIFEST, id 1 for the process, the first language) down
// to a data entry. The program comes from the user (--stub) or is any file
// (--show): every offset, count and size it holds is checked with holds()
// before a byte is read.
#include "tools/pack/manifest.h"

#include <stdint.h>

#include <algorithm>

#include "tools/pack/failure.h"

namespace pack {

namespace {

const char* const LEVEL_NAMES[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

const char ELEMENT[] = "<requestedExecutionLevel";
const char ATTRIBUTE[] = " level=\"";
const char ELEMENT_END[] = "/>";

// Little-endian fields of the file; holds() first.
class Reader {
public:
    explicit Reader(const std::string& bytes) : b_(bytes) {}

    bool holds(size_t at, size_t size) const { return at <= b_.size() && size <= b_.size() - at; }
    uint32_t u16(size_t at) const { return byte(at) | byte(at + 1) << 8; }
    uint32_t u32(size_t at) const { return u16(at) | u16(at + 2) << 16; }

private:
    uint32_t byte(size_t at) const { return static_cast<unsigned char>(b_[at]); }
    const std::string& b_;
};

struct Section {
    uint32_t address, extent;  // where it is mapped, and how much of it the file holds
    uint32_t file_offset;
};

class ManifestFinder {
public:
    explicit ManifestFinder(const std::string& exe) : exe_(exe), r_(exe) {}

    // The manifest's file offset and size; false with the reason in `why`.
    bool find(size_t* offset, size_t* size, std::string* why)
    {
        if (!r_.holds(0, 0x40) || exe_.compare(0, 2, "MZ") != 0)
            return no(why, "it is not a Windows program");
        size_t pe = r_.u32(0x3C);
        if (!r_.holds(pe, 24) || exe_.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
            return no(why, "it has no PE header");
        size_t section_count = r_.u16(pe + 6);
        size_t optional_size = r_.u16(pe + 20);
        size_t optional = pe + 24;
        // PE32: the data directories start at 96, the resource one is the third.
        if (!r_.holds(optional, optional_size) || optional_size < 96 + 3 * 8 || r_.u16(optional) != 0x10B)
            return no(why, "it has no PE32 optional header with a resource directory");
        if (r_.u32(optional + 92) < 3)
            return no(why, "it has no manifest (no resources at all)");
        uint32_t resource_rva = r_.u32(optional + 96 + 16);
        uint32_t resource_size = r_.u32(optional + 96 + 20);
        if (resource_rva == 0 || resource_size == 0)
            return no(why, "it has no manifest (no resources at all)");

        size_t table = optional + optional_size;
        if (section_count > MAX_SECTIONS || !r_.holds(table, 40 * section_count))
            return no(why, "its section table is cut short or too long");
        for (size_t i = 0; i < section_count; ++i) {
            size_t entry = table + 40 * i;
            uint32_t virtual_size = r_.u32(entry + 8);
            uint32_t raw_size = r_.u32(entry + 16);
            // Bytes past the virtual size are not mapped.
            sections_[i] = {r_.u32(entry + 12),
                            virtual_size != 0 ? std::min(virtual_size, raw_size) : raw_size,
                            r_.u32(entry + 20)};
        }
        section_count_ = section_count;

        if (!map(resource_rva, resource_size, &resources_))
            return no(why, "its resource directory lies outside the file");
        resource_size_ = resource_size;
        uint32_t types = 0, names = 0, languages = 0;
        if (!subdirectory(0, 24, &types))
            return no(why, "it has no manifest");
        if (!subdirectory(types, 1, &names))
            return no(why, "it has no manifest for the process (resource id 1)");
        if (!first_entry(names, &languages) || languages > resource_size_ || resource_size_ - languages < 16)
            return no(why, "its manifest resource is malformed");
        uint32_t data_rva = r_.u32(resources_ + languages);
        uint32_t data_size = r_.u32(resources_ + languages + 4);
        if (!map(data_rva, data_size, offset))
            return no(why, "its manifest lies outside the file");
        *size = data_size;
        return true;
    }

private:
    enum { MAX_SECTIONS = 96 };  // as many as Windows loads

    static bool no(std::string* why, const char* reason)
    {
        *why = reason;
        return false;
    }

    // The file offset of `size` bytes mapped at `rva`; false unless the file
    // holds all of them within one section.
    bool map(uint32_t rva, uint32_t size, size_t* offset) const
    {
        for (size_t i = 0; i < section_count_; ++i) {
            const Section& s = sections_[i];
            if (rva < s.address || rva - s.address > s.extent || size > s.extent - (rva - s.address))
                continue;
            size_t at = static_cast<size_t>(s.file_offset) + (rva - s.address);
            if (!r_.holds(at, size))
                return false;
            *offset = at;
            return true;
        }
        return false;
    }

    // A directory of the resource tree at `directory` (relative to the
    // tree's start): its entry count, false if it does not fit.
    bool entries(uint32_t directory, uint32_t* count) const
    {
        if (directory > resource_size_ || resource_size_ - directory < 16)
            return false;
        size_t at = resources_ + directory;
        *count = r_.u16(at + 12) + r_.u16(at + 14);  // named entries, then numbered ones
        return *count <= (resource_size_ - directory - 16) / 8;
    }

    // The subdirectory that the entry numbered `id` of `directory` points to.
    bool subdirectory(uint32_t directory, uint32_t id, uint32_t* found) const
    {
        uint32_t count;
        if (!entries(directory, &count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            size_t entry = resources_ + directory + 16 + 8 * i;
            uint32_t target = r_.u32(entry + 4);
            if (r_.u32(entry) == id && (target & 0x80000000u) != 0) {
                *found = target & 0x7FFFFFFFu;
                return true;
            }
        }
        return false;
    }

    // The data entry that the first entry of `directory` points to.
    bool first_entry(uint32_t directory, uint32_t* found) const
    {
        uint32_t count;
        if (!entries(directory, &count) || count == 0)
            return false;
        uint32_t target = r_.u32(resources_ + directory + 16 + 4);
        if ((target & 0x80000000u) != 0)
            return false;
        *found = target;
        return true;
    }

    const std::string& exe_;
    Reader r_;
    Section sections_[MAX_SECTIONS] = {};
    size_t section_count_ = 0;
    size_t resources_ = 0;  // file offset of the resource tree
    uint32_t resource_size_ = 0;
};

}  // namespace

const char* elevation_name(Elevation level)
{
    return LEVEL_NAMES[static_cast<int>(level)];
}

Elevation parse_elevation(const std::string& name)
{
    for (Elevation level : {Elevation::AS_INVOKER, Elevation::HIGHEST_AVAILABLE, Elevation::REQUIRE_ADMINISTRATOR})
        if (name == elevation_name(level))
            return level;
    throw Failure("--elevation: unknown level '" + name +
                  "' (use asInvoker, highestAvailable or requireAdministrator)");
}

Elevation elevation_for(const BlockFields& block)
{
    const std::string& d = block.destination;
    bool drive = d.size() >= 2 && d[1] == ':';
    bool program_files = block.under_program_files && !d.empty();
    if (block.present && (drive || program_files))
        return Elevation::REQUIRE_ADMINISTRATOR;
    return Elevation::AS_INVOKER;
}

bool find_level_slot(const std::string& exe, LevelSlot* slot, std::string* why)
{
    size_t offset = 0, size = 0;
    if (!ManifestFinder(exe).find(&offset, &size, why))
        return false;
    std::string manifest = exe.substr(offset, size);
    size_t element = manifest.find(ELEMENT);
    if (element == std::string::npos) {
        *why = "its manifest asks for no execution level";
        return false;
    }
    size_t end = manifest.find(ELEMENT_END, element);
    size_t attribute = manifest.find(ATTRIBUTE, element);
    size_t value = attribute + sizeof ATTRIBUTE - 1;
    size_t quote = attribute == std::string::npos ? std::string::npos : manifest.find('"', value);
    if (end == std::string::npos || quote == std::string::npos || quote > end ||
        manifest.find_first_not_of(' ', quote + 1) != end) {
        *why = "its manifest leaves no room for the execution level (level=\"...\" and spaces up to \"/>\")";
        return false;
    }
    slot->offset = offset + value;
    slot->size = end - value;
    slot->level = manifest.substr(value, quote - value);
    return true;
}

void write_level(std::string* exe, Elevation level, const std::string& path)
{
    LevelSlot slot;
    std::string why;
    if (!find_level_slot(*exe, &slot, &why))
        throw Failure("stub " + path + " cannot take an execution level: " + why +
                      " (use the vornsfx.exe of this version)");
    std::string value = std::string(elevation_name(level)) + '"';
    if (value.size() > slot.size)
        throw Failure("stub " + path + " leaves " + std::to_string(slot.size) +
                      " bytes for the execution level in its manifest, too few for " + elevation_name(level));
    value.resize(slot.size, ' ');
    exe->replace(slot.offset, slot.size, value);
}

}  // namespace pack
