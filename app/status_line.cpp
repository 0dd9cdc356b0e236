// The status line (whole path for now; the shortening comes with the window).
#include "app/status_line.h"

#include "app/sfx_app.h"

void show_current_path(SfxApp* app, const char* path)
{
    platform::set_status_text(app->status_text, path);
}
