#pragma once
// An image view with a zoom factor (displayed points per picture pixel). The view fills its
// container; the picture is drawn inside a frame that the zoom and the pan move about the
// container. On each axis a zoomed picture smaller than the frame is centred in it, a larger one
// is anchored at the frame's lower edge (vertically) and left edge (horizontally), so a frame
// moved between (container - zoomed) and 0 shows every part of the picture.
//
// The view keeps one display copy of the picture, no larger than four times its fitted size
// needs (the zoom's top): a JPEG is decoded scaled, any other format is decoded once and then
// scaled down; a view that grows past what its copy was made for reads the file again. A
// picture whose full decode would take more than 1 GiB is not read at all and
// leaves the view empty, as an unreadable file does. imageSize() is the picture's own size.
//
// The tool mode is Move while the picture is dragged (closed hand), None otherwise. Nothing can
// be edited or dropped on it. Main thread.
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QWidget>

class ZoomImageView : public QWidget
{
    Q_OBJECT

public:
    enum class ToolMode { None, Move };

    explicit ZoomImageView(QWidget* parent = nullptr);

    // Loads the picture at path; an unreadable file (or one over the limit) leaves the view empty.
    bool setImageWithURL(const QString& path);
    void setImage(const QImage& image);
    // The display copy (the picture itself when it is small enough).
    QImage image() const { return m_image; }
    // The picture's own size, as oriented for display; empty when none is shown.
    QSize imageSize() const { return m_imageSize; }
    double zoomFactor() const { return m_zoomFactor; }
    void setZoomFactor(double factor);
    // Fits the picture into the bounds (up or down) and puts the frame back on the bounds.
    void zoomImageToFit();
    // The frame the picture is drawn in, top-down in the view's coordinates; the bounds until set.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    ToolMode currentToolMode() const { return m_toolMode; }
    void setCurrentToolMode(ToolMode mode);
    // Where the picture is drawn now, top-down in the view's coordinates.
    QRectF pictureRect() const;

    // The largest decode a picture may take, and the display copy's size for a picture of size
    // full in a view of size bounds (an empty bounds stands for the screen).
    static constexpr qint64 kDecodeLimitBytes = qint64(1) << 30;
    static QSize displaySize(const QSize& full, const QSize& bounds);
    // Reads the picture at path as a display copy of at most limit; full gets the picture's own
    // size. A null image when it cannot be read or would pass the decode limit.
    static QImage readDisplayCopy(const QString& path, const QSize& limit, QSize* full);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
    QString m_path; // the file the copy came from, to read again when the view outgrows it
    QSize m_imageSize;
    QRectF m_frame;
    double m_zoomFactor = 1.0;
    bool m_fits = true;
    ToolMode m_toolMode = ToolMode::None;
};
