// Shift-JIS aware separator handling, the entry-path cleaner and folder
// creation with parents. Nothing here trusts a path: every copy is bounded
// by PATH_BUFFER, and an over-long result is refused rather than cut into
// something the archive did not name.
#include "extract/paths.h"

#include <string.h>

#include "app/sfx_app.h"
#include "platform/platform.h"

static bool is_second_byte(unsigned char c)
{
    return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

void set_separators(char* path, char separator)
{
    bool pass_over = false;
    for (unsigned char* p = reinterpret_cast<unsigned char*>(path); *p; ++p) {
        if (pass_over)
            pass_over = false;
        else if (is_path_lead_byte(*p))
            pass_over = true;
        else if (*p == '\\' || *p == '/' || *p == 0xFF)
            *p = static_cast<unsigned char>(separator);
    }
}

void backslashes_to_slashes(char* path, size_t length)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(path);
    for (size_t i = 0; i < length;) {
        // The second byte is looked at only inside the given length.
        if (is_path_lead_byte(p[i]) && i + 1 < length && is_second_byte(p[i + 1])) {
            i += 2;
            continue;
        }
        if (p[i] == '\\')
            p[i] = '/';
        ++i;
    }
}

void append_backslash(char* path)
{
    size_t n = strlen(path);
    if (n == 0)
        return;
    if (path[n - 1] != '\\') {
        path[n] = '\\';
        path[n + 1] = '\0';
        return;
    }
    // A final `\` after a lead byte is the second half of a character.
    if (n >= 2 && is_path_lead_byte(static_cast<unsigned char>(path[n - 2]))) {
        path[n] = '\\';
        path[n + 1] = '\0';
    }
}

static void delete_byte(char* p)
{
    memmove(p, p + 1, strlen(p + 1) + 1);
}

void sanitize_entry_path(char* path, char separator)
{
    // Dot runs: at the start, and after a separator or a colon.
    bool stripping = path[0] == separator || path[0] == '.';
    for (char* p = path; *p;) {
        if (stripping) {
            if (*p == separator || *p == '.') {
                delete_byte(p);
                continue;
            }
            stripping = false;
        } else if ((*p == separator || *p == ':') && p[1] == '.') {
            stripping = true;
        }
        ++p;
    }
    // Drive prefixes, each with the separators behind it.
    while (path[0] != '\0' && path[1] == ':') {
        memmove(path, path + 2, strlen(path + 2) + 1);
        while (path[0] == separator)
            delete_byte(path);
    }
}

bool make_parent_folders(SfxApp* app, const char* path)
{
    char parent[PATH_BUFFER];
    const char* end = static_cast<const char*>(memchr(path, '\0', PATH_BUFFER));
    if (end == nullptr)
        return false;
    size_t n = static_cast<size_t>(end - path);
    memcpy(parent, path, n + 1);

    char* last = strrchr(parent, '/');
    if (last == nullptr || last == parent)
        return false;
    *last = '\0';

    switch (platform::path_kind(parent)) {
    case platform::PATH_FOLDER:
        return true;
    case platform::PATH_FILE:
        return false;
    case platform::PATH_MISSING:
        break;
    }
    if (platform::create_folder(parent)) {
        announce_change(app, true, parent);
        return true;
    }
    // Make the parent first; of a chain of new folders only the outermost
    // is announced.
    if (!make_parent_folders(app, parent))
        return false;
    return platform::create_folder(parent);
}

void announce_change(SfxApp* app, bool is_folder, const char* path)
{
    if (is_folder) {
        platform::notify_folder_created(path);
        return;
    }
    // destination, `\`, path: a joined name that does not fit is not
    // announced at all rather than announced as some other file.
    char full[PATH_BUFFER];
    const char* destination = app->destination ? app->destination : "";
    size_t d = strlen(destination);
    if (d + 1 >= PATH_BUFFER)
        return;
    memcpy(full, destination, d + 1);
    append_backslash(full);
    d = strlen(full);
    size_t p = strlen(path);
    if (d + p >= PATH_BUFFER)
        return;
    memcpy(full + d, path, p + 1);
    for (char* c = full; *c; ++c)
        if (*c == '/')
            *c = '\\';
    platform::notify_file_created(full);
}
