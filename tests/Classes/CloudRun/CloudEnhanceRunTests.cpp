// Cloud runs driven without a page: the run against the scripted service and s3rver, told to a
// recorder in place of the page. What the run decides (its phases, the percentages, the messages,
// the result it records) is asserted here; the page's drawing of each phase is the page tests'.
#include "CloudRunSupport.h"
#include "CloudRunObserverRecorder.h"

#include <QFile>

#include <algorithm>

#include "Manager/CloudEnhancePendingResult.h"
#include "Manager/CloudEnhanceRun.h"
#include "Model/QeZirozazevData.h"

namespace {

using namespace CloudRunTest;
using Phase = CloudEnhanceRunState::Phase;
using Execution = CloudEnhanceTaskContext::Execution;
using std::chrono::milliseconds;

// Holds one run at a time together with the recorder it reports to. A test calls start, moves the
// service along, waits with reachStream or ended, and then reads the recorder. The run must be
// reset before another round replaces the recorder's contents.
class CloudEnhanceRunTest : public Fixture {
protected:
    void TearDown() override
    {
        // The run goes first, while the observer and what the base fixture set up are still there
        // for it to use as it is destroyed.
        run.reset();
        // A test that stops short of a run's end leaves the busy flag the run set.
        Utilities::setIsEnhancing(false);
        Fixture::TearDown();
    }
    void start(std::optional<CloudEnhanceRun::Resolution> resolution = std::nullopt)
    {
        source = writeClip();
        // Taken before the start, because the service's counts add up over all the runs of a test.
        // Without it, the second round of a loop would take the first round's stream for its own.
        streamsBefore = service->count("/v1/job/job-1/stream");
        run = std::make_unique<CloudEnhanceRun>(observer);
        run->start(observer.settings(source, resolution));
    }
    // The run's export stream is open (or the run ended).
    bool reachStream()
    {
        // A run that ended early also stops the wait, so a test fails at its next check and not by
        // running out of time. True therefore does not prove that a stream is open.
        return pump([&] { return service->count("/v1/job/job-1/stream") > streamsBefore || !run->context(); });
    }
    // The run lets go of its context when it ends, whatever the outcome, so a null context is the
    // sign waited for.
    bool ended() { return pump([&] { return !run->context(); }); }

    // Declared before the run, which keeps a reference to it: members are destroyed in reverse
    // order, so the recorder outlives the run.
    ObserverRecorder observer;
    std::unique_ptr<CloudEnhanceRun> run;
    int streamsBefore = 0;
};

TEST_F(CloudEnhanceRunTest, TheServiceCheckAnswersOnceAndNeitherWhileBusyNorOnceAbandoned)
{
    source = writeClip();
    run = std::make_unique<CloudEnhanceRun>(observer);
    // Each round sets exactly one of the two busy flags, so either alone must hold the check back.
    // The last round leaves only the enhancing flag set, which is why just that one is cleared
    // afterwards.
    for (const bool fixing : {true, false}) {
        Utilities::setIsFixing(fixing);
        Utilities::setIsEnhancing(!fixing);
        run->checkService(source);
        EXPECT_FALSE(run->state().checkingService) << "busy: nothing is asked";
    }
    Utilities::setIsEnhancing(false);
    EXPECT_EQ(service->probes(), 0);

    run->checkService(source);
    // The flag is up as soon as the call returns, before any answer, and this is what turns the
    // second call away.
    EXPECT_TRUE(run->state().checkingService);
    run->checkService(source); // a second one while the first is out does nothing
    ASSERT_TRUE(pump([&] { return !run->state().checkingService; }));
    EXPECT_EQ(service->probes(), 1);
    EXPECT_EQ(observer.serviceAnswers, QList<bool>{true});
    EXPECT_EQ(observer.checkedFiles, QList<std::shared_ptr<FileModel>>{source});

    run->checkService(source);
    // Abandoning clears the flag at once, without waiting for the answer. Settling then gives a
    // late answer the time to arrive, and the count must still be the 1 from the check before.
    run->abandon();
    EXPECT_FALSE(run->state().checkingService);
    settle();
    EXPECT_EQ(observer.serviceAnswers.size(), 1) << "an abandoned check's answer is dropped";
    EXPECT_FALSE(Utilities::isEnhancing());
}

TEST_F(CloudEnhanceRunTest, AWholeRunGoesFromTheUploadToItsResult)
{
    for (const bool autoExport : {false, true}) {
        SCOPED_TRACE(autoExport);
        // Assigning clears the recorded values but keeps the object, so the address handed to the
        // next run stays the same. The previous run is already gone at this point.
        observer = ObserverRecorder();
        observer.autoExport = autoExport;
        observer.cacheFolder = dir.filePath(autoExport ? "cache-auto" : "cache");
        QDir().mkpath(observer.cacheFolder);
        start(CloudEnhanceRun::Resolution{QSizeF(3840, 2160), QStringLiteral("Cloud-UltraHD")});
        ASSERT_TRUE(run->context());
        // Read without pumping: the run enters the cloud phase and sets the busy flag within start
        // itself.
        EXPECT_EQ(observer.phases, QList<Phase>{Phase::cloud});
        EXPECT_TRUE(Utilities::isEnhancing());
        ASSERT_TRUE(observer.pageJob) << "the page shows the run's job record";
        EXPECT_EQ(source->data(), observer.pageJob);
        ASSERT_TRUE(reachStream());
        // The stream opens only after the upload, so by now the stored object must hold the
        // source's bytes in full.
        EXPECT_TRUE(s_storage->objectBytes(kObjectKey) == sourceBytes);
        // 10 is where the job's share begins, with no export progress reported yet.
        ASSERT_TRUE(pump([&] { return observer.last.percent == 10; }));
        // One chunk at a time lets each percentage be seen before the next replaces it. 55 is how
        // an export progress of 50 is shown, and 99 is the most a running job can show; 100 comes
        // with the result.
        for (const qint64 expected : {55, 99}) {
            service->http().pushChunk();
            EXPECT_TRUE(pump([&] { return observer.last.percent == expected; })) << expected;
        }
        service->http().pushChunk();
        ASSERT_TRUE(ended());
        EXPECT_EQ(observer.phases, (QList<Phase>{Phase::cloud, Phase::succeeded}));
        EXPECT_EQ(observer.last.percent, 100);
        // Equal neighbours are allowed, so the same percentage may be told twice.
        EXPECT_TRUE(std::is_sorted(observer.percents.begin(), observer.percents.end())) << "the percentage never goes down";
        EXPECT_TRUE(observer.notices.isEmpty());
        ASSERT_EQ(observer.installed.size(), 1);
        EXPECT_EQ(observer.installed.first(), source);
        EXPECT_EQ(observer.installedForExport.first(), autoExport);
        EXPECT_TRUE(source->isEnhanced());
        // The source counts as enhanced in both rounds, but as completely enhanced only once the
        // result is a local file. Without the automatic export, the run keeps a pending result
        // that points to the server.
        if (autoExport) {
            // Downloaded into the cache folder and recorded as the source's enhancement.
            EXPECT_FALSE(run->pendingResult());
            EXPECT_TRUE(source->isCompleteEnhanced());
            EXPECT_TRUE(run->state().outputPath.startsWith(observer.cacheFolder)) << qPrintable(run->state().outputPath);
            QFile result(run->state().outputPath);
            ASSERT_TRUE(result.open(QIODevice::ReadOnly));
            EXPECT_EQ(result.readAll(), service->resultBody);
            EXPECT_EQ(source->enhancedFilePaths(), run->state().outputPath);
        } else {
            // The result waits on the server.
            ASSERT_TRUE(run->pendingResult());
            EXPECT_TRUE(run->state().resultOnServer);
            EXPECT_EQ(run->pendingResult()->remoteURL, QUrl(service->resultURL()));
            EXPECT_FALSE(source->isCompleteEnhanced());
        }
        // Must come before the next round overwrites the recorder this run still refers to.
        run.reset();
    }
}

TEST_F(CloudEnhanceRunTest, TheEndsOfARunThatMakesNoResult)
{
    // Either function may be empty and is then skipped. The refused job needs no act, since the
    // refusal ends the run by itself.
    struct Case {
        const char* name;
        std::function<void()> script; // before the start
        std::function<void()> act;    // once the run is under way
        Phase phase;
        const char* statusKey;
    };
    // In this order: storage stalls for the rest of the service's life once asked to.
    const Case cases[] = {
        {"job-creation-refused", [this] { service->script("/v1/job", {statusReply(500)}); }, {}, Phase::failed,
         CloudEnhanceRun::failedKey},
        {"stopped-by-the-user", {},
         [this] {
             // Waiting for the stream makes sure there is a job to cancel on the server. A failed
             // ASSERT in here leaves only the lambda, and the case goes on to the checks below.
             ASSERT_TRUE(reachStream());
             run->stop();
             ASSERT_TRUE(pump([&] { return service->count("/v1/job/cancel") > 0; }));
         },
         Phase::cancelled, ""},
        {"network-lost-during-the-upload", [this] { service->stallStorage(); },
         [this] {
             // Lost once the upload has reached the storage and stalls there: a request still on
             // its way when the run ends would otherwise arrive after it.
             ASSERT_TRUE(pump([&] {
                 const QStringList calls = service->calls();
                 return std::any_of(calls.begin(), calls.end(),
                                    [](const QString& call) { return call.startsWith(QLatin1String("POST /stalled/")); });
             }));
             // No export job exists yet during the upload, so the loss ends the run as failed.
             // Once there is a job, a loss pauses the run instead, as the next test shows.
             path->push(NetworkPathMonitor::Status::unsatisfied);
         },
         Phase::failed, CloudEnhanceRun::unavailableKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observer = ObserverRecorder();
        if (c.script)
            c.script();
        start();
        if (c.act)
            c.act();
        ASSERT_TRUE(ended());
        // Exactly one phase follows the cloud phase, so an end that was reported twice would fail
        // here.
        EXPECT_EQ(observer.phases, (QList<Phase>{Phase::cloud, c.phase}));
        EXPECT_EQ(observer.last.statusKey, QString::fromLatin1(c.statusKey));
        EXPECT_TRUE(observer.installed.isEmpty());
        EXPECT_FALSE(run->pendingResult());
        const int sent = service->http().requestCount();
        ASSERT_TRUE(quiet()) << "the run's last requests ended";
        EXPECT_EQ(service->http().requestCount(), sent) << "nothing is sent once the run ended";
        run.reset();
    }
}

TEST_F(CloudEnhanceRunTest, ALossAfterTheJobPausesTheRunAndItsReturnResumesIt)
{
    // Has to be set up before the start, so that the run's first stream meets it. The service
    // counts as down until the flag is cleared further on.
    cutTheFirstStream();
    start();
    ASSERT_TRUE(pump([&] { return !observer.notices.isEmpty(); }));
    EXPECT_EQ(observer.notices, QStringList{QString::fromLatin1(CloudEnhanceRun::unableToExportKey)});
    EXPECT_EQ(run->state().phase, Phase::checkingNetwork);
    // A paused run keeps its context and the job's id. The id is what lets it open a new stream
    // for the same job later, without a second POST.
    ASSERT_TRUE(run->context());
    EXPECT_EQ(run->context()->execution, Execution::checkingNetwork);
    EXPECT_EQ(run->context()->exportJobID, kJobID);
    service->down = false;
    ASSERT_TRUE(pump([&] { return !observer.executions.isEmpty(); }, milliseconds(1000)));
    // The list holds the return alone; the pause was not told through it.
    EXPECT_EQ(observer.executions, QList<Phase>{Phase::cloud}) << "back in the cloud, where it stood";
    EXPECT_EQ(run->context()->execution, Execution::cloud);
    // The cut stream was the first, so a count above 1 means that the run has opened another.
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") > 1 || !run->context(); }));
    EXPECT_EQ(service->count("/v1/job", "POST"), 1) << "the job is not asked for again";
    // Three chunks, as in a whole run: two steps of progress and then the end.
    service->http().pushChunk();
    service->http().pushChunk();
    service->http().pushChunk();
    ASSERT_TRUE(ended());
    EXPECT_EQ(observer.phases.last(), Phase::succeeded);
}

} // namespace
