/*
 * Lays out one table row and swaps its controls as the pointer comes and goes. build() creates the
 * child widgets once, resizeEvent() places them by fixed offsets from the row's size, and the
 * hover handlers exchange the success text for the export button in the same spot. Clicks on the
 * check box go through checkBoxClick(), which updates the view model before it tells the callback.
 * prepareForReuse() restores the look of a row without the pointer.
 */
#include "CustomUI/View/TableView/TableCellView.h"

#include <QLabel>

#include <algorithm>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/ExportButton.h"
#include "CustomUI/Button/ProRepairButton.h"
#include "CustomUI/View/LayerImageView.h"
#include "CustomUI/View/NumberBackgroundView.h"
#include "CustomUI/View/QeImageView.h"
#include "Model/RepairedFileViewModel.h"
#include "Utilities/ImageNamed.h"

TableCellView::TableCellView(QWidget* parent)
    : QWidget(parent)
{
    build();
}

TableCellView::TableCellView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    // Qt holds back the resize event of a widget that has not been shown, so resizeEvent() does
    // not run here while the child pointers are still unset. The row must not be shown before
    // build().
    setGeometry(frame);
    build();
    // Needs the icon that build() creates. Only this constructor rounds and hides it.
    m_proFixIcon->setCornerRadius(4);
    m_proFixIcon->hide();
}

void TableCellView::build()
{
    setAttribute(Qt::WA_Hover);
    m_checkBox = new CheckBoxBtn(this);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setText(QString());
    // The lambda drops the signal's checked flag, because checkBoxClick() works out the new state
    // from the model.
    connect(m_checkBox, &QAbstractButton::clicked, this, [this] { checkBoxClick(); });

    // Siblings created later lie on top, so the creation order puts the background lowest, then
    // the thumbnail, the number and the icon.
    m_thumbnailContainer = new QWidget(this);
    m_thumbnailContainer->setObjectName(QStringLiteral("thumbnailContainer"));
    m_thumbnailBackground = new LayerImageView(m_thumbnailContainer);
    m_thumbnailBackground->setObjectName(QStringLiteral("thumbnailBackground"));
    m_thumbnailBackground->setBackgroundColor(QColor(220, 228, 245));
    m_thumbnailBackground->setCornerRadius(6);
    m_thumbnail = new LayerImageView(m_thumbnailContainer);
    m_thumbnail->setObjectName(QStringLiteral("thumbnail"));
    m_numberBackgroundView = new NumberBackgroundView(m_thumbnailContainer);
    m_numberBackgroundView->setObjectName(QStringLiteral("numberBackgroundView"));
    m_numberText = new QLabel(m_numberBackgroundView);
    m_numberText->setObjectName(QStringLiteral("numberText"));
    m_numberText->setAlignment(Qt::AlignCenter);
    m_numberText->setStyleSheet(QStringLiteral("color: white; font-size: 10px;"));
    m_proFixIcon = new LayerImageView(m_thumbnailContainer);
    m_proFixIcon->setObjectName(QStringLiteral("proFixIcon"));
    m_proFixIcon->setBackgroundColor(QColor(47, 105, 255));
    m_proFixIcon->setImage(imageNamed(QStringLiteral("Pro_fixicon")));
    m_proFixIcon->setImageScaling(LayerImageView::Scaling::ProportionallyUpOrDown);

    m_fileNameText = new QLabel(this);
    m_fileNameText->setObjectName(QStringLiteral("fileNameText"));
    m_fileNameText->setStyleSheet(QStringLiteral("color: #1D2129; font-size: 14px;"));

    m_successTextContainer = new VyTView(this);
    m_successTextContainer->setObjectName(QStringLiteral("successTextContainer"));
    m_successIcon = new QeImageView(m_successTextContainer);
    m_successIcon->setObjectName(QStringLiteral("successIcon"));
    m_succeededText = new QLabel(m_successTextContainer);
    m_succeededText->setObjectName(QStringLiteral("succeededText"));

    m_exportBtn = new ExportButton(this);
    m_exportBtn->setObjectName(QStringLiteral("exportBtn"));
    auto* exportTitle = new QLabel(m_exportBtn);
    exportTitle->setAlignment(Qt::AlignCenter);
    exportTitle->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
    m_exportBtn->setTitleText(exportTitle);
    m_exportBtn->hide();

    m_proBtn = new ProRepairButton(this);
    m_proBtn->setObjectName(QStringLiteral("ProBtn"));
    auto* proTitle = new QLabel(m_proBtn);
    proTitle->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
    m_proBtn->setTitleText(proTitle);
    auto* proIcon = new QLabel(m_proBtn);
    m_proBtn->setIconView(proIcon);
    m_proBtn->hide();
    // A size that is already usable is kept; an empty one, such as from an empty frame, becomes
    // 560 by rowHeight.
    resize(size().isEmpty() ? QSize(560, rowHeight) : size());
}

void TableCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    const int mid = h / 2;
    m_checkBox->setGeometry(14, mid - 9, 18, 18);
    m_thumbnailContainer->setGeometry(44, mid - 26, 64, 52);
    m_thumbnailBackground->setGeometry(6, 0, 52, 44);
    m_thumbnail->setGeometry(0, 4, 64, 48);
    m_numberBackgroundView->setGeometry(36, 30, 26, 16);
    m_numberText->setGeometry(m_numberBackgroundView->rect());
    m_proFixIcon->setGeometry(2, 34, 16, 16);
    // The success text and the export button share this left edge. At width 560 it is 442, and the
    // file name runs from 120 to 430, 12 px short of it. Below width 238 it stays at 120 and the
    // name's width drops to 0.
    const int pillX = std::max(120, w - 118);
    m_fileNameText->setGeometry(120, mid - 10, std::max(0, pillX - 132), 20);
    m_successTextContainer->setGeometry(pillX, mid - 12, 100, 24);
    m_successIcon->setGeometry(10, 8, 8, 8);
    m_succeededText->setGeometry(24, 0, 72, 24);
    m_exportBtn->setGeometry(pillX, mid - 14, 100, 28);
    if (m_exportBtn->titleText())
        m_exportBtn->titleText()->setGeometry(m_exportBtn->rect());
    layoutProButton();
}

// Relies on the row's current size and the title's size hint, so a longer title needs another call
// to take effect.
void TableCellView::layoutProButton()
{
    // At least 142 wide, wider when the title needs it (longer translations), 18 from the right.
    QLabel* title = m_proBtn->titleText();
    const int titleWidth = title ? std::max(110, title->sizeHint().width() + 4) : 110;
    // The 30 px on the left hold the icon, which ends at 26, and 2 px stay free on the right. In a
    // 560 px row a title hint of 90 gives width 142 at x 400; a hint of 150 gives 186 at x 356.
    // Both end at 542, level with the export button.
    const int buttonWidth = 30 + titleWidth + 2;
    const int proX = std::max(120, width() - 18 - buttonWidth);
    m_proBtn->setGeometry(proX, height() / 2 - 14, buttonWidth, 28);
    if (m_proBtn->iconView())
        m_proBtn->iconView()->setGeometry(10, 6, 16, 16);
    if (title)
        title->setGeometry(30, 0, titleWidth, 28);
}

void TableCellView::prepareForReuse()
{
    // A row may be recycled while the pointer is over it, so the hover swap is undone here. Only
    // visibility is reset; texts, check state and callback stay.
    m_successTextContainer->show();
    m_exportBtn->hide();
    m_proBtn->hide();
}

void TableCellView::checkBoxClick()
{
    // The model decides the new state: 1 turns to 0, anything else to 1, and without a model the
    // result is 1.
    const auto model = viewModel();
    const int state = model && model->selectState() == 1 ? 0 : 1;
    m_checkBox->setState(state);
    if (model)
        model->setSelectState(state);
    // Comes last so that the callback finds the new state in both the model and the check box. The
    // model it receives can be null.
    if (m_stateChangeBlock)
        m_stateChangeBlock(model, m_checkBox);
}

bool TableCellView::isSuccessfulRow() const
{
    // A row without a model counts as result 0, so it still reacts to the pointer.
    const auto model = viewModel();
    const quint64 fixResult = model ? model->fixResult() : 0;
    return fixResult == 0 || fixResult == 1;
}

void TableCellView::mouseEntered()
{
    // For other results the visibility is left as it was set elsewhere. mouseExited() makes the
    // same test, so it does not bring back a success text that such a row keeps hidden.
    if (!isSuccessfulRow())
        return;
    m_exportBtn->show();
    m_successTextContainer->hide();
}

void TableCellView::mouseExited()
{
    if (!isSuccessfulRow())
        return;
    m_exportBtn->hide();
    m_successTextContainer->show();
}

void TableCellView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    mouseEntered();
}

void TableCellView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    mouseExited();
}
