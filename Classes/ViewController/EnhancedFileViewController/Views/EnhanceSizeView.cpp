/*
 * Keeps the labels of the size and mode tiles in step with the selection. Handing over a label and
 * the base's selection and appearance changes all end in updateStyle(), which works out the whole
 * look afresh from isSelected().
 */
#include "EnhanceSizeView.h"

#include <QApplication>
#include <QLabel>

#include <Utilities/ColorRepair.h>

namespace {

// Starts from the application font each time, so a former bold never lingers. The null check
// covers a label not handed over yet or already deleted.
void restyle(QLabel* label, const QColor& color, bool bold)
{
    if (!label)
        return;
    QFont f = QApplication::font();
    f.setPixelSize(14);
    f.setBold(bold);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// Changes the colour alone, so the size line keeps the font it came with.
void recolour(QLabel* label, const QColor& color)
{
    if (!label)
        return;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

void EnhanceSizeView::setTitleLabel(QLabel* label)
{
    m_titleLabel = label;
    updateStyle();
}

void EnhanceSizeView::setSizeLabel(QLabel* label)
{
    m_sizeLabel = label;
    updateStyle();
}

void EnhanceSizeView::updateStyle()
{
    const bool selected = isSelected();
    restyle(m_titleLabel, selected ? ColorRepair::themeColor().color() : ColorRepair::fontColor1().color(), selected);
    recolour(m_sizeLabel, selected ? ColorRepair::themeColor().color() : ColorRepair::fontColor3().color());
}

void EnhanceModeSelectView::setTitleLabel(QLabel* label)
{
    m_titleLabel = label;
    updateStyle();
}

void EnhanceModeSelectView::updateStyle()
{
    const bool selected = isSelected();
    restyle(m_titleLabel, selected ? ColorRepair::themeColor().color() : ColorRepair::modelTextColor().color(), selected);
}
