// The advanced-repair run sheet over the engine and the scripted fake service: single and all
// mode, their texts and bar, Stop and Cancel, the summary, and where the results go.
#include "../RepairLoop/RepairLoopSupport.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTProgress.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ProRepairWindowController.h"

namespace {

using namespace ServiceTest;
using namespace RepairLoopSupport;

// These strings are script keys and also select recorded calls, so they must match what the engine
// sends letter for letter. A key followed by " ~" and a file name narrows a rule to the calls for
// that file.
const QString proRepairDocument = QStringLiteral("proRepairDucument:samplePath:outPath:withReply:");
const QString proRepairVideo = QStringLiteral("proRepairVideo:samplePath:outPath:withReply:");
// Arguments count from zero: the damaged path is 0, samplePath is 1 and outPath is 2, so this rule
// makes the fake service create the output file. The refused rule answers with an error code and
// writes nothing.
const QJsonObject writesOutput{{"write", QJsonArray{"${arg2}"}}};
const QJsonObject refused{{"reply", QJsonArray{-2}}};

// A test builds files with repaired(), opens the sheet with present(), starts it with startWith()
// and then waits for ends to fill. The completion handler is the sole writer of ends and
// checkedFlags, so their lengths also show that a sheet ended exactly once.
class ProRepairTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        setUpWithFakes();
        main.resize(900, 700);
        main.show();
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(&main);
        NavigationItemView::setCurrentFunction(DocumentRepair);
    }

    void TearDown() override
    {
        for (AlertWindowController* alert : shownAlerts())
            alert->closeSheetWindow();
        // The sheet is gone already after a normal run, and the QPointer is then null. A test that
        // stopped at a failed assertion leaves it open, perhaps with its Stop question on top, so
        // the question is closed before the sheet.
        if (sheet) {
            if (sheet->stopAlert())
                sheet->stopAlert()->closeSheetWindow();
            sheet->closeSheetWindow();
        }
        TestSupport::flushEvents();
        stopEngine();
        TestSupport::flushEvents();
        // The default locale belongs to the whole process; without this, a test run in Italian or
        // Portuguese would change the texts that later tests read.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        NavigationItemView::setCurrentFunction(8);
        Fixture::TearDown();
    }

    // A repaired file as the results page holds it: a failed quick repair keeps its source as
    // its only repaired file; a file with results keeps an output.
    std::shared_ptr<RepairedFileViewModel> repaired(const QString& name, RepairFileType kind, quint64 fixResult)
    {
        const QString path = src(name);
        QFile f(path);
        // A fatal ASSERT can't be used here because the function returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("damaged " + name.toUtf8());
        f.close();
        auto model = RepairedFileModel::create();
        model->setFilePath(path);
        model->setFileType(kind);
        model->setFixResult(fixResult);
        model->setFirstFixResult(fixResult == FixResult::QuickFiles ? FixResult::QuickFiles : FixResult::QuickNone);
        model->addRepairedFile(FileModel::create(path, kind));
        // Kept in order of creation, so tests can reach a model by index and read its outcome
        // after the sheet has gone. The view model returned below shares the same object.
        models << model;
        return std::make_shared<RepairedFileViewModel>(model);
    }

    ProRepairWindowController* present(const std::shared_ptr<RepairedFileViewModel>& selected,
                                       const ProRepairWindowController::ViewModels& all = {})
    {
        // Nothing here deletes the sheet: it goes away by itself once closed and the events have
        // run, which clears the QPointer. Its handler captures the fixture, so TearDown has to
        // close a sheet that is still open.
        sheet = new ProRepairWindowController();
        sheet->setRepairedViewModels(all);
        sheet->setSelectedFileModel(selected);
        sheet->beginSheetCompletionHandler([this](qint64 code, bool checked) {
            ends << code;
            checkedFlags << checked;
        });
        return sheet;
    }

    void startWith(bool allFiles)
    {
        // A single run needs a sample with the selected file's suffix, for example sample.mp4 for
        // a.mp4. The runs over all files use PDFs here, so their sample is fixed.
        const QString sample = root.filePath(allFiles ? "sample.pdf" : "sample." + QFileInfo(sheet->selectedFileModel()->filePath()).suffix());
        touch(sample);
        sheet->setRefFilePath(sample);
        // The box has to be set before startAction(), since it decides between single and all
        // mode. The completion handler reports it as the checked flag.
        sheet->checkBtn()->setState(allFiles ? 1 : 0);
        sheet->startAction();
    }

    static bool waitFor(const std::function<bool()>& pred) { return TestSupport::waitUntil(pred, 20000); }

    static QList<AlertWindowController*> shownAlerts()
    {
        QList<AlertWindowController*> out;
        // Returns a separate list, so callers can close the alerts while looping over it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<AlertWindowController*>(widget); alert && alert->isVisible())
                out << alert;
        }
        return out;
    }

    static QString alertText(AlertWindowController* alert)
    {
        // An alert may carry its text in either of two labels. The message field wins and the
        // middle label is read when that is empty, so tests can compare one string.
        const QString message = alert->messageTextField()->text();
        return message.isEmpty() ? alert->middleLabel()->text() : message;
    }

    // The sheet can vanish while a test waits. An empty text and a bar of -1 then fail the
    // comparison instead of crashing, as real bar values run from 0 to 1.
    QString indexText() const { return sheet ? sheet->repairingIndexText()->text() : QString(); }
    double bar() const { return sheet ? sheet->progress()->progressValue() : -1; }

    QWidget main;
    QPointer<ProRepairWindowController> sheet;
    QList<std::shared_ptr<RepairedFileModel>> models;
    QList<qint64> ends;
    QList<bool> checkedFlags;
};

// The check box shows only for a file without results; Cancel ends with 0 and Escape cancels too.
TEST_F(ProRepairTest, CheckBoxFollowsTheSelectedFilesOutcomeAndCancelEndsWithZero)
{
    // Outcomes 0 and 1 stand for files that have results, so the box is hidden; with 2 and 3 it
    // shows.
    for (quint64 fixResult : {0, 1, 2, 3}) {
        const auto file = repaired(QStringLiteral("f%1.pdf").arg(fixResult), DocumentRepair, fixResult);
        present(file);
        EXPECT_EQ(sheet->checkBtn()->isHidden(), fixResult <= 1) << fixResult;
        EXPECT_EQ(sheet->checkMatchText()->isHidden(), fixResult <= 1) << fixResult;
        EXPECT_FALSE(sheet->startButton()->isEnabled());
        EXPECT_EQ(sheet->currentPage(), sheet->selectContainer());
        EXPECT_EQ(sheet->titleText()->text(), "Advanced Repair");
        EXPECT_EQ(sheet->selectFilePath()->placeholderText(), "Click to add a file");
        // The title's handler is called directly, so it switches the box on even where the box is
        // hidden. That is why all four rounds report true below.
        sheet->checkBtnTitileTrack()->mouseDown()();
        EXPECT_EQ(sheet->checkBtn()->state(), 1);
        // Odd outcomes leave through reject() and even ones through the button, so each way out is
        // tried once with the box hidden (1 and 0) and once with it shown (3 and 2).
        if (fixResult % 2)
            sheet->reject();
        else
            sheet->cancelButton()->click();
        TestSupport::flushEvents();
        EXPECT_TRUE(sheet.isNull());
    }
    EXPECT_EQ(ends, (QList<qint64>{0, 0, 0, 0}));
    EXPECT_EQ(checkedFlags, (QList<bool>{true, true, true, true}));
    EXPECT_TRUE(recorded(proRepairDocument).isEmpty());
}

// An RSV recording asks for an MXF sample, with "MXF" in red; audio keeps its own spelling.
TEST_F(ProRepairTest, KindTexts)
{
    NavigationItemView::setCurrentFunction(VideoRepair);
    present(repaired("clip.RSV", VideoRepair, 2));
    EXPECT_EQ(sheet->titleText2()->textFormat(), Qt::RichText);
    EXPECT_TRUE(sheet->titleText2()->text().contains("<span style=\"color: red\">MXF</span>"));
    EXPECT_EQ(sheet->selectFilePath()->placeholderText(), "Click to add a video");
    // Closed before the next present(), which points the QPointer at a new sheet and would leave
    // this one out of TearDown's reach. The current function stays VideoRepair for the audio file,
    // so the texts checked next follow the selected file's kind.
    sheet->cancelAction();
    present(repaired("song.wav", AudioRepair, 2));
    EXPECT_EQ(sheet->selectFilePath()->placeholderText(), "Click to add auido");
    EXPECT_EQ(sheet->checkMatchText()->text(), "Use this valid audio clip as a sample to repair all audio files in the same format.");
}

// One run of the sheet: rule is the fake service's answer, to which the test adds a hold so that
// the sheet can be read in the middle of the run.
struct SingleCase {
    const char* name;
    quint64 function;
    const char* file;
    QJsonObject rule;
    const char* locale;
    const char* index;   // while the call is held
    const char* failure; // the alert after the run, empty for none
};

// The base fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second test base.
class ProRepairSingleTest : public ProRepairTest, public ::testing::WithParamInterface<SingleCase> {};

// Single mode fills the bar at once, ends with 1 and the check flag off, and shows the kind's
// failure alert only when nothing came out.
TEST_P(ProRepairSingleTest, RepairsTheSelectedFile)
{
    const SingleCase& c = GetParam();
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    NavigationItemView::setCurrentFunction(c.function);
    const auto file = repaired(QString::fromLatin1(c.file), c.function, 2);
    // The fake service holds its answer until a file appears at this path. Until touch(release),
    // the run stands still at a known point and the index and bar can be checked without a race.
    const QString release = root.filePath("release");
    QJsonObject held = c.rule;
    held.insert("holdUntil", release);
    script({{c.function == VideoRepair ? proRepairVideo : proRepairDocument, held}});
    present(file);
    startWith(false);
    EXPECT_EQ(sheet->currentPage(), sheet->progressContainer());
    EXPECT_EQ(sheet->repairingFileText()->text(), "Repairing:" + file->filePath());
    EXPECT_EQ(indexText(), "0/1 repaired");
    // The recorded call proves that the job has reached the service; the flush after it lets the
    // sheet handle the updates queued on the way.
    ASSERT_TRUE(waitFor([&] { return recorded().size() >= 1; }));
    TestSupport::flushEvents();
    EXPECT_EQ(indexText(), QString::fromUtf8(c.index));
    EXPECT_DOUBLE_EQ(bar(), 1.0);
    touch(release);
    ASSERT_TRUE(waitFor([&] { return !ends.isEmpty(); }));
    TestSupport::flushEvents();
    EXPECT_EQ(ends, QList<qint64>{1});
    EXPECT_EQ(checkedFlags, QList<bool>{false});
    const auto alerts = shownAlerts();
    // An empty failure text means that a result is expected. A refused run leaves the outcome at
    // 2, as before the run, while a successful one sets it to 0 and enters the file in the
    // engine's records.
    if (*c.failure) {
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alertText(alerts.first()), QString::fromUtf8(c.failure));
        EXPECT_EQ(models.first()->fixResult(), 2u);
    } else {
        EXPECT_TRUE(alerts.isEmpty());
        const auto model = models.first();
        EXPECT_EQ(model->fixResult(), 0u);
        ASSERT_EQ(file->previewModels().size(), 1);
        EXPECT_TRUE(file->previewModels().first()->isProFixFile());
        ASSERT_EQ(model->recoveryFiles().size(), 1);
        EXPECT_EQ(model->recoveryFiles().first(), file->previewModels().first()->model());
        EXPECT_TRUE(engine().repairedRecordModels().contains(model));
        EXPECT_TRUE(engine().hasUnexportedRepairedFiles());
    }
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, ProRepairSingleTest,
    ::testing::Values(SingleCase{"success", DocumentRepair, "a.pdf", writesOutput, "en_US", "0/1 repaired", ""},
                      SingleCase{"documentFailure", DocumentRepair, "a.pdf", refused, "en_US", "0/1 repaired",
                                 "1 file(s) failed to repair."},
                      SingleCase{"videoFailure", VideoRepair, "a.mp4", refused, "en_US", "0/1 repaired",
                                 "1 video failed to repair.,For video(s) that failed to repair, please replace the sample "
                                 "video and try again."},
                      SingleCase{"italian", DocumentRepair, "a.pdf", writesOutput, "it_IT", "0/1 riparato", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// All mode: the file that already has results is passed over and not counted; the index and the
// bar move per repaired file (the bar at half of each file's share, the last value set just
// before the sheet closes); one summary at the end. The index line has its Italian plural.
TEST_F(ProRepairTest, AllModeCountsOnlyFilesWithoutResults)
{
    // The prefix keeps the two rounds apart. They share one folder, and without it the Italian
    // round would find the release files of the first round already there and its calls would not
    // be held.
    struct LocaleCase {
        const char* locale;
        const char* prefix;
        const char* before;
        const char* after;
    };
    for (const LocaleCase& l : {LocaleCase{"en_US", "", "0/2 repaired", "1/2 repaired"},
                                LocaleCase{"it_IT", "it-", "0/2 riparati", "1/2 riparati"}}) {
        SCOPED_TRACE(l.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(l.locale)));
        const QString prefix = QString::fromLatin1(l.prefix);
        const QString releaseA = root.filePath(prefix + "release-a");
        const QString releaseB = root.filePath(prefix + "release-b");
        // The first file is held and then writes its output, the second is held and then refused.
        // The general rule would let a call for c.pdf succeed, so a file wrongly sent shows up in
        // the call count and not as a hang.
        script({{proRepairDocument + " ~" + prefix + "a.pdf", QJsonObject{{"holdUntil", releaseA}, {"write", QJsonArray{"${arg2}"}}}},
                {proRepairDocument + " ~" + prefix + "b.pdf", QJsonObject{{"holdUntil", releaseB}, {"reply", QJsonArray{-2}}}},
                {proRepairDocument, writesOutput}});
        // Recorded calls and models pile up over both rounds, so each round counts from where it
        // began.
        const qsizetype before = recorded(proRepairDocument).size();
        const qsizetype firstModel = models.size();
        ends.clear();
        checkedFlags.clear();
        const auto a = repaired(prefix + "a.pdf", DocumentRepair, 2);
        const auto b = repaired(prefix + "b.pdf", DocumentRepair, 3);
        const auto c = repaired(prefix + "c.pdf", DocumentRepair, 1);
        present(a, {a, b, c});
        QList<double> barValues;
        QObject listener; // ends the connection with this round
        QObject::connect(sheet->progress(), &VyTProgress::progressValueChanged, &listener,
                         [&barValues](double v) { barValues << v; });
        startWith(true);
        ASSERT_TRUE(waitFor([&] { return recorded(proRepairDocument).size() == before + 1; }));
        TestSupport::flushEvents();
        EXPECT_EQ(indexText(), QString::fromUtf8(l.before));
        EXPECT_DOUBLE_EQ(bar(), 0);
        touch(releaseA);
        ASSERT_TRUE(waitFor([&] { return recorded(proRepairDocument).size() == before + 2; }));
        TestSupport::flushEvents();
        EXPECT_EQ(indexText(), QString::fromUtf8(l.after));
        EXPECT_DOUBLE_EQ(bar(), 0.25);
        EXPECT_EQ(sheet->repairingFileText()->text(), "Repairing:" + b->filePath());
        touch(releaseB);
        ASSERT_TRUE(waitFor([&] { return !ends.isEmpty(); }));
        TestSupport::flushEvents();
        // With two files each share is 0.5 and the bar moves to the middle of it: 0.25 after the
        // first file, then 0.5 + 0.25 = 0.75 after the second. The value 1 is not reached in this
        // mode.
        EXPECT_EQ(barValues, (QList<double>{0, 0.25, 0.75}));
        EXPECT_EQ(ends, QList<qint64>{1});
        EXPECT_EQ(checkedFlags, QList<bool>{true});
        EXPECT_EQ(recorded(proRepairDocument).size(), before + 2) << "c already has results";
        const auto alerts = shownAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->alertStyle(), 6u);
        EXPECT_EQ(alertText(alerts.first()), ProRepairWindowController::repairResultString(1, 1).toHtml());
        // The first file now has an advanced result. The refused one keeps the 3 it started with,
        // so a failed run doesn't overwrite the earlier outcome.
        EXPECT_EQ(models[firstModel]->fixResult(), 0u);
        EXPECT_EQ(models[firstModel + 1]->fixResult(), 3u);
        for (AlertWindowController* alert : shownAlerts())
            alert->closeSheetWindow();
        TestSupport::flushEvents();
    }
}

// Stop asks first: Cancel runs on; Stop releases the held call at once, ends the sheet with the
// counts so far, and the job's own end adds no second summary, also when it was already queued.
TEST_F(ProRepairTest, StopInAllModeEndsWithTheCountsSoFar)
{
    // The first round confirms Stop while the second of three files is held. The second round has
    // two files, so that the held one is the last and its end finishes the job before Stop is
    // confirmed.
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "confirmed as the job finishes" : "confirmed while a file is held");
        const QString release = root.filePath(late ? "release-late" : "release");
        const QString prefix = late ? "late-" : "";
        script({{proRepairDocument + " ~" + prefix + "b.pdf", QJsonObject{{"holdUntil", release}, {"write", QJsonArray{"${arg2}"}}}},
                {proRepairDocument, writesOutput}});
        const auto a = repaired(prefix + "a.pdf", DocumentRepair, 2);
        const auto b = repaired(prefix + "b.pdf", DocumentRepair, 2);
        const auto c = repaired(prefix + "c.pdf", DocumentRepair, 2);
        const qsizetype before = recorded(proRepairDocument).size();
        ends.clear();
        present(a, late ? ProRepairWindowController::ViewModels{a, b} : ProRepairWindowController::ViewModels{a, b, c});
        startWith(true);
        // Files run one after another, so a second call means that a.pdf is done and b.pdf is
        // held.
        ASSERT_TRUE(waitFor([&] { return recorded(proRepairDocument).size() == before + 2; }));
        TestSupport::flushEvents();

        sheet->stopButtoon()->click();
        ASSERT_NE(sheet->stopAlert(), nullptr);
        EXPECT_TRUE(alertText(sheet->stopAlert()).startsWith("Advanced Repair allows you to repair corrupted files"));
        // The right button is Cancel and the left one Stop. After Cancel the sheet must still be
        // there with its stop flag off, or the second question below could not be asked.
        sheet->stopAlert()->rightButtonAction(); // Cancel
        TestSupport::flushEvents();
        ASSERT_FALSE(sheet.isNull());
        EXPECT_FALSE(sheet->isStop());
        sheet->close(); // the window manager's close asks the Stop question too
        ASSERT_NE(sheet->stopAlert(), nullptr);
        if (late) {
            // The held file ends and the job queues its finish before the answer is handled.
            touch(release);
            // Waits without handling events, so that nothing of the job's end shows yet: once the
            // job's block is gone, its finish is queued.
            ASSERT_TRUE(eventually([] { return ProRepairWindowController::runningJobs() == 0; }));
        }
        sheet->stopAlert()->leftButtonAction(); // Stop
        TestSupport::flushEvents();
        EXPECT_EQ(ends, QList<qint64>{1});
        const auto alerts = shownAlerts();
        ASSERT_EQ(alerts.size(), 1);
        // In the first round just a.pdf counts: the stopped b.pdf is neither a success nor a
        // failure. In the late round b.pdf had finished before the answer, so both count although
        // the job's queued finish had not been handled yet.
        EXPECT_EQ(alertText(alerts.first()), ProRepairWindowController::repairResultString(late ? 2 : 1, 0).toHtml());
        EXPECT_EQ(alerts.first()->alertStyle(), 1u);
        // The job learns of the stop when the held call returns, and leaves the walk; whatever it
        // queued before its block went is handled here.
        engine().repairQueue().sync([] {});
        // In the first round the release file is never created, so the count can reach zero only
        // because Stop lets go of the held call.
        ASSERT_TRUE(waitFor([] { return ProRepairWindowController::runningJobs() == 0; }));
        TestSupport::flushEvents();
        EXPECT_EQ(shownAlerts().size(), 1) << "one summary";
        EXPECT_EQ(recorded(proRepairDocument).size(), before + 2) << "nothing after the stop";
        if (!late) {
            EXPECT_EQ(b->model()->fixResult(), 2u) << "the stopped file has no results";
        }
        for (AlertWindowController* alert : shownAlerts())
            alert->closeSheetWindow();
        TestSupport::flushEvents();
    }
}

// Expected wording for one pair of counts, checked on the plain string without opening a sheet.
struct SummaryCase {
    quint64 function;
    const char* locale;
    quint64 success, fail;
    const char* text;
};

class ProRepairSummaryTest : public ProRepairTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(ProRepairSummaryTest, ReadsInTheKindAndLanguage)
{
    const SummaryCase& c = GetParam();
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    NavigationItemView::setCurrentFunction(c.function);
    const AttributedString text = ProRepairWindowController::repairResultString(c.success, c.fail);
    EXPECT_EQ(text.string(), QString::fromUtf8(c.text));
    EXPECT_FALSE(text.colorRuns().isEmpty()) << "numbers highlighted";
}

// A count of zero drops its sentence, as in the two video rows. The advice about the sample
// follows for videos and photos when something failed; documents and audio end with the line break
// alone. Closing spaces and line breaks are part of the comparison.
INSTANTIATE_TEST_SUITE_P(
    Summaries, ProRepairSummaryTest,
    ::testing::Values(
        SummaryCase{DocumentRepair, "en_US", 2, 1, "2 file(s) repaired successfully. 1 file(s) failed to repair. \n"},
        SummaryCase{VideoRepair, "en_US", 1, 0, "1 video repaired successfully. "},
        SummaryCase{VideoRepair, "en_US", 0, 2,
                    "2 videos failed to repair. \nFor video(s) that failed to repair, please replace the sample video and try again."},
        SummaryCase{PhotoRepair, "en_US", 3, 1,
                    "3 photos repaired successfully. 1 photo failed to repair. \nFor photo(s) that failed to repair, please "
                    "replace the sample photo and try again."},
        SummaryCase{DocumentRepair, "pt_BR", 1, 2, "1 arquivo reparado com sucesso. 2 arquivos falham no reparo. \n"},
        SummaryCase{DocumentRepair, "it_IT", 2, 1, "2 file riparati con successo. 1 file riparato da riparare. \n"},
        SummaryCase{AudioRepair, "it_IT", 1, 1, "1 file audio riparato con successo. 1 audio file(s) failed to repair. \n"},
        SummaryCase{AudioRepair, "pt_PT", 2, 1,
                    "2 arquivos de áudio reparados com sucesso. 1 arquivo de áudio falha no reparo. \n"}));

struct MergeCase {
    const char* name;
    quint64 function;
    QList<quint64> order; // sizes of the preview entries after the second run, front first
};

class ProRepairMergeTest : public ProRepairTest, public ::testing::WithParamInterface<MergeCase> {};

// A second advanced repair of one file: its earlier advanced entries move to the front with the
// new ones (pictures by size, largest first; other kinds newest first), the rest follow.
TEST_P(ProRepairMergeTest, SecondRunPutsEveryAdvancedResultInFront)
{
    const MergeCase& c = GetParam();
    const auto file = repaired("m.bin", c.function, 2);
    // The size does two jobs: it is the sort key for pictures and the mark by which the final
    // order is read back. The path is just a name, and no file is created for it.
    const auto output = [&](quint64 size) {
        auto model = FileModel::create();
        model->setFilePath(root.filePath(QStringLiteral("out-%1").arg(size)));
        model->setDimensionsSize(size);
        return std::shared_ptr<FileModel>(model);
    };
    ProRepairWindowController::takeProFixOutputs(file, {output(20)}, c.function);
    ASSERT_EQ(models.first()->fixResult(), 0u);
    // The page adds a quick result of its own behind the advanced one.
    file->previewModels().append(std::make_shared<PreviewViewModel>(output(5)));
    file->setSelectState(1);
    // The entries stand at 20, 5 before this call. For a video the three advanced ones are sorted
    // by size, giving 30, 20, 10; for a document the new ones come first, the later of them
    // leading, giving 30, 10, 20. The quick result 5 stays last in both.
    ProRepairWindowController::takeProFixOutputs(file, {output(10), output(30)}, c.function);
    QList<quint64> sizes;
    for (const auto& entry : file->previewModels())
        sizes << entry->model()->dimensionsSize();
    EXPECT_EQ(sizes, c.order);
    // Three of the four entries are advanced: the quick result is in the preview list but must not
    // be counted among the advanced ones, in the view model or in the model.
    EXPECT_EQ(file->proFixModels().size(), 3);
    EXPECT_EQ(models.first()->advanceRepairedFiles().size(), 3);
    EXPECT_TRUE(file->previewModels()[0]->isProFixFile());
    EXPECT_FALSE(file->previewModels().last()->isProFixFile());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProRepairMergeTest,
                         ::testing::Values(MergeCase{"video", VideoRepair, {30, 20, 10, 5}},
                                           MergeCase{"document", DocumentRepair, {30, 10, 20, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
