#include "EnhanceSelectView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

#include <Utilities/ColorRepair.h>

EnhanceSelectView::EnhanceSelectView(QWidget* parent) : TrackingAreaView(parent)
{
    setUpTile();
}

EnhanceSelectView::EnhanceSelectView(const QRect& frame, QWidget* parent) : TrackingAreaView(frame, parent)
{
    setUpTile();
}

void EnhanceSelectView::setUpTile()
{
    setCornerRadius(6);
    setBackgroundColor(ColorRepair::enhanceSelectBgColor());
    m_maskView = new VyTView(this);
    m_maskView->setCornerRadius(6);
    m_maskView->setBackgroundColor(QColor(48, 133, 255, qRound(0.15 * 255)));
    m_maskView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_maskView->setGeometry(rect());
    m_maskView->hide();
    // Queued: the label look's own appearance handler (connected later, by the subclasses' labels)
    // runs first and would otherwise undo the restyle.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this](bool) { updateStyle(); },
            Qt::QueuedConnection);
}

void EnhanceSelectView::setIsSelected(bool isSelected)
{
    if (isSelected == m_isSelected)
        return;
    m_isSelected = isSelected;
    m_maskView->setVisible(isSelected);
    updateStyle();
    update();
    if (isSelected) {
        if (EnhanceSelectDelegate* target = m_delegate.get())
            target->didSelectView(this);
    }
}

void EnhanceSelectView::click(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || m_isSelected)
        return;
    setIsSelected(true);
}

void EnhanceSelectView::mousePressEvent(QMouseEvent* event)
{
    click(event);
}

void EnhanceSelectView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: the first one already chose the tile.
    click(event);
}

void EnhanceSelectView::resizeEvent(QResizeEvent* event)
{
    TrackingAreaView::resizeEvent(event);
    m_maskView->setGeometry(rect());
}

void EnhanceSelectView::paintEvent(QPaintEvent* event)
{
    TrackingAreaView::paintEvent(event);
    if (!m_isSelected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The stroke is centred on the bounds' edge, so half of it falls outside, as drawn originally.
    outline.addRoundedRect(QRectF(rect()), 6, 6);
    painter.strokePath(outline, QPen(ColorRepair::themeColor().color(), 2));
}
