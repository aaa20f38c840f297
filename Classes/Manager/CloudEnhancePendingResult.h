#pragma once
// A finished cloud run whose result file is still on the server: what a later manual export
// needs. Set once when the run finishes; read-only afterwards.
#include <QString>
#include <QUrl>

#include <memory>

class CloudEnhanceTaskContext;

class CloudEnhancePendingResult
{
public:
    CloudEnhancePendingResult(std::shared_ptr<CloudEnhanceTaskContext> context, QUrl remoteURL, QString jobID)
        : context(std::move(context)), remoteURL(std::move(remoteURL)), jobID(std::move(jobID))
    {
    }

    const std::shared_ptr<CloudEnhanceTaskContext> context;
    const QUrl remoteURL;
    const QString jobID;
};
