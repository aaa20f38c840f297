#pragma once
// Listener interfaces of the AI engine client.
#include <QtGlobal>

#include <memory>

class VyFileDownloader;

// Listener of a model-package download. Calls arrive on the main queue.
class GeneralProgress
{
public:
    virtual ~GeneralProgress() = default;
    // end: the download is over; code: 0 success, otherwise the failure's code; percent 0 to 100;
    // type: 1 photo package, 0 video package.
    virtual bool progress(bool end, qint64 code, qint64 percent, quint64 type) = 0;
    // The downloader of the video or the photo package, once its download starts.
    virtual void downloadObj(const std::shared_ptr<VyFileDownloader>&) {}
    virtual void downloadObjPhoto(const std::shared_ptr<VyFileDownloader>&) {}
};

// Listener of one engine job. Reports arrive on the client's background threads.
class ModelHttpHelperProgress
{
public:
    virtual ~ModelHttpHelperProgress() = default;
    // end: the job is over; code: at the end 0 for success, -20202 stopped, anything else a
    // failure (before the end a progress note); progress: percent, always finite. The answer is
    // not used.
    virtual bool MoXingHttpHelperIsEnd(bool end, qint64 code, double progress) = 0;
};
