#pragma once
// An observer of a cloud run that stands in for the page: it records every change it is told
// and answers the page's choices from plain fields.
#include <QList>
#include <QString>

#include <memory>

#include "Manager/CloudEnhanceRun.h"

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

} // namespace CloudRunTest
