/*
 * Draws one row of the pop-up and turns its mouse events into calls of the blocks its owner has
 * set. Entering and leaving run the owner's block and then change the fill. A change of fill or
 * corners only asks for a repaint, and paintEvent() builds the shape afresh from the current
 * rectangle.
 */
#include "ExportPathItemView.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include <Utilities/ColorRepair.h>
#include <Utilities/TextFieldConfig.h>

ExportPathItemView::ExportPathItemView(QWidget* parent) : QWidget(parent)
{
    setUp();
}

// setUp() comes first because resizeEvent() uses the label without checking it.
ExportPathItemView::ExportPathItemView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setUp();
    setGeometry(frame);
}

void ExportPathItemView::setUp()
{
    m_pathInfoText = new QLabel(this);
    TextFieldConfig::defaultConfig(m_pathInfoText);
    // Mouse events go through the label to the row, whose handlers deal with them.
    m_pathInfoText->setAttribute(Qt::WA_TransparentForMouseEvents);
    createTrackArea();
}

// When setUp() calls this the row is not yet visible and has no blocks, so it just gets the normal
// fill. A later call can also run the entered or exited block.
void ExportPathItemView::createTrackArea()
{
    setMouseTracking(true);
    // The starting fill: as if the pointer had just entered or left.
    if (isVisible() && rect().contains(mapFromGlobal(QCursor::pos())))
        entered();
    else
        exited();
}

void ExportPathItemView::setBackgroundColor(const VyTColor& color)
{
    m_backgroundColor = color;
    update();
}

QPainterPath ExportPathItemView::bezierPath() const
{
    QPainterPath path;
    if (m_rounded == Rounded::None)
        return path;
    // The outline's "upper" corners are the top ones on screen.
    const QRectF r(rect());
    // Keeps two arcs from overlapping in a small row: a radius of 8 stays 8 in a row 32 high but
    // becomes 5 in one 10 high.
    const double radius = std::min(m_radius, std::min(r.width(), r.height()) / 2);
    if (m_rounded == Rounded::Top) {
        path.moveTo(r.bottomLeft());
        path.lineTo(r.left(), r.top() + radius);
        // Angles are in degrees, 0 at three o'clock and counter-clockwise when positive: from 180
        // (left), a sweep of -90 ends at the top.
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right() - radius, r.top());
        path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.bottomRight());
    } else {
        path.moveTo(r.topRight());
        path.lineTo(r.topLeft());
        path.lineTo(r.left(), r.bottom() - radius);
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 180, 90);
        path.lineTo(r.right() - radius, r.bottom());
        path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, 90);
    }
    path.closeSubpath();
    return path;
}

// A row has one rounding mode and one radius, so this replaces any bottom rounding set before.
void ExportPathItemView::setTopHalfCornerRadius(double radius)
{
    m_rounded = Rounded::Top;
    m_radius = radius;
    update();
}

void ExportPathItemView::setBottomHalfCornerRadius(double radius)
{
    m_rounded = Rounded::Bottom;
    m_radius = radius;
    update();
}

void ExportPathItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_backgroundColor.color();
    // bezierPath() is empty in this mode and would fill nothing, so the plain rectangle is drawn.
    if (m_rounded == Rounded::None)
        painter.fillRect(rect(), fill);
    else
        painter.fillPath(bezierPath(), fill);
}

void ExportPathItemView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Leaves 12 pixels on each side: a row 174 wide gives the text 150, and one narrower than 24
    // gives it 0.
    m_pathInfoText->setGeometry(12, 0, std::max(0, width() - 24), height());
}

void ExportPathItemView::entered()
{
    if (m_mouseEntered)
        m_mouseEntered();
    setBackgroundColor(ColorRepair::buyComboBoxBgHighlightColor());
}

void ExportPathItemView::exited()
{
    if (m_mouseExited)
        m_mouseExited();
    setBackgroundColor(ColorRepair::buyComboBoxBgColor());
}

void ExportPathItemView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    entered();
}

void ExportPathItemView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    exited();
}

// The event is accepted for every button, so it does not go on to the parent, but only a left
// press runs the block.
void ExportPathItemView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_mouseDown)
        m_mouseDown();
}

// Qt sends the second press of a double click here and not to mousePressEvent(), so mouseDown is
// run from here too: two quick clicks run it twice.
void ExportPathItemView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The mouseDown block may delete the row; the guarded pointer then turns null and the members
    // are not touched again.
    QPointer<ExportPathItemView> self(this);
    if (m_mouseDown)
        m_mouseDown();
    if (self && m_mouseDoubleClicked)
        m_mouseDoubleClicked();
}
