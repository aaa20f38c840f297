#pragma once
// A cloud run whose network goes down after the job was created and never comes back by itself:
// after the fifth failed re-check the local engine takes over. The scripted engine answers the
// engine client; the video service is a seam that writes one frame when splitting and, unless a
// case says otherwise, the output file when joining.
#include "../CloudRun/CloudRunSupport.h"

#include "DispatchClock.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

#include <atomic>

namespace CloudFallbackTest {

using namespace CloudRunTest;
using Execution = CloudEnhanceTaskContext::Execution;
using std::chrono::milliseconds;

inline const char* const kFailed = "Enhancement failed. Please try again.";
inline const char* const kLostAfterCreation = "Network error. Unable to export video.";

// One answer of the engine's /progress for a frame-folder job.
inline FakeHttp::Response frames(double progress, bool end = false, int code = 0)
{
    QJsonObject answer{{"progress", progress}, {"file_count", 1}, {"file_end_count", end ? 1 : 0}};
    if (end)
        answer.insert("endCode", code);
    return WorkspaceTest::json(answer);
}

// The task-progress reply of the reconciliation.
inline FakeHttp::Response taskReply(const QString& status, const QString& link = QString(), const QString& jobID = kJobID,
                                    qint64 size = 0)
{
    QJsonObject object{{"jobId", jobID}, {"status", status}, {"progressPercentage", 100}};
    if (!link.isEmpty())
        object.insert("finalResultUrl", link);
    if (size > 0)
        object.insert("outputFileSize", size);
    return jsonReply(object);
}

class FallbackFixture : public CloudRunTest::Fixture {
protected:
    std::atomic<int> joins{0};
    std::atomic<bool> writeJoined{true};
    std::optional<DispatchTime> lossAt;
    QList<qint64> probeTimes;
    QList<qint64> shownWhileLocal;
    // The run is driven without its page (set before runUntilTheFallback()).
    bool withoutPage = false;

    void SetUp() override
    {
        CloudRunTest::Fixture::SetUp();
        if (HasFatalFailure())
            return;
        ModelHttpHelper::setVideoServiceForTesting({
            [](const QString&, const QString& outDir, int) {
                QFile(outDir + "/1.jpg").open(QIODevice::WriteOnly);
                return qint64(0);
            },
            [this](const QString&, const QString&, const QString& outPath) {
                ++joins;
                if (!writeJoined)
                    return qint64(0);
                QFile joined(outPath);
                if (!joined.open(QIODevice::NewOnly))
                    return qint64(1);
                joined.write("locally enhanced video");
                return qint64(0);
            },
        });
    }

    static QString taskPath() { return QStringLiteral("/v1/task/%1/progress").arg(kJobID); }

    // The first stream answers one event, then the connection drops and the service goes down.
    void cutTheFirstStream()
    {
        auto answered = std::make_shared<int>(0);
        service->route(QStringLiteral("/v1/job/%1/stream").arg(kJobID), [this, answered](const FakeHttp::Request&) {
            if ((*answered)++ > 0)
                return streamReply(service->streamEvents);
            FakeHttp::Response cut;
            cut.contentType = "text/event-stream";
            // Two events arrive, the third is cut off midway.
            cut.body = progressEvent(0) + progressEvent(30) + progressEvent(50);
            cut.cutAfter = progressEvent(0).size() + progressEvent(30).size() + 5;
            service->down = true;
            lossAt = clock->now();
            return cut;
        });
        service->observer = [this](const FakeHttp::Request& request) {
            if (request.method != "HEAD" || !lossAt)
                return;
            const qint64 at = std::chrono::duration_cast<std::chrono::seconds>(clock->now() - *lossAt).count();
            if (probeTimes.isEmpty() || probeTimes.last() != at)
                probeTimes << at;
        };
    }

    void closeSheets(const QString& onlyWith = QString())
    {
        if (headless) {
            if (onlyWith.isEmpty() || headless->message == onlyWith)
                headless->closeMessages();
            return;
        }
        while (AlertWindowController* alert = WorkspaceTest::topAlert()) {
            if (!onlyWith.isEmpty() && WorkspaceTest::alertText(alert) != onlyWith)
                return;
            alert->closeAction();
            TestSupport::flushEvents();
        }
    }

    // Starts the run and drives it through the loss and the five re-checks until the run left
    // `checkingNetwork` (or ended). `onLoss` runs once the network is gone.
    void runUntilTheFallback(const std::function<void()>& onLoss = {})
    {
        cutTheFirstStream();
        if (withoutPage)
            openRun();
        else
            openPage();
        pressStart();
        ASSERT_TRUE(pump([&] { return lossAt.has_value(); }));
        if (onLoss)
            onLoss();
        ASSERT_TRUE(pump([&] {
            closeSheets(QString::fromLatin1(kLostAfterCreation));
            const auto context = currentContext();
            return !context || (context->execution != Execution::cloud && context->execution != Execution::checkingNetwork);
        }, milliseconds(1000), 30000));
    }

    // Drives until `done`, moving the test clock by `step` whether or not a request is under way,
    // and records the percentages shown while the local engine works.
    bool drive(const std::function<bool()>& done, milliseconds step = milliseconds(250), int rounds = 4000)
    {
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::usleep(300);
            const auto context = currentContext();
            if (context && context->execution == Execution::local) {
                const qint64 shown = shownPercent();
                if (shownWhileLocal.isEmpty() || shownWhileLocal.last() != shown)
                    shownWhileLocal << shown;
            }
            if (i % 4 == 3 && clock->waitingCount() == 0)
                clock->advance(step);
        }
        return done();
    }

    bool ended()
    {
        return drive([&] { return !isEnhancing() && !Utilities::isEnhancing() && !currentContext(); });
    }

    // The folder the run's local engine writes into.
    QString fallbackRoot() const { return ModelHttpHelper::mccachePath() + "/CloudEnhanceFallback"; }
    QStringList fallbackRuns() const { return QDir(fallbackRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

} // namespace CloudFallbackTest
