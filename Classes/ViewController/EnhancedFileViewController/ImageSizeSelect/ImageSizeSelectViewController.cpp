/*
 * Runs a custom-size tile with a width and a height field that follow the source picture's aspect
 * ratio. Typing goes through textChanged, which rejects anything but digits and marks that side as
 * being edited. The end of the edit goes through editingEnded and applyTypedSide, which fits both
 * sides to the limits and makes them even; selectSize then copies the fields into the custom item,
 * and the delegate is told if the tile is selected. nowSelectItem calls flushEditEnd before it
 * reads the fields, so that a pending edit can be settled first. The view is built on first use.
 */
#include "ImageSizeSelectViewController.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <cmath>

#include <CustomUI/JtEventMonitor/JtEventMonitor.h>
#include <CustomUI/View/TrackingAreaView.h>
#include <Utilities/ColorRepair.h>
#include <Utilities/Localization.h>
#include <Utilities/TextFieldConfig.h>
#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

namespace {

const QColor kHighlight(48, 133, 255, 38); // 0.15 alpha

QString formatted(double value)
{
    return QString::asprintf("%.0f", value);
}

// A field's number: 0 when empty; digits beyond what a double holds read as infinity, which
// counts as above any maximum.
double numberIn(const QString& text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // A failed parse of any kind gives infinity, not just an overflow.
    return ok ? v : HUGE_VAL;
}

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

ImageSizeSelectViewController::ImageSizeSelectViewController(QObject* parent) : QObject(parent) {}

ImageSizeSelectViewController::~ImageSizeSelectViewController()
{
    // Stopped before the view is deleted, because the monitor's handler looks at the two fields.
    if (m_monitor)
        m_monitor->stop();
    // The root view is created without a parent widget, so no parent deletes it.
    delete m_view.data();
}

// Accepts ASCII digits alone, so "-3" and "12.5" fail. Empty text fails too, and callers that
// treat it differently test for it first.
bool ImageSizeSelectViewController::isNumberCode(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Rebuilds the list as four multiples and a custom entry with value 0. A source of 800 by 600
// gives 800x600, 1600x1200, 2400x1800, 3200x2400 and 0x0. Other methods rely on this order: index
// 1 is the 200 % preset and index 4 the custom entry. The items are new objects, so an
// m_selectItem chosen earlier is no longer one of them.
void ImageSizeSelectViewController::setIamgeSize(const QSizeF& size)
{
    m_iamgeSize = size;
    m_comBoxItems.clear();
    for (qint64 value = 1; value <= 4; ++value)
        m_comBoxItems.append(ImageSizeSelectItem::itemWithSize(size * double(value), value));
    m_comBoxItems.append(ImageSizeSelectItem::itemWithSize(QSizeF(0, 0), 0));
}

// Ignores the item passed in and selects the custom entry of the rebuilt list.
void ImageSizeSelectViewController::ssetSelectItem(const Item&, const QSizeF& size)
{
    setIamgeSize(size);
    for (const Item& item : m_comBoxItems)
        item->setIsSelected(false);
    m_comBoxItems[4]->setIsSelected(true);
    m_selectItem = m_comBoxItems[4];
    if (m_view) {
        // clear() does not emit textEdited, so this does not count as an edit. With the fields
        // empty, the placeholders show the source size.
        m_widthEditView->clear();
        m_heighEditView->clear();
        m_widthEditView->setPlaceholderText(formatted(size.width()));
        m_heighEditView->setPlaceholderText(formatted(size.height()));
    }
}

// Before a size has been set the list is empty, so an equivalent item is made on the spot.
ImageSizeSelectViewController::Item ImageSizeSelectViewController::fallbackItem() const
{
    // The 200 % preset stands in for a side that holds something other than digits.
    return m_comBoxItems.size() > 1 ? m_comBoxItems[1] : ImageSizeSelectItem::itemWithSize(m_iamgeSize * 2, 2);
}

TrackingAreaView* ImageSizeSelectViewController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

void ImageSizeSelectViewController::buildView()
{
    m_isEditingHeigh = m_isEditingWidth = m_isAddTo222222 = m_isSelected = false;
    // The defaults apply only if neither limit was set: a caller that sets just a maximum of 5000
    // keeps a minimum of 0.
    if (m_maxWidth == 0 && m_minWidth == 0) {
        m_maxWidth = 8000;
        m_minWidth = 400;
    }
    auto* root = new TrackingAreaView(QRect(0, 0, 200, 64), nullptr);
    m_view = root;
    root->setCornerRadius(6);
    root->setBorderWidth(1);
    root->setBorderColor(QColor(Qt::transparent));
    m_imageSizeView = new VyTView(root);
    m_imageSizeView->setCornerRadius(6);
    m_imageSizeView->setBackgroundColor(QColor(Qt::transparent));
    // The highlight layer covers the whole tile; without this it would take the clicks meant for
    // the root.
    m_imageSizeView->setAttribute(Qt::WA_TransparentForMouseEvents);

    QPointer<ImageSizeSelectViewController> self(this);
    root->setMouseDown([self] {
        if (self)
            self->updateSelectedUI();
    });
    root->setMouseEntered([self] {
        if (self)
            self->setPanelHighlighted(true);
    });
    // A selected tile keeps its highlight when the pointer leaves.
    root->setMouseExited([self] {
        if (self && !self->m_isSelected)
            self->setPanelHighlighted(false);
    });

    m_lastWidthString.clear();
    m_lastHeighString.clear();
    m_customLabel = new QLabel(root);
    m_widthTitleLabView = new QLabel(root);
    m_heighTitleView = new QLabel(root);
    for (QLabel* label : {m_customLabel, m_widthTitleLabView, m_heighTitleView}) {
        TextFieldConfig::defaultConfig(label);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_widthTitleLabView->setText(localizedString("W:"));
    m_heighTitleView->setText(localizedString(" * H:"));
    m_customLabel->setText(localizedString("Custom"));
    m_customLabel->setToolTip(localizedString("Custom"));
    styleLabels(ColorRepair::modelTextColor().color());
    // Queued: the label look's own appearance handler runs first and would undo the colours.
    connect(
        &VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this,
        [this](bool) {
            // The colours are fetched again because the ones set earlier belong to the previous
            // appearance.
            styleLabels(m_isSelected ? ColorRepair::themeColor().color() : ColorRepair::modelTextColor().color());
            setPanelHighlighted(m_isSelected);
        },
        Qt::QueuedConnection);

    m_widthEditView = new QLineEdit(root);
    m_heighEditView = new QLineEdit(root);
    for (QLineEdit* field : {m_widthEditView, m_heighEditView}) {
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
        // Must be in place before setEnable below, which casts the field's effect to this type
        // without a check.
        field->setGraphicsEffect(new QGraphicsOpacityEffect(field));
        // textEdited reports the user's typing and not setText(), so values written by the code
        // never mark a side as edited.
        connect(field, &QLineEdit::textEdited, this, [this, field] { textChanged(field); });
        connect(field, &QLineEdit::editingFinished, this, [this, field] { editingEnded(field); });
        field->installEventFilter(this);
    }
    m_widthEditView->setPlaceholderText(formatted(m_iamgeSize.width()));
    m_heighEditView->setPlaceholderText(formatted(m_iamgeSize.height()));
    // An earlier setEnable call, made before the fields existed, could only store the flag; it
    // takes effect here.
    setEnable(m_enable);
    root->installEventFilter(this);
    // The root already has its size, so the first layout is done by hand and later ones follow its
    // resize events.
    layoutView();

    // Clicks into either field choose the tile too; the field still gets its click.
    m_monitor = JtEventMonitor::initLocalMonitorWithMask(
        JtEventMonitor::LeftMouseDownMask,
        [this](QEvent* event) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint global = mouse->globalPosition().toPoint();
            for (QLineEdit* field : {m_widthEditView, m_heighEditView}) {
                if (field && field->isVisible() && field->rect().contains(field->mapFromGlobal(global))) {
                    // updateSelectedUI calls the delegate, which may destroy the field, and then
                    // focuses the width field; hence the guarded pointer and the second setFocus.
                    QPointer<QLineEdit> clicked(field);
                    updateSelectedUI();
                    // The click goes on to the field it landed in, which keeps the focus.
                    if (clicked)
                        clicked->setFocus(Qt::MouseFocusReason);
                    return;
                }
            }
        },
        this);
    m_monitor->start();
}

void ImageSizeSelectViewController::layoutView()
{
    if (!m_view)
        return;
    const int w = m_view->width();
    const int h = m_view->height();
    m_imageSizeView->setGeometry(0, 0, w, h);
    const int row = h / 2;
    m_customLabel->setGeometry(12, 6, w - 24, row - 6);
    // At the initial width of 200 each field is (200 - 24 - 70) / 2 = 53 wide: the width field
    // starts at 34, the height title at 87 and the height field at 123. The minimum of 24 keeps
    // the fields usable in a narrow tile.
    const int fieldW = std::max(24, (w - 24 - 70) / 2);
    m_widthTitleLabView->setGeometry(12, row, 22, row - 6);
    m_widthEditView->setGeometry(34, row, fieldW, row - 6);
    m_heighTitleView->setGeometry(34 + fieldW, row, 36, row - 6);
    m_heighEditView->setGeometry(70 + fieldW, row, fieldW, row - 6);
}

bool ImageSizeSelectViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        layoutView();
    return QObject::eventFilter(watched, event);
}

void ImageSizeSelectViewController::setEnable(bool enable)
{
    m_enable = enable;
    for (QLineEdit* field : {m_widthEditView, m_heighEditView}) {
        if (!field)
            continue;
        field->setEnabled(enable);
        static_cast<QGraphicsOpacityEffect*>(field->graphicsEffect())->setOpacity(enable ? 1.0 : 0.5);
    }
}

void ImageSizeSelectViewController::setPanelHighlighted(bool on)
{
    if (!m_view)
        return;
    if (on) {
        m_view->setBorderColor(ColorRepair::themeColor());
        m_imageSizeView->setBackgroundColor(kHighlight);
    } else {
        m_view->setBorderColor(QColor(Qt::transparent));
        m_imageSizeView->setBackgroundColor(QColor(Qt::transparent));
    }
}

void ImageSizeSelectViewController::styleLabels(const QColor& color)
{
    for (QLabel* label : {m_customLabel, m_widthTitleLabView, m_heighTitleView}) {
        if (label)
            setLabelColor(label, color);
    }
}

void ImageSizeSelectViewController::updateSelectedUI()
{
    setPanelHighlighted(true);
    styleLabels(ColorRepair::themeColor().color());
    // Set before the delegate is called, so that anything it does in response finds the tile
    // selected.
    m_isSelected = true;
    QPointer<ImageSizeSelectViewController> self(this);
    if (ImageSizeSelectViewDelege* target = m_delege.get())
        target->didSelectCustomSize();
    if (self && m_widthEditView)
        m_widthEditView->setFocus(Qt::OtherFocusReason);
}

void ImageSizeSelectViewController::updateNoSelectedUI()
{
    // Cleared before the focus is: losing the focus can end a pending edit, and editingEnded then
    // corrects the fields without reporting a size for a tile that is no longer selected.
    m_isSelected = false;
    setPanelHighlighted(false);
    styleLabels(ColorRepair::modelTextColor().color());
    if (m_view) {
        if (QWidget* focus = m_view->window()->focusWidget())
            focus->clearFocus();
    }
}

void ImageSizeSelectViewController::textChanged(QLineEdit* field)
{
    const bool width = field == m_widthEditView;
    // New text has not been corrected yet, so flushEditEnd must not skip it.
    m_isAddTo222222 = false;
    (width ? m_isEditingWidth : m_isEditingHeigh) = true;
    // Holds the last accepted text of this side, which replaces a rejected edit: after "12",
    // typing a letter gives "12a", and the field returns to "12".
    QString& last = width ? m_lastWidthString : m_lastHeighString;
    const QString text = field->text();
    if (text.isEmpty())
        last.clear();
    else if (isNumberCode(text))
        last = text;
    else
        field->setText(last);
}

void ImageSizeSelectViewController::editingEnded(QLineEdit* field)
{
    const bool width = field == m_widthEditView;
    bool& editing = width ? m_isEditingWidth : m_isEditingHeigh;
    // Qt reports the end on Return and again on focus loss: an edit ends once. The flag is
    // cleared first because the owner taking the focus back below ends the edit a second time.
    if (!editing)
        return;
    editing = false;
    // The delegate may destroy this object during the call, so no member is touched until the
    // pointer has been tested.
    QPointer<ImageSizeSelectViewController> self(this);
    if (ImageSizeSelectViewDelege* target = m_delege.get())
        target->makeFirstController();
    // If the fields were already corrected during the delegate's call, they are not corrected
    // again.
    if (!self || m_isAddTo222222)
        return;
    const QString text = field->text();
    if (text.isEmpty())
        return;
    if (isNumberCode(text)) {
        width ? setWidthEndValue(text) : setHeightEndValue(text);
    } else {
        const QSizeF fallback = fallbackItem()->size();
        field->setText(formatted(width ? fallback.width() : fallback.height()));
    }
    // Called for its side effect: it writes the corrected fields into the custom item before the
    // delegate receives it.
    selectSize();
    m_view->setBorderWidth(1);
    m_view->setBorderColor(ColorRepair::themeColor());
    if (m_isSelected) {
        if (ImageSizeSelectViewDelege* target = m_delege.get())
            target->SizeSelectUpdata(m_selectItem);
    }
}

void ImageSizeSelectViewController::setWidthEndValue(const QString& text)
{
    applyTypedSide(true, text);
}

void ImageSizeSelectViewController::setHeightEndValue(const QString& text)
{
    applyTypedSide(false, text);
}

// Sets the typed side and derives the other from the source ratio. Empty text clears the other
// side and corrects nothing. The view is built first if needed, which also fills in the default
// limits used in the examples below.
void ImageSizeSelectViewController::applyTypedSide(bool widthTyped, const QString& text)
{
    if (!m_view)
        buildView();
    QLineEdit* typedField = widthTyped ? m_widthEditView : m_heighEditView;
    QLineEdit* otherField = widthTyped ? m_heighEditView : m_widthEditView;
    if (text.isEmpty()) {
        otherField->clear();
        return;
    }
    const double typedSource = widthTyped ? m_iamgeSize.width() : m_iamgeSize.height();
    const double otherSource = widthTyped ? m_iamgeSize.height() : m_iamgeSize.width();
    double typed = numberIn(text);
    typedField->setText(text);
    // Written as a negated test so that zero, negative and NaN sides all end up here, ahead of the
    // division.
    if (!(typedSource > 0) || !(otherSource > 0)) {
        // No aspect ratio to follow: the other side is left alone.
        need22222222();
        return;
    }
    const double ratio = otherSource / typedSource; // other = typed * ratio
    const double maxSide = m_maxWidth;
    const double minSide = m_minWidth;
    auto round = [](double v) { return std::nearbyint(v); };
    // With a 1600 by 1200 source, a typed width of 1000 has ratio 0.75 and gives a height of 750.
    double other = round(typed * ratio);

    // One upper correction, the computed side first.
    if (other > maxSide) {
        // A typed width of 20000 gives a height of 15000, cut to 8000, and a width of 10667. That
        // is still too wide, so the last check below settles on 8000 by 6000. An infinite value
        // from numberIn is caught here as well.
        other = maxSide;
        typed = round(maxSide / ratio);
    } else if (typed > maxSide) {
        typed = maxSide;
        other = round(maxSide * ratio);
    }
    // One lower correction, the computed side first.
    if (other < minSide) {
        // A typed width of 100 gives a height of 75, raised to 400, and a width of 533, which
        // need22222222 turns into 534.
        other = minSide;
        typed = round(minSide / ratio);
    } else if (typed < minSide) {
        typed = minSide;
        other = round(minSide * ratio);
    }
    // For a 3200 by 100 source, a typed width of 1600 gives a height of 50; raising it to 400
    // makes the width 12800. The result is then 8000 by 250, with the short side below the
    // minimum.
    if (typed > maxSide || other > maxSide || typed < minSide || other < minSide) {
        // The ratio is more extreme than the bounds allow: the upper bound wins.
        const bool typedIsLong = typedSource >= otherSource;
        // The floor of 2 keeps the short side even and above zero for very long, thin pictures.
        const double shortSide = std::max(2.0, round(maxSide * std::min(ratio, 1 / ratio)));
        typed = typedIsLong ? maxSide : shortSide;
        other = typedIsLong ? shortSide : maxSide;
    }
    typedField->setText(formatted(typed));
    otherField->setText(formatted(other));
    need22222222();
}

// Raises an odd side to the next even number, 533 to 534. Empty text reads as 0 and so stays
// empty. The flag set at the end marks the fields as corrected until the user types again.
void ImageSizeSelectViewController::need22222222()
{
    for (QLineEdit* field : {m_heighEditView, m_widthEditView}) {
        if (!field)
            continue;
        const qlonglong value = field->text().toLongLong();
        if (value % 2 != 0)
            field->setText(QString::number(value + 1));
    }
    m_isAddTo222222 = true;
}

void ImageSizeSelectViewController::flushEditEnd()
{
    // The correction is not done here: this relies on the delegate moving the focus away, which
    // makes the field report its end and runs editingEnded.
    if (m_isEditingWidth || m_isEditingHeigh) {
        if (ImageSizeSelectViewDelege* target = m_delege.get())
            target->makeFirstController();
        return;
    }
    if (m_isAddTo222222 || !m_view)
        return;
    const QSizeF fallback = fallbackItem()->size();
    const QString width = m_widthEditView->text();
    if (!width.isEmpty()) {
        if (isNumberCode(width))
            setWidthEndValue(width);
        else
            m_widthEditView->setText(formatted(fallback.width()));
    }
    // Read after the width was handled, so when both fields hold digits this is the height just
    // derived from the width.
    const QString height = m_heighEditView->text();
    if (!height.isEmpty()) {
        if (isNumberCode(height))
            setHeightEndValue(height);
        else
            m_heighEditView->setText(formatted(fallback.height()));
    }
}

// A preset returns its own size. The custom item, value 0, takes the numbers in the fields, an
// empty field counting as 0, and stores them, so other holders of the item see the new size. With
// no item selected the result is an invalid QSizeF of -1 by -1, not 0 by 0.
QSizeF ImageSizeSelectViewController::selectSize()
{
    if (!m_selectItem)
        return {};
    if (m_selectItem->value() != 0)
        return m_selectItem->size();
    const QSizeF size = m_view ? QSizeF(numberIn(m_widthEditView->text()), numberIn(m_heighEditView->text())) : QSizeF();
    m_selectItem->setSize(size);
    return size;
}

ImageSizeSelectViewController::Item ImageSizeSelectViewController::nowSelectItem()
{
    // Must come before selectSize, which would otherwise store the text as typed. The returned
    // item is null if nothing is selected.
    flushEditEnd();
    selectSize();
    return m_selectItem;
}
