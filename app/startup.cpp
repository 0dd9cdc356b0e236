// The program from start to end, on either platform: construction of the
// application object, the message loop, and the handlers by which the
// progress window drives a run (options, worker, end of the run).
//
// The worker borrows the application object and its archive stream for as
// long as it runs. Closing the window while it runs therefore stops the
// worker the way the abort button does and leaves the window up until the
// worker's last message: that message ends the run as an abort (the partly
// written file is deleted) and only then destroys the window.
#include "app/startup.h"

#include <string.h>

#include "app/config.h"
#include "app/shortcuts.h"
#include "app/status_line.h"
#include "extract/paths.h"
#include "extract/worker.h"

// "フォルダを作成できません" (the folder cannot be created), Shift-JIS.
static const char FOLDER_NOT_CREATED[] =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";

// Set while a worker runs that has not yet had its last message handled.
static bool worker_running;
// Set when the window was closed while the worker ran.
static bool closing;

int run_program(void* instance)
{
    SfxApp app;
    if (!construct_app(&app, instance)) {
        destroy_app(&app);
        return 1;
    }
    // The window goes only once no worker runs (see on_close), so the
    // object is no longer in use when the loop ends.
    int status = platform::run_message_loop();
    destroy_app(&app);
    return status;
}

bool construct_app(SfxApp* app, void* instance)
{
    clear_app(app);
    if (!init_app(app, instance))
        return false;
    if (!platform::create_progress_window(app))
        return false;
    platform::post_message(app->window, SFXM_START);
    return true;
}

void destroy_app(SfxApp* app)
{
    release_app(app);
}

bool init_app(SfxApp* app, void* instance)
{
    if (!platform::own_path(app->own_path))
        return false;
    app->archive = fopen(app->own_path, "rb");
    if (app->archive == nullptr)
        return false;
    if (fseek(app->archive, PAYLOAD_OFFSET, SEEK_SET) != 0)
        return false;
    if (!read_config(app))
        return false;
    return platform::init_ui(instance);
}

void on_start(SfxApp* app)
{
    if (app->configured && platform::run_options_dialog(app) != 0) {
        platform::destroy_window(app->window);
        return;
    }
    platform::set_window_title(app->window, app->title ? app->title : DEFAULT_TITLE);
    platform::show_window(app->window);
    if (!start_worker(app))
        platform::destroy_window(app->window);
}

void on_show_name(SfxApp* app, const char* path)
{
    show_current_path(app, path);
}

void on_command(SfxApp*, int id)
{
    if (id == IDC_ABORT)
        running = 0;
}

void on_close(SfxApp* app)
{
    if (!worker_running) {
        platform::destroy_window(app->window);
        return;
    }
    running = 0;
    closing = true;
}

void on_finished(SfxApp* app)
{
    // Closed after the worker had already posted its last message: the
    // user asked to stop, so nothing follows and the last file goes.
    if (closing) {
        on_aborted(app);
        return;
    }
    worker_running = false;
    if (app->failed) {
        platform::destroy_window(app->window);
        return;
    }
    if (app->configured)
        create_selected_shortcuts(app);
    if (app->launch_file && app->launch_file[0] != '\0')
        launch_after_extract(app);
    platform::destroy_window(app->window);
}

void on_aborted(SfxApp* app)
{
    worker_running = false;
    if (app->output_path[0] != '\0')
        platform::delete_file(app->output_path);
    platform::destroy_window(app->window);
}

bool start_worker(SfxApp* app)
{
    if (app->destination == nullptr || !enter_destination(app, app->destination))
        return false;
    if (!platform::start_thread(extraction_worker, app))
        return false;
    worker_running = true;
    return true;
}

bool enter_destination(SfxApp* app, const char* folder)
{
    if (platform::enter_folder(folder))
        return true;
    // The copy has one byte to spare for the separator that append_backslash
    // may add; a folder that then no longer fits a path buffer is refused
    // like one that cannot be created.
    char copy[PATH_BUFFER + 1];
    size_t n = 0;
    while (n < PATH_BUFFER && folder[n] != '\0')
        ++n;
    bool made = false;
    if (n < PATH_BUFFER) {
        memcpy(copy, folder, n + 1);
        append_backslash(copy);
        set_separators(copy, '/');
        made = strlen(copy) < PATH_BUFFER && make_parent_folders(app, copy);
    }
    // The folder must also be current afterwards: extracting anywhere else
    // would put the files where the user did not ask for them.
    if (!made || !platform::enter_folder(folder)) {
        platform::message_box(app->window, FOLDER_NOT_CREATED, nullptr, platform::BOX_WARNING);
        return false;
    }
    return true;
}
