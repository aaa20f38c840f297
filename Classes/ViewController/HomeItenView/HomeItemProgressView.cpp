#include "ViewController/HomeItenView/HomeItemProgressView.h"

#include <cmath>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// The ring's geometry is part of the card's look: radius 10, line 3, a 10-point square.
constexpr float kRingRadius = 10.0f;
constexpr float kRingLineWidth = 3.0f;
constexpr double kSquareSide = 10.0;
constexpr double kSquareCornerRadius = 1.0;
} // namespace

HomeItemProgressView::HomeItemProgressView(QWidget* parent)
    : QWidget(parent)
{
}

HomeItemProgressView::~HomeItemProgressView() = default;

void HomeItemProgressView::setImage(const QImage& image)
{
    m_image = image;
    updatePicture();
}

void HomeItemProgressView::setHuColor(const QColor& color)
{
    m_huColor = color;
    update();
}

void HomeItemProgressView::setFangKuaiColor(const QColor& color)
{
    m_fangKuaiColor = color;
    update();
}

void HomeItemProgressView::setProgress(qint64 progress)
{
    m_progress = progress;
    if (showsPicture(progress) && !m_iamgeView) {
        // Made here rather than while painting: a child added during a paint is not painted in
        // that pass and would schedule another.
        m_iamgeView = new QLabel(this);
        m_iamgeView->setGeometry(0, 0, width(), height());
        m_iamgeView->setAlignment(Qt::AlignCenter);
        m_iamgeView->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    updatePicture();
    update();
}

void HomeItemProgressView::updatePicture()
{
    if (!m_iamgeView)
        return;
    if (m_image.isNull()) {
        m_iamgeView->clear();
    } else {
        QPixmap pixmap = QPixmap::fromImage(m_image);
        m_iamgeView->setPixmap(pixmap);
        m_iamgeView->setScaledContents(true);
    }
    m_iamgeView->setVisible(showsPicture(m_progress));
}

void HomeItemProgressView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_iamgeView)
        m_iamgeView->setGeometry(0, 0, width(), height());
}

void HomeItemProgressView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (showsPicture(m_progress))
        return;
    const double w = width();
    const double h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor ring = m_huColor.isValid() ? m_huColor : defaultHuColor();
    painter.setPen(QPen(ring, kRingLineWidth));
    painter.setBrush(Qt::NoBrush);
    const double p = double(m_progress);
    const double start = (100.0 - p) / 100.0 * 360.0;
    const double sweep = p / 100.0 * 360.0;
    draw_hu_x(painter, float(w / 2), float(h / 2), kRingRadius, float(start), float(sweep), kRingLineWidth);

    const QColor square = m_fangKuaiColor.isValid() ? m_fangKuaiColor : defaultFangKuaiColor();
    painter.setPen(Qt::NoPen);
    painter.setBrush(square);
    painter.drawRoundedRect(QRectF(w / 2 - kSquareSide / 2, h / 2 - kSquareSide / 2, kSquareSide, kSquareSide),
                            kSquareCornerRadius, kSquareCornerRadius);
}

void HomeItemProgressView::draw_hu_x(QPainter& painter, float x, float y, float r, float start, float len,
                                     float lineWidth)
{
    // Single precision and this value of pi keep the segment ends where the card always drew
    // them. Qt's y axis points down, so the top of the ring is y - r.
    constexpr float pi = 3.1415925f;
    const auto pointAt = [&](float degrees) {
        const float a = degrees / 180.0f * pi;
        return QPointF(x + r * std::sin(a), y - r * std::cos(a));
    };
    QPainterPath path;
    path.moveTo(pointAt(start));
    // A sweep that ends at or before the start's whole degree adds no segment.
    for (int n = int(start); start + len > float(n); ++n)
        path.lineTo(pointAt(float(n)));
    QPen pen = painter.pen();
    pen.setWidthF(lineWidth);
    painter.strokePath(path, pen);
}
