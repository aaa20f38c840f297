#pragma once
// An observer of a cloud run that stands in for the page: it records every change it is told and
// keeps the page's choices in plain fields, which settings() hands to a start. HeadlessRun adds the
// run itself and keeps what a page would show, under the page's names, for tests that only look at
// the run. CloudEnhanceRunSteps reaches the single steps of a run that the tests drive by hand.
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "Manager/API/Api.h"
#include "Manager/CloudEnhancePendingResult.h"
#include "Manager/CloudEnhanceRun.h"
#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Utilities/Utilities.h"

// The steps of a run that tests drive one at a time; the run makes this its friend.
struct CloudEnhanceRunSteps
{
    using Context = std::shared_ptr<CloudEnhanceTaskContext>;
    using Mode = CloudEnhanceTaskContext::ExportProgressMode;
    using JobKind = CloudEnhanceTaskContext::JobKind;

    CloudEnhanceRun& run;

    // Only stores the context, as a run's start would: ending the one it replaces is the test's.
    void setContext(Context context) { run.setContext(std::move(context)); }
    QString cacheFolder() const { return run.cloudEnhanceCacheFolder(); }
    void fail(const Context& context, const QString& reason) { run.failCloudEnhance(context, reason); }
    void fail(const Context& context, const Api::NetworkError& error) { run.failCloudEnhance(context, error); }
    bool handleNetworkError(const Api::NetworkError& error, const Context& context) { return run.handleCloudEnhanceNetworkError(error, context); }
    void updateProgress(qint64 percent) { run.updateCloudEnhanceProgress(percent); }
    void handleProgressEvent(const CloudEnhanceProgressEvent& event, JobKind kind, const Context& context)
    {
        run.handleCloudEnhanceProgressEvent(event, kind, context);
    }
    void markJobFinished(JobKind kind, const Context& context) { run.markCloudEnhanceJobFinished(kind, context); }
    void handleStreamCompletion(const std::optional<Api::NetworkError>& error, JobKind kind, const Context& context)
    {
        run.handleCloudEnhanceStreamCompletion(error, kind, context);
    }
    void pollExportJob(const QString& jobID, const Context& context) { run.pollCloudEnhanceExportJob(jobID, context); }
    void resolveExportFailure(const QString& jobID, const QString& reason, Mode mode, const Context& context)
    {
        run.resolveCloudEnhanceExportFailure(jobID, reason, mode, context);
    }
    void scheduleExportProgressTimeout(const QString& jobID, Mode mode, const Context& context)
    {
        run.scheduleCloudEnhanceExportProgressTimeout(jobID, mode, context);
    }
    void handleExportTaskProgress(const CloudEnhanceExportTaskProgressResponse& reply, const QString& jobID, const Context& context,
                                  const std::function<void()>& continueMonitoring)
    {
        run.handleCloudEnhanceExportTaskProgress(reply, jobID, context, continueMonitoring);
    }
};

namespace CloudRunTest {

class ObserverRecorder : public CloudEnhanceRunObserver {
public:
    using Phase = CloudEnhanceRunState::Phase;

    void cloudEnhanceRunChanged(const CloudEnhanceRunState& state) override { phases << state.phase; last = state; }
    void cloudEnhanceRunProgressed(const CloudEnhanceRunState& state) override
    {
        if (percents.isEmpty() || percents.last() != state.percent)
            percents << state.percent;
        last = state;
    }
    void cloudEnhanceRunNotice(const CloudEnhanceRunState& state) override { notices << state.statusKey; last = state; }
    void cloudEnhanceRunJobChanged(const CloudEnhanceRunState& state) override { pageJob = state.job; }
    void cloudEnhanceRunExecutionChanged(const CloudEnhanceRunState& state, const std::shared_ptr<CloudEnhanceTaskContext>&) override
    {
        executions << state.phase;
        last = state;
    }
    void cloudEnhanceRunResultInstalled(const std::shared_ptr<FileModel>& source, bool autoExport) override
    {
        installed << source;
        installedForExport << autoExport;
    }
    void cloudEnhanceServiceChecked(const std::shared_ptr<FileModel>& file, bool available) override
    {
        checkedFiles << file;
        serviceAnswers << available;
    }
    // A start of `file` with the choices below.
    CloudEnhanceRun::Settings settings(const std::shared_ptr<FileModel>& file,
                                       std::optional<CloudEnhanceRun::Resolution> resolution = std::nullopt) const
    {
        CloudEnhanceRun::Settings settings;
        settings.file = file;
        settings.resolution = std::move(resolution);
        settings.autoExport = autoExport;
        settings.exportFolder = exportFolder;
        settings.cacheFolder = cacheFolder;
        return settings;
    }

    // The answers of service checks and the files they were for.
    QList<std::shared_ptr<FileModel>> checkedFiles;
    QList<bool> serviceAnswers;
    // The phases told, in order, and the last state seen.
    QList<Phase> phases;
    QList<qint64> percents;
    QStringList notices;
    QList<Phase> executions;
    QList<std::shared_ptr<FileModel>> installed;
    QList<bool> installedForExport;
    CloudEnhanceRunState last;

    bool autoExport = true;
    QString exportFolder;
    QString cacheFolder;
    // The job the page shows: the run's, as told.
    std::shared_ptr<QeZirozazevData> pageJob;
};

class HeadlessRun : public ObserverRecorder {
public:
    using Context = std::shared_ptr<CloudEnhanceTaskContext>;
    using Mode = CloudEnhanceTaskContext::ExportProgressMode;

    // As the fixture's page answers: automatic export off, so a result stays on the server.
    HeadlessRun() : run(*this) { autoExport = false; }

    // Start as the page starts a cloud run once its preflight answered.
    void start(const std::shared_ptr<FileModel>& file, std::optional<CloudEnhanceRun::Resolution> resolution = std::nullopt)
    {
        enhancing = true;
        run.start(settings(file, std::move(resolution)));
    }

    // What a page shows: the message of the sheet on top ("" once closed) and how many messages
    // were told since, whether a run is on.
    QString message;
    int openMessages = 0;
    bool enhancing = false;
    void closeMessages()
    {
        message.clear();
        openMessages = 0;
    }
    QString progressText() const { return QString::number(run.state().percent) + QLatin1Char('%'); }

    // The page's names of what the tests ask of the run.
    Context cloudEnhanceTaskContext() const { return run.context(); }
    bool isEnhancing() const { return enhancing; }
    std::shared_ptr<CloudEnhancePendingResult> pendingCloudEnhanceResult() const { return run.pendingResult(); }
    // The stop question answered with OK.
    void stopEnhance()
    {
        if (enhancing)
            run.stop();
    }
    void cancelCloudEnhanceByUserAndRestoreUI() { run.stop(); }
    void cancelCloudEnhanceRequests() { run.abandon(); }
    void checkCloudEnhanceNetworkManually() { run.checkNetworkManually(); }
    void failCloudEnhance(const Context& context, const QString& reason) { steps().fail(context, reason); }
    void failCloudEnhance(const Context& context, const Api::NetworkError& error) { steps().fail(context, error); }
    bool handleCloudEnhanceNetworkError(const Api::NetworkError& error, const Context& context)
    {
        return steps().handleNetworkError(error, context);
    }
    void pollCloudEnhanceExportJob(const QString& jobID, const Context& context) { steps().pollExportJob(jobID, context); }
    void resolveCloudEnhanceExportFailure(const QString& jobID, const QString& reason, Mode mode, const Context& context)
    {
        steps().resolveExportFailure(jobID, reason, mode, context);
    }
    void scheduleCloudEnhanceExportProgressTimeout(const QString& jobID, Mode mode, const Context& context)
    {
        steps().scheduleExportProgressTimeout(jobID, mode, context);
    }
    void handleCloudEnhanceExportTaskProgress(const CloudEnhanceExportTaskProgressResponse& reply, const QString& jobID,
                                              const Context& context, const std::function<void()>& continueMonitoring)
    {
        steps().handleExportTaskProgress(reply, jobID, context, continueMonitoring);
    }
    CloudEnhanceRunSteps steps() { return CloudEnhanceRunSteps{run}; }

    void cloudEnhanceRunChanged(const CloudEnhanceRunState& state) override
    {
        ObserverRecorder::cloudEnhanceRunChanged(state);
        if (state.phase == Phase::failed && !state.statusKey.isEmpty()) {
            message = state.statusKey;
            ++openMessages;
        }
        if (state.phase == Phase::failed || state.phase == Phase::cancelled || state.phase == Phase::succeeded
            || state.phase == Phase::localEnded) {
            // As the page does when it draws the end (the run has given the busy flag back by then).
            enhancing = false;
            Utilities::setIsEnhancing(false);
        }
    }
    void cloudEnhanceRunNotice(const CloudEnhanceRunState& state) override
    {
        ObserverRecorder::cloudEnhanceRunNotice(state);
        message = state.statusKey;
        ++openMessages;
    }

    CloudEnhanceRun run;
};

} // namespace CloudRunTest
