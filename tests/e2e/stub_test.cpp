// The stub on its own: without a payload it cannot start.
#include <gtest/gtest.h>

#include "harness.h"

TEST(Stub, BareExecutableWithoutPayloadFailsToStart)
{
    std::string dir = e2e::make_temp_dir();
    auto result = e2e::run({VORNSFX_STUB}, {.cwd = dir});
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(e2e::list_tree(dir).size(), 0u);
    e2e::remove_tree(dir);
}
