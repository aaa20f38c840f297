/*
 * Builds a selectable chip from a 24-pixel icon and a label, both looked up in one table by model
 * type. Both constructors run setUpChip(), which creates the two children before anything fills,
 * styles or places them. setModelType() changes which model is shown and updateStyle() how it
 * looks when chosen or not; both take the icon from the stored type and isSelected(), so text,
 * style and selection can change separately.
 */
#include "EnhanceModelView.h"

#include <QApplication>
#include <QLabel>

#include <CustomUI/View/QeImageView.h>
#include <Utilities/ColorRepair.h>
#include <Utilities/Localization.h>
#include <Utilities/TextFieldConfig.h>

namespace {

// A row's index is its model type, so moving rows changes what a stored type shows. The table's
// size is the upper bound checked before each lookup.
struct ModelRow {
    const char* name;
    const char* icon;
    const char* selectedIcon;
};

// The chosen icons' names are spelled as the images are.
constexpr ModelRow kModels[] = {
    {"General Model", "enhanceModel.general", "enhanceModel.general_selected"},
    {"Denoise Model", "enhanceModel.denoiser", "enhanceModel.denoiser_seleted"},
    {"Face Model", "enhanceModel.face", "enhanceModel.face_seleted"},
    {"Anime Model", "enhanceModel.anim", "enhanceModel.anim_seleted"},
};

QFont labelFont(bool bold)
{
    QFont f = QApplication::font();
    f.setPixelSize(14);
    f.setBold(bold);
    return f;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

EnhanceModelView::EnhanceModelView(QWidget* parent) : EnhanceSelectView(parent)
{
    setUpChip();
}

EnhanceModelView::EnhanceModelView(const QRect& frame, QWidget* parent) : EnhanceSelectView(frame, parent)
{
    setUpChip();
}

QString EnhanceModelView::iconName(quint64 modelType, bool selected)
{
    if (modelType >= std::size(kModels))
        return {};
    return QString::fromLatin1(selected ? kModels[modelType].selectedIcon : kModels[modelType].icon);
}

QString EnhanceModelView::modelName(quint64 modelType)
{
    if (modelType >= std::size(kModels))
        return {};
    return QString::fromLatin1(kModels[modelType].name);
}

void EnhanceModelView::setUpChip()
{
    m_iconView = new QeImageView(this);
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_iconView->setImageName(QStringLiteral("enhanceModel.general"));
    m_textLabel = new QLabel(this);
    TextFieldConfig::defaultConfig(m_textLabel);
    m_textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textLabel->setText(localizedString("General Model"));
    // Above the overlay's stacking place but transparent: the overlay stays a tint behind them.
    maskView()->lower();
    // Text and font are set before layoutChip(), which measures the label's height from them.
    setModelType(0);
    updateStyle();
    layoutChip();
}

void EnhanceModelView::setModelType(quint64 modelType)
{
    m_modelType = modelType;
    if (modelType >= std::size(kModels))
        return;
    m_textLabel->setText(localizedString(modelName(modelType)));
    m_iconView->setImageName(iconName(modelType, isSelected()));
}

void EnhanceModelView::updateStyle()
{
    // The icon is created before the label, so this one check covers both.
    if (!m_textLabel)
        return;
    const bool selected = isSelected();
    m_textLabel->setFont(labelFont(selected));
    setTextColor(m_textLabel, selected ? ColorRepair::themeColor().color() : ColorRepair::modelTextColor().color());
    if (m_modelType < std::size(kModels))
        m_iconView->setImageName(iconName(m_modelType, selected));
}

// A resize during the base class's construction cannot reach this override, which is why
// setUpChip() also lays out once itself.
void EnhanceModelView::resizeEvent(QResizeEvent* event)
{
    EnhanceSelectView::resizeEvent(event);
    layoutChip();
}

// In a 160 x 40 chip the icon sits at y 8, and the label starts at x 44 and is 104 wide. The
// label's width follows the chip and not the text, so a new name needs no new layout.
void EnhanceModelView::layoutChip()
{
    const int h = height();
    m_iconView->setGeometry(12, (h - 24) / 2, 24, 24);
    const int labelX = 12 + 24 + 8;
    const int labelH = m_textLabel->sizeHint().height();
    m_textLabel->setGeometry(labelX, (h - labelH) / 2, qMax(0, width() - 12 - labelX), labelH);
}
