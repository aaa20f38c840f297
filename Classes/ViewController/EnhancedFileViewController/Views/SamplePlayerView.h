#pragma once
// Shows the frames a video sink receives, stretched to the view and clipped to its rounded
// rectangle (a video widget neither clips nor shows in a grab). Main thread.

#include "RoundedImageView.h"

class QVideoFrame;
class QVideoSink;

class SamplePlayerView : public RoundedImageView {
    Q_OBJECT
public:
    explicit SamplePlayerView(QWidget* parent = nullptr);

    QVideoSink* videoSink() const { return m_sink; }
    // Frames received since the last clear().
    int frameCount() const { return m_frameCount; }
    void clear();

signals:
    void frameShown();

private:
    void takeFrame(const QVideoFrame& frame);

    QVideoSink* m_sink = nullptr;
    int m_frameCount = 0;
};
