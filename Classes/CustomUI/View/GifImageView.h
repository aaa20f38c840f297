#pragma once
// Plays an animated GIF of the bundle, each frame for its own delay (0.1 s when the file gives
// none or 0), wrapping after the last frame, until stop(). All frames are decoded at load; the
// frame timer runs on the dispatch clock. A GIF that is missing or unreadable leaves the image
// unchanged and plays nothing. Main thread.

#include <QImage>
#include <QList>
#include <QWidget>

class GifImageView : public QWidget {
    Q_OBJECT
public:
    explicit GifImageView(QWidget* parent = nullptr);
    GifImageView(const QRect& frame, QWidget* parent);
    ~GifImageView() override;

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    // A resource name without extension: share/mendquill/<name>.gif.
    void loadGIFWithImageName(const QString& name);
    void loadGIFWithPath(const QString& path);
    void stop();
    void resume();
    void displayNextFrame();
    // A frame's delay in seconds.
    double frameDurationAtIndex(qint64 index) const;

    qint64 frameCount() const { return m_frames.size(); }
    qint64 currentFrameIndex() const { return m_currentFrameIndex; }
    bool isAnimating() const { return m_timerPending; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleNextFrame(double seconds);

    QImage m_image;
    QList<QImage> m_frames;
    QList<int> m_delaysMs;
    qint64 m_currentFrameIndex = 0;
    quint64 m_timerGeneration = 0;
    bool m_timerPending = false;
};
