// Shortcuts and the launch after extraction.
//
// A shortcut is made only from parts that fit: a folder the shell cannot
// locate, or a path longer than a path buffer, skips that one shortcut (or
// the launch) instead of saving something somewhere the user did not ask.
#include "app/shortcuts.h"

#include <string.h>

#include "app/options.h"
#include "app/sfx_app.h"
#include "extract/paths.h"

namespace {

bool is_lead_byte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// a, b and c one after the other in `out`; false when they do not fit.
bool join(char* out, const char* a, const char* b, const char* c)
{
    size_t na = strlen(a), nb = strlen(b), nc = strlen(c);
    if (na + nb + nc >= PATH_BUFFER)
        return false;
    memcpy(out, a, na);
    memcpy(out + na, b, nb);
    memcpy(out + na + nb, c, nc + 1);
    return true;
}

}  // namespace

bool shortcut_name(const char* configured, const char* link_target, char* out)
{
    bool given = configured != nullptr && configured[0] != '\0';
    const char* p = given ? configured : link_target ? link_target : "";
    if (!given && p[0] != '\0' && p[1] == ':')
        p += 2;
    const char* start = p;
    const char* dot = nullptr;
    bool colon = false;
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (is_lead_byte(c) && p[1] != '\0') {
            ++p;  // the second byte may be 0x5C, yet is no separator
        } else if (c == '\\' || c == '/') {
            start = p + 1;
            dot = nullptr;
        } else if (c == ':') {
            colon = true;
        } else if (c == '.') {
            dot = p;
        }
    }
    // The name is that of a file in the shell folder itself: a configured
    // one with a separator or a drive would put the shortcut elsewhere
    // (among the programs that start with Windows, say). A configured name
    // is used whole, extension and all.
    if (colon || (given && start != configured))
        return false;
    size_t n = static_cast<size_t>((dot && !given ? dot : p) - start);
    if (n >= PATH_BUFFER)
        return false;
    memcpy(out, start, n);
    out[n] = '\0';
    return true;
}

bool shortcut_file_path(const char* folder, const char* name, char* out)
{
    char named[PATH_BUFFER];
    return join(named, "\\", name, platform::SHORTCUT_SUFFIX) && join(out, folder, named, "");
}

bool shortcut_target_path(const char* destination, const char* link_target, char* out)
{
    // One byte to spare for the `\` that append_backslash may add.
    char folder[PATH_BUFFER + 1];
    if (!join(folder, destination, "", ""))
        return false;
    append_backslash(folder);
    return join(out, folder, link_target, "");
}

bool launch_path(const char* destination, const char* launch_file, char* out)
{
    return join(out, destination, "\\", launch_file);
}

void create_shortcut(SfxApp* app, platform::ShellFolder folder)
{
    char where[PATH_BUFFER];
    char name[PATH_BUFFER];
    char shortcut[PATH_BUFFER];
    char target[PATH_BUFFER];
    // A shortcut without a name would be a file called ".lnk". The shell
    // folder is looked for last: the stand-in creates some when missing.
    if (!shortcut_name(app->shortcut_name, app->link_target, name) || name[0] == '\0' ||
        !shortcut_target_path(app->destination, app->link_target, target))
        return;
    if (!platform::shell_folder(app->window, folder, where) || where[0] == '\0' ||
        !shortcut_file_path(where, name, shortcut))
        return;
    platform::save_shortcut(shortcut, target, app->destination);
}

void create_selected_shortcuts(SfxApp* app)
{
    for (int box = 0; box < OPTION_BOXES; ++box) {
        if (option_checked(*option_byte(app, box)))
            create_shortcut(app, static_cast<platform::ShellFolder>(box));
    }
}

void launch_after_extract(SfxApp* app)
{
    char path[PATH_BUFFER];
    if (launch_path(app->destination, app->launch_file, path))
        platform::open_with_shell(app->window, path);
}
