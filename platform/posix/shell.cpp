// Shell change notifications on the stand-in. Linux has no shell to tell;
// with VORNSFX_TRACE_SHELL set they are written to stderr, so that tests can
// see what the program announced.
#include <stdio.h>
#include <stdlib.h>

#include "platform/platform.h"

static void trace(const char* event, const char* path)
{
    const char* on = getenv("VORNSFX_TRACE_SHELL");
    if (on && *on)
        fprintf(stderr, "shell: %s %s\n", event, path);
}

namespace platform {

void notify_folder_created(const char* path)
{
    trace("mkdir", path);
}

void notify_file_created(const char* path)
{
    trace("create", path);
}

}  // namespace platform
