#pragma once
// An observer of a cloud run that stands in for the page: it records every change it is told
// and answers the page's choices from plain fields. HeadlessRun adds the run itself and keeps what
// a page would show, under the page's names, for tests that only look at the run.
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "Manager/API/Api.h"
#include "Manager/CloudEnhancePendingResult.h"
#include "Manager/CloudEnhanceRun.h"
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Utilities/Utilities.h"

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
    bool cloudEnhanceRunAutoExport() const override { return autoExport; }
    QString cloudEnhanceRunExportFolder() const override { return exportFolder; }
    QString cloudEnhanceRunCacheFolder() const override { return cacheFolder; }
    std::shared_ptr<QeZirozazevData> cloudEnhanceRunPageJob() const override { return pageJob; }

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
        run.start(file, resolution);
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
            run.cancelByUser();
    }
    void cancelCloudEnhanceByUserAndRestoreUI() { run.cancelByUser(); }
    void cancelCloudEnhanceRequests() { run.cancelRequests(); }
    void checkCloudEnhanceNetworkManually() { run.checkNetworkManually(); }
    void failCloudEnhance(const Context& context, const QString& reason) { run.fail(context, reason); }
    void failCloudEnhance(const Context& context, const Api::NetworkError& error) { run.fail(context, error); }
    bool handleCloudEnhanceNetworkError(const Api::NetworkError& error, const Context& context) { return run.handleNetworkError(error, context); }
    void pollCloudEnhanceExportJob(const QString& jobID, const Context& context) { run.pollExportJob(jobID, context); }
    void resolveCloudEnhanceExportFailure(const QString& jobID, const QString& reason, Mode mode, const Context& context)
    {
        run.resolveExportFailure(jobID, reason, mode, context);
    }
    void scheduleCloudEnhanceExportProgressTimeout(const QString& jobID, Mode mode, const Context& context)
    {
        run.scheduleExportProgressTimeout(jobID, mode, context);
    }
    void handleCloudEnhanceExportTaskProgress(const CloudEnhanceExportTaskProgressResponse& reply, const QString& jobID,
                                              const Context& context, const std::function<void()>& continueMonitoring)
    {
        run.handleExportTaskProgress(reply, jobID, context, continueMonitoring);
    }

    void cloudEnhanceRunChanged(const CloudEnhanceRunState& state) override
    {
        ObserverRecorder::cloudEnhanceRunChanged(state);
        if (state.phase == Phase::failed && !state.statusKey.isEmpty()) {
            message = state.statusKey;
            ++openMessages;
        }
        if (state.phase == Phase::failed || state.phase == Phase::cancelled || state.phase == Phase::succeeded
            || state.phase == Phase::localEnded) {
            // As the page does when it draws the end.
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
