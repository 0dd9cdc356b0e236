// The options dialog's decisions, shared by both platforms' dialogs.
#include "app/options.h"

#include <stdlib.h>

#include "app/startup.h"

unsigned char* option_byte(SfxApp* app, int box)
{
    return box == 0 ? &app->start_menu_option
                    : box == 1 ? &app->desktop_option : &app->send_to_option;
}

int accept_options(SfxApp* app, const char* text, const bool checked[OPTION_BOXES])
{
    char* typed = copy_string(text);
    if (typed == nullptr)
        return 1;
    free(app->destination);
    app->destination = typed;
    if (!enter_destination(app, typed))
        return 1;
    // A destination typed relative to where the program was started would
    // name another folder once it is current, for the shortcuts and the
    // launch alike: keep it as the full path of the folder just entered.
    char full[PATH_BUFFER];
    if (platform::current_directory(full)) {
        char* copy = copy_string(full);
        if (copy != nullptr) {
            free(app->destination);
            app->destination = copy;
        }
    }
    for (int box = 0; box < OPTION_BOXES; ++box) {
        unsigned char* option = option_byte(app, box);
        *option = static_cast<unsigned char>(checked[box] ? *option | SHORTCUT_WANTED
                                                          : *option & ~SHORTCUT_WANTED);
    }
    return 0;
}
