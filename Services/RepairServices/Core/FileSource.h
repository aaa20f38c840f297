#pragma once
// A PacketSource over a file libav can open, read through the descriptor it was checked with.
#include "PacketSource.h"

#include <QString>

#include <memory>

namespace MediaIO {

// The streams of an opened file, demuxed as they come.
class FileSource : public PacketSource
{
public:
    // Opens path read-only; isOpen() false when it is not a file libav can open.
    explicit FileSource(const QString& path);
    ~FileSource() override;
    bool isOpen() const;
    bool hasVideo() const;
    int streamCount() const override;
    const AVCodecParameters* parameters(int stream) const override;
    int timeBaseNum(int stream) const override;
    int timeBaseDen(int stream) const override;
    bool rewind() override;
    int next(AVPacket* pkt) override;
    const AVDictionary* tags(int stream) const override;
    TagLayout tagLayout() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace MediaIO
