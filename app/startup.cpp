// The program from start to end, on either platform.
#include "app/startup.h"

#include "app/config.h"

bool init_app(SfxApp* app, void* instance)
{
    (void)instance;
    if (!platform::own_path(app->own_path))
        return false;
    app->archive = fopen(app->own_path, "rb");
    if (app->archive == nullptr)
        return false;
    if (fseek(app->archive, PAYLOAD_OFFSET, SEEK_SET) != 0)
        return false;
    return read_config(app);
}

int run_program(void* instance)
{
    SfxApp app;
    clear_app(&app);
    bool started = init_app(&app, instance);
    release_app(&app);
    return started ? 0 : 1;
}
