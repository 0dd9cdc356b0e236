// Fuzz target: a whole archive walk on hostile bytes. The worker runs on the
// input as the payload's archive, inside a sandbox folder; afterwards nothing
// may exist beside that folder, whatever the archive's paths said. The
// sanitizers catch reads and writes outside buffers, libFuzzer's timeout
// catches a walk that does not end.
//
//   bash scripts/fuzz.sh [SECONDS]
#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "app/sfx_app.h"
#include "extract/worker.h"

namespace {

char sandbox[] = "/tmp/vornsfx-fuzz-XXXXXX";
char destination[sizeof sandbox + 8];

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// Aborts when the sandbox holds anything but the destination folder.
void check_sandbox()
{
    DIR* d = opendir(sandbox);
    if (d == nullptr)
        abort();
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && strcmp(e->d_name, "dest") != 0) {
            fprintf(stderr, "written outside the destination: %s\n", e->d_name);
            abort();
        }
    }
    closedir(d);
}

void press_abort(int)
{
    running = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (mkdtemp(sandbox) == nullptr)
        abort();
    snprintf(destination, sizeof destination, "%s/dest", sandbox);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mkdir(destination, 0777);
    if (chdir(destination) != 0)
        abort();
    FILE* archive = tmpfile();
    fwrite(data, 1, size, archive);
    rewind(archive);

    SfxApp app;
    clear_app(&app);
    app.archive = archive;
    app.destination = copy_string(destination);
    running = 1;
    total_size = done_before = last_percent = 0;
    // A damaged entry may claim gigabytes, which decode to the end (slowly
    // under the sanitizers): after a quarter of a second, the abort button.
    signal(SIGALRM, press_abort);
    itimerval quarter = {{0, 0}, {0, 250000}}, off = {};
    setitimer(ITIMER_REAL, &quarter, nullptr);
    extraction_worker(&app);
    setitimer(ITIMER_REAL, &off, nullptr);
    release_app(&app);

    check_sandbox();
    if (chdir(sandbox) != 0)
        abort();
    nftw(destination, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
