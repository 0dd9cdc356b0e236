// Fuzz target: a whole archive walk on hostile bytes, through the platform
// seam, in a scratch tree of its own:
//
//   ROOT/                    sentinels: a file, a folder with a file
//     drives/c/              $VORNSFX_DRIVES: where "C:\..." lands
//     outer/                 sentinels beside the work folder
//       work/                sentinels beside the destination
//         dest/              the destination, the walk's current directory
//
// After every walk nothing outside dest/ may have changed: no file or folder
// added, removed or rewritten, whatever the archive's paths said. Then dest/
// is emptied. At a normal exit the whole tree is removed.
//
// The walk stops by itself: archives whose entries claim more than 1 MiB in
// all are passed over, so libFuzzer's own timeout stays the judge of a walk
// that does not end. The sanitizers catch reads and writes outside buffers
// and leaks.
//
// $VORNSFX_FUZZ_SCRATCH, when set, is the folder the tree is made in
// (default /tmp).
//
//   bash scripts/fuzz.sh walk [SECONDS]
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "app/sfx_app.h"
#include "extract/header.h"
#include "extract/worker.h"

namespace {

const unsigned long long LARGEST_ARCHIVE = 1u << 20;  // original sizes in all

char root[PATH_MAX];
char destination[PATH_MAX];
int starting_folder;

struct Entry {
    mode_t mode;
    off_t size;
    ino_t inode;
    struct timespec changed;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot* scan;           // being filled by record()
Snapshot original;        // the tree outside dest/ as made

int record(const char* path, const struct stat* st, int, struct FTW*)
{
    if (strcmp(path, destination) == 0)
        return 0;
    size_t n = strlen(destination);
    if (strncmp(path, destination, n) == 0 && path[n] == '/')
        return 0;
    (*scan)[path] = {st->st_mode, st->st_size, st->st_ino, st->st_ctim};
    return 0;
}

Snapshot outside_destination()
{
    Snapshot s;
    scan = &s;
    if (nftw(root, record, 16, FTW_PHYS) != 0)
        abort();
    return s;
}

bool same(const Entry& a, const Entry& b)
{
    return a.mode == b.mode && a.size == b.size && a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
}

void check_outside()
{
    Snapshot now = outside_destination();
    bool changed = false;
    for (const auto& [path, entry] : now) {
        auto it = original.find(path);
        if (it == original.end()) {
            fprintf(stderr, "made outside the destination: %s\n", path.c_str());
            changed = true;
        } else if (!same(it->second, entry)) {
            fprintf(stderr, "changed outside the destination: %s\n", path.c_str());
            changed = true;
        }
    }
    for (const auto& [path, entry] : original) {
        if (now.find(path) == now.end()) {
            fprintf(stderr, "removed outside the destination: %s\n", path.c_str());
            changed = true;
        }
    }
    if (changed)
        abort();
}

const char* kept;  // the folder remove_entry leaves, or null

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    if (kept != nullptr && strcmp(path, kept) == 0)
        return 0;
    if (remove(path) != 0) {
        fprintf(stderr, "cannot remove %s\n", path);
        abort();
    }
    return 0;
}

void remove_tree()
{
    kept = nullptr;
    if (chdir("/") == 0)
        nftw(root, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void make_folder(const std::string& path)
{
    if (mkdir(path.c_str(), 0777) != 0)
        abort();
}

void make_file(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fputs("sentinel\n", f) < 0 || fclose(f) != 0)
        abort();
}

// The sum of the original sizes of the entries the walk will meet, read the
// way the walk reads them.
unsigned long long claimed_sizes(FILE* archive)
{
    SfxApp app;
    clear_app(&app);
    app.archive = archive;
    unsigned long long sum = 0;
    LzhHeader header;
    long header_start = 0;
    while (read_entry_header(&app, &header) == HEADER_READ) {
        sum += header.original_size;
        long data_start = ftell(archive);
        unsigned long long next = static_cast<unsigned long long>(data_start) + header.packed_size;
        if (sum > LARGEST_ARCHIVE || data_start < 0 || next <= static_cast<unsigned long long>(header_start) ||
            next > LONG_MAX || fseek(archive, static_cast<long>(next), SEEK_SET) != 0)
            break;
        header_start = static_cast<long>(next);
    }
    rewind(archive);
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* parent = getenv("VORNSFX_FUZZ_SCRATCH");
    snprintf(root, sizeof root, "%s/vornsfx-fuzz-XXXXXX", parent && *parent ? parent : "/tmp");
    if (mkdtemp(root) == nullptr)
        abort();
    atexit(remove_tree);
    std::string r = root;
    make_file(r + "/sentinel");
    make_folder(r + "/folder");
    make_file(r + "/folder/sentinel");
    make_folder(r + "/drives");
    make_folder(r + "/drives/c");
    make_file(r + "/drives/c/sentinel");
    make_folder(r + "/outer");
    make_file(r + "/outer/sentinel");
    make_folder(r + "/outer/folder");
    make_file(r + "/outer/folder/sentinel");
    make_folder(r + "/outer/work");
    make_file(r + "/outer/work/sentinel");
    make_folder(r + "/outer/work/folder");
    make_file(r + "/outer/work/folder/sentinel");
    snprintf(destination, sizeof destination, "%s/outer/work/dest", root);
    make_folder(destination);
    setenv("VORNSFX_DRIVES", (r + "/drives").c_str(), 1);
    original = outside_destination();
    starting_folder = open(".", O_RDONLY | O_DIRECTORY);
    if (starting_folder < 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* archive = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (archive == nullptr)
        abort();
    if (claimed_sizes(archive) > LARGEST_ARCHIVE) {
        fclose(archive);
        return -1;  // not worth keeping in the corpus
    }

    // The walk runs in the destination; libFuzzer's own paths are relative
    // to the folder it was started in.
    if (chdir(destination) != 0)
        abort();
    SfxApp app;
    clear_app(&app);
    app.archive = archive;
    app.destination = copy_string(destination);
    running = 1;
    total_size = done_before = last_percent = 0;
    extraction_worker(&app);
    release_app(&app);

    check_outside();
    // The destination itself stays (removing it would change its parent),
    // emptied for the next walk.
    kept = destination;
    nftw(destination, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (fchdir(starting_folder) != 0)
        abort();
    return 0;
}
