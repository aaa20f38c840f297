/*
 * Sets a minimum, a maximum and then a value on a progress bar, and checks the value it keeps and
 * the fraction it derives. The last test changes the range after the value is set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <ZuDizudor/VyTProgress.h>

namespace {

struct ValueCase {
    // The first three are inputs, kept and fraction the expected results.
    double min, max, value, kept, fraction;
};

class VyTProgressTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(VyTProgressTest, KeepsTheValueWithinItsRange)
{
    const ValueCase& c = GetParam();
    VyTProgress bar;
    bar.setMinValue(c.min);
    bar.setMaxValue(c.max);
    bar.setProgressValue(c.value);
    EXPECT_DOUBLE_EQ(bar.progressValue(), c.kept);
    EXPECT_DOUBLE_EQ(bar.fraction(), c.fraction);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// For 10 to 20, a value of 15 gives (15 - 10) / (20 - 10) = 0.5. Infinity ends at the maximum,
// while NaN falls to the minimum with fraction 0.
INSTANTIATE_TEST_SUITE_P(Values, VyTProgressTest,
                         ::testing::Values(ValueCase{0, 1, 0.25, 0.25, 0.25}, ValueCase{0, 1, 1.5, 1, 1},
                                           ValueCase{0, 1, -0.1, 0, 0}, ValueCase{0, 1, nan, 0, 0},
                                           ValueCase{0, 1, inf, 1, 1}, ValueCase{10, 20, 15, 15, 0.5},
                                           ValueCase{10, 20, nan, 10, 0},
                                           ValueCase{5, 5, 7, 5, 0})); // an empty range shows nothing

TEST(VyTProgress, NarrowingTheRangePullsTheValueIn)
{
    VyTProgress bar;
    bar.setMaxValue(100);
    bar.setProgressValue(80);
    bar.setMaxValue(50);
    EXPECT_DOUBLE_EQ(bar.progressValue(), 50);
    // The new minimum lies above the maximum of 50, and the value follows the minimum to 60.
    bar.setMinValue(60);
    EXPECT_DOUBLE_EQ(bar.progressValue(), 60);
}

} // namespace
