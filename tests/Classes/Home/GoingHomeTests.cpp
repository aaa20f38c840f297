// Going home while the repair engine works: the scripted video service holds its reply, the Home
// control asks, the engine stops that kind, and the lists empty only after the running step,
// while the container takes no input.
#include "HomeTestSupport.h"

#include "../ServiceConnection/ServiceConnectionSupport.h"

#include <QFile>
#include <QMouseEvent>
#include <QTest>

#include <ZuDizudor/VyTButton.h>

#include "Manager/GA/GABuriedManager.h"
#include "Model/FileViewModel.h"
#include "CustomUI/View/AddFileView.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"

#include <future>

namespace {

using namespace HomeTest;

// The service side of the set-up (private folders, the scripted fake for all four kinds, the
// test clock), run by the home test around its own.
class ServiceSide : public ServiceTest::Fixture
{
public:
    void start()
    {
        Fixture::SetUp();
        for (const QString& name : {ServiceTest::videoName, ServiceTest::imageName, ServiceTest::audioName,
                                    ServiceTest::documentName})
            useFake(name);
        installClock();
        RepairFileManager::setVideoStartTime(1.0);
        QDir().mkpath(root.filePath("src"));
    }
    void stop()
    {
        // A stop reaches the loop of the current tool's kind.
        for (RepairFileType kind : {VideoRepair, PhotoRepair, DocumentRepair, AudioRepair}) {
            NavigationItemView::setCurrentFunction(kind);
            engine().stopRepair();
        }
        engine().repairQueue().sync([] {});
        engine().killAllServer();
        RepairFileManager::setVideoStartTime(0);
        Fixture::TearDown();
    }
    void TestBody() override {}
    using Fixture::recorded;
    using Fixture::root;
    using Fixture::script;
    using Fixture::touch;
};

class GoingHomeTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        m_service.start();
        HomeFixture::SetUp();
    }
    void TearDown() override
    {
        m_service.stop();
        HomeFixture::TearDown();
    }

    QString source(const QString& name)
    {
        const QString path = m_service.root.filePath("src/" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("damaged holiday clip " + name.toUtf8());
        return path;
    }

    ServiceSide m_service;
};

TEST_F(GoingHomeTest, RepairIsStoppedAndTheListsEmptyAfterTheRunningStepWithInputBlockedUntilThen)
{
    const QString release = m_service.root.filePath("release");
    const QString repairVideo = QStringLiteral("repairVideo:outPath:withReply:");
    m_service.script({{repairVideo + " ~clip.mp4", QJsonObject{{"holdUntil", release}, {"reply", QJsonArray{-1}}}}});

    // A record from earlier in the run: the history outlives going home.
    auto earlier = unexportedResult(AudioRepair, QStringLiteral("/music/earlier.mp3"));
    engine().repairedRecordModels().append(earlier);

    home()->entryRepairFile(VideoRepair);
    AddFileViewController* page = home()->addFileViewController();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(engine().importFile(source("clip.mp4"), true), nullptr);
    ASSERT_NE(engine().importFile(source("later.mp4"), true), nullptr);
    for (const auto& vm : engine().fileRepairVideoModels().snapshot())
        vm->setStatus(1);
    engine().startRepair();
    ASSERT_TRUE(ServiceTest::eventually([&] { return m_service.recorded(repairVideo).size() == 1; }));
    ASSERT_TRUE(engine().repairingVideo());

    // Runs after the repair loop on the repair queue and holds the queue until the test lets go:
    // everything going home queues comes after it.
    std::promise<void> gateOpen;
    std::shared_future<void> gate = gateOpen.get_future().share();
    std::atomic<bool> gateReached{false};
    engine().repairQueue().async([gate, &gateReached] {
        gateReached = true;
        gate.wait();
    });

    main->backAction();
    AlertWindowController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageTextField()->text(), QStringLiteral("Return to Home\uFF1F"));
    EXPECT_EQ(alert->subTextField()->text(),
              "The repair may be interrupted and the repaired files will not be saved if you return.");
    EXPECT_EQ(alert->rightButton()->text(), "Home"); // "Home_inquiry"
    EXPECT_EQ(alert->leftButton()->text(), "Cancel"); // "Cancel_cancel"
    QTest::mouseClick(alert->rightButton(), Qt::LeftButton);

    // The video repair stopped; home is shown at once, but nothing is emptied yet.
    EXPECT_FALSE(engine().repairingVideo());
    EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
    EXPECT_TRUE(page->isHidden());
    EXPECT_TRUE(home()->isInputBlocked());
    ASSERT_TRUE(ServiceTest::eventually([&] { return gateReached.load(); }));
    flush();
    EXPECT_EQ(engine().repairVideoModels().size(), 2);
    EXPECT_EQ(page->fileCount(), 2);
    EXPECT_TRUE(home()->isInputBlocked());

    // Input to the sidebar and page stops at the blocker, which shows the wait cursor.
    QWidget* blocker = home()->findChild<QWidget*>(QStringLiteral("homeInputBlocker"));
    ASSERT_NE(blocker, nullptr);
    EXPECT_FALSE(blocker->isHidden());
    EXPECT_EQ(blocker->geometry(), home()->rect());
    EXPECT_EQ(blocker->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(home()->childAt(QPoint(120, 150)), blocker);
    EXPECT_EQ(home()->childAt(QPoint(700, 400)), blocker);
    EXPECT_TRUE(home()->isEnabled()) << "nothing is greyed";

    gateOpen.set_value();
    EXPECT_TRUE(homeSettled());
    EXPECT_TRUE(blocker->isHidden());
    EXPECT_TRUE(engine().repairVideoModels().isEmpty());
    EXPECT_TRUE(engine().fileRepairVideoModels().isEmpty());
    EXPECT_EQ(engine().repairVideoCount(), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page->fileCount() == 0; }));
    EXPECT_TRUE(engine().repairedRecordModels().contains(earlier));
    EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
    m_service.touch(release);
}

TEST_F(GoingHomeTest, CancelOnTheRepairQuestionKeepsTheRepairRunning)
{
    const QString release = m_service.root.filePath("release");
    const QString repairVideo = QStringLiteral("repairVideo:outPath:withReply:");
    m_service.script({{repairVideo + " ~clip.mp4", QJsonObject{{"holdUntil", release}, {"reply", QJsonArray{-1}}}}});
    home()->entryRepairFile(VideoRepair);
    ASSERT_NE(engine().importFile(source("clip.mp4"), true), nullptr);
    for (const auto& vm : engine().fileRepairVideoModels().snapshot())
        vm->setStatus(1);
    engine().startRepair();
    ASSERT_TRUE(ServiceTest::eventually([&] { return m_service.recorded(repairVideo).size() == 1; }));

    main->backAction();
    ASSERT_NE(topAlert(), nullptr);
    QTest::mouseClick(topAlert()->leftButton(), Qt::LeftButton);
    flush();
    EXPECT_TRUE(engine().repairingVideo());
    EXPECT_FALSE(home()->isInputBlocked());
    EXPECT_FALSE(home()->addFileViewController()->isHidden());
    EXPECT_EQ(NavigationItemView::currentFunction(), 0u);
}

// A page current at going home is cleared by the main-queue step; a page opened after going home
// keeps what it holds, even when the step comes late.
TEST_F(GoingHomeTest, OnlyThePagesCurrentAtGoingHomeAreCleared)
{
    home()->entryRepairFile(DocumentRepair);
    QPointer<AddFileViewController> old = home()->addFileViewController();

    std::promise<void> gateOpen;
    std::shared_future<void> gate = gateOpen.get_future().share();
    engine().repairQueue().async([gate] { gate.wait(); });
    home()->backToHome();
    NavigationItemView::setCurrentFunction(8);

    // A tool opened before the step (only a caller in code can: the page takes no input).
    home()->entryRepairFile(AudioRepair);
    AddFileViewController* next = home()->addFileViewController();
    ASSERT_NE(next, old.data());
    // Clearing a page remakes its add-files zone: the new page's must survive the late step.
    QPointer<AddFileView> nextZone = next->addFileView();
    ASSERT_FALSE(nextZone.isNull());
    flush();
    EXPECT_TRUE(old.isNull()) << "the replaced page is deleted on the main thread";

    gateOpen.set_value();
    EXPECT_TRUE(homeSettled());
    flush();
    EXPECT_EQ(next->addFileView(), nextZone.data());
}

} // namespace
