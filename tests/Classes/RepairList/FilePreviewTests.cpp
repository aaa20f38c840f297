/*
 * Opens the preview sheet for a file with one quick result and checks which AI buttons it offers:
 * expand for photos, colorize for black-and-white photos and videos. A button's block runs only
 * once the sheet has closed, so each step is followed by a run of the event loop. The sheet then
 * deletes itself and gives the current sheet back to the main window.
 */
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <ZuDizudor/VyTButton.h>

#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "ViewController/RepairedFileViewController/PreviewCollectionViewController.h"
#include "TestSupport.h"
#include "Utilities/Utilities.h"

namespace {

struct PreviewRow
{
    RepairFileType kind;
    bool blackAndWhite;
    bool expand;
    bool colorize;
};

TEST(FilePreview, OffersTheAiEntriesThatFitTheFileAndRunsThemAfterClosing)
{
    QWidget main;
    Utilities::setMainWindow(&main);
    // The main window counts as the current sheet at the start, which is the value each round must
    // return to.
    Utilities::setCurrentSheet(&main);
    const PreviewRow rows[] = {{PhotoRepair, false, true, false}, {PhotoRepair, true, true, true},
                               {VideoRepair, true, false, true}, {DocumentRepair, true, false, false}};
    for (const PreviewRow& row : rows) {
        auto source = FileModel::create();
        source->setFilePath("/src/a.jpg");
        source->setFileType(row.kind);
        auto viewModel = FileViewModel::create(source);
        viewModel->setIsWhileAndBlack(row.blackAndWhite);
        auto result = std::make_shared<RepairedFileModel>();
        auto output = FileModel::create();
        output->setFilePath("/tmp/out/a_fixed.jpg");
        result->setRepairedFiles({output});
        result->setFixResult(1);
        viewModel->setRepairedModel(result);

        auto* sheet = new FilePreviewWindowController;
        // The sheet is never deleted here. The guarded pointer turns null when it deletes itself,
        // which is checked at the end of the round.
        QPointer<FilePreviewWindowController> guard(sheet);
        int expanded = 0;
        // Set before the sheet opens, so it is in place when the button is clicked.
        sheet->aiExpandBlock = [&] { ++expanded; };
        sheet->beginSheet(viewModel);
        TestSupport::flushEvents(); // the colorize entry is offered from the event loop
        EXPECT_EQ(sheet->collectionViewController()->dataSources().size(), 1);
        EXPECT_EQ(sheet->aiExpandButton()->isVisibleTo(sheet), row.expand) << row.kind;
        EXPECT_EQ(sheet->colorizeButton()->isVisibleTo(sheet), row.colorize) << row.kind;
        if (row.expand) {
            sheet->aiExpandButton()->click();
            EXPECT_EQ(expanded, 0) << "the block runs after the sheet has gone";
            TestSupport::flushEvents();
            EXPECT_EQ(expanded, 1);
        } else {
            sheet->closeAction();
        }
        TestSupport::flushEvents();
        EXPECT_TRUE(guard.isNull());
        EXPECT_EQ(Utilities::currentSheet(), &main);
    }
    // The window lives on this function's stack, so the global pointer to it is cleared before it
    // goes.
    Utilities::setMainWindow(nullptr);
}

} // namespace
