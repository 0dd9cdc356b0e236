// Decoding of the configuration block into the application object.
//
// The block has no signature or checksum; only the end of the file inside it
// is an error. Every single-byte read is followed by a test of the stream's
// end-of-file indicator, which alone decides. The one value we refuse on our
// own account is a destination whose composed form would not fit in a path
// buffer: the program then does not start, rather than extract somewhere the
// publisher did not name.
#include "app/config.h"

#include <stdlib.h>
#include <string.h>

#include "extract/paths.h"

bool read_config_bytes(SfxApp* app, int count, unsigned char* buffer)
{
    for (int i = 0; i < count; ++i) {
        int c = fgetc(app->archive);
        if (feof(app->archive))
            return false;
        buffer[i] = static_cast<unsigned char>(c);
    }
    return true;
}

static bool read_byte(SfxApp* app, unsigned char* value)
{
    return read_config_bytes(app, 1, value);
}

// A cleared heap string of `length` + 1 bytes, filled from the stream.
static bool read_text(SfxApp* app, unsigned length, char** text)
{
    *text = static_cast<char*>(calloc(length + 1, 1));
    if (*text == nullptr)
        return false;
    return read_config_bytes(app, static_cast<int>(length), reinterpret_cast<unsigned char*>(*text));
}

static bool read_counted_text(SfxApp* app, char** text)
{
    unsigned char length;
    return read_byte(app, &length) && read_text(app, length, text);
}

static bool copy_current_directory(char** destination)
{
    char directory[PATH_BUFFER] = {};
    if (!platform::current_directory(directory))
        return false;
    *destination = copy_string(directory);
    return *destination != nullptr;
}

// Appends `text` to `buffer` (holding `used` bytes); false when the result
// and its terminator would not fit.
static bool append(char* buffer, size_t* used, const char* text)
{
    size_t n = strlen(text);
    if (*used + n >= PATH_BUFFER)
        return false;
    memcpy(buffer + *used, text, n + 1);
    *used += n;
    return true;
}

// The destination as the program uses it: a name with a drive as it
// stands, otherwise under "\Program Files\" of the Windows drive or under
// the current directory.
static bool compose_destination(const char* name, bool under_program_files, char* out)
{
    memset(out, 0, PATH_BUFFER);
    size_t used = 0;
    if (name[1] == ':')
        return append(out, &used, name);
    if (under_program_files) {
        char windows[PATH_BUFFER] = {};
        if (platform::windows_directory(windows) && windows[0] != '\0' && windows[1] == ':') {
            out[0] = windows[0];
            out[1] = windows[1];
            used = 2;
        }
        return append(out, &used, "\\Program Files\\") && append(out, &used, name);
    }
    if (!platform::current_directory(out))
        return false;
    used = strlen(out);
    if (used + 1 >= PATH_BUFFER)
        return false;
    append_backslash(out);
    used = strlen(out);
    return append(out, &used, name);
}

bool read_config(SfxApp* app, StoredDestination* stored)
{
    unsigned char present;
    if (!read_byte(app, &present))
        return false;
    if (present == 0) {
        app->title = copy_string(DEFAULT_TITLE);
        return app->title && copy_current_directory(&app->destination);
    }

    unsigned char title_length;
    if (!read_byte(app, &title_length))
        return false;
    if (title_length == 0) {
        app->title = copy_string(DEFAULT_TITLE);
        if (app->title == nullptr)
            return false;
    } else if (!read_text(app, title_length, &app->title)) {
        return false;
    }

    unsigned char under_program_files, destination_length;
    if (!read_byte(app, &under_program_files) || !read_byte(app, &destination_length))
        return false;
    if (stored) {
        memset(stored, 0, sizeof *stored);
        stored->under_program_files = under_program_files;
    }
    if (destination_length == 0) {
        if (!copy_current_directory(&app->destination))
            return false;
    } else {
        char name[256] = {};
        if (!read_config_bytes(app, destination_length, reinterpret_cast<unsigned char*>(name)))
            return false;
        if (stored)
            memcpy(stored->text, name, sizeof name);
        char composed[PATH_BUFFER];
        if (!compose_destination(name, under_program_files != 0, composed)) {
            if (stored)
                stored->too_long = true;
            return false;
        }
        app->destination = copy_string(composed);
        if (app->destination == nullptr)
            return false;
    }

    if (!read_counted_text(app, &app->link_target))
        return false;
    if (!read_byte(app, &app->start_menu_option) || !read_byte(app, &app->desktop_option) ||
        !read_byte(app, &app->send_to_option))
        return false;
    if (!read_counted_text(app, &app->launch_file) || !read_counted_text(app, &app->shortcut_name))
        return false;
    app->configured = true;
    return true;
}
