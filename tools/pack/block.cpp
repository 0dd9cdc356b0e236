// Writing the configuration block: one byte `present`, then counted texts
// and option bytes in the stub's reading order.
#include "tools/pack/block.h"

#include "tools/pack/failure.h"

namespace pack {

// Leaves *mode untouched when the name is not one of the four, so the caller's value stands on
// false.
bool parse_mode(const std::string& name, ShortcutMode* mode)
{
    static const struct {
        const char* name;
        ShortcutMode mode;
    } modes[] = {
        {"off", MODE_OFF},
        {"offered", MODE_OFFERED},
        {"checked", MODE_CHECKED},
        {"forced", MODE_FORCED},
    };
    for (const auto& m : modes) {
        if (name == m.name) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

// Only the low two bits count, so every byte has a name; 6, for example, gives "forced".
const char* mode_name(uint8_t option)
{
    static const char* const names[4] = {"off", "offered", "forced", "checked"};
    return names[option & 3];
}

// The count is one byte, so a text of 300 bytes throws, naming the option instead of wrapping to
// 44.
static void append_counted(std::string* block, const std::string& text, const char* option)
{
    if (text.size() > 255)
        throw Failure(std::string(option) + " is " + std::to_string(text.size()) +
                      " bytes in the target code page; at most 255 fit");
    block->push_back(static_cast<char>(text.size()));
    block->append(text);
}

// A second character ':', as in "D:\Apps", marks a drive path, which the --program-files length
// limit below does not cover.
static bool has_drive(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':';
}

std::string encode_block(const BlockFields& f)
{
    std::string block;
    // A missing configuration is the lone byte 0, and nothing follows it.
    if (!f.present) {
        block.push_back('\0');
        return block;
    }
    if (f.under_program_files && !has_drive(f.destination) &&
        f.destination.size() > MAX_PROGRAM_FILES_DESTINATION)
        throw Failure("--dest is " + std::to_string(f.destination.size()) +
                      " bytes; under --program-files at most " +
                      std::to_string(MAX_PROGRAM_FILES_DESTINATION) +
                      " fit the self-extractor's path buffer");
    // Each push below must keep the stub's reading order, since the fields carry no tags.
    block.push_back('\1');
    append_counted(&block, f.title, "--title");
    block.push_back(f.under_program_files ? '\1' : '\0');
    append_counted(&block, f.destination, "--dest");
    append_counted(&block, f.link_target, "--link-target");
    block.push_back(static_cast<char>(f.start_menu));
    block.push_back(static_cast<char>(f.desktop));
    block.push_back(static_cast<char>(f.send_to));
    append_counted(&block, f.launch_file, "--launch");
    append_counted(&block, f.shortcut_name, "--shortcut-name");
    return block;
}

}  // namespace pack
