/*
 * Builds the widgets of one file cell and places them by hand, with no layout object, so each
 * resize runs the placement again. Clicks leave the cell as signals that carry the stored tag. The
 * delete button is shown by the pointer entering and hidden by its leaving or by a notification
 * the cell observes for its whole life.
 */
#include "ViewController/EnhancedFileViewController/EnhancedFileTableCellView.h"

#include <QLabel>
#include <QPointer>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/LayerImageView.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableRowView.h"
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

EnhancedFileTableCellView::EnhancedFileTableCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QLatin1String(identifier));
    setAttribute(Qt::WA_Hover);
    resize(152, 84);

    m_previewIcon = new LayerImageView(this);
    m_previewIcon->setObjectName(QStringLiteral("previewIcon"));
    m_previewIcon->setCornerRadius(6);
    m_previewIcon->setBorderWidth(1);
    m_previewIcon->setBorderColor(QColor(0, 0, 0, 51));
    m_previewIcon->setImageScaling(LayerImageView::Scaling::ProportionallyUpOrDown);

    m_infoView = new VyTView(this);
    m_infoView->setObjectName(QStringLiteral("infoView"));
    m_infoView->setBackgroundColor(QColor(0, 0, 0, 77));
    m_infoView->setCornerRadius(6);

    m_modelImage = new LayerImageView(m_infoView);
    m_modelImage->setObjectName(QStringLiteral("modelImage"));

    m_currentSize = new QLabel(m_infoView);
    m_currentSize->setObjectName(QStringLiteral("CurrentSize"));
    QFont font = m_currentSize->font();
    font.setPointSizeF(10);
    font.setBold(true);
    m_currentSize->setFont(font);
    QPalette palette = m_currentSize->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_currentSize->setPalette(palette);
    m_currentSize->setAlignment(Qt::AlignCenter);

    m_checkBox = new CheckBoxBtn(this);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    // The tag is read at the click, not when connecting, so a reused cell reports the row it was
    // last given.
    connect(m_checkBox, &QAbstractButton::clicked, this, [this] { emit checkBoxAction(m_tag, m_checkBox->state()); });

    m_imageDeleteBtn = new VyTButton(this);
    m_imageDeleteBtn->setObjectName(QStringLiteral("imageDeleteBtn"));
    const QImage normal = imageNamed(QStringLiteral("repairView.delete"));
    const QImage hover = imageNamed(QStringLiteral("repairView.delete.hover"));
    m_imageDeleteBtn->setButtonStateImages({normal, hover, hover, normal});
    m_imageDeleteBtn->hide();
    connect(m_imageDeleteBtn, &QAbstractButton::clicked, this, [this] { emit deleteAction(m_tag); });

    // The observer is held by the notification centre, not by the cell, so it goes through a
    // guarded pointer that turns null with the cell.
    QPointer<EnhancedFileTableCellView> self = this;
    m_hideObserver = NotificationCenter::defaultCenter().addObserver(
        hideDeleteBtnNotification, [self](const QString&, const QVariantMap&, const void*) {
            if (self)
                self->m_imageDeleteBtn->hide();
        });
    // The resize above ran before the children existed, so they are placed once here without
    // waiting for a resize event.
    layoutViews();
}

EnhancedFileTableCellView::~EnhancedFileTableCellView()
{
    NotificationCenter::defaultCenter().removeObserver(m_hideObserver);
}

void EnhancedFileTableCellView::layoutViews()
{
    // The thumbnail fills the cell with a small margin; the size text sits at its lower left,
    // the check box at its upper left, the delete button at its upper right.
    const QRect icon = rect().adjusted(4, 4, -4, -4);
    // At 152 x 84 the icon rectangle is (4, 4) with 144 x 76, so right() is 147 and bottom() 79.
    // That puts the size backing at (8, 57) and the delete button at (126, 8), which ends 4 short
    // of the icon's right edge.
    m_previewIcon->setGeometry(icon);
    m_infoView->setGeometry(icon.left() + 4, icon.bottom() - 22, 52, 18);
    // These two are children of the backing, so their positions are relative to it and stay fixed.
    m_modelImage->setGeometry(4, 2, 14, 14);
    m_currentSize->setGeometry(20, 0, 30, 18);
    m_checkBox->setGeometry(icon.left() + 4, icon.top() + 4, 16, 16);
    m_imageDeleteBtn->setGeometry(icon.right() - 21, icon.top() + 4, 18, 18);
    m_checkBox->raise();
    m_imageDeleteBtn->raise();
}

void EnhancedFileTableCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void EnhancedFileTableCellView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_imageDeleteBtn->show();
}

void EnhancedFileTableCellView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_imageDeleteBtn->hide();
}
