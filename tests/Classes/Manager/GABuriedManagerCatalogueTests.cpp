// Every fixed event of the catalogue, and the counted events.
#include "Manager/GA/GABuriedManager.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtTest/QTest>

#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <QeDataAnalysis/VyGALogManager.h>

#include "CustomUI/Text/GAReportTextField.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"

namespace {

// How a catalogue call is expected to show up in the log. Event and Core are one CoreFunc record
// each and differ in the event type, "event" against "CoreFuncEvent". Framed is three
// CoreFuncEvent records: CoreFuncStart, the action itself, CoreFuncEnd. Plain is one record of the
// Plain kind with the label "Null", and NewModel is one GA4 record with a label list.
enum class Expect { Event, Core, Framed, Plain, NewModel };

// One catalogue method with the record it must produce. A new method is covered by adding a row to
// the table; the test loop needs no change as long as one of the existing kinds fits.
struct CatalogueRow {
    // Shown in the failure trace, since all rows run inside one test and a failure would otherwise
    // not tell which method caused it.
    const char* op;
    // Wraps the call in a lambda so that methods taking nothing, a text or a list fit in the same
    // table.
    std::function<void(GABuriedManager&)> call;
    Expect kind;
    // Compared for Event, Core and Framed rows, where an empty text means the record must carry an
    // empty name. Plain and NewModel rows leave it empty because the test does not look at it.
    const char* name; // with the photo tool entered through image expansion
    const char* category;
    const char* action;
    // No value and an empty list are different results: nullopt matches just a record that has no
    // labels at all. For Plain and NewModel rows the test checks fixed labels instead of this
    // field.
    std::optional<QStringList> labels;
};

// Text arguments are "x", label arguments ["a", "b"].
const CatalogueRow kCatalogue[] = {
    {"titleBarCloseGa", [](GABuriedManager& m) { m.titleBarCloseGa(); }, Expect::Event, "", "Titlebar", "Click_Close", std::nullopt},
    {"exitGa", [](GABuriedManager& m) { m.exitGa(); }, Expect::Framed, "", "Exit", "Click_Exit", std::nullopt},
    {"clickFeedbackFromExit", [](GABuriedManager& m) { m.clickFeedbackFromExit(); }, Expect::Core, "AIexpand", "Popup_Feedback", "Click_Feedback", std::nullopt},
    {"homeClickVideoGa", [](GABuriedManager& m) { m.homeClickVideoGa(); }, Expect::Event, "Repair", "Home", "Click_Video", std::nullopt},
    {"homeClickImgGa", [](GABuriedManager& m) { m.homeClickImgGa(); }, Expect::Event, "Repair", "Home", "Click_Photo", std::nullopt},
    {"homeClickDocGa", [](GABuriedManager& m) { m.homeClickDocGa(); }, Expect::Event, "Repair", "Home", "Click_Document", std::nullopt},
    {"homeClickAudioGa", [](GABuriedManager& m) { m.homeClickAudioGa(); }, Expect::Event, "Repair", "Home", "Click_Audio", std::nullopt},
    {"firstLaunchGa", [](GABuriedManager& m) { m.firstLaunchGa(); }, Expect::Core, "", "CorePublicModule", "Install", std::nullopt},
    {"userRetentionGa", [](GABuriedManager& m) { m.userRetentionGa(QStringList{"a", "b"}); }, Expect::Core, "Retention", "Global", "Launch", QStringList{"a", "b"}},
    {"repairHistoryClickGa", [](GABuriedManager& m) { m.repairHistoryClickGa(); }, Expect::Core, "", "Left", "Click_HistoryRepair", std::nullopt},
    {"repairHistorySaveGa", [](GABuriedManager& m) { m.repairHistorySaveGa(QStringLiteral("x")); }, Expect::Core, "", "History", "Click_Save", QStringList{"x"}},
    {"repairHistoryPreviewGa", [](GABuriedManager& m) { m.repairHistoryPreviewGa(QStringLiteral("x")); }, Expect::Core, "", "History", "Click_Preview", QStringList{"x"}},
    {"addBtnClickGA", [](GABuriedManager& m) { m.addBtnClickGA(); }, Expect::Event, "AIexpand", "Add", "Click_Add", std::nullopt},
    {"addBackHomeGA", [](GABuriedManager& m) { m.addBackHomeGA(); }, Expect::Event, "AIexpand", "Add", "Click_Home", std::nullopt},
    {"add_SampleGA", [](GABuriedManager& m) { m.add_SampleGA(QStringLiteral("x")); }, Expect::Event, "AIexpand", "Add", "Click_Sample", QStringList{"x"}},
    {"add_DragGA", [](GABuriedManager& m) { m.add_DragGA(); }, Expect::Event, "AIexpand", "Add", "Dragger_Add", std::nullopt},
    {"addingGA", [](GABuriedManager& m) { m.addingGA(QStringLiteral("x")); }, Expect::Event, "AIexpand", "Adding", "Trigger_Add", QStringList{"x"}},
    {"addingStopGA", [](GABuriedManager& m) { m.addingStopGA(); }, Expect::Event, "AIexpand", "Adding", "Click_Stop", std::nullopt},
    {"addedGA", [](GABuriedManager& m) { m.addedGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Added", "Result_Add", QStringList{"a", "b"}},
    {"clickAddFileGa", [](GABuriedManager& m) { m.clickAddFileGa(QStringLiteral("x")); }, Expect::Core, "PhotoRepair", "AddFile", "Click_Add", QStringList{"x"}},
    {"startAddFileGa", [](GABuriedManager& m) { m.startAddFileGa(); }, Expect::Core, "PhotoRepair", "AddFile", "Trigger_AllStartAdd", std::nullopt},
    {"addFileResultGa", [](GABuriedManager& m) { m.addFileResultGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "AddFile", "Result_AllAdd", QStringList{"a", "b"}},
    {"startAddSingleFileGa", [](GABuriedManager& m) { m.startAddSingleFileGa(); }, Expect::Core, "PhotoRepair", "AddFile", "Trigger_SingleStartAdd", std::nullopt},
    {"addSingleFileResultGa", [](GABuriedManager& m) { m.addSingleFileResultGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "AddFile", "Result_SingleAdd", QStringList{"a", "b"}},
    {"repairClickAddGA", [](GABuriedManager& m) { m.repairClickAddGA(); }, Expect::Event, "AIexpand", "Repair", "Click_Add", std::nullopt},
    {"repairDargAddGA", [](GABuriedManager& m) { m.repairDargAddGA(); }, Expect::Event, "AIexpand", "Repair", "Dragger_Add", std::nullopt},
    {"repairRemoveGA", [](GABuriedManager& m) { m.repairRemoveGA(QStringLiteral("x")); }, Expect::Event, "AIexpand", "Repair", "Click_Remove", QStringList{"x"}},
    {"repairClickGA", [](GABuriedManager& m) { m.repairClickGA(QStringLiteral("x")); }, Expect::Event, "AIexpand", "Repair", "Click_Repair", QStringList{"x"}},
    {"triggerRepairGA", [](GABuriedManager& m) { m.triggerRepairGA(QStringList{"a", "b"}); }, Expect::Framed, "AIexpand", "Repairing", "Trigger_Repair", QStringList{"a", "b"}},
    {"repairClickStopGA", [](GABuriedManager& m) { m.repairClickStopGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Repairing", "Click_Stop", QStringList{"a", "b"}},
    {"repairedGA", [](GABuriedManager& m) { m.repairedGA(QStringList{"a", "b"}); }, Expect::Framed, "AIexpand", "Repaired", "Result_Repair", QStringList{"a", "b"}},
    {"clickPreviewGA", [](GABuriedManager& m) { m.clickPreviewGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Repaired", "Click_Preview", QStringList{"a", "b"}},
    {"repairedClickAddGa", [](GABuriedManager& m) { m.repairedClickAddGa(); }, Expect::Event, "AIexpand", "Repaired", "Click_Add", std::nullopt},
    {"repairedClickProFixGa", [](GABuriedManager& m) { m.repairedClickProFixGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Repaired", "Click_Advanced", QStringList{"a", "b"}},
    {"repairedClickRemoveGa", [](GABuriedManager& m) { m.repairedClickRemoveGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Repaired", "Click_Remove", QStringList{"a", "b"}},
    {"repairedClickRepairGa", [](GABuriedManager& m) { m.repairedClickRepairGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Repaired", "Click_Repair", QStringList{"a", "b"}},
    {"repairedClickChangeGa", [](GABuriedManager& m) { m.repairedClickChangeGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Repaired", "Click_Change", QStringList{"a", "b"}},
    {"repairedClickSaveGa", [](GABuriedManager& m) { m.repairedClickSaveGa(QStringList{"a", "b"}); }, Expect::Framed, "AIexpand", "Repaired", "Click_Save", QStringList{"a", "b"}},
    {"removeGa", [](GABuriedManager& m) { m.removeGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Remove", "Click_Remove", QStringList{"a", "b"}},
    {"clickRepairFileGa", [](GABuriedManager& m) { m.clickRepairFileGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "RepairFile", "Click_Repair", QStringList{"a", "b"}},
    {"startRepairFileGa", [](GABuriedManager& m) { m.startRepairFileGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "RepairFile", "Trigger_Repair", QStringList{"a", "b"}},
    {"repairFileResultGa", [](GABuriedManager& m) { m.repairFileResultGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "RepairFile", "Result_Repair", QStringList{"a", "b"}},
    {"startRepairAllFileGa", [](GABuriedManager& m) { m.startRepairAllFileGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "RepairFile", "Trigger_ALL_Repair", QStringList{"a", "b"}},
    {"repairAllFileResultGa", [](GABuriedManager& m) { m.repairAllFileResultGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "RepairFile", "Result_ALL_Repair", QStringList{"a", "b"}},
    {"resultPreviewGA", [](GABuriedManager& m) { m.resultPreviewGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "RepairFile", "Result_Preview", QStringList{"a", "b"}},
    {"clickReportGA", [](GABuriedManager& m) { m.clickReportGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "RepairFile", "Click_Report", QStringList{"a", "b"}},
    {"triggerReportGA", [](GABuriedManager& m) { m.triggerReportGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "RepairFile", "Trigger_Report", QStringList{"a", "b"}},
    {"clickSaveFileGa", [](GABuriedManager& m) { m.clickSaveFileGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "SaveFile", "Click_Save", QStringList{"a", "b"}},
    {"startSaveFileGa", [](GABuriedManager& m) { m.startSaveFileGa(); }, Expect::Core, "PhotoRepair", "SaveFile", "Trigger_Save", std::nullopt},
    {"saveFileResultGa", [](GABuriedManager& m) { m.saveFileResultGa(QStringList{"a", "b"}); }, Expect::Core, "PhotoRepair", "SaveFile", "Result_Save", QStringList{"a", "b"}},
    {"advnacedShowGa", [](GABuriedManager& m) { m.advnacedShowGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Advanced", "Show_Advanced", QStringList{"a", "b"}},
    {"advnacedChangeGa", [](GABuriedManager& m) { m.advnacedChangeGa(); }, Expect::Event, "AIexpand", "Advanced", "Click_Change", std::nullopt},
    {"advnacedCloseGa", [](GABuriedManager& m) { m.advnacedCloseGa(); }, Expect::Event, "AIexpand", "Advanced", "Click_Close", std::nullopt},
    {"advnacedHowGa", [](GABuriedManager& m) { m.advnacedHowGa(); }, Expect::Event, "AIexpand", "Advanced", "Click_How", std::nullopt},
    {"advnacedNextGa", [](GABuriedManager& m) { m.advnacedNextGa(); }, Expect::Event, "AIexpand", "Advanced", "Click_Next", std::nullopt},
    {"advnacedConfirmGa", [](GABuriedManager& m) { m.advnacedConfirmGa(); }, Expect::Event, "AIexpand", "Advanced", "Click_Confirm", std::nullopt},
    {"advnacedTrigerGa", [](GABuriedManager& m) { m.advnacedTrigerGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Advanced", "Trigger_Advanced", QStringList{"a", "b"}},
    {"advnacedResultGa", [](GABuriedManager& m) { m.advnacedResultGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Advanced", "Result_Avanced", QStringList{"a", "b"}},
    {"previewShowGa", [](GABuriedManager& m) { m.previewShowGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Preview", "Show_Preview", QStringList{"a", "b"}},
    {"previewCloseGa", [](GABuriedManager& m) { m.previewCloseGa(); }, Expect::Event, "AIexpand", "Preview", "Click_Close", std::nullopt},
    {"previewAdvancedGa", [](GABuriedManager& m) { m.previewAdvancedGa(); }, Expect::Event, "AIexpand", "Preview", "Click_Advanced", std::nullopt},
    {"previewFeedbackGa", [](GABuriedManager& m) { m.previewFeedbackGa(); }, Expect::Event, "AIexpand", "Preview", "Click_Feedback", std::nullopt},
    {"previewChangeGa", [](GABuriedManager& m) { m.previewChangeGa(); }, Expect::Event, "AIexpand", "Preview", "Click_Change", std::nullopt},
    {"previewSaveGa", [](GABuriedManager& m) { m.previewSaveGa(QStringList{"a", "b"}); }, Expect::Framed, "AIexpand", "Preview", "Click_Save", QStringList{"a", "b"}},
    {"saveShowGa", [](GABuriedManager& m) { m.saveShowGa(); }, Expect::Event, "AIexpand", "Save", "Show_Save", std::nullopt},
    {"saveResultGa", [](GABuriedManager& m) { m.saveResultGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Save", "Result_Save", QStringList{"a", "b"}},
    {"saveStopGa", [](GABuriedManager& m) { m.saveStopGa(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Save", "Click_Stop", QStringList{"a", "b"}},
    {"triggerEnhanceGA", [](GABuriedManager& m) { m.triggerEnhanceGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Enhancing", "Trigger_Enhance", QStringList{"a", "b"}},
    {"resultEnhanceGA", [](GABuriedManager& m) { m.resultEnhanceGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "After_Enhance", "Result_Enhance", QStringList{"a", "b"}},
    {"stopEnhanceGA", [](GABuriedManager& m) { m.stopEnhanceGA(QStringList{"a", "b"}); }, Expect::Event, "AIexpand", "Popup_StopEnhance", "Click_Stop", QStringList{"a", "b"}},
    {"clickExpandGa", [](GABuriedManager& m) { m.clickExpandGa(); }, Expect::Core, "", "AI_expand", "Click_expand", std::nullopt},
    {"triggerExpandAddGa", [](GABuriedManager& m) { m.triggerExpandAddGa(); }, Expect::Core, "", "AI_expand", "Trigger_StartAdd", std::nullopt},
    {"addExpandFileGa", [](GABuriedManager& m) { m.addExpandFileGa(QStringList{"a", "b"}); }, Expect::Core, "", "AI_expand", "Result_Add", QStringList{"a", "b"}},
    {"aiExpandBtnShowGA", [](GABuriedManager& m) { m.aiExpandBtnShowGA(QStringLiteral("x")); }, Expect::NewModel, "", "AI_expand", "AI_expand_button_show", QStringList{"x"}},
    {"clickAIExpandBtnGA", [](GABuriedManager& m) { m.clickAIExpandBtnGA(QStringLiteral("x")); }, Expect::NewModel, "", "AI_expand", "Click_AI_expand_button", QStringList{"x"}},
    {"showAIExpandTutorialGA", [](GABuriedManager& m) { m.showAIExpandTutorialGA(); }, Expect::Plain, "", "AI_expand", "Show_AI_expand_tutorial", std::nullopt},
    {"showAIExpandPageGA", [](GABuriedManager& m) { m.showAIExpandPageGA(); }, Expect::Plain, "", "AI_expand", "Show_AI_expand_page", std::nullopt},
    {"userSelectImageGA", [](GABuriedManager& m) { m.userSelectImageGA(); }, Expect::Plain, "", "AI_expand", "User_select_image", std::nullopt},
    {"aiExpandStartGA", [](GABuriedManager& m) { m.aiExpandStartGA(QStringLiteral("x")); }, Expect::NewModel, "", "AI_expand", "AI_expand_start", QStringList{"x"}},
    {"expandSuccess", [](GABuriedManager& m) { m.expandSuccess(QStringLiteral("x")); }, Expect::NewModel, "", "AI_expand", "Expand_success", QStringList{"x"}},
    {"expandFailGA", [](GABuriedManager& m) { m.expandFailGA(QStringLiteral("x")); }, Expect::NewModel, "", "AI_expand", "Expand_fail", QStringList{"x"}},
    {"clickExportButtonGA", [](GABuriedManager& m) { m.clickExportButtonGA(); }, Expect::Plain, "", "AI_expand", "Click_export_button", std::nullopt},
    {"clickPromptRules", [](GABuriedManager& m) { m.clickPromptRules(); }, Expect::Plain, "", "AI_expand", "Click_prompt_rules", std::nullopt},
    {"backPhotorepair", [](GABuriedManager& m) { m.backPhotorepair(); }, Expect::Plain, "", "AI_expand", "back_photorepair", std::nullopt},
    {"clickUpvote", [](GABuriedManager& m) { m.clickUpvote(); }, Expect::Plain, "", "AI_expand", "Click_Upvote", std::nullopt},
    {"clickDownvote", [](GABuriedManager& m) { m.clickDownvote(); }, Expect::Plain, "", "AI_expand", "Click_Downvote", std::nullopt},
    {"clickRepairFormatUpload", [](GABuriedManager& m) { m.clickRepairFormatUpload(); }, Expect::Plain, "", "RepairFormatUpload", "Click_RepairFormatUpload_button", std::nullopt},
    {"formatInputStart", [](GABuriedManager& m) { m.formatInputStart(); }, Expect::Plain, "", "RepairFormatUpload", "FormatInput_Start", std::nullopt},
    {"formatUploadSuccess", [](GABuriedManager& m) { m.formatUploadSuccess(QStringLiteral("x")); }, Expect::NewModel, "", "RepairFormatUpload", "FormatUpload_success", QStringList{"x"}},
};

// Sets up the state the manager's results depend on: the stored counters, the shared log and the
// static page and tool settings. GoogleTest builds a new fixture object for each test, so each one
// starts with its own empty settings directory.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new directory means no counter has a value yet, so the first counted event of a test
        // carries 1.
        UserDefaults::setStorageDirectory(settings.path());
        VyGALogManager::shared().clearRecordedEvents();
        // Page type 0 lets page events carry the tool's name; with type 2 they are named "Other",
        // as the history test shows.
        NavigationItemView::setCurrentNavigationType(0);
        // This tool together with the image expansion entry below is the state the table's
        // "AIexpand" names are written for. Changing either one means checking the name column
        // again.
        NavigationItemView::setCurrentFunction(1);
        Utilities::setIsEntryAIExpandPhoto(1);
        Utilities::setImagePageType(0);
    }
    // The tool and the entry flag are static and outlive the fixture. They go back to 0 here so
    // that tests of other suites in the same process do not start inside image expansion.
    void TearDown() override
    {
        NavigationItemView::setCurrentFunction(0);
        Utilities::setIsEntryAIExpandPhoto(0);
    }
    // Returns the log as it stands at the time of the call. Tests that check several fields keep
    // the result in a local list, so all checks look at the same snapshot.
    QList<VyGALogEvent> events() const { return VyGALogManager::shared().recordedEvents(); }
    QTemporaryDir settings;
};

TEST_F(CatalogueTest, EveryRowSendsItsKindNameCategoryActionAndLabels)
{
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.op);
        // Without this the size checks would count the records of earlier rows too.
        VyGALogManager::shared().clearRecordedEvents();
        row.call(GABuriedManager::defaultManager());
        const QList<VyGALogEvent> sent = events();
        switch (row.kind) {
        case Expect::Plain:
            // The size checks are ASSERTs because the lines after them index into the list. A
            // wrong size ends the whole test, so the remaining rows are not run; a failed EXPECT
            // lets the loop go on.
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent[0].kind, VyGALogEvent::Kind::Plain);
            EXPECT_EQ(sent[0].label, "Null");
            break;
        case Expect::NewModel:
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent[0].kind, VyGALogEvent::Kind::GA4);
            // NewModel rows pass the text "x" and expect it back as a list with one entry. A new
            // row of this kind has to use the same argument.
            EXPECT_EQ(sent[0].labels, std::optional<QStringList>(QStringList{"x"}));
            break;
        case Expect::Event:
        case Expect::Core:
            ASSERT_EQ(sent.size(), 1);
            // The record kind is CoreFunc for both, which is checked further down, so the event
            // type is what tells these two apart.
            EXPECT_EQ(sent[0].eventType, row.kind == Expect::Event ? "event" : "CoreFuncEvent");
            break;
        case Expect::Framed:
            ASSERT_EQ(sent.size(), 3);
            EXPECT_EQ(sent[0].action, "CoreFuncStart");
            EXPECT_EQ(sent[2].action, "CoreFuncEnd");
            // The start and end records must repeat the category, name and labels of the action
            // they surround. For exitGa that means three records in category "Exit" without
            // labels; for triggerRepairGA, three in "Repairing" with ["a", "b"].
            for (const VyGALogEvent& e : sent) {
                EXPECT_EQ(e.eventType, "CoreFuncEvent");
                EXPECT_EQ(e.category, row.category);
                EXPECT_EQ(e.name, row.name);
                EXPECT_EQ(e.labels, row.labels);
            }
            break;
        }
        // The catalogue action is the middle record of a framed call and the sole record
        // otherwise. For exitGa, sent[1] is "Click_Exit", between CoreFuncStart and CoreFuncEnd.
        const VyGALogEvent& main = sent[row.kind == Expect::Framed ? 1 : 0];
        EXPECT_EQ(main.category, row.category);
        EXPECT_EQ(main.action, row.action);
        // Plain and NewModel records have a different kind, already checked in the switch, so the
        // CoreFunc fields are not compared for them.
        if (row.kind != Expect::Plain && row.kind != Expect::NewModel) {
            EXPECT_EQ(main.kind, VyGALogEvent::Kind::CoreFunc);
            EXPECT_EQ(main.name, row.name);
            EXPECT_EQ(main.step, 0);
            EXPECT_EQ(main.labels, row.labels);
        }
    }
}

TEST_F(CatalogueTest, HistoryPageNamesPageEventsOther)
{
    // Overrides the page type from SetUp while the tool and the entry flag stay as they are. The
    // same repairClickGA call that gives "AIexpand" in the table must now give "Other".
    NavigationItemView::setCurrentNavigationType(2);
    GABuriedManager::defaultManager().repairClickGA(QStringLiteral("mp4"));
    GABuriedManager::defaultManager().clickRepairFileGa(QStringList{"mp4"});
    ASSERT_EQ(events().size(), 2);
    EXPECT_EQ(events()[0].name, "Other");
    EXPECT_EQ(events()[1].name, "PhotoRepair"); // the tool name ignores the page
}

// A counted event and the counter behind it. The label begins with the raised count, and further
// arguments may follow after underscores.
struct CountedRow {
    const char* name;
    std::function<void(GABuriedManager&)> call;
    const char* category;
    // Serves twice: as the action of the event and as the UserDefaults key of its counter. An
    // empty key still counts, under "GAEmptyKeyCounter".
    const char* key;
    // A null pointer skips the check of the first label; the second call is still checked for its
    // leading 2.
    const char* label; // of the first call on a fresh user
};

TEST_F(CatalogueTest, CountedEventsSendTheirRaisedCountAndStoreIt)
{
    NavigationItemView::setCurrentFunction(1);
    // Each row uses a different counter, so all of them start from nothing even though the
    // settings are shared by the whole loop. Arguments need not appear in call order:
    // enhanceExportFileGA(2, 5, 3) gives "1_3_5", the count, then the third argument, then the
    // second. Keys are compared letter for letter with the action and the stored counter, so a
    // spelling can change just together with the manager's.
    const CountedRow rows[] = {
        {"add", [](GABuriedManager& m) { m.enhanceAddFileGA(4); }, "PhotoEnhancer", "PhotoEnhAdd", "1"},
        {"export new", [](GABuriedManager& m) { m.enhanceExportSuccessGANew(4); }, "PhotoEnhancer", "PhtotoEnhExportSuccess", "1"},
        {"export result", [](GABuriedManager& m) { m.enhanceExportSuccessGA(4, 0, 2, 3); }, "PhotoEnhancer", "PhotoEnhExportResult", nullptr},
        {"export file", [](GABuriedManager& m) { m.enhanceExportFileGA(2, 5, 3); }, "VideoEnhancer", "VideoEnhExport", "1_3_5"},
        {"sample", [](GABuriedManager& m) { m.demoFileClickedGA(5, 2); }, "PhotoColorizer", "PhotoColTry", "1_2"},
        {"tool 9", [](GABuriedManager& m) { m.functionSelectedGA(9); }, "", "", "1"},
        {"export single", [](GABuriedManager& m) { m.exportSingleFileGA(); }, "ImgRepair", "ImgExport", "1"},
        {"fast", [](GABuriedManager& m) { m.fastEnhanceClickedGA(3); }, "VideoColorizer", "FastVideoCol", "1"},
    };
    for (const CountedRow& row : rows) {
        SCOPED_TRACE(row.name);
        VyGALogManager::shared().clearRecordedEvents();
        row.call(GABuriedManager::defaultManager());
        // The second call shows that the count is read back from the settings and raised, not
        // started again at 1.
        row.call(GABuriedManager::defaultManager());
        const auto sent = events();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0].category, row.category);
        EXPECT_EQ(sent[0].action, row.key);
        if (row.label) {
            EXPECT_EQ(sent[0].label, row.label);
        }
        // The count leads the label, so this holds for a bare "2" as well as for a longer label
        // such as "2_3_5".
        EXPECT_TRUE(sent[1].label.startsWith("2"));
        // The stored number equals the last one sent, so the setting holds the events counted so
        // far, not the next number to use.
        EXPECT_EQ(UserDefaults::standard().integerForKey(*row.key ? row.key : "GAEmptyKeyCounter"), 2);
    }
}

TEST_F(CatalogueTest, CountedLabelsTimesSamplesAndFormats)
{
    GABuriedManager& m = GABuriedManager::defaultManager();
    // Seeds the counter to show that counting goes on from a stored value: 2 is raised to 3, the
    // first part of the label below.
    UserDefaults::standard().setValue("PhotoEnhPreviewFinish", 2);
    // A known start makes the duration computable. The finish time is read back from the manager
    // after the call, so the test does not depend on how long it runs.
    m.setEnhanceStartTime(1000);
    m.enhanceFinishedGA(4, "mine.jpg", true);
    ASSERT_EQ(events().size(), 1);
    // Dividing by 60.0 keeps the fraction of a minute, and the format rounds to one decimal. A
    // finish at 1090 would give 90 / 60.0 = 1.5 and the label "3_1.5_1".
    const double minutes = (m.enhanceFinishTime() - 1000) / 60.0;
    EXPECT_EQ(events()[0].label, QString::asprintf("3_%.1f_1", minutes));

    // Samples are neither sent nor counted.
    VyGALogManager::shared().clearRecordedEvents();
    // The three calls cover start, stop and success for a sample file of this tool. The counter
    // check reads 0 because nothing was ever written under that key.
    m.enhanceStartGA(4, "PhotoEnhance2.jpg");
    m.enhanceStopGA(4, "PhotoEnhance2.jpg");
    m.enhanceFinishedSuccessGA(4, "PhotoEnhance2.jpg");
    EXPECT_TRUE(events().isEmpty());
    EXPECT_EQ(UserDefaults::standard().integerForKey("PhotoEnhStart"), 0);
    // The match is case sensitive and works on the bare file name: a changed case or a path in
    // front makes it an ordinary file. Samples of the other tools count as well.
    EXPECT_FALSE(GABuriedManager::isDemoFile("photoenhance1.jpg"));
    EXPECT_FALSE(GABuriedManager::isDemoFile("/x/PhotoEnhance1.jpg"));
    EXPECT_TRUE(GABuriedManager::isDemoFile("VideoColorizer3.mp4"));

    // Neither call puts a count in its label. Model 4 is known by name and gives "General_2";
    // model 9 has no name here, so just the number is left.
    m.enhanceExportModelNumGA(4, 4, 2);
    m.enhanceExportModelNumGA(4, 9, 2);
    // An empty set of formats sends nothing, not even the success event. The four records are
    // therefore two from the model calls and two from the next line.
    m.enhanceAddFileSuccessGA(4, {});
    // One call sends two events: the counted success with "1", then the formats with all amounts
    // first and all names after them in the same order, mov 1 and mp4 3 giving "1_3_mov_mp4". The
    // leading 1 is the amount of mov files, not a count of events, which is why the VideoEnhFormat
    // counter stays at 0.
    m.enhanceAddFileSuccessGA(2, {{"mov", 1}, {"mp4", 3}});
    const auto sent = events();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].label, "General_2");
    EXPECT_EQ(sent[1].label, "2");
    EXPECT_EQ(sent[2].action, "VideoEnhAddSucceed");
    EXPECT_EQ(sent[2].label, "1");
    EXPECT_EQ(sent[3].action, "VideoEnhFormat");
    EXPECT_EQ(sent[3].label, "1_3_mov_mp4");
    EXPECT_EQ(UserDefaults::standard().integerForKey("VideoEnhFormat"), 0);
}

TEST_F(CatalogueTest, FileInfoSendsOnePlainEventAndTouchesNoCounter)
{
    // Built with the shared formatter, so the expected label follows its way of writing a size
    // instead of fixing one here.
    const QString size = Utilities::formattedFileSize(3 * 1024 * 1024);
    // Indexes 2 to 5 select the tool's category and key. Index 7 belongs to none of them: the
    // event is still sent, with an empty category and action but a full label.
    const struct { qint64 index; const char* category; const char* key; } rows[] = {
        {2, "VideoEnhancer", "VideoEnhDpi"}, {3, "VideoColorizer", "VideoColDpi"},
        {4, "PhotoEnhancer", "PhotoEnhDpi"}, {5, "PhotoColorizer", "PhotoColDpi"}, {7, "", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        VyGALogManager::shared().clearRecordedEvents();
        GABuriedManager::defaultManager().enhanceFileInfo(row.index, 4, "1920x1080", 3 * 1024 * 1024, 3840, 2160);
        const auto sent = events();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].kind, VyGALogEvent::Kind::Plain);
        EXPECT_EQ(sent[0].category, row.category);
        EXPECT_EQ(sent[0].action, row.key);
        EXPECT_EQ(sent[0].label, "4_1920x1080_" + size + "_3840_2160");
        // An empty key names no counter to look up. For the others 0 shows that this event, unlike
        // the counted ones, leaves no number in the settings.
        if (*row.key) {
            EXPECT_EQ(UserDefaults::standard().integerForKey(row.key), 0);
        }
    }
}

// Reading a counter, raising it and storing it must happen as one step. If two threads could read
// the same value, both would send the same number and one increase would be lost.
TEST_F(CatalogueTest, TwoThreadsNeverSendTheSameCount)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i)
                GABuriedManager::defaultManager().functionSelectedGA(0);
        });
    // Both threads must have ended before the log is read, or late events would be missing from
    // the set.
    for (auto& thread : threads)
        thread.join();
    // The set drops repeated numbers, so its size shows whether each count was sent once. With 2 x
    // 500 calls, 1000 different values between 1 and 1000 leave neither a gap nor a repeat.
    std::set<int> counts;
    for (const VyGALogEvent& e : events())
        counts.insert(e.label.toInt());
    EXPECT_EQ(counts.size(), 1000u);
    EXPECT_EQ(*counts.begin(), 1);
    EXPECT_EQ(*counts.rbegin(), 1000);
    // The stored total must match as well: a lost update would leave it below 1000.
    EXPECT_EQ(UserDefaults::standard().integerForKey("FixVideoError"), 1000);
}

TEST_F(CatalogueTest, ReportTextFieldSendsOneStartPerClickAndStillPlacesTheCursor)
{
    GAReportTextField field;
    field.setText(QStringLiteral("abcdefghij"));
    field.resize(300, 30);
    field.show();
    // Starting at the front makes the final position meaningful: it can reach 10 just because the
    // clicks moved the cursor.
    field.setCursorPosition(0);
    // The clicks land five pixels from the right edge, past the end of the ten letters, so the
    // cursor goes behind the last one. Two clicks show that an event is sent for each, not just
    // for the first.
    for (int click = 0; click < 2; ++click)
        QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(field.width() - 5, field.height() / 2));
    const auto sent = events();
    // Setting the text, showing the field and moving the cursor from code must not add events of
    // their own.
    ASSERT_EQ(sent.size(), 2);
    for (const VyGALogEvent& e : sent) {
        EXPECT_EQ(e.category, "RepairFormatUpload");
        EXPECT_EQ(e.action, "FormatInput_Start");
        EXPECT_EQ(e.label, "Null");
    }
    // Checks that the field still handles the click as a normal text field does, besides reporting
    // it.
    EXPECT_EQ(field.cursorPosition(), 10);
}

} // namespace
