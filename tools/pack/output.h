// The output file, written under a temporary name in the same folder and
// renamed over OUTPUT only when everything is in: a failed run leaves
// nothing behind, and neither does one ended by SIGINT, SIGTERM or SIGHUP
// (the temporary is removed, then the signal ends the process as usual).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

namespace pack {

class OutputFile {
public:
    // Creates the temporary; throws Failure when the folder is not writable.
    explicit OutputFile(std::string path);
    // Removes the temporary unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, size_t size);
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
    // Bytes written so far.
    uint64_t position() const { return position_; }
    // Writes over bytes already written, at `at`.
    void rewrite(uint64_t at, const std::string& bytes);
    // Drops everything from `size` on; writing goes on there.
    void truncate(uint64_t size);
    // Flushes, makes the file executable as umask allows, and renames it to
    // the output path.
    void commit();

private:
    [[noreturn]] void fail(int error);

    std::string path_;
    std::string temporary_;
    FILE* file_ = nullptr;
    uint64_t position_ = 0;
};

// Refuses an OUTPUT that exists and is not a regular file (a symbolic link,
// a device, a folder), or that is the same file as one of `inputs` (pairs
// of what the input is and its path; empty paths are passed over).
void check_output(const std::string& output,
                  const std::vector<std::pair<std::string, std::string>>& inputs);

// Copies the rest of `in` to `out`; `what` names the input in messages.
void copy_stream(FILE* in, OutputFile* out, const std::string& what);

// Opens a file for binary reading; throws Failure with the reason.
FILE* open_input(const std::string& path, const std::string& what);

}  // namespace pack
