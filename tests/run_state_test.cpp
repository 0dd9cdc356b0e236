// The progress arithmetic of report_progress.
#include <gtest/gtest.h>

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
