/*
 * Checks how one event of a progress stream becomes a snapshot, and the small functions that turn
 * snapshots into what the user is shown. Most cases are tables: a row holds an input and the
 * expected answer, and the loop streams the input into the failure message so that the row can be
 * told. The path under test runs from event data and an optional event name through fromEvent to
 * the snapshot's fields, then to the questions asked of them: completed, failed, heartbeat,
 * belonging to a job. The percentage functions are tested separately with plain numbers, and the
 * merge and display steps are also chained once. The tests share no state and can run in any
 * order.
 */
#include "Model/CloudEnhanceProgressSnapshot.h"

#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Data goes in as raw UTF-8, so a row can hold JSON, the end marker or plain rubbish. Without a
// name the event carries none at all, which differs from an empty name.
CloudEnhanceProgressEvent event(const char* data, std::optional<QString> name = std::nullopt)
{
    return CloudEnhanceProgressEvent{std::nullopt, std::move(name), QString::fromUtf8(data)};
}

// A null pointer becomes an absent value, while "" becomes a present but empty text. The tables
// rely on this difference, since a plain QString could not keep the two apart.
std::optional<QString> text(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

} // namespace

TEST(CloudEnhanceProgressSnapshotTest, StatusWordsAreSortedWhateverTheirSpelling)
{
    // The two sets must not overlap: a word is completed, failed or neither, and a job whose word
    // is neither counts as still going on.
    enum Kind { neither, completed, failed };
    const struct {
        const char* word;
        const char* normalized;
        Kind kind;
    } rows[] = {
        {" Success ", "success", completed}, {"SUCCEEDED", "succeeded", completed}, {"finish", "finish", completed},
        {"Done", "done", completed}, {"Complete", "complete", completed}, {"\tcompleted\n", "completed", completed},
        {"FINISHED", "finished", completed},
        {"CANCEL_LED", "cancelled", failed}, {"CANCEL-LED", "cancelled", failed}, {"Canceled", "canceled", failed},
        {"failure", "failure", failed}, {"Fail", "fail", failed}, {"FAILED", "failed", failed}, {"error", "error", failed},
        {"cancel", "cancel", failed},
        {"in-progress", "inprogress", neither}, {" In_Progress ", "inprogress", neither}, {"queued", "queued", neither},
        {"processing", "processing", neither}, {"", "", neither}, {"success!", "success!", neither},
    };
    for (const auto& row : rows) {
        const QString word = QString::fromUtf8(row.word);
        // The rows show the outer whitespace trimmed, the case lowered and hyphens and underscores
        // dropped: "CANCEL_LED" becomes "cancelled" and " In_Progress " becomes "inprogress".
        // Other punctuation stays, so "success!" matches no known word.
        EXPECT_EQ(normalizedCloudEnhanceTaskStatus(word), QString::fromUtf8(row.normalized)) << row.word;
        EXPECT_EQ(isCompletedCloudEnhanceTaskStatus(word), row.kind == completed) << row.word;
        EXPECT_EQ(isFailedCloudEnhanceTaskStatus(word), row.kind == failed) << row.word;
        CloudEnhanceProgressSnapshot snapshot;
        // The raw word is stored, not the normalised one, so the snapshot's own questions have to
        // normalise it too.
        snapshot.status = word;
        EXPECT_EQ(snapshot.isCompleted(), row.kind == completed) << row.word;
        EXPECT_EQ(snapshot.isFailed(), row.kind == failed) << row.word;
    }
    // A snapshot without a status must answer no to all three questions instead of falling into
    // one of the sets.
    const CloudEnhanceProgressSnapshot absent;
    EXPECT_FALSE(absent.isCompleted() || absent.isFailed() || absent.isHeartbeat());
    // The rows cover seven distinct words per set; "CANCEL_LED" and "CANCEL-LED" are the same one.
    // A word added to either set without a row here therefore changes the size and fails.
    EXPECT_EQ(cloudEnhanceCompletedTaskStatuses().size(), 7);
    EXPECT_EQ(cloudEnhanceFailedTaskStatuses().size(), 7);
}

TEST(CloudEnhanceProgressSnapshotTest, TheEndMarkerReadsAsACompletedJobWithoutALink)
{
    for (const char* data : {"[DONE]", "  [DONE]  ", "[DONE]\n", "\n[DONE]\r\n"}) {
        const auto snapshot = CloudEnhanceProgressSnapshot::fromEvent(event(data, QStringLiteral("message")));
        ASSERT_TRUE(snapshot) << data;
        EXPECT_EQ(snapshot->progress, 100) << data;
        EXPECT_EQ(snapshot->status, QStringLiteral("completed")) << data;
        EXPECT_TRUE(snapshot->isCompleted()) << data;
        // These are optionals, so the test is for presence, not for value: a file size of 0 would
        // still count as there and fail.
        EXPECT_FALSE(snapshot->resultURL || snapshot->message || snapshot->jobID || snapshot->outputFileSize) << data;
        EXPECT_EQ(snapshot->eventType, QStringLiteral("message")) << data;
        EXPECT_TRUE(snapshot->hasPayloadData) << data;
    }
    // Only the whole data is the marker.
    EXPECT_FALSE(CloudEnhanceProgressSnapshot::fromEvent(event("[DONE] soon")));
    // The marker is compared with its case. Lowercase "[done]" is then read as ordinary data, and
    // since it is not valid JSON it gives no snapshot.
    EXPECT_FALSE(CloudEnhanceProgressSnapshot::fromEvent(event("[done]")));
}

TEST(CloudEnhanceProgressSnapshotTest, HeartbeatsAreKnownByTheirNormalisedName)
{
    const struct {
        const char* name; // event name; nullptr: none
        const char* data;
        bool heartbeat;
    } rows[] = {
        {"heart_beat", R"({"type":"progress","data":{"overall_progress":70}})", true},
        {"Heartbeat", R"({"type":"progress","data":{"overall_progress":70}})", true},
        {" HEART-BEAT ", R"({"type":"progress"})", true},
        {nullptr, R"({"type":"heartbeat"})", true},
        {nullptr, R"({"type":"Heart_Beat","data":{"overall_progress":5}})", true},
        // The event's own name wins over the envelope's type.
        {"progress", R"({"type":"heartbeat"})", false},
        {"heartbeats", R"({"type":"progress"})", false},
        {nullptr, R"({"type":"progress"})", false},
    };
    // The rows with overall_progress show that a payload does not stop an event from being a
    // heartbeat. Matching is on the whole normalised name, so "heartbeats" is not one.
    for (const auto& row : rows) {
        const auto snapshot = CloudEnhanceProgressSnapshot::fromEvent(event(row.data, text(row.name)));
        ASSERT_TRUE(snapshot) << row.data;
        EXPECT_EQ(snapshot->isHeartbeat(), row.heartbeat) << (row.name ? row.name : "-") << " " << row.data;
    }
}

TEST(CloudEnhanceProgressSnapshotTest, OverallProgressIsRoundedAndClamped)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Halves go up (45.5 gives 46) and the result is held within 0 to 100. The value 1e300 does
    // not fit into a qint64, so the clamp has to come before the conversion, which would otherwise
    // be undefined. NaN and the infinities give no progress at all, not 0 or 100.
    const struct {
        std::optional<double> overall;
        std::optional<qint64> progress;
    } rows[] = {
        {45.5, 46}, {45.4, 45}, {0.5, 1}, {-0.4, 0}, {-0.5, 0}, {-3, 0}, {250, 100}, {99.5, 100}, {100, 100},
        {1e300, 100}, {-1e300, 0}, {std::nan(""), std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CloudEnhanceProgressSnapshot::progressFromOverall(row.overall), row.progress)
            << (row.overall ? *row.overall : -999.0);

    // The same rule reached through JSON. 1e308 is still a finite double, so it is clamped to 100
    // and not dropped as an infinity would be.
    const auto fromJson = CloudEnhanceProgressSnapshot::fromEvent(event(R"({"type":"progress","data":{"overall_progress":45.5}})"));
    ASSERT_TRUE(fromJson);
    EXPECT_EQ(fromJson->progress, 46);
    const auto huge = CloudEnhanceProgressSnapshot::fromEvent(event(R"({"type":"progress","data":{"overall_progress":1e308}})"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->progress, 100);
}

TEST(CloudEnhanceProgressSnapshotTest, FieldsComeFromTheJobDataElseFromTheEnvelope)
{
    // Both levels carry a job_id here, and the inner one wins. The stage "Completed" likewise wins
    // over the type "progress", and the event's name "update" becomes the event type.
    const auto full = CloudEnhanceProgressSnapshot::fromEvent(event(
        R"({"type":"progress","job_id":"outer","data":{"job_id":"inner","stage":"Completed","message":"ok",
            "final_result_url":"  https://cdn.example.com/out.mp4 ","output_file_size":2048,"overall_progress":100}})",
        QStringLiteral("update")));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->progress, 100);
    // The status keeps the spelling it arrived in; normalising happens when isCompleted asks.
    EXPECT_EQ(full->status, QStringLiteral("Completed"));
    EXPECT_EQ(full->message, QStringLiteral("ok"));
    EXPECT_EQ(full->jobID, QStringLiteral("inner"));
    // The spaces around the link are trimmed before it becomes a URL.
    EXPECT_EQ(full->resultURL, QUrl(QStringLiteral("https://cdn.example.com/out.mp4")));
    EXPECT_EQ(full->outputFileSize, 2048);
    EXPECT_EQ(full->eventType, QStringLiteral("update"));
    EXPECT_TRUE(full->hasPayloadData);
    EXPECT_TRUE(full->isCompleted());

    // Job data without a stage or id: the envelope's type and id stand in; no event name: the type.
    const auto fallback = CloudEnhanceProgressSnapshot::fromEvent(event(R"({"type":"failed","job_id":"outer","data":{}})"));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->status, QStringLiteral("failed"));
    EXPECT_EQ(fallback->jobID, QStringLiteral("outer"));
    EXPECT_EQ(fallback->eventType, QStringLiteral("failed"));
    EXPECT_FALSE(fallback->progress || fallback->resultURL);
    // An empty data object still counts as job data; what matters is that it is there, not what it
    // holds.
    EXPECT_TRUE(fallback->hasPayloadData);
    EXPECT_TRUE(fallback->isFailed());

    // No job data at all: no sign of life of the job.
    const auto bare = CloudEnhanceProgressSnapshot::fromEvent(event(R"({"type":"queued","job_id":"j"})", QStringLiteral("status")));
    ASSERT_TRUE(bare);
    // Fields not set here stay at their defaults, so comparing the whole snapshot also catches a
    // value that was filled in by mistake.
    CloudEnhanceProgressSnapshot expected;
    expected.status = QStringLiteral("queued");
    expected.jobID = QStringLiteral("j");
    expected.eventType = QStringLiteral("status");
    EXPECT_EQ(*bare, expected);
}

TEST(CloudEnhanceProgressSnapshotTest, UnreadableDataGivesNoSnapshot)
{
    // One field of the wrong kind rejects the whole event: progress given as a text, or a file
    // size of 1.5. Nothing is kept from the readable rest. An envelope without a type is refused
    // as well.
    for (const char* data : {"", "   ", "not json", "[1,2]", R"({"job_id":"j"})", R"({"type":"t","data":{"overall_progress":"50"}})",
                             R"({"type":"t","data":{"output_file_size":1.5}})"}) {
        QString error;
        EXPECT_FALSE(CloudEnhanceProgressSnapshot::fromEvent(event(data), &error)) << data;
        EXPECT_FALSE(error.isEmpty()) << data;
    }
}

TEST(CloudEnhanceProgressSnapshotTest, AnEventBelongsToTheFollowedJobUnlessBothIdsDiffer)
{
    // Ids are compared exactly, so another case or a leading space makes another job. An id
    // missing on either side is no reason to drop the event.
    const struct {
        const char* expected;
        const char* event;
        bool belongs;
    } rows[] = {
        {"job-1", "job-1", true}, {"job-1", "job-2", false}, {"job-1", nullptr, true}, {nullptr, "job-2", true},
        {nullptr, nullptr, true}, {"job-1", "JOB-1", false}, {"job-1", " job-1", false},
    };
    for (const auto& row : rows) {
        CloudEnhanceProgressSnapshot snapshot;
        snapshot.jobID = text(row.event);
        EXPECT_EQ(snapshot.belongsToJob(text(row.expected)), row.belongs)
            << (row.expected ? row.expected : "-") << " / " << (row.event ? row.event : "-");
    }
}

TEST(CloudEnhanceProgressSnapshotTest, TheShownPercentageFollowsTheJobAndNeverGoesDown)
{
    // The rows with an export job fit 10 + 0.9 × progress, rounded and held within 10 to 99: 5
    // gives 14.5 and shows 15, 61 gives 64.9 and shows 65. 100 is held at 99 because the job's end
    // is not yet the run's end. Without an export job the share stays at 10.
    const struct {
        qint64 exportProgress;
        bool requiresExportJob;
        qint64 shown;
    } jobRows[] = {
        {0, true, 10}, {1, true, 11}, {5, true, 15}, {50, true, 55}, {61, true, 65}, {99, true, 99}, {100, true, 99},
        {-20, true, 10}, {400, true, 99}, {80, false, 10},
    };
    for (const auto& row : jobRows)
        EXPECT_EQ(cloudEnhanceDisplayedJobPercentage(row.exportProgress, row.requiresExportJob), row.shown) << row.exportProgress;

    // The report is clamped to 0 to 100 and the larger of it and the stored value is kept: 30 with
    // 250 gives 100, 60 with 40 stays 60.
    const struct {
        qint64 stored, reported, merged;
    } mergeRows[] = {
        {0, 40, 40}, {60, 40, 60}, {60, 61, 61}, {0, -5, 0}, {30, 250, 100}, {100, 10, 100},
    };
    for (const auto& row : mergeRows)
        EXPECT_EQ(mergedCloudEnhanceJobProgress(row.stored, row.reported), row.merged) << row.stored << " " << row.reported;
    // An event with 40 after one with 60: 64 % stays.
    EXPECT_EQ(cloudEnhanceDisplayedJobPercentage(mergedCloudEnhanceJobProgress(60, 40), true), 64);

    // The last stage of the rule: whatever is asked for, the shown number can only rise. With 30
    // shown, -5 leaves 30; with 0 shown, 150 stops at 100.
    const struct {
        qint64 shown, asked, result;
    } shownRows[] = {
        {0, 150, 100}, {0, -5, 0}, {30, -5, 30}, {55, 10, 55}, {10, 55, 55}, {99, 100, 100},
    };
    for (const auto& row : shownRows)
        EXPECT_EQ(shownCloudEnhancePercentage(row.shown, row.asked), row.result) << row.shown << " " << row.asked;
}

TEST(CloudEnhanceProgressSnapshotTest, BlankTextsAreNone)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {nullptr, nullptr}, {"", nullptr}, {" \n\t ", nullptr}, {" reason \n", "reason"}, {"a b", "a b"},
    };
    // The comparison is between optionals, so returning an empty text in place of none would fail.
    // Whitespace inside a text, as in "a b", is kept.
    for (const auto& row : rows)
        EXPECT_EQ(nonemptyCloudEnhanceText(text(row.in)), text(row.out)) << (row.in ? row.in : "-");
    // 3590 seconds is ten seconds short of an hour; chrono compares the durations whatever unit
    // the constant uses.
    EXPECT_EQ(cloudEnhanceProgressTimeout, std::chrono::seconds(3590));
}
