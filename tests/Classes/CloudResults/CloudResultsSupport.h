#pragma once
// A cloud run of the video page brought to its export job's stream, for the monitoring and result
// tests (on the cloud run fixture: scripted service, s3rver, test clock).
#include "../CloudRun/CloudRunSupport.h"

#include "Manager/CloudEnhancePendingResult.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include <ZuDizudor/VyTButton.h>

namespace CloudResultsTest {

using namespace CloudRunTest;
using namespace std::chrono_literals;

inline const QString kTaskPath = QStringLiteral("/v1/task/job-1/progress");
inline const QString kListPath = QStringLiteral("/v1/user/export-records");
inline const QString kStreamPath = QStringLiteral("/v1/job/job-1/stream");

inline QByteArray rawEvent(const QByteArray& name, const QByteArray& data)
{
    return "event: " + name + "\ndata: " + data + "\n\n";
}

inline FakeHttp::Response taskReply(const QString& status, double progress, const QString& link = QString(),
                                    const QString& jobID = kJobID, std::optional<qint64> size = std::nullopt)
{
    QJsonObject body{{"jobId", jobID}, {"status", status}, {"progressPercentage", progress}};
    if (!link.isNull())
        body.insert("finalResultUrl", link);
    if (size)
        body.insert("outputFileSize", *size);
    return jsonReply(body);
}

class ResultsFixture : public CloudRunTest::Fixture {
protected:
    // Start pressed; waits until the export stream is open and its first event shown.
    void startAndReachStream()
    {
        pressStart();
        ASSERT_TRUE(pump([&] { return service->count(kStreamPath) > 0 || (!isEnhancing() && sheetText() != ""); }));
        ASSERT_TRUE(pump([&] { return progressText() == "10%"; })) << qPrintable(progressText());
        context = currentContext();
        ASSERT_TRUE(context);
    }
    bool ended() { return pump([&] { return !isEnhancing() && !currentContext(); }); }
    int lists() const { return service->count(kListPath, "GET"); }
    int polls() const { return service->count(kTaskPath, "GET"); }
    // Moves the test clock and lets what fell due run.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        settle();
    }
    bool failedWithStandardMessage() { return ended() && pump([&] { return sheetText() == "Enhancement failed. Please try again."; }); }

    std::shared_ptr<CloudEnhanceTaskContext> context;
};

} // namespace CloudResultsTest
