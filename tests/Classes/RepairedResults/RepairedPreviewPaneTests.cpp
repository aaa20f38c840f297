// The preview pane and the result strip of the repaired-results page: real files in each kind's
// previewer, the failure panel's messages, the arrows and arrow keys, ticks in the strip, a
// repaired archive's output table and a row without result files. Also the library table's
// header and alternate rows.
#include "RepairedResultsTestSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTest>

#include <ZuDizudor/VyTLinkTextField.h>
#include <ZuDizudor/VyTView.h>
#include <ZuDizudor/VyTableView.h>

#include "MediaFixtures.h"
#include "RealFixtures.h"
#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/QeImageView.h"
#include "CustomUI/View/QuickLookView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Model/PreviewViewModel.h"
#include "Utilities/InfoPlistModel.h"
#include "ViewController/RepairedFileViewController/AudioPlayView/AudioPreviewViewController.h"
#include "ViewController/RepairedFileViewController/VideoPlayerViewController/VideoPlayerViewController.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ImageTextTableCellView.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/TextTableCellView.h"

namespace {

using RepairedResultsTest::Page;
using RepairedResultsTest::engineList;

// Tests here first call makePage(), then add models through withOutputs() or repaired(), and then
// reloadData() on the page, since the helpers don't refresh it. flushEvents() follows because the
// pane shows its result on a later turn of the event loop.
class RepairedPreviewPane : public Page
{
protected:
    // A repaired model whose outputs are the given files (already written).
    std::shared_ptr<RepairedFileModel> withOutputs(RepairFileType kind, const QString& name, const QStringList& outputs,
                                                   quint64 fixResult = 1)
    {
        // The 0 asks repaired() for no generated outputs, so the model holds exactly the files
        // named by the caller. The model is already in the engine's list when this returns.
        auto model = repaired(kind, name, fixResult, 0);
        // output() writes a file only where none exists. A clip, picture or PDF written beforehand
        // keeps its real content, while a name without a file gets the eight bytes "repaired".
        for (const QString& file : outputs)
            model->addRepairedFile(output(file, kind));
        return model;
    }
};

RealFixtures::ClipSpec tinyClip()
{
    RealFixtures::ClipSpec clip;
    clip.seconds = 1;
    clip.width = 64;
    clip.height = 48;
    return clip;
}

TEST_F(RepairedPreviewPane, ARealClipPlaysOnceAndLeavingThePagePausesIt)
{
    // Both clips must be on disk before withOutputs() runs, or output() would fill their paths
    // with plain text that no player can open.
    ASSERT_TRUE(RealFixtures::writeClip(m_dir.filePath("clip-out.mp4"), tinyClip()));
    ASSERT_TRUE(RealFixtures::writeClip(m_dir.filePath("clip-out2.mp4"), tinyClip()));
    makePage(VideoRepair);
    withOutputs(VideoRepair, "clip.mp4", {"clip-out.mp4", "clip-out2.mp4"});
    m_page->reloadData();
    TestSupport::flushEvents();
    VideoPlayerViewController* video = m_page->player();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(video->player(), nullptr);
    EXPECT_EQ(video->playerItem().toLocalFile(), m_dir.filePath("clip-out.mp4"));
    QMediaPlayer* player = video->player();
    // Playback starts asynchronously, so the state is polled. The assertion also gives the last
    // check its meaning: a player that never started would pass as "not playing".
    ASSERT_TRUE(TestSupport::waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_FALSE(m_page->hiddenCollectionView()) << "two results show the strip";

    // Choosing the same result again keeps its player.
    m_page->previewModel(m_page->repairedViewModels().first()->previewModels().first());
    // The same pointer as before shows that the pane did not build a second player for a result it
    // already shows.
    EXPECT_EQ(video->player(), player);
    EXPECT_EQ(m_page->cameraIcon()->imageName(), QStringLiteral("camera"));
    EXPECT_EQ(m_page->previewFileName()->text(), QStringLiteral("clip.mp4"));
    // No device model was set on these outputs, so the label falls back to "Unknown". The photo
    // test below sets one and reads it back.
    EXPECT_EQ(m_page->previewDevice()->text(), QStringLiteral("Unknown"));

    m_page->hide();
    TestSupport::flushEvents();
    // Not playing covers paused and stopped alike, as the one-second clip may have reached its end
    // by now.
    EXPECT_NE(video->player()->playbackState(), QMediaPlayer::PlayingState);
}

TEST_F(RepairedPreviewPane, PhotosAndDocumentsGoToThePreviewViewAndFactsFollowTheResult)
{
    ASSERT_TRUE(RealFixtures::writeJpeg(m_dir.filePath("shot-out.jpg"), 64, 48));
    makePage(PhotoRepair);
    auto model = withOutputs(PhotoRepair, "shot.jpg", {"shot-out.jpg"});
    // The facts are set on the output before reloadData(), so they are in place when the pane
    // fills its labels for the first result.
    model->repairedFiles().first()->setDimensions(QStringLiteral("64 x 48"));
    model->repairedFiles().first()->setDeviceModel(QStringLiteral("Cam 1"));
    m_page->reloadData();
    TestSupport::flushEvents();
    ASSERT_NE(m_page->previewView(), nullptr);
    EXPECT_FALSE(m_page->previewViewIsCompact());
    EXPECT_EQ(m_page->previewView()->previewItem(), m_dir.filePath("shot-out.jpg"));
    EXPECT_EQ(m_page->previewFilePixel()->text(), QStringLiteral("64 x 48"));
    EXPECT_EQ(m_page->previewDevice()->text(), QStringLiteral("Cam 1"));
    EXPECT_EQ(m_page->cameraIcon()->imageName(), QStringLiteral("image_camera"));
    EXPECT_TRUE(m_page->hiddenCollectionView()) << "one result hides the strip";
    EXPECT_EQ(m_page->fileBoxHeight(), 74);
    // This page ends in the middle of the test, outside TearDown(), so the decode still running
    // for the picture has to be waited for here.
    settlePreview();
    delete m_page;
    // makePage() overwrites m_page without deleting the old page, and TearDown() deletes whatever
    // the pointer holds. Clearing it keeps a failed assertion below from leading to a second
    // delete.
    m_page = nullptr;

    QFile pdf(m_dir.filePath("paper-out.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(RealFixtures::makePdf(false));
    // Closing flushes the bytes, so output() records the full size and the previewer reads a
    // complete document.
    pdf.close();
    makePage(DocumentRepair);
    withOutputs(DocumentRepair, "paper.pdf", {"paper-out.pdf"});
    m_page->reloadData();
    TestSupport::flushEvents();
    EXPECT_TRUE(m_page->previewViewIsCompact());
    EXPECT_EQ(m_page->previewView()->previewItem(), m_dir.filePath("paper-out.pdf"));
    EXPECT_FALSE(m_page->previewFilePixel()->isVisibleTo(m_page)) << "no dimensions on the document tool";
}

TEST_F(RepairedPreviewPane, AnUnplayableAudioResultShowsPreviewUnavailable)
{
    ASSERT_TRUE(MediaFixtures::writeWav(m_dir.filePath("song-out.wav"), 1, false));
    makePage(AudioRepair);
    // The first row has a real WAV file. The second names a file that nobody wrote, so output()
    // creates it with text that has the right suffix but can't be played.
    withOutputs(AudioRepair, "song.wav", {"song-out.wav"});
    withOutputs(AudioRepair, "noise.wav", {"noise-out.wav"}); // eight bytes of text
    m_page->reloadData();
    TestSupport::flushEvents();
    EXPECT_EQ(m_page->audioPreViewController()->path(), m_dir.filePath("song-out.wav"));
    // isVisibleTo() asks whether the widget would show if the page did, so the answer does not
    // depend on whether the window is really on screen.
    EXPECT_FALSE(m_page->fixFailContainer()->isVisibleTo(m_page));

    // Rows follow the order in which models joined the engine's list, so 1 is noise.wav. The
    // selection handler is called directly, without a click in the table.
    m_page->tableViewSelectionDidChange(1);
    TestSupport::flushEvents();
    EXPECT_TRUE(m_page->fixFailContainer()->isVisibleTo(m_page));
    EXPECT_EQ(m_page->repairFailText()->stringValue(),
              QStringLiteral("Preview unavailable. Please save the repaired file(s) on your computer for further review."));
    // The panel also serves failed repairs, but this repair has fix result 1. Only the preview
    // failed, so the way to Advanced Repair stays hidden.
    EXPECT_FALSE(m_page->ProFixBtn()->isVisibleTo(m_page));
}

TEST_F(RepairedPreviewPane, FailureMessagesFollowTheToolTheLanguageAndTheSite)
{
    // One row gives the tool, source name and language to set up, then the message, button and
    // picture expected. The name is added to each failure so the row can be told apart.
    struct Case
    {
        const char* name;
        quint64 tool;
        const char* file;
        const char* language;
        const char* message;
        bool proButton;
        const char* picture;
    };
    const QString site = InfoPlistModel::siteTag();
    // The English audio message depends on the site tag, so the expectation is worked out from the
    // same tag. With "KWT" in it, the English and German rows expect the same sentence.
    const bool kwt = site.contains(QLatin1String("KWT"));
    const char* audioEnglish = kwt ? "Repair failed. Please try Advanced Repair with a sample file."
                                   : "Repair failed. Please try Advanced Repair with a sample audio file.";
    // The two audio rows differ only in language: en-GB gets the audio wording and de-DE the
    // general one. The last two rows have no Advanced Repair button and expect the feedback
    // message instead.
    const Case cases[] = {
        {"videoCapable", VideoRepair, "a.mp4", "en-US", "Repair failed. Please try Advanced Repair with a sample file.", true, "video_fixWarn"},
        {"audioEnglish", AudioRepair, "a.mp3", "en-GB", audioEnglish, true, "audio_fixWarn"},
        {"audioGerman", AudioRepair, "a.mp3", "de-DE", "Repair failed. Please try Advanced Repair with a sample file.", true, "audio_fixWarn"},
        {"documentText", DocumentRepair, "a.txt", "en-US", "The file cannot be repaired. Please send feedback to us for further help.", false, "document_fixFail"},
        {"photoUnknown", PhotoRepair, "a.xyz", "en-US", "The file cannot be repaired. Please send feedback to us for further help.", false, "image_fixFail"},
    };
    for (const Case& c : cases) {
        // The provider is set before the page is made, so the page's texts are chosen under this
        // language from the start. It holds its own copy of the language, so it stays valid after
        // this pass, and TearDown() removes it.
        setPreferredLanguagesProvider([lang = QString::fromLatin1(c.language)] { return QStringList{lang}; });
        makePage(c.tool);
        // Fix result 2 with no outputs is the failed repair that brings up the panel.
        repaired(c.tool, QString::fromLatin1(c.file), 2, 0);
        m_page->reloadData();
        TestSupport::flushEvents();
        EXPECT_TRUE(m_page->fixFailContainer()->isVisibleTo(m_page)) << c.name;
        EXPECT_EQ(m_page->repairFailText()->stringValue(), QString::fromLatin1(c.message)) << c.name;
        EXPECT_EQ(m_page->ProFixBtn()->isVisibleTo(m_page), c.proButton) << c.name;
        EXPECT_EQ(m_page->fixFailImageView()->imageName(), QString::fromLatin1(c.picture)) << c.name;
        // This checks the link only for rows without the button: there it reduces to "a link must
        // be set". For rows with the button both sides are false, whatever the link is.
        EXPECT_EQ(bool(m_page->repairFailText()->linkBlock()) && !c.proButton, !c.proButton) << c.name;
        EXPECT_EQ(m_page->currentPreviewModel(), nullptr) << c.name;
        settlePreview();
        delete m_page;
        m_page = nullptr;
        // The list outlives the page. Without this, the German audio case would find the English
        // case's model still in row 0 and have two rows instead of one.
        engineList(c.tool).clear();
    }
}

TEST_F(RepairedPreviewPane, AnAdvancedResultAfterAFailureShowsTheResultsWithTheSampleInvitation)
{
    makePage(VideoRepair);
    // The model has one output, yet fix result 2 alone keeps the failure panel up until an
    // advanced result exists.
    auto model = repaired(VideoRepair, "a.mp4", 2, 1);
    m_page->reloadData();
    TestSupport::flushEvents();
    EXPECT_TRUE(m_page->fixFailContainer()->isVisibleTo(m_page)) << "fix result 2 without advanced results";
    auto vm = m_page->repairedViewModels().first();
    // The ordinary result is reused as an advanced one, which is enough to make the list
    // non-empty. The page is then told by hand to look at the row again.
    vm->proFixModels() << vm->previewModels().first();
    m_page->updatePreviewView();
    TestSupport::flushEvents();
    EXPECT_FALSE(m_page->fixFailContainer()->isVisibleTo(m_page));
    EXPECT_EQ(m_page->advancedRepairTextBottom()->text(), QStringLiteral("Replace Sample Video"));
    EXPECT_FALSE(m_page->proFixBtnBottom2()->isVisibleTo(m_page));
}

TEST_F(RepairedPreviewPane, ArrowsShowForMoreThanSixResultsAndTheKeysStopAtBothEnds)
{
    makePage(PhotoRepair);
    // Six and seven lie on either side of the limit: 6 > 6 is false and hides the arrows, 7 > 6 is
    // true and shows them.
    repaired(PhotoRepair, "six.jpg", 1, 6);
    repaired(PhotoRepair, "seven.jpg", 1, 7);
    m_page->reloadData();
    TestSupport::flushEvents();
    for (int i = 0; i < 2; ++i) {
        m_page->tableViewSelectionDidChange(i);
        TestSupport::flushEvents();
        const int results = int(m_page->selectedFileModel()->previewModels().size());
        EXPECT_EQ(m_page->leftButton()->isVisibleTo(m_page), results > 6) << results;
        EXPECT_EQ(m_page->rightButton()->isVisibleTo(m_page), results > 6) << results;
        EXPECT_EQ(m_page->collectionView()->itemSize(), QSize(68, 54));
    }

    // The loop ended on row 1, so this is seven.jpg with indexes 0 to 6, and the selection starts
    // at 0.
    const auto results = m_page->selectedFileModel()->previewModels();
    ASSERT_EQ(m_page->collectionViewSelectedIndexPath(), 0);
    QTest::keyClick(m_page->collectionView(), Qt::Key_Left);
    EXPECT_EQ(m_page->collectionViewSelectedIndexPath(), 0) << "nothing before the first";
    EXPECT_EQ(m_page->currentPreviewModel(), results.at(0));
    QTest::keyClick(m_page->collectionView(), Qt::Key_Right);
    EXPECT_EQ(m_page->collectionViewSelectedIndexPath(), 1);
    EXPECT_EQ(m_page->currentPreviewModel(), results.at(1));
    // From index 1 the first five presses reach index 6. The other five must leave both the
    // selection and the preview there.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(m_page->collectionView(), Qt::Key_Right);
    EXPECT_EQ(m_page->collectionViewSelectedIndexPath(), results.size() - 1) << "nothing after the last";
    EXPECT_EQ(m_page->currentPreviewModel(), results.last());
    // The arrow button moves the preview itself by one result, here from index 6 to index 5.
    QTest::mouseClick(m_page->leftButton(), Qt::LeftButton);
    EXPECT_EQ(m_page->currentPreviewModel(), results.at(results.size() - 2));
}

TEST_F(RepairedPreviewPane, StripTicksMakeTheRowTickedMixedOrUnticked)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "a.mp4", 1, 3);
    m_page->reloadData();
    TestSupport::flushEvents();
    EXPECT_EQ(m_page->collectionView()->itemSize(), QSize(88, 54)) << "video items are wider";
    auto vm = m_page->repairedViewModels().first();
    // The strip's items have to be laid out before itemAtIndex() can return them.
    m_page->collectionView()->layoutIfNeeded();
    // The cast is unchecked and relies on the strip holding only RepairedCollectionViewItem
    // objects. The assertion below makes sure the highest index used has an item.
    const auto item = [this](int i) {
        return static_cast<RepairedCollectionViewItem*>(m_page->collectionView()->itemAtIndex(i));
    };
    ASSERT_NE(item(2), nullptr);

    // States are 1 for all ticked, 0 for none and -1 for some. "row" is expected of the row's view
    // model and "box" of the page's select-all button.
    struct Step
    {
        int item;
        qint64 row;
        int box;
    };
    // Tick all three one by one, then untick one, then the other two.
    const Step steps[] = {{0, -1, -1}, {1, -1, -1}, {2, 1, 1}, {1, -1, -1}, {0, -1, -1}, {2, 0, 0}};
    // The number of ticked items runs 1, 2, 3, 2, 1, 0, which gives -1, -1, 1, -1, -1, 0. The
    // select-all button shows the same values because the page has just this one row.
    for (const Step& s : steps) {
        item(s.item)->checkBoxClick();
        EXPECT_EQ(vm->selectState(), s.row) << "after item " << s.item;
        EXPECT_EQ(m_page->selectAllBtn()->state(), s.box);
    }
    // The steps left everything unticked, so these two clicks give the pattern 1, 0, 1 checked
    // below.
    item(0)->checkBoxClick();
    item(2)->checkBoxClick();
    EXPECT_EQ(vm->selectState(), -1);
    EXPECT_EQ(vm->previewModels().at(0)->selectState(), 1) << "a mixed row leaves its result files as they are";
    EXPECT_EQ(vm->previewModels().at(1)->selectState(), 0);
    EXPECT_EQ(vm->previewModels().at(2)->selectState(), 1);
}

TEST_F(RepairedPreviewPane, ARepairedArchiveListsItsOutputsUnderNameSizeAndType)
{
    makePage(DocumentRepair);
    QFile archive(m_dir.filePath("pack.zip"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // The content is not a real archive, because the table lists the model's outputs and not what
    // is inside the source. The known length of 2048 bytes is what the size label is compared
    // with.
    archive.write(QByteArray(2048, 'z'));
    archive.close();
    // The outputs are pack-0.zip to pack-11.zip. They take the source's suffix, which is why the
    // Type column reads ZIP.
    auto model = repaired(DocumentRepair, "pack.zip", 1, 12);
    m_page->reloadData();
    TestSupport::flushEvents();
    ASSERT_TRUE(m_page->zipPreviewView()->isVisibleTo(m_page));
    VyTableView* table = m_page->zipTableView();
    EXPECT_EQ(table->model()->rowCount(), 12);
    EXPECT_EQ(table->columnTitle("NameColumn"), QStringLiteral("  Name"));
    EXPECT_EQ(table->columnTitle("SizeColumn"), QStringLiteral("Size"));
    EXPECT_EQ(table->columnTitle("TypeColumn"), QStringLiteral("Type"));
    auto* name = qobject_cast<ImageTextTableCellView*>(table->viewAtColumn("NameColumn", 11));
    ASSERT_NE(name, nullptr);
    // The last row is compared with the last output, which shows that the table keeps the model's
    // order to the end.
    EXPECT_EQ(name->text()->text(), QFileInfo(model->repairedFiles().at(11)->filePath()).fileName());
    auto* type = qobject_cast<TextTableCellView*>(table->viewAtColumn("TypeColumn", 0));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->text()->text(), QStringLiteral("ZIP"));
    EXPECT_EQ(m_page->zipFileName()->text(), QStringLiteral("pack.zip"));
    EXPECT_EQ(m_page->zipFileSize()->text(), Utilities::convertLonglongSizeToGMB(2048));
    EXPECT_TRUE(table->rowColor(0).color().isValid()) << "the first row is shaded";
    EXPECT_FALSE(table->rowColor(1).color() == table->rowColor(0).color());
}

TEST_F(RepairedPreviewPane, ARowWithoutResultFilesLeavesThePreviewAsItWas)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "a.mp4", 1, 2);
    // Repaired according to its fix result, but with no output files to show.
    repaired(VideoRepair, "b.mp4", 1, 0);
    m_page->reloadData();
    TestSupport::flushEvents();
    const auto shown = m_page->currentPreviewModel();
    // Without this, a page that showed nothing at all would pass the comparison below as null
    // equal to null.
    ASSERT_NE(shown, nullptr);
    m_page->tableViewSelectionDidChange(1);
    TestSupport::flushEvents();
    EXPECT_EQ(m_page->currentPreviewModel(), shown);
    // The strip does follow the new row and empties, while the large preview keeps the first row's
    // result.
    EXPECT_EQ(m_page->collectionView()->numberOfItems(), 0);
    EXPECT_FALSE(m_page->leftButton()->isVisibleTo(m_page));
    EXPECT_FALSE(m_page->rightButton()->isVisibleTo(m_page));
}

// This needs neither page nor engine, so it is a plain test without the fixture.
TEST(VyTableViewLook, TheHeaderAndAlternateRowsAreDrawn)
{
    struct Delegate : VyTableViewDelegate
    {
        qint64 numberOfRowsInTableView(VyTableView*) override { return 6; }
        // With no cell views, the pixels sampled in the rows show the row background alone.
        QWidget* viewForTableColumn(VyTableView*, const QString&, qint64) override { return nullptr; }
    } delegate;
    // Declared after the delegate, the table is destroyed first and never points at a delegate
    // that is gone.
    VyTableView table;
    table.addTableColumn("NameColumn", 160);
    table.addTableColumn("SizeColumn", 80);
    table.setColumnTitle("NameColumn", "  Name");
    table.setColumnTitle("SizeColumn", "Size");
    table.setTableDelegate(&delegate);
    table.setHeaderHeight(30);
    table.setHeaderBackgroundColor(QColor(30, 60, 200));
    table.setHeaderTextColor(QColor(Qt::white));
    table.setHeaderLineColor(QColor(200, 200, 200));
    table.setHeaderTitleAlignment(Qt::AlignCenter);
    table.setRowBackgroundColor(QColor(Qt::white));
    table.setAlternateRowBackgroundColor(QColor(244, 249, 255));
    table.setUsesAlternatingRowBackgroundColors(true);
    table.setShowGrid(false);
    table.drawTableViewHeader();
    table.reloadData();
    // The width is the two columns, 160 + 80. The height is the header (30), six rows of 24 and 4
    // spare pixels. The sample points below count on the same row height of 24.
    table.resize(240, 30 + 6 * 24 + 4);
    table.show();
    TestSupport::flushEvents();
    EXPECT_EQ(table.horizontalHeader()->defaultAlignment(), Qt::AlignCenter);
    // Rows count from 0, so the odd ones take the alternate colour.
    EXPECT_EQ(table.rowColor(1).color(), QColor(244, 249, 255));
    EXPECT_EQ(table.rowColor(2).color(), QColor(Qt::white));
    const QImage grab = table.grab().toImage();
    // Setting MQ_GRAB_DIR to a folder saves the picture there to look at. The checks don't depend
    // on it.
    if (!qEnvironmentVariableIsEmpty("MQ_GRAB_DIR"))
        grab.save(qEnvironmentVariable("MQ_GRAB_DIR") + "/vytableview.png");
    // On a scaled screen the image has more pixels than the widget has units. At a ratio of 2 the
    // point (120, 4) is read at (240, 8).
    const qreal ratio = grab.devicePixelRatio();
    const auto at = [&](int x, int y) { return grab.pixelColor(int(x * ratio), int(y * ratio)); };
    // This point lies near the top edge and to the right of the centred title, whose middle is at
    // x = 80, so it hits no letter.
    EXPECT_EQ(at(120, 4), QColor(30, 60, 200)) << "header background";
    // y = 66 is the header, the whole first row and half of the second. The next check, at y = 90,
    // falls in the middle of the third.
    EXPECT_EQ(at(150, 30 + 24 + 12), QColor(244, 249, 255)) << "the second row is the alternate colour";
    EXPECT_EQ(at(150, 30 + 48 + 12), QColor(Qt::white));
}

} // namespace
