/*
 * Builds the bar's controls once and then switches between two heights as the switch is clicked.
 * After construction, setIsAutoExport() changes the on state, the height and the visibility of the
 * second row together, and layoutBar() places everything from the current width and height. A
 * press on the path box runs togglePopup(), and the pop-up reports back through popupClosed(),
 * which stores the chosen path and shows it. m_isShowWindow decides whether the next press opens
 * or closes the pop-up.
 */
#include "EnhanceExportView.h"

#include <QApplication>
#include <QLabel>

#include <CustomUI/Button/IOSSytleSwitchBotton.h>
#include <CustomUI/View/QeImageView.h>
#include <Utilities/ColorRepair.h>
#include <Utilities/Localization.h>
#include <Utilities/TextFieldConfig.h>
#include <Utilities/Utilities.h>
#include <ZuDizudor/VyTDarkMode.h>

#include "ExportPathComboBoxView.h"
#include "ExportPathWindowController.h"
#include <CustomUI/View/ChildWindow/ChildWindow.h>

namespace {

constexpr int kOffHeight = 42;
constexpr int kOnHeight = 88;
constexpr int kBoxMaxWidth = 174;

QFont systemFont(int size)
{
    QFont f = QApplication::font();
    f.setPixelSize(size);
    return f;
}

void colour(QLabel* label, const VyTColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color.color());
    label->setPalette(p);
}

} // namespace

EnhanceExportView::EnhanceExportView(QWidget* parent) : VyTView(parent)
{
    setupUI();
}

EnhanceExportView::EnhanceExportView(const QRect& frame, QWidget* parent) : VyTView(parent)
{
    setupUI();
    // Only the frame's position and width count; the height stays the one setupUI() has fixed.
    setGeometry(QRect(frame.topLeft(), QSize(frame.width(), height())));
    layoutBar();
}

void EnhanceExportView::setupUI()
{
    m_isAutoExport = false;
    m_isShowWindow = false;
    const bool colorizing = (Utilities::currentFunction() == 1 && Utilities::imagePageType() == 2)
                            || (Utilities::currentFunction() == 0 && Utilities::videoPageType() == 2);
    m_contentText = new QLabel(this);
    TextFieldConfig::defaultConfig(m_contentText);
    const QString caption = localizedString(colorizing ? "AutoSave colorized files" : "AutoSave enhanced files");
    m_contentText->setText(caption);
    m_contentText->setToolTip(caption);
    m_contentText->setFont(systemFont(14));

    m_switchBtn = new IOSSytleSwitchBotton(this);
    connect(m_switchBtn, &QAbstractButton::clicked, this, [this] { switchBtnClick(); });

    m_comboBox = new ExportPathComboBoxView(QRect(), this);
    m_comboBox->setBackgroundColor(ColorRepair::enhancePathComboboxBgColor());
    m_comboBox->setCornerRadius(4);
    m_comboBox->setBorderWidth(1);
    m_comboBox->setBorderColor(ColorRepair::buyComboBoxBorderColor());
    m_comboBox->hide();
    m_selectPathText = new QLabel(m_comboBox);
    TextFieldConfig::defaultConfig(m_selectPathText);
    // Presses on the label, and on the arrow below, fall through to the box, whose handler opens
    // the pop-up.
    m_selectPathText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrowImg = new QeImageView(m_comboBox);
    m_arrowImg->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrowImg->setImageName(QStringLiteral("buyWindow.combox"));

    m_exportText = new QLabel(this);
    TextFieldConfig::defaultConfig(m_exportText);
    m_exportText->setText(localizedString("Save to"));
    m_exportText->setToolTip(localizedString("Save to"));
    m_exportText->setFont(systemFont(14));
    m_exportText->hide();

    auto restyle = [this] {
        colour(m_contentText, ColorRepair::modelTextColor());
        colour(m_exportText, ColorRepair::modelTextColor());
    };
    restyle();
    // Queued: the label look's own appearance handler runs first and would undo the colours.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, restyle, Qt::QueuedConnection);

    // Stores the full text first, because layoutBar() cuts it again from m_selectPathDisplay once
    // the box has its real width.
    showPath(localizedString("Source file location"));
    setupComboBox();
    // Must come before layoutBar(), which reads height() to place the path box.
    setFixedHeight(kOffHeight);
    layoutBar();
}

void EnhanceExportView::setupComboBox()
{
    m_pathSelectWC = new ExportPathWindowController(this);
    // Both callbacks hold a guarded pointer, so a call that arrives after the bar is destroyed
    // does nothing.
    QPointer<EnhanceExportView> self(this);
    m_pathSelectWC->setWindowCloseBlock([self](const std::optional<QString>& path) {
        if (self)
            self->popupClosed(path);
    });
    m_comboBox->setMouseDown([self] {
        if (self)
            self->togglePopup();
    });
}

// Keeps the full text for the tooltip and for later cuts, and gives the label a version that fits
// the box: 8 px are kept free on the left and 32 on the right for the arrow, so a 174 px box
// leaves 134 px of text.
void EnhanceExportView::showPath(const QString& text)
{
    m_selectPathDisplay = text;
    m_selectPathText->setToolTip(text);
    const int width = std::max(0, m_comboBox->width() - 8 - 32);
    m_selectPathText->setText(m_selectPathText->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
}

// Places the controls by hand. With width 300 and height 88 the box is 174 wide at x = 300 - 12 -
// 174 = 114 and y = 88 - 40 = 48, and the "Save to" label gets 114 - 24 = 90 px. While the bar is
// 42 high the same sums put the box over the first row, which does no harm as it is hidden then.
void EnhanceExportView::layoutBar()
{
    const int w = width();
    const int h = height();
    const int captionH = m_contentText->sizeHint().height();
    m_contentText->setGeometry(12, 22 - captionH / 2, std::max(0, w - 12 - 54), captionH);
    m_switchBtn->setGeometry(w - 12 - 30, 13, 30, 16);
    // A bar narrower than 198 px shrinks the box, down to zero width at 24 px.
    const int boxW = std::min(kBoxMaxWidth, std::max(0, w - 24));
    m_comboBox->setGeometry(w - 12 - boxW, h - 10 - 30, boxW, 30);
    m_selectPathText->setGeometry(8, 0, std::max(0, boxW - 8 - 32), 30);
    m_arrowImg->setGeometry(boxW - 10 - 20, 5, 20, 20);
    const int exportH = m_exportText->sizeHint().height();
    m_exportText->setGeometry(12, m_comboBox->y() + (30 - exportH) / 2, std::max(0, m_comboBox->x() - 12 - 12),
                              exportH);
    // The cut depends on the box's width, so it is redone from the full text after each layout.
    showPath(m_selectPathDisplay);
}

void EnhanceExportView::resizeEvent(QResizeEvent* event)
{
    VyTView::resizeEvent(event);
    layoutBar();
}

void EnhanceExportView::setIsAutoExport(bool on)
{
    m_isAutoExport = on;
    m_switchBtn->setOn(on);
    setFixedHeight(on ? kOnHeight : kOffHeight);
    m_exportText->setVisible(on);
    m_comboBox->setVisible(on);
    // Called directly because a hidden widget gets its resize event only when it is shown.
    layoutBar();
}

void EnhanceExportView::switchBtnClick()
{
    setIsAutoExport(!m_isAutoExport);
}

void EnhanceExportView::togglePopup()
{
    if (m_isShowWindow) {
        m_isShowWindow = false;
        m_pathSelectWC->closeWindow();
        m_comboBox->setBorderColor(ColorRepair::buyComboBoxBorderColor());
        m_arrowImg->setImageName(QStringLiteral("buyWindow.combox"));
        return;
    }
    m_isShowWindow = true;
    m_comboBox->setBorderColor(ColorRepair::themeColor());
    m_arrowImg->setImageName(QStringLiteral("buyWindow.combox_up"));
    m_pathSelectWC->setRetainView(m_comboBox);
    const int popupHeight = m_pathSelectWC->windowHeight();
    // The pop-up's bottom sits 6 above the path box.
    const QPoint boxTop = m_comboBox->mapToGlobal(QPoint(0, 0));
    // The point is the pop-up's top-left corner: with the box top at y = 500 and a pop-up 120 high
    // it is y = 374, so the bottom lands at 494.
    m_pathSelectWC->open(window(), boxTop - QPoint(0, 6 + popupHeight));
    ChildWindow* child = m_pathSelectWC->childWindow();
    QPointer<ExportPathComboBoxView> box(m_comboBox);
    QPointer<ExportPathWindowController> popup(m_pathSelectWC);
    // Works the position out anew from the box's current place and the pop-up's current height at
    // each call; the guards cover either object being gone.
    child->setPlacement([box, popup] {
        if (!box || !popup)
            return QPoint();
        return box->mapToGlobal(QPoint(0, 0)) - QPoint(0, 6 + popup->windowHeight());
    });
}

// A close without a path clears an earlier choice, so selectPath() is empty again and the box
// names the source folder.
void EnhanceExportView::popupClosed(const std::optional<QString>& path)
{
    m_isShowWindow = false;
    m_comboBox->setBorderColor(ColorRepair::buyComboBoxBorderColor());
    m_arrowImg->setImageName(QStringLiteral("buyWindow.combox"));
    m_selectPath = path;
    showPath(path ? *path : localizedString("Source file location"));
}
