#pragma once
// Shared set-up of the import sheet tests: the scripted fake services, the test clock, a clean
// engine, a recorder of the import notifications and of the analytics events.
#include "../ServiceConnection/ServiceConnectionSupport.h"

#include <QeDataAnalysis/VyGALogManager.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "Manager/RepairFileManager.h"
#include "Model/ImportFailItem.h"
#include "NotificationCenter.h"
#include "RealFixtures.h"
#include "TestSupport.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/ImportWindowController.h"

namespace ImportSheetTest {

using namespace std::chrono_literals;

inline RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

struct Post
{
    QString name;
    QVariantMap userInfo;
};

class Fixture : public ServiceTest::Fixture
{
protected:
    QTemporaryDir files;
    QList<Post> posts;
    QList<NotificationCenter::Observer> observers;

    void SetUp() override
    {
        ServiceTest::Fixture::SetUp();
        ASSERT_TRUE(files.isValid());
        installClock();
        engine().removeAll();
        engine().repairedRecordModels().clear();
        for (const QString& name : {ServiceTest::videoName, ServiceTest::imageName, ServiceTest::audioName,
                                    ServiceTest::documentName})
            useFake(name);
        script({});
        setPage(VideoRepair, 0);
        VyGALogManager::shared().clearRecordedEvents();
        for (const QString& name : {kImportFileFinishedNotification, kImportFileFailedDetailNotification,
                                    kImportEnhanceFileFinishedNotification, KBackEnhanceImageViewNotification,
                                    KBackColorImageViewNotification}) {
            observers << NotificationCenter::defaultCenter().addObserver(
                name, [this](const QString& n, const QVariantMap& info, const void*) { posts << Post{n, info}; });
        }
    }

    void TearDown() override
    {
        for (auto o : observers)
            NotificationCenter::defaultCenter().removeObserver(o);
        TestSupport::flushEvents();
        engine().killAllServer();
        engine().removeAll();
        engine().repairedRecordModels().clear();
        for (auto setter : {&RepairFileManager::setRepairingVideo, &RepairFileManager::setRepairingImage,
                            &RepairFileManager::setRepairingDocumnet, &RepairFileManager::setRepairingAudio})
            (engine().*setter)(false);
        setPage(8, 0);
        ServiceTest::Fixture::TearDown();
    }

    // The tool and the page type of its media (video and photo).
    static void setPage(quint64 function, qint64 pageType)
    {
        NavigationItemView::setCurrentFunction(function);
        Utilities::setVideoPageType(function == VideoRepair ? pageType : 0);
        Utilities::setImagePageType(function == PhotoRepair ? pageType : 0);
    }

    QString write(const QString& name, const QByteArray& bytes = QByteArray("bytes of a damaged file"))
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QString fifo(const QString& name)
    {
        const QString path = files.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // A BMP whose header claims width x height: the engine reads only the header's size.
    QString bmpHeader(const QString& name, qint32 width, qint32 height)
    {
        return write(name, RealFixtures::bmpHeader(width, height));
    }

    QList<VyGALogEvent> events(const QString& action) const
    {
        QList<VyGALogEvent> out;
        for (const VyGALogEvent& e : VyGALogManager::shared().recordedEvents()) {
            if (e.action == action)
                out << e;
        }
        return out;
    }

    QStringList postNames() const
    {
        QStringList out;
        for (const Post& p : posts)
            out << p.name;
        return out;
    }

    static QList<ImportFailItem> itemsOf(const Post& post)
    {
        QList<ImportFailItem> out;
        for (const QVariant& v : post.userInfo.value(QStringLiteral("failItems")).toList())
            out << v.value<ImportFailItem>();
        return out;
    }

    struct Run
    {
        int completions = 0;
        qint64 response = 0;
        std::chrono::milliseconds clockAtEnd{0};
    };

    // Presents the sheet and moves the test clock until the loop has ended and posted its end;
    // then lets the main queue run it. The sheet may stay open (the enhancement finish page).
    std::shared_ptr<Run> begin(ImportWindowController* sheet)
    {
        auto run = std::make_shared<Run>();
        sheet->beginSheetCompletionHandler([run](qint64 response) {
            ++run->completions;
            run->response = response;
        });
        return run;
    }

    // Moves the test clock in steps until pred holds, letting the loop's thread and the main
    // queue run between steps (work scheduled after a step simply waits for the next one).
    bool advanceUntil(const std::function<bool()>& pred, int steps = 100)
    {
        for (int i = 0; i < steps; ++i) {
            TestSupport::flushEvents();
            if (pred())
                return true;
            std::this_thread::sleep_for(5ms);
            clock->advance(100ms);
        }
        return pred();
    }

    // Waits until the fake has read the import's wake-up. The wake-up is one-way and the import
    // drops the service at its end, and a dropped service that has not read it yet two seconds
    // later is killed unread (a fake still starting on a busy machine): so the pause after the
    // wake-up, which waits on the test clock, is ended only once the fake has it.
    void awaitWakeUp(qsizetype count = 1)
    {
        ASSERT_TRUE(ServiceTest::eventually([&] { return recorded("awakeServer").size() >= count; }));
    }

    // Wakes the loop (its pause waits on the clock) and moves on until the sheet ended or shows
    // its finish page.
    void finish()
    {
        advanceWhenWaiting(300ms);
        EXPECT_TRUE(advanceUntil([&] { return endedOrFinishPage(); }));
        TestSupport::flushEvents();
    }

    QPointer<ImportWindowController> current;
    bool endedOrFinishPage() const { return !current || current->showsFinishPage(); }

    ImportWindowController* make(const QStringList& paths)
    {
        current = ImportWindowController::importWindowController(paths);
        return current;
    }
};

} // namespace ImportSheetTest
