/*
 * Keeps an integer state and derives from it the name of the image to paint. A click reaches
 * setState() through nextCheckState(); setState() syncs the base class's checked flag, picks the
 * image name and only then emits stateChanged(). The name is turned into pixels in paintEvent().
 * Subclasses change the unchecked look through offImageName() alone.
 */
#include "CheckBoxBtn.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "Utilities/ImageNamed.h"

namespace {
constexpr int kBoxSize = 16;
constexpr int kGap = 6;
} // namespace

CheckBoxBtn::CheckBoxBtn(QWidget* parent) : QAbstractButton(parent)
{
    // Checkable so that a click runs nextCheckState() before clicked() goes out.
    setCheckable(true);
    // While this constructor runs, the virtual offImageName() resolves to this class's version, so
    // a subclass that overrides it has to call updateStateImage() again from its own constructor.
    updateStateImage();
}

CheckBoxBtn* CheckBoxBtn::repairRecordCheckBox(QWidget* parent)
{
    auto* box = new CheckBoxBtn(parent);
    box->setText(QString());
    box->setState(0);
    return box;
}

void CheckBoxBtn::setState(int state)
{
    const bool changed = m_state != state;
    m_state = state;
    {
        // setChecked() would emit toggled(); blocking it leaves stateChanged() as the one report.
        // A mixed box counts as unchecked for isChecked().
        const QSignalBlocker block(this);
        setChecked(state == 1);
    }
    setCheckBoxStateImage();
    // Sent last, so a slot already sees the new state and image. Setting the same state again
    // refreshes the image but emits nothing.
    if (changed)
        emit stateChanged(state);
}

void CheckBoxBtn::setCheckBoxStateImage()
{
    updateStateImage();
}

void CheckBoxBtn::updateStateImage()
{
    if (m_state == 0)
        showImage(offImageName());
    else if (m_state == 1)
        showImage(QStringLiteral("checkbox_on"));
    else
        showImage(QStringLiteral("checkbox_mix"));
}

QString CheckBoxBtn::offImageName() const
{
    return QStringLiteral("checkbox_off");
}

void CheckBoxBtn::showImage(const QString& name)
{
    m_imageName = name;
    update();
}

QSize CheckBoxBtn::sizeHint() const
{
    if (text().isEmpty())
        return {kBoxSize, kBoxSize};
    const QFontMetrics fm(font());
    return {kBoxSize + kGap + fm.horizontalAdvance(text()), qMax(kBoxSize, fm.height())};
}

void CheckBoxBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image = imageNamed(m_imageName);
    // Without a title the image takes the shorter side and is centred: a 40 x 20 widget gives a 20
    // px square at x = 10. With a title it is at most 16 px and sits at the left edge.
    const int side = text().isEmpty() ? qMin(width(), height()) : qMin(kBoxSize, height());
    const QRect box(text().isEmpty() ? (width() - side) / 2 : 0, (height() - side) / 2, side, side);
    if (!image.isNull())
        painter.drawImage(box, image);
    if (!text().isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // QRect::right() is left + width - 1, hence the + 1: a 16 px box puts the text at x = 22.
        painter.drawText(rect().adjusted(box.right() + 1 + kGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

void CheckBoxBtn::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled())
            setCheckBoxStateImage();
        else
            showImage(QStringLiteral("checkbox_disable"));
    }
}

void CheckBoxBtn::nextCheckState()
{
    // The base version is not called, since setState() updates the checked flag itself.
    setState(m_state == 1 ? 0 : 1);
}
