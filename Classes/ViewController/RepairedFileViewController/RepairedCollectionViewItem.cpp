/*
 * Draws one tile as a stack of child widgets placed by hand: the order of creation in the
 * constructor is the stacking order, and resizeEvent gives each one its rectangle. Mouse presses,
 * hovers and check-box clicks arrive as callbacks, change the state of the item or the model, and
 * lead on to the border or the delegate. The model is held weakly, so the tile does not keep it
 * alive and has to cope with its being gone.
 */
#include "ViewController/RepairedFileViewController/RepairedCollectionViewItem.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Model/PreviewViewModel.h"
#include "Utilities/ColorRepair.h"

namespace {

// The bottom 26 px darken downward behind the name.
class GradientShade : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // On a tile 108 px high the band covers y 82 to 107, and the black goes from alpha 0 at
        // its top to 128, about half, at its bottom.
        const QRect band(0, height() - 26, width(), 26);
        QLinearGradient gradient(band.topLeft(), band.bottomLeft());
        gradient.setColorAt(0, QColor(0, 0, 0, 0));
        gradient.setColorAt(1, QColor(0, 0, 0, 128));
        painter.fillRect(band, gradient);
    }
};

const VyTColor kFaintWhite = VyTColor(QColor::fromRgbF(1, 1, 1, 0.15f));

} // namespace

RepairedCollectionViewItem::RepairedCollectionViewItem(QWidget* parent) : CollectionViewItem(parent)
{
    setObjectName(QString::fromLatin1(identifier));
    // The tile is still hidden here, so Qt holds the resize event back until it is shown;
    // resizeEvent uses child widgets that do not exist yet at this point.
    resize(itemSize());
    m_view = new TrackingAreaView(this);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->setCornerRadius(8);
    m_view->setBorderWidth(1);
    m_view->setBorderColor(VyTColor(Qt::transparent));
    m_bgView = new VyTView(m_view);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    m_bgView->setCornerRadius(8);
    m_bgView->setBorderWidth(1);
    m_bgView->setBorderColor(kFaintWhite);
    m_thumbnail = new QLabel(m_view);
    m_thumbnail->setObjectName(QStringLiteral("thumbnail"));
    m_thumbnail->setAlignment(Qt::AlignCenter);
    m_tempIcon = new QLabel(m_view);
    m_tempIcon->setObjectName(QStringLiteral("tempIcon"));
    m_tempIcon->setAlignment(Qt::AlignCenter);
    m_videoPlayIcon = new QLabel(m_view);
    m_videoPlayIcon->setObjectName(QStringLiteral("videoPlayIcon"));
    m_videoPlayIcon->setAlignment(Qt::AlignCenter);
    m_gradientView = new GradientShade(m_view);
    m_gradientView->setObjectName(QStringLiteral("gradientView"));
    m_gradientView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textField = new QLabel(m_view);
    m_textField->setObjectName(QStringLiteral("textField"));
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setStyleSheet(QStringLiteral("color: white;"));
    m_checkBox = new CheckBoxBtn(m_view);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    connect(m_checkBox, &QAbstractButton::clicked, this, [this] { checkBoxClick(); });

    m_view->setMouseDown([this] {
        // Selected first, so the tile's border is already updated when the delegate is told.
        setSelected(true);
        if (m_delegate)
            m_delegate->repairedCollectionViewItemClicked(this);
    });
    m_view->setMouseEntered([this] {
        m_isHover = true;
        updateBorder();
    });
    m_view->setMouseExited([this] {
        m_isHover = false;
        updateBorder();
    });
}

RepairedCollectionViewItem::~RepairedCollectionViewItem() = default;

void RepairedCollectionViewItem::resizeEvent(QResizeEvent* event)
{
    CollectionViewItem::resizeEvent(event);
    const QRect all = rect();
    m_view->setGeometry(all);
    m_bgView->setGeometry(all);
    m_thumbnail->setGeometry(all);
    m_tempIcon->setGeometry(all);
    m_videoPlayIcon->setGeometry(QRect(all.center() - QPoint(12, 12), QSize(24, 24)));
    m_gradientView->setGeometry(all);
    m_textField->setGeometry(QRect(8, all.height() - 22, all.width() - 16, 18));
    m_checkBox->setGeometry(QRect(all.width() - 24, 6, 18, 18));
}

void RepairedCollectionViewItem::checkBoxClick()
{
    const auto model = m_viewModel.lock();
    if (model) {
        // A state of 1 turns to 0 and 0 to 1, while another value is left alone. The box is then
        // set from the model, so it shows what the model holds. With the model gone this part is
        // skipped, but the delegate is still told.
        if (model->selectState() == 1)
            model->setSelectState(0);
        else if (model->selectState() == 0)
            model->setSelectState(1);
        m_checkBox->setState(int(model->selectState()));
    }
    if (m_delegate)
        m_delegate->repairedCollectionViewItemCheckBoxClicked(this);
}

void RepairedCollectionViewItem::setSelected(bool selected)
{
    CollectionViewItem::setSelected(selected);
    updateBorder();
}

void RepairedCollectionViewItem::updateBorder()
{
    m_view->setBorderColor(isSelected() || m_isHover ? ColorRepair::themeColor() : VyTColor(Qt::transparent));
}

void RepairedCollectionViewItem::prepareForReuse()
{
    m_viewModel.reset();
    m_thumbnail->clear();
    m_tempIcon->clear();
    m_textField->clear();
    // Hover is cleared before setSelected(false), since that call ends in updateBorder(), which
    // reads both flags; the other way round, a hovered tile would keep the theme colour. The
    // delegate stays set.
    m_isHover = false;
    setSelected(false);
}
