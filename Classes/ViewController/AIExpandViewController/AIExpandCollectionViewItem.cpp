/*
 * Builds one strip cell and turns its mouse input into delegate calls. Construction lays out the
 * fixed child views once; later calls only change text, picture and selection. A press or a check
 * box click marks the item selected first and then tells the delegate, which may take the mark
 * back. The selected and hover flags are kept apart and meet in applyBorder(), which must run
 * after either changes.
 */
#include "ViewController/AIExpandViewController/AIExpandCollectionViewItem.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include "CustomUI/Button/CheckClearBGBoxBtn.h"
#include "CustomUI/Button/ImageButton.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"

namespace {

// The bottom shade under the file name: black at 0.5 at the bottom edge to clear 26 px above.
class ShadeView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The gradient runs from the bottom edge upwards, so stop 0 is the dark end and the file
        // name stays readable on a bright picture.
        const QRectF band(0, height() - 26, width(), 26);
        QLinearGradient gradient(band.bottomLeft(), band.topLeft());
        gradient.setColorAt(0, QColor(0, 0, 0, 128));
        gradient.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(band, gradient);
    }
};

} // namespace

AIExpandCollectionViewItem::AIExpandCollectionViewItem(QWidget* parent)
    : TrackingAreaView(QRect(0, 0, kWidth, kHeight), parent)
{
    setObjectName(QStringLiteral("AIExpandCollectionViewItem"));
    setFixedSize(kWidth, kHeight);
    setCornerRadius(7);
    setBackgroundColor(QColor(Qt::transparent));
    setBorderWidth(1);
    setBorderColor(QColor(Qt::transparent));

    m_bgView = new VyTView(this);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    m_bgView->setGeometry(2, 2, kWidth - 4, kHeight - 4);
    m_bgView->setCornerRadius(4);
    m_bgView->setBorderWidth(1);
    m_bgView->setBorderColor(QColor(255, 255, 255, 38));

    m_tempIcon = new QLabel(m_bgView);
    m_tempIcon->setObjectName(QStringLiteral("tempIcon"));
    m_tempIcon->setAlignment(Qt::AlignCenter);
    m_tempIcon->setGeometry(m_bgView->rect());
    m_tempIcon->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("file.img"))));

    m_thumbnail = new QLabel(m_bgView);
    m_thumbnail->setObjectName(QStringLiteral("thumbnail"));
    m_thumbnail->setAlignment(Qt::AlignCenter);
    m_thumbnail->setGeometry(m_bgView->rect().adjusted(1, 1, -1, -1));
    m_thumbnail->hide();

    m_gradientView = new ShadeView(m_bgView);
    m_gradientView->setObjectName(QStringLiteral("gradientView"));
    m_gradientView->setGeometry(m_bgView->rect());
    // The shade is created after the icon and the thumbnail, so it is painted above both; it
    // covers the whole background and must not take the pointer from the item.
    m_gradientView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_textField = new QLabel(m_gradientView);
    m_textField->setObjectName(QStringLiteral("textField"));
    m_textField->setGeometry(8, m_bgView->height() - 22, m_bgView->width() - 16, 18);
    m_textField->setStyleSheet(QStringLiteral("color: white; font-size: 11px;"));

    m_checkBox = new CheckClearBGBoxBtn(this);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setGeometry(8, 8, 16, 16);
    connect(m_checkBox, &QAbstractButton::clicked, this, [this] { checkBoxClick(); });

    m_deleteBtn = new ImageButton(this);
    m_deleteBtn->setObjectName(QStringLiteral("deleteBtn"));
    m_deleteBtn->setImageName(QStringLiteral("repairView.delete"));
    m_deleteBtn->setGeometry(kWidth - 26, 6, 20, 20);
    connect(m_deleteBtn, &QAbstractButton::clicked, this, [this] { deleteBtnClick(); });

    // Selection comes before the report because the page's click handler reads isSelected() to
    // decide whether to move its index.
    setMouseDown([this] {
        setSelected(true);
        if (auto* d = m_delegate.get())
            d->aiExpandCollectionViewItemClicked(this);
    });
    setMouseEntered([this] {
        m_isHover = true;
        applyBorder();
    });
    setMouseExited([this] {
        m_isHover = false;
        applyBorder();
    });
}

void AIExpandCollectionViewItem::applyBorder()
{
    setBorderColor(m_selected || m_isHover ? ColorRepair::themeColor() : VyTColor(QColor(Qt::transparent)));
}

void AIExpandCollectionViewItem::setSelected(bool selected)
{
    m_selected = selected;
    m_checkBox->setState(selected ? 1 : 0);
    applyBorder();
}

// The label holds a name cut in the middle to its width, so the full name is kept in the tool tip,
// where text() reads it back.
void AIExpandCollectionViewItem::setText(const QString& text)
{
    m_textField->setText(m_textField->fontMetrics().elidedText(text, Qt::ElideMiddle, m_textField->width()));
    m_textField->setToolTip(text);
}

QString AIExpandCollectionViewItem::text() const
{
    return m_textField->toolTip();
}

// Selects rather than toggles: clicking a box that is already checked leaves it checked.
void AIExpandCollectionViewItem::checkBoxClick()
{
    setSelected(true);
    if (auto* d = m_delegate.get())
        d->aiExpandCollectionViewItemClicked(this);
}

// The page rebuilds its strip inside this call, so nothing here may rely on the item still being
// in use afterwards.
void AIExpandCollectionViewItem::deleteBtnClick()
{
    if (auto* d = m_delegate.get())
        d->aiExpandCollectionViewItemDelete(this);
}

// A null image brings the placeholder back. Otherwise the picture is fitted with its proportions
// into 140 x 94; a 4000 x 3000 photo becomes 125 x 94.
void AIExpandCollectionViewItem::setThumbnailImage(const QImage& image)
{
    if (image.isNull()) {
        m_thumbnail->hide();
        m_tempIcon->show();
        return;
    }
    m_thumbnail->setPixmap(QPixmap::fromImage(image.scaled(m_thumbnail->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_tempIcon->hide();
    m_thumbnail->show();
}
