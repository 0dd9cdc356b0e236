// Helpers for end-to-end tests: fresh folders, running the real binaries,
// and reading and writing files as bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct RunResult {
    int status = -1;   // exit status, or 128 + signal number
    std::string out;   // everything the program wrote to stdout
    std::string err;   // ... and to stderr
};

struct RunOptions {
    std::string cwd;                                          // empty: inherit
    std::string input;                                        // fed to stdin
    std::vector<std::pair<std::string, std::string>> env;     // added or replaced
    int timeout_seconds = 120;                                // then SIGKILL, status 137
};

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// A new empty folder under the system's temporary folder, removed by
// remove_tree when the test is done with it.
std::string make_temp_dir(const std::string& name = "vornsfx");
void remove_tree(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

// Every file and folder under `root`, relative and sorted; folders end in '/'.
std::vector<std::string> list_tree(const std::string& root);

}  // namespace e2e
