#pragma once
// Carries the local engine's reports of a cloud run's fallback to the page. The engine client
// holds it weakly and calls it on its own threads; each report is posted to the main queue, where
// the handler set at that moment (if any) receives it. The run's context keeps it alive.
#include "Model/GeneralProgress.h"

#include <functional>
#include <memory>

class CloudEnhanceLocalProgressDelegate final : public ModelHttpHelperProgress,
                                                public std::enable_shared_from_this<CloudEnhanceLocalProgressDelegate>
{
public:
    using Handler = std::function<void(bool isEnd, qint64 code, double progress)>;

    static std::shared_ptr<CloudEnhanceLocalProgressDelegate> create();

    // Main thread only.
    Handler onProgress;

    // Any thread: posts the report; a delegate released before the post runs drops it.
    bool MoXingHttpHelperIsEnd(bool end, qint64 code, double progress) override;

private:
    CloudEnhanceLocalProgressDelegate() = default;
};
