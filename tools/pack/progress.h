// The progress bar of a packing run, redrawn in place on stderr when that
// is a terminal: bytes done of the total, rate and time left.
#pragma once

#include <stdint.h>

#include <chrono>
#include <string>

namespace pack {

class Progress {
public:
    // Draws nothing unless `draw`.
    Progress(uint64_t total, bool draw);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void advance(uint64_t bytes);
    // Removes the bar from the terminal.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    uint64_t total_;
    uint64_t done_ = 0;
    bool draw_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_ = {};
};

// The line for a terminal: "[####......]  40%  14.2 of 35.6 MB  9.8 MB/s  0:02 left".
std::string progress_line(uint64_t done, uint64_t total, double seconds);

// 1234567 as "1,234,567".
std::string with_commas(uint64_t n);

}  // namespace pack
