// The least forms of the history page, the AI enhancer page, the AI add-file page and the
// enhancement workspace's answer to going home.
#include "HomeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <ZuDizudor/VyTButton.h>

#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/RepairRecordViewController/RepairEntryCardView.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"

namespace {

using namespace HomeTest;

// --- history page ---------------------------------------------------------------------------

TEST(RepairRecordPage, TheSetterOnlyStoresAndAShowListsTheEnginesRecords)
{
    RepairRecordViewController page;
    page.view();
    auto a = unexportedResult(VideoRepair, QStringLiteral("/videos/holiday.mp4"));
    auto b = unexportedResult(DocumentRepair, QStringLiteral("/docs/report.pdf"));
    page.setAllItems({a, b});
    EXPECT_TRUE(page.displayItems().isEmpty()) << "the setter only stores";
    RepairFileManager::defaultManager().repairedRecordModels().append(b);
    page.show();
    EXPECT_EQ(page.displayItems(), (QList<std::shared_ptr<RepairedFileModel>>{b}));
    RepairFileManager::defaultManager().repairedRecordModels().clear();
}

TEST(RepairRecordPage, GoToRepairOpensTheCardsWhoseChoiceCallsTheBlock)
{
    RepairRecordViewController page;
    page.view();
    page.goToRepairButton()->click(); // no block: only the panel opens
    EXPECT_TRUE(page.isRepairEntryPanelShown());
    QList<RepairFileType> kinds;
    page.setRepairFunctionBlock([&](RepairFileType kind) { kinds << kind; });
    page.repairEntryCards().last()->selectedAction(AudioRepair);
    EXPECT_EQ(kinds, (QList<RepairFileType>{AudioRepair}));
}

// --- AI enhancer page -----------------------------------------------------------------------

const QStringList kPhotoPackage = {"KX_DENOISINGx4", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR", "KX_FACE_ENHANCEMENT",
                                   "KX_FACE_ENHANCEMENT.zip", "KX_GENERALx4"};
const QStringList kVideoPackage = {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                                   "KX_FACE_DETECTOR.zip", "KX_FAST2x2", "KX_FAST2x2.zip", "KX_FAST2x4",
                                   "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"};

class AiEnhancerPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetNavigation();
        removePackages();
        VyGALogManager::shared().clearRecordedEvents();
        m_observer = NotificationCenter::defaultCenter().addObserver(
            titleNameIsHidden, [this](const QString&, const QVariantMap& info, const void*) {
                calls << QStringLiteral("titleNameIsHidden(%1)").arg(info.value("showName").toBool());
            });
        page.setEntryAIFunctionBlock([this](quint64 kind) {
            calls << QStringLiteral("block(%1,%2)").arg(kind).arg(NavigationItemView::currentFunction());
        });
        page.view();
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(m_observer);
        removePackages();
        resetNavigation();
    }
    static void removePackages() { QDir(ModelHttpHelper::dataPath() + "/mds").removeRecursively(); }
    static void install(const QStringList& entries)
    {
        const QString folder = ModelHttpHelper::dataPath() + "/mds";
        QDir().mkpath(folder);
        for (const QString& entry : entries) {
            QFile f(folder + "/" + entry);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    AiEnhancerViewController page;
    QStringList calls;

private:
    NotificationCenter::Observer m_observer = 0;
};

TEST_F(AiEnhancerPageTest, WithoutPackagesEveryEntryIsDisabledAndSaysSo)
{
    for (int i = 0; i < 4; ++i) {
        auto feature = AiEnhancerViewController::Feature(i);
        EXPECT_FALSE(page.entryButton(feature)->isEnabled());
        page.chooseFeature(feature);
    }
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(NavigationItemView::currentFunction(), 0u);
    EXPECT_EQ(Utilities::videoPageType(), 0);
    const auto notes = page.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](QLabel* l) {
        return l->text() == "Model package not installed" && !l->isHidden();
    }));
}

struct FeatureCase
{
    const char* name;
    AiEnhancerViewController::Feature feature;
    quint64 kind;
    qint64 videoPageType;
    qint64 imagePageType;
    const char* action;
};

class AiEnhancerFeatureTest : public AiEnhancerPageTest, public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(AiEnhancerFeatureTest, InstalledFeatureStoresTheToolCallsTheBlockThenHidesTheName)
{
    const FeatureCase& c = GetParam();
    install(kPhotoPackage);
    install(kVideoPackage);
    page.refreshEntries();
    ASSERT_TRUE(page.entryButton(c.feature)->isEnabled());
    page.entryButton(c.feature)->click();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("block(%1,%1)").arg(c.kind), "titleNameIsHidden(0)"}));
    EXPECT_EQ(NavigationItemView::currentFunction(), c.kind);
    EXPECT_EQ(Utilities::videoPageType(), c.videoPageType);
    EXPECT_EQ(Utilities::imagePageType(), c.imagePageType);
    EXPECT_EQ(eventCount(c.action), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Features, AiEnhancerFeatureTest,
    ::testing::Values(FeatureCase{"enhanceVideo", AiEnhancerViewController::EnhanceVideo, 0, 1, 0, "VideoEnh"},
                      FeatureCase{"colorizeVideo", AiEnhancerViewController::ColorizeVideo, 0, 2, 0, "VideoCol"},
                      FeatureCase{"enhancePhoto", AiEnhancerViewController::EnhancePhoto, 1, 0, 1, "PhotoEnh"},
                      FeatureCase{"colorizePhoto", AiEnhancerViewController::ColorizePhoto, 1, 0, 2, "PhotoCol"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AiEnhancerPageTest, OnlyThePackagesThatAreInstalledEnableTheirEntries)
{
    install(kPhotoPackage);
    page.refreshEntries();
    EXPECT_FALSE(page.entryButton(AiEnhancerViewController::EnhanceVideo)->isEnabled());
    EXPECT_FALSE(page.entryButton(AiEnhancerViewController::ColorizeVideo)->isEnabled());
    EXPECT_TRUE(page.entryButton(AiEnhancerViewController::EnhancePhoto)->isEnabled());
    EXPECT_TRUE(page.entryButton(AiEnhancerViewController::ColorizePhoto)->isEnabled());
}

// --- AI add-file page -----------------------------------------------------------------------

TEST(AIEnhanceAddFilePage, RemoveAllReturnsAtOnceAndHidesThePageOnTheMainQueue)
{
    QWidget parent;
    auto* page = new AIEnhanceAddFileViewController(&parent);
    page->setFileType(1);
    page->view();
    parent.show();
    EXPECT_FALSE(page->placeholderLabel()->text().isEmpty());
    page->removeAll();
    EXPECT_FALSE(page->isHidden());
    flush();
    EXPECT_TRUE(page->isHidden());

    // A page deleted before the main queue gets there is skipped.
    auto* gone = new AIEnhanceAddFileViewController(&parent);
    gone->removeAll();
    delete gone;
    flush();
}

// --- enhancement workspace ------------------------------------------------------------------

TEST(EnhancedFileWorkspace, GoingHomeStopsARunningEnhancement)
{
    Paths::setPrivateRootForTesting(QDir::tempPath() + "/mendquill-home-pages-" + QString::number(QCoreApplication::applicationPid()));
    const QString temporary = Paths::temporaryDirectory() + "/MendaloftTemp";
    ASSERT_TRUE(QDir().mkpath(temporary));
    ModelHttpHelper::setWebsocketProcessId(0);

    EnhancedFileViewController workspace;
    auto job = std::make_shared<QeZirozazevData>();
    job->setSid(1);
    job->setPic10obj(std::make_shared<QeZirozazevData>());
    workspace.setJob(job);
    workspace.setPreviewPlaying(true);
    workspace.progressTimer()->start(1000);
    Utilities::setIsEnhancing(true);

    NotificationCenter::defaultCenter().post(EnhancementStoppedNotification);

    EXPECT_TRUE(workspace.isBack());
    EXPECT_FALSE(workspace.isPreviewPlaying());
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_TRUE(job->needStop());
    EXPECT_TRUE(job->pic10obj()->needStop());
    EXPECT_FALSE(workspace.progressTimer()->isActive());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(temporary); }));
    flush();
    QDir(Paths::privateRoot()).removeRecursively();
    Paths::setPrivateRootForTesting({});
}

TEST(EnhancedFileWorkspace, GoingHomeWithoutARunningEnhancementOnlyStopsThePreview)
{
    EnhancedFileViewController workspace;
    auto job = std::make_shared<QeZirozazevData>();
    workspace.setJob(job);
    workspace.setPreviewPlaying(true);
    workspace.progressTimer()->start(1000);
    Utilities::setIsEnhancing(false);
    NotificationCenter::defaultCenter().post(EnhancementStoppedNotification);
    EXPECT_TRUE(workspace.isBack());
    EXPECT_FALSE(workspace.isPreviewPlaying());
    EXPECT_FALSE(job->needStop());
    EXPECT_TRUE(workspace.progressTimer()->isActive());
}

} // namespace
