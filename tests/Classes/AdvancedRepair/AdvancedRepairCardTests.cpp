// The repair card's Advanced Repair and AI Report over the engine and the scripted fake service:
// refusals, the advanced run's statuses and analytics, and the health report's toggling.
#include "../RepairLoop/RepairLoopSupport.h"
#include "QtPrinters.h"
#include "RealFixtures.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <ZuDizudor/VyTButton.h>

#include <future>

#include "Interface/RepairReportAnalysisResult.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportActionButton.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCardView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportProgressView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportStatusRowView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportWindowController.h"
#include "Interface/RepairReport.h"
#include "Interface/RepairReportIssueType.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "WindowController/AdvancedFixWindowController.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"
#include "ViewController/RepairedFileViewController/PreviewCollectionViewController.h"
#include "Model/PreviewViewModel.h"
#include "WindowController/AlertWindowController.h"

namespace {

using namespace ServiceTest;
using namespace RepairLoopSupport;

// The selector strings serve as keys for script() and recorded(). Their parts give the argument
// numbers: here the output path is argument 1, so a rule that writes a result uses ${arg1}.
const QString repairAudio = QStringLiteral("repairAudio:outPath:withReply:");
// With the sample in between, the sample path is argument 1 and the output path argument 2, hence
// ${arg2} in the rules and at(1) in the checks.
const QString proRepairAudio = QStringLiteral("proRepairAudio:samplePath:outPath:withReply:");
// The -2 comes back as the error code in the Result_Avanced labels of the failure case.
const QJsonObject refused{{"reply", QJsonArray{-2}}};

// Fixture with a page wired to the engine inside a shown main window. Tests script the fake
// service, call quickRepaired() to bring cards to a finished quick repair, then press card actions
// and read alerts, sheets and recorded events. The statuses seen here are 5 and 7 for a quick
// repair that succeeded or failed, and 6 and 8 for an advanced one.
class AdvancedRepairCardTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        setUpWithFakes();
        // The event log and the error code belong to shared managers that outlive a test, so
        // leftovers would show up in labelsOf().
        VyGALogManager::shared().clearRecordedEvents();
        GABuriedManager::defaultManager().setProRepairErrorCode(QString());
        main.resize(900, 700);
        main.show();
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(&main);
        makePage(AudioRepair);
    }

    // Audio is the default branch, so a kind without its own case also gets the audio list.
    static FileViewModelList& listOf(RepairFileType kind)
    {
        switch (kind) {
        case PhotoRepair: return engine().fileRepairImageModels();
        case DocumentRepair: return engine().fileRepairDocumentModels();
        case VideoRepair: return engine().fileRepairVideoModels();
        default: return engine().fileRepairAudioModels();
        }
    }
    // True while a repair of one of the four kinds runs; settle() uses it to decide whether the
    // fake clock may move.
    static bool running()
    {
        return engine().repairingVideo() || engine().repairingImage() || engine().repairingDocumnet() || engine().repairingAudio();
    }

    void makePage(RepairFileType kind)
    {
        // The old page is destroyed before the new one is built. Assigning over it instead would
        // keep both alive during construction.
        page.reset();
        this->kind = kind;
        NavigationItemView::setCurrentFunction(kind);
        page = std::make_unique<FileCollectionViewController>(kind, &main);
        page->resize(900, 700);
        page->show();
        page->setFileModels(listOf(kind));
        // The engine reports to the delegate registered for the kind, so a new page has to be
        // registered before a repair is started from it.
        engine().setDelegateOf(kind, page->repairDelegate());
    }

    // Open alerts and sheets are closed while page and engine still exist, then pending events
    // run. The engine stops before the page goes, because it holds the page's delegate, and the
    // second flush delivers what destroying the page has posted.
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<AlertWindowController*>(widget); alert && alert->isVisible())
                alert->closeSheetWindow();
            if (auto* sheet = qobject_cast<AdvancedFixWindowController*>(widget); sheet && sheet->isVisible())
                sheet->sheetCloseAction();
        }
        TestSupport::flushEvents();
        stopEngine();
        page.reset();
        TestSupport::flushEvents();
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        NavigationItemView::setCurrentFunction(8);
        Fixture::TearDown();
    }

    // Imports the files and runs their quick repairs (every one refused unless scripted otherwise).
    QList<std::shared_ptr<FileViewModel>> quickRepaired(const QStringList& names)
    {
        for (const QString& name : names) {
            // A file already in place is left alone, so a test can write a real one first, as the
            // photo test does. Otherwise a text placeholder is made, with the name in it so that
            // contents differ.
            if (!QFileInfo::exists(src(name))) {
                QFile f(src(name));
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("damaged sound of " + name.toUtf8());
            }
            EXPECT_NE(engine().importFile(src(name), true), nullptr);
        }
        TestSupport::flushEvents();
        page->repairAllButton()->click();
        // The end of the run is not enough: the card's progress presentation has to finish too, or
        // later checks would meet a card still in motion.
        EXPECT_TRUE(settle([&] { return !page->repairingFile() && !page->hasActiveRepairProgressPresentation(); }));
        // Alerts left by the run are closed here, so shownMessages() later reports just what the
        // test itself caused.
        for (AlertWindowController* alert : shownAlerts())
            alert->closeSheetWindow();
        TestSupport::flushEvents();
        return listOf(kind).snapshot();
    }

    // Pumps events until the condition holds, for at most 20 real seconds, and moves the fake
    // clock along for waits that depend on it. At the deadline the condition is asked once more
    // and that answer is returned.
    bool settle(const std::function<bool()>& pred)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return pred();
            TestSupport::flushEvents(1);
            std::this_thread::sleep_for(2ms);
            // The clock moves in steps of 250 ms and just while nothing is repairing, so the
            // polling adds no time to a repair in progress.
            if (!running())
                clock->advance(250ms);
        }
        return true;
    }

    // Waits without advancing the fixture's clock, for places where the measured time matters.
    static bool waitFor(const std::function<bool()>& pred) { return TestSupport::waitUntil(pred, 20000); }

    // Visible alerts only: a closed one can remain a top-level widget until its deferred delete is
    // delivered.
    static QList<AlertWindowController*> shownAlerts()
    {
        QList<AlertWindowController*> out;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<AlertWindowController*>(widget); alert && alert->isVisible())
                out << alert;
        }
        return out;
    }

    static QStringList shownMessages()
    {
        QStringList out;
        for (AlertWindowController* alert : shownAlerts()) {
            // Some alerts put their text in the middle label and leave the message field empty, so
            // that label is the fallback.
            const QString message = alert->messageTextField()->text();
            out << (message.isEmpty() ? alert->middleLabel()->text() : message);
        }
        return out;
    }

    // Returns null when no sample sheet is visible, which the tests also use to show that an
    // action was refused.
    static AdvancedFixWindowController* sampleSheet()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* sheet = qobject_cast<AdvancedFixWindowController*>(widget); sheet && sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }

    // Labels of the last recorded event of the action.
    static std::optional<QStringList> labelsOf(const QString& action)
    {
        // Three results are kept apart: no such event gives an empty optional, an event without
        // labels an empty list, and otherwise the labels of the latest event win.
        std::optional<QStringList> out;
        for (const auto& e : VyGALogManager::shared().recordedEvents()) {
            if (e.action == action)
                out = e.labels.value_or(QStringList{});
        }
        return out;
    }

    // Declared before page and so destroyed after it; page was built with a pointer to this
    // window.
    QWidget main;
    std::unique_ptr<FileCollectionViewController> page;
    // Selects the list that quickRepaired() returns; makePage() keeps it in step with the page.
    RepairFileType kind = AudioRepair;
};

// Nothing opens while a run goes, or when the source or its results are gone.
TEST_F(AdvancedRepairCardTest, RefusesWhileRunningOrWhenTheFileIsMissing)
{
    script({{repairAudio, refused}});
    const auto files = quickRepaired({"a.wav", "b.wav"});
    ASSERT_EQ(files.size(), 2);
    ASSERT_EQ(files[0]->status(), 7u);

    // Setting the flag by hand is enough to make the page count as busy; no repair runs at this
    // point.
    page->setRepairingFile(true);
    page->cardAt(0)->proRepairAction();
    EXPECT_EQ(shownMessages(), QStringList{"Please wait for all files to be repaired before performing advanced repair."});
    EXPECT_EQ(sampleSheet(), nullptr);
    EXPECT_EQ(shownAlerts().first()->rightButton()->text(), "OK");
    shownAlerts().first()->closeSheetWindow();
    page->setRepairingFile(false);

    // The source is moved away on disk while the card still points to the old path.
    ASSERT_TRUE(QFile::rename(src("a.wav"), src("moved.wav")));
    page->cardAt(0)->proRepairAction();
    EXPECT_EQ(shownMessages(), QStringList{"The file is missing and cannot be repaired"});
    shownAlerts().first()->closeSheetWindow();

    // Here the source still exists but the quick repair's model is gone, and the refusal has the
    // same wording.
    files[1]->setRepairedModel(nullptr);
    page->cardAt(1)->proRepairAction();
    EXPECT_EQ(shownMessages(), QStringList{"The file is missing and cannot be repaired"});
    EXPECT_EQ(sampleSheet(), nullptr);
    // None of the three refusals may have reached the service.
    EXPECT_TRUE(recorded(proRepairAudio).isEmpty());
}

// One outcome of an advanced run: the service's scripted answer, whether the user stops it, and
// what status, card text and analytics must follow. The card text goes through localizedString()
// before it is compared.
struct RunCase {
    const char* name;
    QJsonObject rule;
    bool stop;
    quint64 status;
    const char* card;
    QStringList result; // long outcome, error code; short outcome
};

class AdvancedRunTest : public AdvancedRepairCardTest, public ::testing::WithParamInterface<RunCase> {};

// Cancel on the sheet starts nothing; a chosen sample sets the file waiting (1), the engine runs it
// (4) and it ends 6, 8 or, stopped from the card, 2. The analytics carry the outcome, the error
// code and the seconds, rounded half away from zero.
TEST_P(AdvancedRunTest, RunsFromTheCardThroughTheSampleSheet)
{
    const RunCase& c = GetParam();
    const QString release = root.filePath("release");
    QJsonObject held = c.rule;
    // The service call is held on this path, so the test can look at the running state for as long
    // as it needs. The file is created by touch(release) further down; the stop case never creates
    // it.
    held.insert("holdUntil", release);
    script({{repairAudio, refused}, {proRepairAudio, held}});
    const auto x = quickRepaired({"x.wav"}).value(0);
    ASSERT_TRUE(x);
    const QString sample = root.filePath("sample.wav");
    touch(sample);

    page->cardAt(0)->proRepairAction();
    AdvancedFixWindowController* sheet = sampleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(page->curProfixModel(), x);
    // Audio has no pixel size and no duration here, so those labels are a space and an empty
    // string. The last label tells how the quick repair ended.
    EXPECT_EQ(labelsOf("Show_Advanced"), (QStringList{"x.wav", "wav", x->fileSizeFormat2(), " ", "", "Fast_Failed"}));
    EXPECT_EQ(labelsOf("Click_Advanced"), (QStringList{"x.wav", "wav", x->fileSizeFormat2(), "Fast"}));
    sheet->sheetCloseAction();
    TestSupport::flushEvents();
    EXPECT_EQ(x->status(), 7u) << "cancelling changes nothing";

    page->cardAt(0)->proRepairAction();
    sheet = sampleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sourcePath(), src("x.wav"));
    EXPECT_EQ(sheet->selectFileTrack()->selectedPath(), src("x.wav"));
    sheet->chooseSample(sample);
    // The repair queue is held until the waiting status is read: it may otherwise take the file
    // (4) before this thread looks.
    std::promise<void> gate;
    // The task blocks the repair queue until gate.set_value(). share() turns the future into a
    // copyable one, so the lambda that captures it can be copied as well.
    engine().repairQueue().async([opened = gate.get_future().share()] { opened.wait(); });
    sheet->stratAction();
    EXPECT_EQ(x->status(), 1u);
    gate.set_value();
    // Both conditions are needed: status 4 shows that the engine has taken the file, the recorded
    // call that the service has been reached and its arguments can be read.
    ASSERT_TRUE(waitFor([&] { return x->status() == 4 && recorded(proRepairAudio).size() == 1; }));
    EXPECT_EQ(recorded(proRepairAudio).first().value("args").toArray().at(1).toString(), sample);
    // 2.5 seconds is the case that tells the rounding rules apart: half away from zero gives the
    // expected 3, rounding to even would give 2.
    clock->advance(2500ms);
    if (c.stop) {
        page->cardAt(0)->stopAction();
        // Stopping from the card first raises a question; its right button confirms.
        ASSERT_NE(page->stopAlert(), nullptr);
        page->stopAlert()->rightButtonAction();
    } else {
        touch(release);
    }
    ASSERT_TRUE(settle([&] { return labelsOf("Result_Avanced").has_value() && !page->hasActiveRepairProgressPresentation(); }));
    EXPECT_EQ(x->status(), c.status);
    EXPECT_EQ(x->proFixSamplePath(), sample);
    EXPECT_EQ(page->cardAt(0)->findChild<QLabel*>("statusText")->text(), localizedString(c.card));
    const QStringList result = *labelsOf("Result_Avanced");
    // Nine labels: the six that Trigger_Advanced also carries, then outcome, error code and
    // seconds from index 6 on.
    ASSERT_EQ(result.size(), 9);
    EXPECT_EQ(result.mid(6, 3), (QStringList{c.result[0], c.result[1], "3"}));
    EXPECT_EQ(labelsOf("Trigger_Advanced"), (QStringList{"x.wav", "wav", x->fileSizeFormat2(), " ", "", "Fast_Failed"}));
}

// The stop row has the same writing rule as success, so it differs only in being stopped before
// the release. The closing lambda names each test after its row, which limits names to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AdvancedRunTest,
    ::testing::Values(RunCase{"success", QJsonObject{{"write", QJsonArray{"${arg2}"}}}, false, 6, "Advanced repair successful",
                              {"Successful", "0"}},
                      RunCase{"failure", refused, false, 8, "Advanced repair failed", {"Failed", "-2"}},
                      RunCase{"stop", QJsonObject{{"write", QJsonArray{"${arg2}"}}}, true, 2, "Repair Stopped", {"Stopped", "Null"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The preview's advice link after a successful quick repair: the preview closes, the sample sheet
// opens at the source, and a confirmed sample runs the advanced repair on the engine's queue with
// the preview's labels on every event.
TEST_F(AdvancedRepairCardTest, ThePreviewsAdviceLinkRunsAnAdvancedRepairWithItsLabels)
{
    // Each rule writes to its own output path: argument 1 of the quick repair, argument 2 of the
    // advanced one.
    script({{repairAudio, QJsonObject{{"write", QJsonArray{"${arg1}"}}}}, {proRepairAudio, QJsonObject{{"write", QJsonArray{"${arg2}"}}}}});
    const auto x = quickRepaired({"x.wav"}).value(0);
    ASSERT_TRUE(x);
    ASSERT_EQ(x->status(), 5u);
    const QString sample = root.filePath("sample.wav");
    touch(sample);

    auto* preview = new FilePreviewWindowController;
    preview->beginSheet(x);
    TestSupport::flushEvents();
    // The preview is expected to delete itself after the link is clicked, so it is watched through
    // a QPointer instead of the raw pointer.
    QPointer<FilePreviewWindowController> guard(preview);
    ASSERT_FALSE(preview->collectionViewController()->dataSources().isEmpty()) << "the quick repair's output is listed";
    // Drops the events of the quick repair and of opening the preview, so what follows comes from
    // the link.
    VyGALogManager::shared().clearRecordedEvents();
    preview->collectionViewController()->linkClicked("Try Advanced Repair");
    TestSupport::flushEvents();
    EXPECT_TRUE(guard.isNull()) << "the link closes the preview";
    AdvancedFixWindowController* sheet = sampleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sourcePath(), src("x.wav"));
    const QString size = Utilities::convertFileSizeToGMB(x->model()->bytes());
    const QStringList labels{"x.wav", "wav", size, " ", "", "Fast_Success"};
    // Recorded, but without labels, unlike the same event from a card, which carries four.
    EXPECT_EQ(labelsOf("Click_Advanced"), QStringList{});
    EXPECT_EQ(labelsOf("Show_Advanced"), labels);
    EXPECT_EQ(labelsOf("Click_Repair"), (QStringList{"Advance", "Advance_Preview", "1"}));
    EXPECT_FALSE(labelsOf("Trigger_Advanced").has_value()) << "nothing runs before a sample is confirmed";

    sheet->chooseSample(sample);
    std::promise<void> gate;
    engine().repairQueue().async([opened = gate.get_future().share()] { opened.wait(); });
    sheet->stratAction();
    EXPECT_EQ(x->status(), 1u) << "waiting for the engine's queue";
    gate.set_value();
    // The condition covers the card's progress presentation as well as the result event, so
    // settle() is used and may move the clock once the repair is over.
    ASSERT_TRUE(settle([&] { return labelsOf("Result_Avanced").has_value() && !page->hasActiveRepairProgressPresentation(); }));
    EXPECT_EQ(x->status(), 6u);
    EXPECT_EQ(x->proFixSamplePath(), sample);
    ASSERT_EQ(recorded(proRepairAudio).size(), 1);
    EXPECT_EQ(recorded(proRepairAudio).first().value("args").toArray().at(1).toString(), sample);
    EXPECT_EQ(labelsOf("Trigger_Advanced"), labels);
    EXPECT_EQ(labelsOf("Trigger_Repair"), (QStringList{"Advance", "Advance_Preview", "wav", size}));
    EXPECT_EQ(labelsOf("Trigger_ALL_Repair"), (QStringList{"Advance", "Advance_Preview", "1"}));
    const QStringList result = *labelsOf("Result_Avanced");
    ASSERT_EQ(result.size(), 9);
    EXPECT_EQ(result.mid(0, 6), labels);
    EXPECT_EQ(result.mid(6, 2), (QStringList{"Successful", "0"}));
    // No fixed duration is set in this test, so the value is open, but it has to be a whole
    // number: toInt() rejects "2.5". The same text must then appear in Result_Repair.
    bool whole = false;
    result.at(8).toInt(&whole);
    EXPECT_TRUE(whole) << result.at(8).toStdString();
    EXPECT_EQ(labelsOf("Result_Repair"), (QStringList{"Advance", "Advance_Preview", "wav", size, "Success", "0", result.at(8)}));
    EXPECT_EQ(labelsOf("Result_ALL_Repair"), (QStringList{"Success", "1"}));
}

// A photo's labels carry its pixel size and a space for the duration; a document's a space for
// both.
TEST_F(AdvancedRepairCardTest, LabelsOfAPhotoAndADocument)
{
    // A crash fails the quick repair at once (a refusal would first restart the photo service).
    const QJsonObject crash{{"abort", true}};
    script({{"repairImage:outPath:withReply:", crash}, {"repairDocument:outPath:withReply:", crash}});
    // A real JPEG of 64 by 48 pixels, so that the model has dimensions to report. The PDF is left
    // to quickRepaired(), which writes a placeholder.
    ASSERT_TRUE(RealFixtures::writeJpeg(src("p.jpg"), 64, 48));
    const struct {
        RepairFileType kind;
        const char* name;
    } rows[] = {{PhotoRepair, "p.jpg"}, {DocumentRepair, "d.pdf"}};
    for (const auto& row : rows) {
        // Each kind has its own list and page, so index 0 is the file of this row.
        makePage(row.kind);
        const auto file = quickRepaired({row.name}).value(0);
        ASSERT_TRUE(file) << row.name;
        ASSERT_EQ(file->status(), 7u) << row.name;
        page->cardAt(0)->proRepairAction();
        ASSERT_NE(sampleSheet(), nullptr);
        const QString pixels = row.kind == PhotoRepair ? file->model()->dimensions() : " ";
        // Without this check a photo whose dimensions came back empty would still match its own
        // empty label.
        EXPECT_FALSE(pixels.isEmpty());
        EXPECT_EQ(labelsOf("Show_Advanced"),
                  (QStringList{row.name, QFileInfo(row.name).suffix(), file->fileSizeFormat2(), pixels, " ", "Fast_Failed"}));
        // Closed before the next row, whose call to sampleSheet() would otherwise find this sheet.
        sampleSheet()->sheetCloseAction();
        TestSupport::flushEvents();
    }
}

// The report toggles at one card, moves to another card's button, and goes with its card.
TEST_F(AdvancedRepairCardTest, HealthReportTogglesAndFollowsItsCard)
{
    // The longer key applies to good.wav and the plain one to the other file, as statuses 5 and 7
    // below confirm.
    script({{repairAudio + " ~good.wav", QJsonObject{{"write", QJsonArray{"${arg1}"}}}}, {repairAudio, refused}});
    const auto files = quickRepaired({"good.wav", "bad.wav"});
    ASSERT_EQ(files.size(), 2);
    ASSERT_EQ(files[0]->status(), 5u);
    ASSERT_EQ(files[1]->status(), 7u);
    // "made_up" is no known issue code; the report is expected to drop it and keep header_corrupt.
    files[0]->setSourceRepairAnalysisResult(std::make_shared<RepairReportAnalysisResult>(15, QStringList{"header_corrupt", "made_up"}));
    files[0]->setNormalRepairDamagePercent(30);

    page->cardAt(0)->aiReportAction(nullptr);
    QPointer<RepairHealthReportWindowController> a = page->healthReportWindowController();
    ASSERT_FALSE(a.isNull());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(a->damagePercent(), 15u);
    EXPECT_EQ(a->completePercent(), 95u);
    EXPECT_TRUE(a->repairSucceeded());
    EXPECT_EQ(a->issueCodeValues(), QStringList{"header_corrupt"});
    EXPECT_EQ(a->fileExtension(), "wav");
    EXPECT_EQ(a->previewFile(), files[0]);
    EXPECT_EQ(labelsOf("Click_Report"), (QStringList{"Normal", "Success", "wav"}));

    page->cardAt(1)->aiReportAction(nullptr);
    TestSupport::flushEvents();
    // A report closed by the other card may be deleted or merely hidden at this point; either will
    // do.
    EXPECT_TRUE(a.isNull() || !a->isVisible()) << "only one report at a time";
    QPointer<RepairHealthReportWindowController> b = page->healthReportWindowController();
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b->previewFile(), files[1]);
    EXPECT_EQ(b->damagePercent(), 100u) << "no analysis: the failure's fixed values";
    EXPECT_EQ(b->completePercent(), 0u);
    // ...which the report does not show as a measured damage.
    b->reportViewController()->loadViewIfNeeded();
    EXPECT_EQ(b->reportViewController()->beforeCard()->progressView()->text(), "Damage Level: Unknown");
    EXPECT_EQ(b->reportViewController()->beforeCard()->detailRows().size(), 1);
    EXPECT_EQ(b->reportViewController()->beforeCard()->detailRows().value(0)->text(), "The file could not be analyzed");

    // The button acts as a toggle: on the card whose report is open, it closes that report and the
    // page forgets it.
    page->cardAt(1)->aiReportAction(nullptr);
    TestSupport::flushEvents();
    EXPECT_TRUE(b.isNull()) << "a second press closes it";
    EXPECT_EQ(page->healthReportWindowController(), nullptr);

    page->cardAt(0)->aiReportAction(nullptr);
    a = page->healthReportWindowController();
    ASSERT_FALSE(a.isNull());
    bool saved = false;
    // The callback writes to a local by reference; the click below runs it before the test goes
    // on.
    a->setOnSave([&] { saved = true; });
    a->reportViewController()->actionButton()->click();
    EXPECT_TRUE(saved);
    EXPECT_FALSE(a->isVisible()) << "the action closed the report";
    // The report was closed by its action but may still exist as an object. Removing its card has
    // to end that too, which the QPointer shows after the flush.
    page->removeItemWithModel(files[0]);
    TestSupport::flushEvents();
    EXPECT_TRUE(a.isNull()) << "removing the card closes its report";
}

// A clip cut before its index, analysed by the real library: the report opened from the card
// shows the library's own damage, the causes of its codes, and sends those codes.
TEST_F(AdvancedRepairCardTest, HealthReportOfARealAnalysis)
{
    makePage(VideoRepair);
    const QString path = src("holiday.mp4");
    QDir().mkpath(QFileInfo(path).path());
    RealFixtures::ClipSpec clipSpec;
    clipSpec.seconds = 1;
    // With the index written last, shortening the file removes it and leaves media data in front.
    clipSpec.indexFirst = false;
    ASSERT_TRUE(RealFixtures::writeClip(path, clipSpec));
    {
        // Keeps the first 60 percent, so 1000 bytes become 600. The block closes the file before
        // it is analysed.
        QFile clip(path);
        ASSERT_TRUE(clip.resize(clip.size() * 6 / 10)) << "the index at the end is cut off";
    }
    AppError error;
    const auto analysis = RepairReport::analyzeFileAtPath(path, &error);
    ASSERT_NE(analysis, nullptr) << error.message.toStdString();
    ASSERT_FALSE(analysis->issueCodeValues().isEmpty());
    ASSERT_NE(engine().importFile(path, true), nullptr);
    TestSupport::flushEvents();
    const auto file = listOf(VideoRepair).snapshot().value(0);
    ASSERT_NE(file, nullptr);
    file->setSourceRepairAnalysisResult(analysis);
    // Analysis and status are set by hand, so the card looks successfully repaired although no
    // repair has run.
    file->setStatus(5);
    VyGALogManager::shared().clearRecordedEvents();

    page->cardAt(0)->aiReportAction(nullptr);
    QPointer<RepairHealthReportWindowController> report = page->healthReportWindowController();
    ASSERT_FALSE(report.isNull());
    ASSERT_TRUE(report->isVisible());
    RepairHealthReportViewController* view = report->reportViewController();
    // The level shown stops at 100. In the text below, arg() replaces %1 and the last percent sign
    // stays, so 40 reads "Damage Level: 40%".
    const quint64 d = std::min<quint64>(analysis->damagePercent(), 100);
    EXPECT_EQ(view->beforeCard()->progressView()->text(), QStringLiteral("Damage Level: %1%").arg(d));
    QStringList causes, codes;
    // The report covers the first three codes at most. Unknown ones are skipped, and a known one
    // without a cause text still counts among the codes sent, so the two lists can differ in
    // length.
    for (const QString& raw : analysis->issueCodeValues().mid(0, 3)) {
        if (const auto issue = RepairReportIssue::fromRawValue(raw)) {
            if (const auto cause = RepairReportIssue::faultReasonText(*issue, VideoRepair))
                causes << *cause;
            codes << RepairReportIssue::reportResultCodeGA(*issue, VideoRepair);
        }
    }
    // Two empty lists would compare equal, so at least one cause is required before the rows are
    // checked.
    ASSERT_FALSE(causes.isEmpty()) << analysis->issueCodeValues().join(",").toStdString();
    QStringList shown;
    for (auto* row : view->beforeCard()->detailRows())
        shown << row->text();
    EXPECT_EQ(shown, causes);
    // The event need not be there as soon as the report opens, so it is waited for.
    ASSERT_TRUE(waitFor([&] { return labelsOf("Trigger_Report").has_value(); }));
    // The codes travel as one label, joined by underscores in the order of the analysis.
    EXPECT_EQ(labelsOf("Trigger_Report")->value(1), codes.join("_"));
    EXPECT_EQ(labelsOf("Trigger_Report")->value(0), "Success");
    EXPECT_EQ(labelsOf("Trigger_Report")->value(2), QStringLiteral("%1%").arg(d));

    // The same card without an analysis: the damage is unknown, not invented.
    page->cardAt(0)->aiReportAction(nullptr);
    TestSupport::flushEvents();
    // This press only closed the open report. The analysis is then taken away and a further press
    // builds a new report from the changed file.
    EXPECT_TRUE(report.isNull());
    file->setSourceRepairAnalysisResult(nullptr);
    page->cardAt(0)->aiReportAction(nullptr);
    report = page->healthReportWindowController();
    ASSERT_FALSE(report.isNull());
    view = report->reportViewController();
    EXPECT_EQ(view->beforeCard()->progressView()->text(), "Damage Level: Unknown");
    ASSERT_EQ(view->beforeCard()->detailRows().size(), 1);
    EXPECT_EQ(view->beforeCard()->detailRows().first()->text(), "The file could not be analyzed");
    // Without an analysis the card for the state after repair still shows a number, the report's
    // own complete percentage.
    EXPECT_EQ(view->afterCard()->progressView()->text(), QStringLiteral("Integrity: %1%").arg(report->completePercent()));
}

} // namespace
