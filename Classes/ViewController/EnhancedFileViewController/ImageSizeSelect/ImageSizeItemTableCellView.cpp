/*
 * Draws a list row whose background is held in m_fill: the pointer and press handlers change that
 * colour and request a repaint, and paintEvent fills the row with it beneath the title and line,
 * which are child widgets. A left press also runs the stored callback, which is how a click leaves
 * the row.
 */
#include "ImageSizeItemTableCellView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <ZuDizudor/VyTView.h>

ImageSizeItemTableCellView::ImageSizeItemTableCellView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    m_titleLabel = new QLabel(this);
    // The drop-down is white in both appearances: its text stays dark, so the label does not take
    // the appearance-following label look.
    QFont font = m_titleLabel->font();
    font.setPixelSize(12);
    m_titleLabel->setFont(font);
    QPalette p = m_titleLabel->palette();
    p.setColor(QPalette::WindowText, QColor(29, 33, 41));
    m_titleLabel->setPalette(p);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lineView = new VyTView(this);
    m_lineView->setBackgroundColor(QColor(229, 230, 235));
    m_lineView->hide();
}

void ImageSizeItemTableCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The title keeps 12 pixels free on both sides; a row narrower than 24 gives it width 0, not a
    // negative one.
    m_titleLabel->setGeometry(12, 0, qMax(0, width() - 24), height());
    m_lineView->setGeometry(0, height() - 1, width(), 1);
}

void ImageSizeItemTableCellView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_fill);
}

void ImageSizeItemTableCellView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_fill = QColor(221, 230, 255);
    update();
}

void ImageSizeItemTableCellView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_fill = Qt::white;
    update();
}

void ImageSizeItemTableCellView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Reset before the callback, so the row is not left blue if the callback closes the list and
    // no leave event follows.
    m_fill = Qt::white;
    update();
    if (m_mouseDown)
        m_mouseDown();
}
