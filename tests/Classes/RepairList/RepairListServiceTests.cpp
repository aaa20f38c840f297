// The repair list page over the engine and the scripted fake service: Repair All, stops, a
// crash, a card's stop question, and an advanced result waiting beside a single repair. The
// cards' presentations run on the test clock, moved only while no scripted call is held.
#include "../RepairLoop/RepairLoopSupport.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QLabel>

#include <ZuDizudor/VyTButton.h>

#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "WindowController/AlertWindowController.h"

namespace {

using namespace ServiceTest;
using namespace RepairLoopSupport;

const QString repairAudio = QStringLiteral("repairAudio:outPath:withReply:");
const QString proRepairAudio = QStringLiteral("proRepairAudio:samplePath:outPath:withReply:");
const QJsonObject writesOutput{{"write", QJsonArray{"${arg1}"}}};

class RepairListServiceTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        setUpWithFakes();
        VyGALogManager::shared().clearRecordedEvents();
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(&main);
        NavigationItemView::setCurrentFunction(AudioRepair);
        page = std::make_unique<FileCollectionViewController>(AudioRepair);
        page->setFileModels(engine().fileRepairAudioModels());
        engine().setDelegateOf(AudioRepair, page->repairDelegate());
    }

    void TearDown() override
    {
        for (AlertWindowController* alert : shownAlerts())
            alert->closeSheetWindow();
        TestSupport::flushEvents();
        stopEngine();
        page.reset();
        TestSupport::flushEvents();
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        NavigationItemView::setCurrentFunction(8);
        Fixture::TearDown();
    }

    QList<std::shared_ptr<FileViewModel>> importFiles(const QStringList& names)
    {
        for (const QString& name : names) {
            QFile f(src(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("damaged sound of " + name.toUtf8());
            f.close();
            EXPECT_NE(engine().importFile(f.fileName(), true), nullptr);
        }
        TestSupport::flushEvents();
        return engine().fileRepairAudioModels().snapshot();
    }

    // Runs the main queue and moves the test clock in steps until pred holds. The clock stands
    // while the engine runs (a call's time limit is on it too), unless a held call makes that safe.
    bool settle(const std::function<bool()>& pred, bool whileRunning = false)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return pred();
            TestSupport::flushEvents(1);
            std::this_thread::sleep_for(2ms);
            if (whileRunning || !engine().repairingAudio())
                clock->advance(250ms);
        }
        return true;
    }

    // Runs the main queue without moving the clock.
    static bool waitFor(const std::function<bool()>& pred) { return TestSupport::waitUntil(pred, 20000); }

    // Alerts on screen.
    static QList<AlertWindowController*> shownAlerts()
    {
        QList<AlertWindowController*> out;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<AlertWindowController*>(widget); alert && alert->isVisible())
                out << alert;
        }
        return out;
    }

    // Their messages (a one-line alert has its own field), sorted.
    static QStringList shownMessages()
    {
        QStringList out;
        for (AlertWindowController* alert : shownAlerts()) {
            const QString message = alert->messageTextField()->text();
            out << (message.isEmpty() ? alert->middleLabel()->text() : message);
        }
        out.sort();
        return out;
    }

    QString cardText(qsizetype index) const
    {
        auto* card = page->cardAt(index);
        return card ? card->findChild<QLabel*>("statusText")->text() : QString();
    }

    bool anyPresenting() const { return page->hasActiveRepairProgressPresentation(); }

    QStringList requestedNames() const
    {
        QStringList out;
        for (const QJsonObject& request : recorded(repairAudio))
            out << QFileInfo(request.value("args").toArray().at(0).toString()).fileName();
        return out;
    }

    QWidget main;
    std::unique_ptr<FileCollectionViewController> page;
};

// A confirmed stop leaves every card stopped or finished, and Repair All (and a card's Repair)
// stay off until the stopped loop has left the repair queue; the next Repair All repairs each
// waiting file once and ends in one summary.
TEST_F(RepairListServiceTest, StopMidRunThenRepairAllRepairsEachWaitingFileOnce)
{
    const QString release = root.filePath("release");
    script({{repairAudio + " ~b.wav", QJsonObject{{"holdUntil", release}, {"write", QJsonArray{"${arg1}"}}}},
            {repairAudio, writesOutput}});
    const auto files = importFiles({"a.wav", "b.wav", "c.wav"});
    ASSERT_EQ(files.size(), 3);

    page->repairAllButton()->click();
    ASSERT_TRUE(page->repairingFile());
    ASSERT_TRUE(waitFor([&] { return recorded(repairAudio).size() == 2; })); // b is held
    ASSERT_TRUE(settle([&] { return files[0]->displayStatus() == 5; }, true));

    page->repairAllButton()->click(); // asks to stop
    AlertWindowController* question = page->stopAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->subTextField()->text(), "2 files are to be repaired.");
    // Holds the queue behind the stopped loop, so the draining state can be looked at.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    engine().repairQueue().async([gate] {
        while (!*gate)
            std::this_thread::sleep_for(1ms);
    });
    question->rightButtonAction();
    ASSERT_TRUE(waitFor([&] { return files[1]->status() == 2 && files[2]->status() == 2; }));
    TestSupport::flushEvents();
    EXPECT_FALSE(page->repairingFile());
    EXPECT_FALSE(anyPresenting()) << "no card is left running";
    EXPECT_EQ(cardText(1), localizedString("Repair Stopped"));
    EXPECT_FALSE(page->repairAllButton()->isEnabled());
    page->repairAllButton()->click();
    page->cardAt(2)->repairAction();
    EXPECT_FALSE(page->repairingFile()) << "nothing starts while the stopped loop drains";

    *gate = true;
    ASSERT_TRUE(waitFor([&] { return page->repairAllButton()->isEnabled(); }));
    EXPECT_EQ(page->repairAllButton()->text(), QStringLiteral("%1 (2)").arg(localizedString("Repair All")));
    touch(release);
    const qsizetype before = recorded(repairAudio).size();
    page->repairAllButton()->click();
    ASSERT_TRUE(settle([&] { return !shownAlerts().isEmpty(); }));
    TestSupport::flushEvents();

    EXPECT_EQ(requestedNames().mid(before), (QStringList{"b.wav", "c.wav"}));
    EXPECT_EQ(shownMessages(), QStringList{localizedString("Repair Completed")});
    EXPECT_EQ(shownAlerts().first()->subTextField()->text(), "Repaired: 3 audio");
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(cardText(i), localizedString("Quick repair successful")) << i;
    EXPECT_FALSE(page->repairingFile());
    EXPECT_EQ(page->repairAllButton()->text(), QStringLiteral("%1 (3)").arg(localizedString("Save All")));
}

// Each way a quick repair can end reaches its card; a crashed service is a failed repair.
TEST_F(RepairListServiceTest, EachOutcomeReachesItsCardAndTheSummary)
{
    const struct
    {
        const char* file;
        QJsonObject rule;
        const char* cardText;
    } rows[] = {
        {"written.wav", writesOutput, "Quick repair successful"},
        {"crash.wav", QJsonObject{{"abort", true}}, "Quick repair failed"},
        {"refused.wav", QJsonObject{{"reply", QJsonArray{-2}}}, "Quick repair failed"},
    };
    QJsonObject rules;
    QStringList names;
    for (const auto& row : rows) {
        rules.insert(repairAudio + " ~" + row.file, row.rule);
        names << row.file;
    }
    script(rules);
    importFiles(names);
    page->repairAllButton()->click();
    ASSERT_TRUE(settle([&] { return !shownAlerts().isEmpty(); }));

    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(cardText(i), localizedString(rows[i].cardText)) << rows[i].file;
    ASSERT_EQ(shownAlerts().size(), 1);
    AlertWindowController* summary = shownAlerts().first();
    EXPECT_EQ(summary->messageTextField()->text(), localizedString("Repair Completed"));
    EXPECT_EQ(summary->subTextField()->text(), "Repaired: 1 audio, Failed: 2 audio");
    EXPECT_EQ(summary->alertStyle(), 9u);
}

// A card's stop question closes by itself (answer 0) when its file finishes, and nothing is
// stopped; the whole run's question stays open over a finishing file.
TEST_F(RepairListServiceTest, ACardsStopQuestionClosesWhenItsFileFinishes)
{
    const QString releaseA = root.filePath("release-a");
    const QString releaseB = root.filePath("release-b");
    script({{repairAudio + " ~a.wav", QJsonObject{{"holdUntil", releaseA}, {"write", QJsonArray{"${arg1}"}}}},
            {repairAudio + " ~b.wav", QJsonObject{{"holdUntil", releaseB}, {"write", QJsonArray{"${arg1}"}}}},
            {repairAudio, writesOutput}});
    const auto files = importFiles({"a.wav", "b.wav", "c.wav"});
    page->repairAllButton()->click();
    ASSERT_TRUE(waitFor([&] { return recorded(repairAudio).size() == 1; }));

    page->cardAt(0)->stopAction();
    QPointer<AlertWindowController> cardQuestion = page->stopAlert();
    ASSERT_FALSE(cardQuestion.isNull());
    touch(releaseA);
    ASSERT_TRUE(waitFor([&] { return cardQuestion.isNull() || !cardQuestion->isVisible(); }));
    EXPECT_EQ(files[0]->status(), 5u) << "closing the question stops nothing";

    ASSERT_TRUE(waitFor([&] { return recorded(repairAudio).size() == 2; }));
    page->repairAllButton()->click();
    QPointer<AlertWindowController> runQuestion = page->stopAlert();
    ASSERT_FALSE(runQuestion.isNull());
    touch(releaseB);
    ASSERT_TRUE(waitFor([&] { return files[1]->status() == 5; }));
    TestSupport::flushEvents();
    ASSERT_FALSE(runQuestion.isNull());
    EXPECT_TRUE(runQuestion->isVisible());
    runQuestion->leftButtonAction();
    ASSERT_TRUE(settle([&] { return (!runQuestion || !runQuestion->isVisible()) && !shownAlerts().isEmpty(); }));
    EXPECT_EQ(shownMessages(), QStringList{localizedString("Repair Completed")});
    EXPECT_EQ(requestedNames(), (QStringList{"a.wav", "b.wav", "c.wav"}));
}

// An advanced result waits for the cards' presentations; a single repair that ends meanwhile
// waits too, and both its summary and the advanced result show.
TEST_F(RepairListServiceTest, SingleRepairEndingWhileAnAdvancedResultWaitsKeepsThatResult)
{
    script({{repairAudio + " ~x.wav", QJsonObject{{"reply", QJsonArray{-2}}}},
            {repairAudio + " ~y.wav", writesOutput},
            {proRepairAudio, QJsonObject{{"write", QJsonArray{"${arg2}"}}}}});
    const auto files = importFiles({"x.wav", "y.wav"});
    const auto x = files[0];
    const auto y = files[1];
    page->cardAt(0)->repairAction();
    ASSERT_TRUE(settle([&] { return x->displayStatus() == 7 && !page->repairingFile(); }));
    EXPECT_TRUE(shownAlerts().isEmpty()) << "y is still to repair: no summary";

    const QString sample = src("sample.wav");
    touch(sample);
    x->setStatus(1);
    x->setProFixSamplePath(sample);
    engine().repairQueue().async([x, sample] { engine().advanceRepair(x, sample); });
    page->cardAt(1)->repairAction();
    // Both end on the repair queue while the clock stands: both cards still present their run.
    ASSERT_TRUE(waitFor([&] { return x->status() == 6 && y->status() == 5; }));
    engine().repairQueue().sync([] {});
    TestSupport::flushEvents();
    EXPECT_TRUE(page->isProRepairing());
    EXPECT_TRUE(shownAlerts().isEmpty());

    ASSERT_TRUE(settle([&] { return shownAlerts().size() == 2; }));
    EXPECT_EQ(shownMessages(), (QStringList{localizedString("Advanced repair successful"), localizedString("Repair Completed")}));
    EXPECT_FALSE(page->isProRepairing());
    EXPECT_FALSE(page->repairingFile());
}

} // namespace
