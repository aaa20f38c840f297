/*
 * Checks which repair results RepairFileManager counts as not yet exported. The parameterised
 * cases hand freshly built models straight to hasUnexportedRepairedFilesInModels, while the last
 * test goes through defaultManager with its live history and image lists. That last test changes
 * state that outlives it, so it takes its models out of the lists again and puts the current tool
 * back at the end.
 */
#include "Manager/RepairFileManager.h"

#include <gtest/gtest.h>

#include "Model/RepairedFileModel.h"
#include "CustomUI/View/NavigationItemView.h"

namespace {

std::shared_ptr<RepairedFileModel> result(quint64 fixResult, bool withFiles, bool exported)
{
    auto model = RepairedFileModel::create();
    model->setFixResult(fixResult);
    if (withFiles) {
        // Result 0 takes the advance list and other values the plain one, so codes 2 and 3 do get
        // a file and must still answer false.
        if (fixResult == 0)
            model->addAdvanceRepairedFile(RepairedFileModel::create());
        else
            model->addRepairedFile(RepairedFileModel::create());
    }
    model->setIsExportSuccess(exported);
    return model;
}

struct UnexportedCase {
    const char* name;
    quint64 fixResult;
    bool withFiles;
    bool exported;
    bool expected;
};

class UnexportedModelTest : public ::testing::TestWithParam<UnexportedCase> {};

TEST_P(UnexportedModelTest, OnlyResultsWithFilesNotYetExportedCount)
{
    const UnexportedCase& c = GetParam();
    // The leading null entry has to be skipped without ending the scan, or the true cases would
    // fail.
    EXPECT_EQ(RepairFileManager::hasUnexportedRepairedFilesInModels({nullptr, result(c.fixResult, c.withFiles, c.exported)}),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnexportedModelTest,
                         ::testing::Values(UnexportedCase{"quickWithFiles", 1, true, false, true},
                                           UnexportedCase{"advancedWithFiles", 0, true, false, true},
                                           UnexportedCase{"exported", 1, true, true, false},
                                           UnexportedCase{"noFiles", 1, false, false, false},
                                           UnexportedCase{"quickProducedNone", 2, true, false, false},
                                           UnexportedCase{"advancedProducedNone", 3, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnexportedFilesTest, HistoryAloneCountsAndTheCurrentToolIsChecked)
{
    RepairFileManager& manager = RepairFileManager::defaultManager();
    const quint64 tool = NavigationItemView::currentFunction();
    NavigationItemView::setCurrentFunction(8);
    EXPECT_FALSE(manager.hasUnexportedRepairedFiles());

    auto inHistory = result(1, true, false);
    manager.repairedRecordModels().append(inHistory);
    EXPECT_TRUE(manager.hasUnexportedRepairedFiles()); // no tool open: the history list alone
    // Taken out before the next checks, since a pending history entry alone already makes the
    // answer true.
    manager.repairedRecordModels().removeOne(inHistory);

    auto current = result(1, true, false);
    manager.repairedImageModels().append(current);
    // The same image entry is ignored under tool 0 and counted under tool 1.
    NavigationItemView::setCurrentFunction(0);
    EXPECT_FALSE(manager.hasUnexportedRepairedFiles());
    NavigationItemView::setCurrentFunction(1);
    EXPECT_TRUE(manager.hasUnexportedRepairedFiles());
    manager.repairedImageModels().removeOne(current);
    NavigationItemView::setCurrentFunction(tool);
}

} // namespace
