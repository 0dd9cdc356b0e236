// The progress arithmetic of report_progress.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/sfx_app.h"

namespace {

struct Counters {
    Counters(uint32_t total, uint32_t before)
    {
        total_size = total;
        done_before = before;
        last_percent = 0;
    }
    ~Counters() { total_size = done_before = last_percent = 0; }
};

}  // namespace

TEST(ReportProgress, FollowsTheWholeNumberPercentage)
{
    struct Case {
        uint32_t total, before, done, percent;
    } cases[] = {
        {1000, 0, 999, 99},      // multiply first up to 1000
        {1000, 500, 500, 100},
        {1001, 0, 1001, 100},    // divide first above 1000
        {199, 0, 198, 99},
        {150, 0, 150, 100},
        {10050, 0, 10050, 100},  // 10050 / 100 = 100
        {1099, 0, 1099, 109},    // the truncated divisor overshoots
        {4000000000u, 0, 4000000000u, 100},
    };
    for (const Case& c : cases) {
        Counters counters(c.total, c.before);
        report_progress(c.done);
        EXPECT_EQ(last_percent, c.percent) << c.total << " " << c.done;
    }
}

TEST(ReportProgress, EmptyArchiveNeverMovesTheBar)
{
    Counters counters(0, 0);
    report_progress(12345);
    EXPECT_EQ(last_percent, 0u);
}

TEST(ReportProgress, QuietSpansSkipOnlyCallsThatSendNothing)
{
    // The decoder calls report_progress only where progress_quiet_bytes
    // says the percentage can change. The values sent, and the symbols
    // after which they are sent, must be those of a call after every
    // symbol, also where the 32-bit counts wrap.
    struct Case {
        uint32_t total, before, bytes;
    } cases[] = {
        {999, 0, 999},
        {1000, 0, 1200},
        {1001, 0, 1001},
        {123457, 1000, 122457},
        {7000000, 0, 7000300},
        {4000000000u, 0xFFFFF000u, 20000},  // done_before + bytes wraps
        {4000000000u, 0, 3000000},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        std::vector<uint32_t> steps;
        for (uint64_t sum = 0; sum < c.bytes;) {
            uint32_t step = random() % 4 ? 1 : 3 + random() % 254;
            steps.push_back(step);
            sum += step;
        }
        auto sends = [&](bool every_symbol) {
            Counters counters(c.total, c.before);
            std::vector<std::pair<size_t, uint32_t>> sent;
            uint32_t done = 0;
            uint64_t produced = 0, due = 0;
            for (size_t i = 0; i < steps.size(); ++i) {
                done += steps[i];
                produced += steps[i];
                if (!every_symbol && produced < due)
                    continue;
                uint32_t before = last_percent;
                report_progress(done);
                if (last_percent != before)
                    sent.push_back({i, last_percent});
                due = produced + progress_quiet_bytes(done);
            }
            return sent;
        };
        EXPECT_EQ(sends(false), sends(true)) << c.total << " " << c.before;
    }
}
