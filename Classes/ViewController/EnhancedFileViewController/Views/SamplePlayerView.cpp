/*
 * Feeds each readable frame from its sink to the inherited image painting; the count and image are
 * set before frameShown, so a handler sees both already updated.
 */
#include "SamplePlayerView.h"

#include <QVideoFrame>
#include <QVideoSink>

SamplePlayerView::SamplePlayerView(QWidget* parent) : RoundedImageView(parent), m_sink(new QVideoSink(this))
{
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &SamplePlayerView::takeFrame);
}

void SamplePlayerView::clear()
{
    m_frameCount = 0;
    setImage({});
}

void SamplePlayerView::takeFrame(const QVideoFrame& frame)
{
    if (!frame.isValid())
        return;
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    ++m_frameCount;
    setImage(image);
    emit frameShown();
}
