/*
 * Counts packed bytes and, when drawing is on, redraws one stderr line in place at most every 100
 * ms. progress_line builds that line from the counts and the elapsed seconds, and clear() erases
 * it when the run ends.
 */
#include "tools/pack/progress.h"

#include <stdio.h>

namespace pack {

Progress::Progress(uint64_t total, bool draw) : total_(total), draw_(draw) {}

void Progress::advance(uint64_t bytes)
{
    done_ += bytes;
    if (!draw_)
        return;
    Clock::time_point now = Clock::now();
    // A redraw within 100 ms is skipped unless the total is reached, so 100% is always shown.
    if (shown_ && now - drawn_ < std::chrono::milliseconds(100) && done_ < total_)
        return;
    drawn_ = now;
    shown_ = true;
    std::string line = "\r" + progress_line(done_, total_, std::chrono::duration<double>(now - start_).count()) + "\x1b[K";
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

void Progress::clear()
{
    if (shown_) {
        fputs("\r\x1b[K", stderr);
        fflush(stderr);
        shown_ = false;
    }
}

std::string progress_line(uint64_t done, uint64_t total, double seconds)
{
    const int width = 24;
    // A total of 0 counts as finished. For 40 of 100, the bar gets 0.4 × 24 = 9.6, which truncates
    // to 9 '#'.
    double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    int filled = static_cast<int>(fraction * width);
    std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    char text[128];
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    int n = snprintf(text, sizeof text, " %3d%%  %.1f of %.1f MB", static_cast<int>(fraction * 100), done / 1e6,
                     total / 1e6);
    if (rate > 0 && done > 0) {
        // Time left comes from the average rate, rounded to the nearest second: 21.4 MB at 9.8
        // MB/s gives 2, shown as "0:02".
        unsigned left = static_cast<unsigned>(static_cast<double>(total - done) / rate + 0.5);
        snprintf(text + n, sizeof text - n, "  %.1f MB/s  %u:%02u left", rate / 1e6, left / 60, left % 60);
    }
    return bar + text;
}

std::string with_commas(uint64_t n)
{
    std::string digits = std::to_string(n);
    // Commas go in from the right every three digits: "1234567" becomes "1234,567" and then
    // "1,234,567".
    for (size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, ",");
    return digits;
}

}  // namespace pack
