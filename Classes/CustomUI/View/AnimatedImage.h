#pragma once
// An image view that plays a short frame sequence when the pointer enters it and another when it
// leaves, one frame every 33 ms on the dispatch clock. A running sequence always finishes; then,
// if the pointer changed sides meanwhile, the other sequence follows. A sequence of n frames
// shows frames 0 to n-2 and rests on n-2. A family without frames plays nothing.
//
// Frame families by type: 0 "video-%02d", 1 "image-%02d", 6 "doc-%02d", 7 "audio-%02d",
// 9 "add-%02d"; enter frames 00-25, exit frames 31-54; names without an image are skipped.
// Main thread.

#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class DispatchTimer;

class AnimatedImage : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedImage(QWidget* parent = nullptr);
    AnimatedImage(const QRect& frame, QWidget* parent);
    ~AnimatedImage() override;

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    quint64 type() const { return m_type; }
    // Rebuilds both frame lists.
    void setType(quint64 type);
    static QStringList frameNames(quint64 type, bool enter);

    QList<QImage> mouseEnterframes() const { return m_mouseEnterframes; }
    QList<QImage> mouseExitedframes() const { return m_mouseExitedframes; }
    // The sequence now playing or last played: true for the enter list.
    bool isPlayingEnterFrames() const { return m_curPlayIsEnter; }
    qint64 currentFrameIndex() const { return m_currentFrameIndex; }
    bool isMouseEnter() const { return m_isMouseEnter; }
    // A frame timer runs.
    bool isAnimating() const;

    void loadFrames();
    void updateFrame();

    // The pointer handlers (also reached through enter and leave events).
    void mouseEntered();
    void mouseExited();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const QList<QImage>& currentFrames() const;

    QImage m_image;
    quint64 m_type = 0;
    QList<QImage> m_mouseEnterframes;
    QList<QImage> m_mouseExitedframes;
    bool m_curPlayIsEnter = false;
    qint64 m_currentFrameIndex = 0;
    std::unique_ptr<DispatchTimer> m_frameTimer;
    bool m_isMouseEnter = false;
};
