// The process-wide run state and the progress bar arithmetic.
#include "app/sfx_app.h"

#include <stdlib.h>
#include <string.h>

const char DEFAULT_TITLE[] = "Vorn SFX";

std::atomic<int> running(1);
WindowRef progress_bar = nullptr;
uint32_t total_size = 0;
uint32_t done_before = 0;
uint32_t last_percent = 0;

void report_progress(uint32_t bytes_done)
{
    if (total_size == 0)
        return;
    uint32_t done = done_before + bytes_done;
    // Above 1000 bytes divide first, so that done * 100 cannot overflow;
    // the truncated divisor lets the last value exceed 100 a little.
    uint32_t percent = total_size > 1000 ? done / (total_size / 100)
                                         : done * 100 / total_size;
    if (percent == last_percent)
        return;
    last_percent = percent;
    platform::set_progress(progress_bar, percent);
}

uint32_t progress_quiet_bytes(uint32_t bytes_done)
{
    if (total_size == 0)
        return 0xFFFFFFFFu;  // report_progress never sends
    if (total_size <= 1000)
        return 1;            // small enough to ask every time
    // The percentage is done / step; it stays the same until done reaches
    // the next multiple of step, unless done (32 bits) or bytes_done wraps
    // before that.
    uint32_t step = total_size / 100;
    uint32_t done = done_before + bytes_done;
    uint64_t next = (static_cast<uint64_t>(done / step) + 1) * step;
    uint64_t quiet = next - done;
    uint64_t until_done_wraps = 0x100000000ull - done;
    uint64_t until_count_wraps = 0x100000000ull - bytes_done;
    if (quiet > until_done_wraps)
        quiet = until_done_wraps;
    if (quiet > until_count_wraps)
        quiet = until_count_wraps;
    return quiet > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(quiet);
}

void clear_app(SfxApp* app)
{
    memset(app, 0, sizeof *app);
}

void release_app(SfxApp* app)
{
    if (app->archive) {
        fclose(app->archive);
        app->archive = nullptr;
    }
    char** strings[] = {&app->destination, &app->title, &app->link_target,
                        &app->launch_file, &app->shortcut_name};
    for (char** s : strings) {
        free(*s);
        *s = nullptr;
    }
}

char* copy_string(const char* text)
{
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}
