// Small helpers shared by the unit tests.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/sfx_app.h"
#include "extract/worker.h"

namespace test_support {

// A stream over the given bytes, positioned at their start.
inline FILE* stream_of(const std::string& bytes)
{
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Runs a test inside a fresh temporary folder (the current directory) and
// leaves it, removed, at the end. With `drives`, VORNSFX_DRIVES points at a
// drives folder inside it, so that "C:\..." lands in <folder>/drives/c.
class TempFolder {
public:
    explicit TempFolder(bool drives = false)
    {
        char pattern[] = "/tmp/vornsfx-unit-XXXXXX";
        path_ = mkdtemp(pattern);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        if (drives) {
            std::filesystem::create_directories(path_ + "/drives/c");
            setenv("VORNSFX_DRIVES", (path_ + "/drives").c_str(), 1);
        }
    }
    ~TempFolder()
    {
        unsetenv("VORNSFX_DRIVES");
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::filesystem::path old_;
};

// One run of the worker over the given archive bytes, on this thread.
struct Extraction {
    explicit Extraction(const std::string& bytes)
    {
        clear_app(&app);
        app.archive = test_support::stream_of(bytes);
        app.destination = copy_string("C:\\dest");
        total_size = done_before = last_percent = 0;
        running = 1;
    }
    ~Extraction()
    {
        release_app(&app);
        total_size = done_before = last_percent = 0;
        running = 1;
    }
    void run() { extraction_worker(&app); }

    SfxApp app;
};

}  // namespace test_support
