#pragma once
// An image view with a zoom factor: shows a picture scaled by zoomFactor, or fitted into its
// bounds after zoomImageToFit. A tool mode is kept for the pan gestures; nothing can be edited
// or dropped on it. Main thread.
#include <QImage>
#include <QSize>
#include <QWidget>

class ZoomImageView : public QWidget
{
    Q_OBJECT

public:
    enum class ToolMode { None, Move };

    explicit ZoomImageView(QWidget* parent = nullptr);

    // Loads the picture at path; an unreadable file leaves the view empty.
    bool setImageWithURL(const QString& path);
    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    QSize imageSize() const { return m_image.size(); }
    double zoomFactor() const { return m_zoomFactor; }
    void setZoomFactor(double factor);
    // Fits the picture into the bounds, never above 1:1 for a small picture.
    void zoomImageToFit();
    ToolMode currentToolMode() const { return m_toolMode; }
    void setCurrentToolMode(ToolMode mode) { m_toolMode = mode; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
    double m_zoomFactor = 1.0;
    bool m_fits = true;
    ToolMode m_toolMode = ToolMode::Move;
};
