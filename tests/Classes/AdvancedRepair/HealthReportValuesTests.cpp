#include "Model/HealthReportValues.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    quint64 status;
    std::optional<quint64> source;
    std::optional<quint64> normal;
    std::optional<quint64> advanced;
    quint64 damage, integrity, complete;
    bool succeeded;
};

class HealthReportValuesTest : public ::testing::TestWithParam<Row> {};

TEST_P(HealthReportValuesTest, WorksOutDamageIntegrityAndCompleteness)
{
    const Row& r = GetParam();
    const auto v = HealthReportValues::compute(r.status, r.source, r.normal, r.advanced);
    EXPECT_EQ(v, (HealthReportValues{r.succeeded, r.damage, r.integrity, r.complete}));
}

constexpr auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Rows, HealthReportValuesTest,
    ::testing::Values(Row{5, 60, 20, none, 60, 80, 80, true},  // 60 < 20 is false
                      Row{5, 15, 30, none, 15, 70, 95, true},  // 110 - 15
                      Row{5, 5, 30, none, 5, 70, 100, true},   // below 10
                      Row{6, 40, 30, 8, 40, 92, 92, true},     // the advanced measure wins
                      Row{5, 60, none, none, 60, 90, 90, true},
                      Row{5, 5, none, none, 5, 90, 100, true},
                      Row{7, 35, 12, none, 35, 65, 65, false}, // a failure reads the source only
                      Row{5, none, 50, none, 10, 90, 90, true},  // no analysis: fixed values
                      Row{8, none, none, 3, 100, 0, 0, false},
                      // A measure out of range counts as 100 instead of wrapping around.
                      Row{5, 250, 140, none, 100, 0, 0, true}));

} // namespace
