#include "CustomUI/View/ZoomImageView.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/mman.h>

namespace {

// The zoom's top draws a picture at four times its fitted extent (the slider adds up to three
// times the fitted extent to it), so a copy of that size shows every step sharply.
constexpr int kZoomTop = 4;

QSize screenSize()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->size();
    return QSize(1920, 1080);
}

// A decoded picture is touched once, page by page, and each first touch of a small page costs a
// fault; on some machines (virtual ones above all) the faults of a picture of hundreds of megabytes
// cost more than its decoding. A picture this large is decoded into a mapping the kernel may back
// with large pages instead.
constexpr qsizetype kLargePageImageBytes = qsizetype(64) << 20;
constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;

struct Mapping {
    void* start = nullptr;
    size_t length = 0;
};

void unmap(void* info)
{
    const auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->start, mapping->length);
    delete mapping;
}

// An image of that size and format over such a mapping; a null image where the mapping fails or
// the picture is small (the reader then allocates as usual).
QImage largePageImage(const QSize& size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || depth <= 0 || format == QImage::Format_Invalid)
        return {};
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    if (bytes < kLargePageImageBytes)
        return {};
    const size_t length = size_t(bytes) + kLargePage;
    void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return {};
    const auto aligned = (reinterpret_cast<std::uintptr_t>(raw) + kLargePage - 1) & ~(kLargePage - 1);
    // Advice only: where large pages are off the mapping works as any other.
    ::madvise(reinterpret_cast<void*>(aligned), size_t(bytes), MADV_HUGEPAGE);
    return QImage(reinterpret_cast<uchar*>(aligned), size.width(), size.height(), bytesPerLine, format, unmap,
                  new Mapping{raw, length});
}

} // namespace

ZoomImageView::ZoomImageView(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_frame = QRectF(rect());
}

QSize ZoomImageView::displaySize(const QSize& full, const QSize& bounds)
{
    if (full.isEmpty())
        return {};
    const QSize box = (bounds.isEmpty() ? screenSize() : bounds) * kZoomTop;
    if (full.width() <= box.width() && full.height() <= box.height())
        return full;
    return full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage ZoomImageView::readDisplayCopy(const QString& path, const QSize& limit, QSize* full)
{
    if (full)
        *full = QSize();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() * 4 > kDecodeLimitBytes)
        return {};
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize shown = turned ? stored.transposed() : stored;
    const QSize target = shown.isValid() && !limit.isEmpty() ? displaySize(shown, limit) : shown;
    const bool jpeg = reader.format() == "jpeg" || reader.format() == "jpg";
    // The reader's own limit stands for every picture read in the application: it is raised to
    // ours for this read only.
    const int oldLimit = QImageReader::allocationLimit();
    const int ourLimit = int(kDecodeLimitBytes >> 20);
    if (oldLimit != 0 && oldLimit < ourLimit)
        QImageReader::setAllocationLimit(ourLimit);
    QImage image;
    if (jpeg && target.isValid() && target != shown && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // The decoder skips what it would throw away: the whole picture is never held.
        reader.setScaledSize(turned ? target.transposed() : target);
        image = reader.read();
    } else {
        // The reader decodes into an image of its size and format when given one.
        image = largePageImage(stored, reader.imageFormat());
        if (!reader.read(&image))
            image = QImage();
        if (!image.isNull() && target.isValid() && image.size() != target && target != shown)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (oldLimit != 0 && oldLimit < ourLimit)
        QImageReader::setAllocationLimit(oldLimit);
    if (image.isNull())
        return {};
    if (full)
        *full = shown.isValid() ? shown : image.size();
    return image;
}

bool ZoomImageView::setImageWithURL(const QString& path)
{
    QSize full;
    // A view not laid out yet measures against the screen.
    m_image = readDisplayCopy(path, isVisible() ? size() : QSize(), &full);
    m_imageSize = m_image.isNull() ? QSize() : full;
    m_path = m_image.isNull() ? QString() : path;
    zoomImageToFit();
    return !m_image.isNull();
}

void ZoomImageView::setImage(const QImage& image)
{
    m_imageSize = image.size();
    m_path.clear();
    const QSize shown = displaySize(image.size(), size());
    m_image = shown == image.size() || image.isNull() ? image : image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    zoomImageToFit();
}

void ZoomImageView::setZoomFactor(double factor)
{
    if (!std::isfinite(factor) || factor <= 0)
        return;
    m_fits = false;
    m_zoomFactor = factor;
    update();
}

void ZoomImageView::zoomImageToFit()
{
    m_fits = true;
    m_frame = QRectF(rect());
    if (m_imageSize.isEmpty() || width() <= 0 || height() <= 0) {
        m_zoomFactor = 1.0;
    } else {
        const double fx = double(width()) / m_imageSize.width();
        const double fy = double(height()) / m_imageSize.height();
        m_zoomFactor = std::min(fx, fy);
    }
    update();
}

void ZoomImageView::setFrame(const QRectF& frame)
{
    m_frame = frame;
    update();
}

void ZoomImageView::setCurrentToolMode(ToolMode mode)
{
    m_toolMode = mode;
    if (mode == ToolMode::Move)
        setCursor(Qt::ClosedHandCursor);
    else
        unsetCursor();
}

QRectF ZoomImageView::pictureRect() const
{
    const QSizeF shown = QSizeF(m_imageSize) * m_zoomFactor;
    const double x = shown.width() <= m_frame.width() ? m_frame.center().x() - shown.width() / 2 : m_frame.left();
    const double y = shown.height() <= m_frame.height() ? m_frame.center().y() - shown.height() / 2
                                                          : m_frame.bottom() - shown.height();
    return QRectF(QPointF(x, y), shown);
}

void ZoomImageView::paintEvent(QPaintEvent* event)
{
    if (m_image.isNull() || m_imageSize.isEmpty())
        return;
    const QRectF target = pictureRect();
    const QRectF visible = target.intersected(QRectF(event->rect()));
    if (visible.isEmpty())
        return;
    // Only the part in view is scaled from the display copy.
    const double sx = m_image.width() / target.width();
    const double sy = m_image.height() / target.height();
    const QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy, visible.width() * sx,
                        visible.height() * sy);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(visible, m_image, source);
}

void ZoomImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A view that grew well beyond what its copy was made for reads its picture again. Not for
    // every pixel of a window being dragged larger: a large picture takes seconds to read, and a
    // copy up to half as large again as it should be still draws well enough.
    const QSize needed = displaySize(m_imageSize, size());
    if (!m_path.isEmpty() && (m_image.width() * 3 < needed.width() * 2 || m_image.height() * 3 < needed.height() * 2)) {
        QSize full;
        const QImage copy = readDisplayCopy(m_path, size(), &full);
        if (!copy.isNull() && full == m_imageSize)
            m_image = copy;
    }
    if (m_fits)
        zoomImageToFit();
}
