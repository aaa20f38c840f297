// What the workspace's preview box shows: the photo comparison with both sizes, the source video,
// the video tip, and the model description card on a resting pointer.
#include "WorkspaceSupport.h"

#include "CustomUI/View/ZoomImageView.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelSpecifyView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTest>
#include <QVideoWidget>

using namespace WorkspaceTest;

namespace {

// Checks what the preview box and the labels around it show for photos, videos and freshly
// imported files. Tests build a page, call one of its display methods or click a button, and read
// back the current widget, images and texts. To avoid an engine run, ranInto() leaves the job and
// the file as a finished run would, and it has to come before the result is shown; one test goes
// through a scripted engine instead. The description card depends on the fake clock, so those
// steps advance it and then call settle() to let due work run.
class ResultDisplayTest : public Fixture
{
protected:
    // Writes a plain picture of one colour and returns its path. QImage picks the file type from
    // the name's ending, so the name needs one.
    QString picture(const QString& name, QSize size, Qt::GlobalColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // The page after a photo run of file into result, as the run leaves it.
    void ranInto(EnhancedFileViewController& workspace, const std::shared_ptr<FileModel>& file, const QString& result)
    {
        // The result path goes into both the job and the file model, since the page refuses a
        // comparison without a job and takes the result picture's path from the file.
        auto job = std::make_shared<QeZirozazevData>();
        job->setInpath(file->filePath());
        job->setOutpath(result);
        workspace.setJob(job);
        file->setEnhancedFilePaths(result);
    }

    void settle()
    {
        // Several rounds, because handling one event can queue another. No real time is spent
        // waiting.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(ResultDisplayTest, SizeTextsCutEachSideTowardZero)
{
    struct Row
    {
        QSizeF size;
        const char* text;
    };
    // Rounding would turn 1000.9 into 1001 and 0.5 into 1, so these rows tell it apart from
    // cutting. The last row makes sure that large sides are written out in full.
    for (const Row& row : {Row{{1000.9, 500.2}, "1000x500"}, Row{{1920, 1080}, "1920x1080"}, Row{{0.5, 0.99}, "0x0"},
                           Row{{30000, 16875}, "30000x16875"}})
        EXPECT_EQ(EnhancedFileViewController::pixelText(row.size), row.text);
}

TEST_F(ResultDisplayTest, APhotoRunShowsTheSplitComparisonWithBothSizes)
{
    auto file = photo("a.jpg", {64, 48});
    auto workspace = page(4, {file});
    // The state before the run, so the checks after it show a real change of view, buttons and
    // spacing.
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->previewBoxView());
    EXPECT_TRUE(workspace->subfieldBtn()->isHidden());
    EXPECT_EQ(workspace->zoomInTrailConst(), 0);
    // The script has to be set before the start: one report at 50, then an end with code 0.
    startEngine({running(50), ended(0)});
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));

    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->previewSplitView());
    // The source lies on top and the result underneath. The result is 128x96, twice 64x48 on each
    // side, so swapped pictures would be noticed.
    EXPECT_EQ(workspace->previewSplitView()->overlayImage().size(), QSize(64, 48)) << "the source";
    EXPECT_EQ(workspace->previewSplitView()->backgroundImage().size(), QSize(128, 96)) << "the result";
    EXPECT_EQ(workspace->tipsTextLabel()->text(), "Click Save to get the enhanced photo without watermark.");
    // The page is never shown in this test, so the check asks whether a widget was explicitly
    // hidden and not whether it can be seen.
    for (QWidget* shown : std::initializer_list<QWidget*>{workspace->tipsView(), workspace->watermark(), workspace->zoomView(),
                                                         workspace->subfieldBtn(), workspace->splitBtn(),
                                                         workspace->zoomDivieLine()})
        EXPECT_FALSE(shown->isHidden()) << shown->objectName().toStdString();
    EXPECT_EQ(workspace->zoomInTrailConst(), 86);
    EXPECT_EQ(workspace->splitInfoTypeLable()->text(), "Before");
    EXPECT_EQ(workspace->splitInfoResolutionLable()->text(), "64x48");
    EXPECT_EQ(workspace->splitInfoTypeEnhancedLable()->text(), "After");
    EXPECT_EQ(workspace->splitInfoResolutionEnhancedLable()->text(), "128x96");
    EXPECT_EQ(workspace->infoResolutionEnhancedLable()->text(), "128x96");
}

TEST_F(ResultDisplayTest, WithoutASizeItemTheResultReadsTwiceTheSource)
{
    struct Row
    {
        const char* name;
        std::shared_ptr<ImageSizeSelectItem> item;
        const char* after;
    };
    // Without an item the text is twice the source: 1000x750 gives 2000x1500. With one, its own
    // size is used and cut, so 3000.6 by 2250.4 reads 3000x2250.
    for (const Row& row : {Row{"none", nullptr, "2000x1500"},
                           Row{"custom", ImageSizeSelectItem::itemWithSize(QSizeF(3000.6, 2250.4), 0), "3000x2250"}}) {
        auto file = photo("a.jpg");
        auto workspace = page(4, {file});
        // Size and item are set after the page is built, so defaults put in during set-up can't
        // replace them.
        file->setSize(QSizeF(1000, 750));
        file->setSizeItem(row.item);
        // The picture is only 20x15, which proves that the texts come from the file's data and not
        // from the image.
        ranInto(*workspace, file, picture("r.png", {20, 15}, Qt::yellow));
        workspace->showImageEnhancementResult();
        EXPECT_EQ(workspace->infoResolutionLable()->text(), "1000x750") << row.name;
        EXPECT_EQ(workspace->infoResolutionEnhancedLable()->text(), row.after) << row.name;
        EXPECT_EQ(workspace->splitInfoResolutionEnhancedLable()->text(), row.after) << row.name;
        EXPECT_EQ(workspace->infoTypeEnhancedLable()->text(), "After") << row.name;
    }
}

TEST_F(ResultDisplayTest, NoJobOrNoSourceShowsNoComparison)
{
    auto workspace = page(4, {photo("a.jpg")});
    // Tried first with no job at all and then with a job that has no paths. Neither may switch the
    // view or show the buttons.
    workspace->showImageEnhancementResult();
    workspace->setJob(std::make_shared<QeZirozazevData>());
    workspace->showImageEnhancementResult();
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->previewBoxView());
    EXPECT_TRUE(workspace->subfieldBtn()->isHidden());
}

TEST_F(ResultDisplayTest, TheButtonsSwitchBetweenSideBySideAndSplit)
{
    auto file = photo("a.jpg", {64, 48});
    auto workspace = page(4, {file});
    const QString result = picture("r.png", {128, 96}, Qt::yellow);
    ranInto(*workspace, file, result);
    workspace->showImageEnhancementResult();

    // Puts in a value that differs from the default, so that the reset to 100% can be seen after
    // the click.
    workspace->zoomText()->setText("250%");
    // A real click, so the button's connection is tested along with the method behind it.
    QTest::mouseClick(workspace->subfieldBtn(), Qt::LeftButton);
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->previewSubfieldView());
    EXPECT_EQ(workspace->zoomText()->text(), "100%");
    EXPECT_EQ(workspace->leftPreviewImage()->imageSize(), QSize(64, 48));
    EXPECT_EQ(workspace->rightPreviewImage()->imageSize(), QSize(128, 96));
    // Showing the two sides also marks the file as enhanced, as its result could be loaded.
    EXPECT_TRUE(file->isEnhanced());

    // Zooms the split view itself as well as the text, because switching back has to reset both.
    workspace->previewSplitView()->setScaleValue(2.5);
    workspace->zoomText()->setText("250%");
    QTest::mouseClick(workspace->splitBtn(), Qt::LeftButton);
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->previewSplitView());
    EXPECT_EQ(workspace->zoomText()->text(), "100%");
    EXPECT_EQ(workspace->previewSplitView()->scaleValue(), 1.0);
    EXPECT_EQ(workspace->previewSplitView()->backgroundImage().size(), QSize(128, 96));

    // Without a result path the background stays as it was.
    file->setEnhancedFilePaths(QString());
    // Called directly with the result path emptied: the split view keeps the picture it already
    // has instead of going blank.
    workspace->imagePreviewMode2BtnClick();
    EXPECT_EQ(workspace->previewSplitView()->backgroundImage().size(), QSize(128, 96));
}

TEST_F(ResultDisplayTest, ADeletedResultLeavesOnlyTheSourceSideBySide)
{
    auto file = photo("a.jpg", {64, 48});
    auto workspace = page(4, {file});
    const QString result = picture("r.png", {128, 96}, Qt::yellow);
    ranInto(*workspace, file, result);
    workspace->imagePreviewMode1BtnClick();
    // Makes sure that the result was loaded at first, or the null check after the deletion would
    // prove nothing.
    ASSERT_FALSE(workspace->rightPreviewImage()->image().isNull());

    ASSERT_TRUE(QFile::remove(result));
    // The same call reads the files again, so the deleted result disappears from the right side
    // while the source stays on the left.
    workspace->imagePreviewMode1BtnClick();
    EXPECT_TRUE(workspace->rightPreviewImage()->image().isNull());
    EXPECT_EQ(workspace->leftPreviewImage()->imageSize(), QSize(64, 48));
    EXPECT_FALSE(workspace->leftPreviewImage()->isHidden());
    // The mark follows the result file and is taken back when the file can't be loaded.
    EXPECT_FALSE(file->isEnhanced());

    // An unreadable source with no result either: the left view hides.
    QFile source(file->filePath());
    // Truncates the source in place, so its path stays valid but no image can be decoded from it.
    // It is closed before the page reads it again.
    ASSERT_TRUE(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
    source.write("not a picture");
    source.close();
    workspace->updateTableSelectionImage();
    EXPECT_TRUE(workspace->leftPreviewImage()->isHidden());
}

TEST_F(ResultDisplayTest, TheVideoResultTipReadsSixtyFrames)
{
    auto workspace = page(2, {standInClip()});
    // Called without a job or a run, so the tip and the switch to the video view don't depend on
    // either.
    workspace->showVideoEnhancementResult();
    EXPECT_EQ(workspace->tipsTextLabel()->text(),
              "You can preview up to 60 frames. Save the video to view the fully enhanced version.");
    EXPECT_FALSE(workspace->tipsView()->isHidden());
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->videoPrewView());
}

TEST_F(ResultDisplayTest, TheSourceVideoGetsANewPlayerThatStartsNothing)
{
    auto clip = standInClip();
    auto workspace = page(3, {clip});
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->leftVideoView()) << "shown at set-up";
    // A QPointer turns null when its object is deleted, which lets the test see that the old
    // player is really gone and not just replaced.
    QPointer<QMediaPlayer> first = workspace->leftPlayer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->source(), QUrl::fromLocalFile(clip->filePath()));

    workspace->showImageEnhancementResult(); // no job: nothing changes
    workspace->showSourceVideo(clip);
    // Checked without an event turn, so the old player has to be deleted within the call and not
    // later.
    EXPECT_TRUE(first.isNull()) << "the previous player is gone";
    ASSERT_NE(workspace->leftPlayer(), nullptr);
    EXPECT_EQ(workspace->leftPlayer()->videoOutput(), workspace->leftAVPlayer());
    EXPECT_NE(workspace->leftPlayer()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(workspace->leftPlayer()->audioOutput(), nullptr) << "no sound device needed to show it";
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->leftVideoView());

    // Shown first, so that the completed preview has something to hide.
    workspace->tipsView()->show();
    workspace->showCloudEnhanceCompletedPreview(clip);
    EXPECT_TRUE(workspace->tipsView()->isHidden());
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->leftVideoView());
}

TEST_F(ResultDisplayTest, AnImportShowsTheNewFileWithItsDefaults)
{
    auto workspace = page(4, {photo("a.jpg")});
    // Leaves the page as an earlier run might, with changed button text, count and a visible
    // button, so that each reset by the import can be seen.
    workspace->enhanceExportBtn()->setText("Export");
    workspace->enhanceCountText()->setText("1/1");
    workspace->subfieldBtn()->show();
    auto next = photo("b.png", {100, 50});
    // Differs from the default on purpose: the import has to replace it with 4.
    next->setSelectedModel(1);
    workspace->importFileFinished(next);

    // The three size tiles multiply the source: 100x50 stays as it is, then gives 200x100 and
    // 400x200.
    EXPECT_EQ(workspace->pixelx1View()->sizeLabel()->text(), "100x50");
    EXPECT_EQ(workspace->pixelx2View()->sizeLabel()->text(), "200x100");
    EXPECT_EQ(workspace->pixelx4View()->sizeLabel()->text(), "400x200");
    EXPECT_EQ(next->selectedModel(), 4);
    ASSERT_TRUE(next->sizeItem());
    // The factor of two is preselected, so the chosen item holds 200x100 with the value 2.
    EXPECT_EQ(next->sizeItem()->size(), QSizeF(200, 100));
    EXPECT_EQ(next->sizeItem()->value(), 2);
    EXPECT_EQ(workspace->enhancingInfo1()->text(), "b.png");
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->previewBoxView());
    EXPECT_EQ(workspace->originImg()->imageSize(), QSize(100, 50));
    EXPECT_TRUE(workspace->subfieldBtn()->isHidden());
    EXPECT_EQ(workspace->enhanceExportBtn()->text(), "Start enhancing");
    EXPECT_EQ(workspace->enhanceCountText()->text(), "0/1");
}

TEST_F(ResultDisplayTest, TheDescriptionCardWaitsHalfASecondOnATile)
{
    auto workspace = page(4, {photo("a.jpg")});
    EnhanceModelSpecifyView* card = workspace->modelSpecifyView();
    EXPECT_TRUE(card->isHidden());
    EXPECT_EQ(card->fileType(), 4u);

    // Passing over in under half a second: no card.
    workspace->model2()->mouseEntered()();
    EXPECT_TRUE(workspace->isHoverModel2());
    // 100 ms short of the half second, so the card is still pending when the pointer leaves.
    clock->advance(400ms);
    settle();
    workspace->model2()->mouseExited()();
    EXPECT_FALSE(workspace->isHoverModel2());
    // Brings the total to 1000 ms, well past the time at which the card would have appeared had
    // leaving not called it off.
    clock->advance(600ms);
    settle();
    EXPECT_TRUE(card->isHidden());

    // Resting: the card of that tile's model.
    workspace->model3()->mouseEntered()();
    EXPECT_TRUE(workspace->isHoverModel3());
    // Exactly the limit is already enough for the card to appear.
    clock->advance(500ms);
    settle();
    EXPECT_FALSE(card->isHidden());
    EXPECT_EQ(card->modelType(), workspace->model3()->modelType());
    EXPECT_EQ(card->modelType(), 2u);

    // The card is hidden within the handler itself, with no clock step or event turn needed.
    workspace->model3()->mouseExited()();
    EXPECT_TRUE(card->isHidden());
    EXPECT_FALSE(workspace->isHoverModel3());
}

TEST_F(ResultDisplayTest, ButtonImagesSkipNamesWithoutAnImage)
{
    const QList<QImage> images = EnhancedFileViewController::buttonImages(
        {"enhanceView.imgPreview1", "no such image", "enhanceView.imgPreview1_selected"});
    // Three names give two images: the unknown one is left out instead of adding a null image, and
    // the order of the others is kept.
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images.at(0), imageNamed("enhanceView.imgPreview1"));
    EXPECT_EQ(images.at(1), imageNamed("enhanceView.imgPreview1_selected"));
}

// Pictures of the comparison and the card for a reader of the notes: run by hand with
// --gtest_also_run_disabled_tests and MQ_GRAB_DIR set.
TEST_F(ResultDisplayTest, DISABLED_GrabsOfTheComparisonAndTheCard)
{
    const QString out = qEnvironmentVariable("MQ_GRAB_DIR");
    // Fails rather than skips, since this test is started by hand and is of no use without an
    // output folder.
    ASSERT_FALSE(out.isEmpty());
    // A small landscape: sky, sun, two hills; the "result" twice as large and livelier.
    const auto landscape = [](QSize size, double saturation) {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scene is drawn in 640x400 units whatever the image size. For 1280x800 both factors
        // are 2, so source and result show the same picture.
        painter.scale(size.width() / 640.0, size.height() / 400.0);
        QLinearGradient sky(0, 0, 0, 260);
        sky.setColorAt(0, QColor::fromHsvF(0.58, 0.55 * saturation, 0.85));
        sky.setColorAt(1, QColor::fromHsvF(0.10, 0.30 * saturation, 0.95));
        painter.fillRect(QRectF(0, 0, 640, 400), sky);
        painter.setBrush(QColor::fromHsvF(0.12, 0.8 * saturation, 1.0));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(470, 110), 46, 46);
        QPainterPath far;
        far.moveTo(0, 300);
        far.cubicTo(160, 180, 300, 200, 640, 250);
        far.lineTo(640, 400);
        far.lineTo(0, 400);
        painter.setBrush(QColor::fromHsvF(0.40, 0.45 * saturation, 0.55));
        painter.drawPath(far);
        // Drawn after the far hill, so that it covers the lower part of it.
        QPainterPath near;
        near.moveTo(0, 360);
        near.cubicTo(220, 280, 420, 330, 640, 300);
        near.lineTo(640, 400);
        near.lineTo(0, 400);
        painter.setBrush(QColor::fromHsvF(0.30, 0.65 * saturation, 0.45));
        painter.drawPath(near);
        return image;
    };
    // Halving the picture and enlarging it again loses fine detail, while the size stays at
    // 640x400.
    const QImage source = landscape({640, 400}, 0.45).scaled(320, 200).scaled(640, 400); // soft
    const QString sourcePath = dir.filePath("src/landscape.jpg");
    QDir().mkpath(dir.filePath("src"));
    ASSERT_TRUE(source.save(sourcePath));
    const QImage result = landscape({1280, 800}, 1.0);
    const QString resultPath = dir.filePath("landscape_enhanced.png");
    ASSERT_TRUE(result.save(resultPath));
    auto file = FileModel::create();
    file->setFilePath(sourcePath);
    file->setSize(QSizeF(640, 400));
    auto workspace = page(4, {file});
    workspace->resize(1200, 760);
    // Shown before the pictures are taken, so that the layout is done and the split view has its
    // final width for the divider below.
    workspace->show();
    ranInto(*workspace, file, resultPath);
    workspace->showImageEnhancementResult();
    workspace->previewSplitView()->setScaleValue(2.0);
    // Puts the divider a little left of the middle: at a width of 1000 it stands at 450.
    workspace->previewSplitView()->setDividerPosition(workspace->previewSplitView()->width() * 0.45);
    settle();
    EXPECT_TRUE(workspace->grab().save(out + "/split-view-200.png"));
    workspace->imagePreviewMode1BtnClick();
    settle();
    EXPECT_TRUE(workspace->grab().save(out + "/side-by-side.png"));
    // Brings up the description card the same way as the hover test, over the side-by-side view
    // that is still showing.
    workspace->model3()->mouseEntered()();
    clock->advance(500ms);
    settle();
    EXPECT_TRUE(workspace->grab().save(out + "/description-card.png"));
}

} // namespace
