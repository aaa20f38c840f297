#pragma once
// The decisions of a cloud enhancement run that need nothing but the run's state and the Dispatch
// clock: which replies may still change the run, when the network is probed again after a loss,
// where a resumed run picks up, how long the export record is looked for, and what ends a local
// fallback. The page's cloud flow asks these; they draw nothing and touch no request.
#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>

#include "DispatchClock.h"
#include "Manager/CloudEnhanceTaskContext.h"

struct CloudEnhanceExportTaskProgressResponse;

namespace CloudEnhanceRunRules {

// ---- Reply guard -----------------------------------------------------------------------------
// A reply of a request started at `generation` may change the run: its request was not cancelled,
// the run is still the page's current one (`current`), and the run takes cloud replies of that
// generation (in the cloud, neither cancelled nor failed, not paused or resumed since).
bool acceptsReply(const CloudEnhanceTaskContext* current, const CloudEnhanceTaskContext& run, qint64 generation,
                  const CloudEnhanceTaskContext::CancellationMark* mark);
// A timer of the cloud flow fires into the run only when it is still the current one, in the
// cloud, at the timer's generation, and neither cancelled nor failed.
bool timerApplies(const CloudEnhanceTaskContext* current, const CloudEnhanceTaskContext& run, qint64 generation);

// ---- Network loss ----------------------------------------------------------------------------
// Automatic re-check n (from 0) waits this long: from the loss for the first, from the previous
// failed probe for the others. Nothing after the last: the local engine takes over.
inline constexpr std::size_t networkRecheckCount = 5;
std::optional<std::chrono::seconds> networkRecheckDelay(qint64 index);
// A paused run may go back to the cloud while the network is re-checked or the local engine
// still works; once the local video exists it is kept, so the run no longer resumes.
bool acceptsResume(const CloudEnhanceTaskContext& run);

// Where a run picks up once the network is back.
enum class ResumeStep {
    requestUploadToken,  // the upload never finished: start again from the token
    recoverExportRecord, // the creation went out but its reply was lost, or a retried record waits
    synchronizeExport,   // the export job is known: ask for its status
    createJobs,          // uploaded, no job asked for yet
};
ResumeStep resumeStep(const CloudEnhanceTaskContext& run);

// ---- Export record recovery ------------------------------------------------------------------
// The job list is asked again this long after a query that did not list the run.
inline constexpr std::chrono::seconds exportRecoveryInterval{2};
// A creation request lost on its way is never listed: the recovery gives up after this.
inline constexpr std::chrono::minutes exportRecoveryLimit{5};
bool exportRecoveryExpired(DispatchTime startedAt, DispatchTime now);

// ---- Polling the export job ------------------------------------------------------------------
// Polls follow one another this far apart.
inline constexpr std::chrono::seconds exportPollInterval{30};
// A polled reply in which the percentage or the status word changed counts as the job moving: the
// moment is kept on the run.
void notePolledProgress(CloudEnhanceTaskContext& run, std::optional<qint64> percentage, const QString& status, DispatchTime now);
// Whether polling has seen the job stand still for the no-progress time-out; the first call starts
// the wait.
bool pollingStalled(CloudEnhanceTaskContext& run, DispatchTime now);

// ---- Local fallback --------------------------------------------------------------------------
// What the end of the local engine's job makes of a fallback run.
enum class FallbackEnd {
    failed,      // the engine's code: the run ends with it
    noOutput,    // code 0 without the output file: the run ends as failed (-1)
    keepLocal,   // no export job was ever known: the local result stands (0)
    askServer,   // the server is asked once whether the cloud job finished meanwhile
};
FallbackEnd fallbackEnd(const CloudEnhanceTaskContext& run, qint64 resultCode);
// The reconciliation's answer: the cloud result replaces the local one only when the reply is for
// the job asked about, that job completed, and it names a usable result link.
bool reconciliationTakesCloudResult(const CloudEnhanceExportTaskProgressResponse& reply, const QString& queriedJobID);

} // namespace CloudEnhanceRunRules
