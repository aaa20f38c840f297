#pragma once
// How the image-expansion client reports one job. Every call passes the job's file first and comes
// on the client's own serial queue, never on the main queue: an implementation hops to the main
// queue itself before it touches views. Each job ends with exactly one failure call, or with
// imageExpandFinished followed by one of the two download calls.
#include <QString>

#include <memory>

class FileModel;

class ImageExpandDelegate
{
public:
    virtual ~ImageExpandDelegate() = default;

    // Declared for completeness; the client never sends it.
    virtual void imageExpandStart(const std::shared_ptr<FileModel>&) {}
    // Any failure up to and including the status poll.
    virtual void imageExpandFailed(const std::shared_ptr<FileModel>& file, const QString& error) = 0;
    // The task is done and its result is about to be downloaded.
    virtual void imageExpandFinished(const std::shared_ptr<FileModel>& file, const QString& resultURL) = 0;
    // The result is stored: a new image model in the private temporary folder.
    virtual void expandedImageDownloadFinished(const std::shared_ptr<FileModel>& result) = 0;
    virtual void expandedImageDownloadFailed(const std::shared_ptr<FileModel>& file, const QString& error) = 0;
};
