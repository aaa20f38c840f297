/*
 * Shows one filter type as a menu line whose look depends on three flags: selected, enabled and
 * hovering. The setters and pointer handlers each store their flag and call updateAppearance(),
 * which works out everything visible from the three together. A left press on an enabled line only
 * reports the type; the selection changes when the owner calls setIsSelected().
 */
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuItemView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

#include <ZuDizudor/VyTColor.h>

#include "CustomUI/Text/ElidingLabel.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/RepairRecordViewController/RepairRecordFont.h"

RepairRecordFilterMenuItemView::RepairRecordFilterMenuItemView(RepairRecordFilterType type, QWidget* parent)
    : VyTView(parent), m_type(type)
{
    setCornerRadius(4);
    m_titleLabel = new ElidingLabel(this);
    m_titleLabel->setText(localizedString(RepairRecordFilter::rawValue(type)));
    // The title and icon pass mouse events through, so a press on them reaches the line itself.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_selectedIcon = new QLabel(this);
    m_selectedIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_selectedIcon->setScaledContents(true);
    m_selectedIcon->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("repairRecord_filter_selected"))));
    updateAppearance();
}

void RepairRecordFilterMenuItemView::setIsSelected(bool value)
{
    m_isSelected = value;
    updateAppearance();
}

void RepairRecordFilterMenuItemView::setIsItemEnabled(bool value)
{
    // Disabling leaves the selected and hovering flags as they are; updateAppearance() masks them,
    // and they show again once the line is enabled.
    m_isItemEnabled = value;
    updateAppearance();
}

void RepairRecordFilterMenuItemView::mouseEntered()
{
    if (!m_isItemEnabled)
        return;
    m_isHovering = true;
    updateAppearance();
}

void RepairRecordFilterMenuItemView::mouseExited()
{
    // Unlike mouseEntered(), this works on a disabled line too, so a line disabled under the
    // pointer does not keep its hover flag.
    m_isHovering = false;
    updateAppearance();
}

void RepairRecordFilterMenuItemView::enterEvent(QEnterEvent* event)
{
    VyTView::enterEvent(event);
    mouseEntered();
}

void RepairRecordFilterMenuItemView::leaveEvent(QEvent* event)
{
    VyTView::leaveEvent(event);
    mouseExited();
}

void RepairRecordFilterMenuItemView::mousePressEvent(QMouseEvent* event)
{
    // Accepted before the checks, so a press on a disabled line or with another button also stops
    // here instead of going on to the parent.
    event->accept();
    if (event->button() != Qt::LeftButton || !m_isItemEnabled)
        return;
    if (onClick)
        onClick(m_type);
}

void RepairRecordFilterMenuItemView::resizeEvent(QResizeEvent* event)
{
    VyTView::resizeEvent(event);
    const int titleHeight = m_titleLabel->sizeHint().height();
    m_titleLabel->setGeometry(8, (height() - titleHeight) / 2, qMax(0, width() - 8 - 32), titleHeight);
    m_selectedIcon->setGeometry(width() - 8 - 16, (height() - 16) / 2, 16, 16);
}

void RepairRecordFilterMenuItemView::updateAppearance()
{
    // Being disabled outranks the other two flags: such a line has no highlight, no check mark and
    // the third font colour, even while selected.
    const bool highlighted = m_isItemEnabled && (m_isSelected || m_isHovering);
    setBackgroundColor(highlighted ? ColorRepair::repairRecordCellHoverColor() : VyTColor());
    VyTColor titleColor = ColorRepair::fontColor2();
    if (!m_isItemEnabled)
        titleColor = ColorRepair::fontColor3();
    else if (highlighted)
        titleColor = ColorRepair::fontColor1();
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, titleColor.color());
    m_titleLabel->setPalette(palette);
    m_titleLabel->setFont(repairRecordFont(14, highlighted ? QFont::DemiBold : QFont::Normal));
    m_selectedIcon->setVisible(m_isItemEnabled && m_isSelected);
    update();
}
