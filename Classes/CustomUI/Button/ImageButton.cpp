/*
 * Records the hover and disabled looks in the image name itself by adding or stripping a suffix.
 * Each change goes through setImageName(), which loads the image at once, and paintEvent() draws
 * the loaded image scaled and centred.
 */
#include "ImageButton.h"

#include <QEvent>
#include <QPainter>

#include "Utilities/ImageNamed.h"

namespace {

const QString kHover = QStringLiteral("_hover");
const QString kDisabled = QStringLiteral("_disabled");

QString without(QString name, const QString& part)
{
    // Removes every occurrence, not just one at the end, so a base name must not contain either
    // suffix.
    return name.remove(part);
}

} // namespace

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

ImageButton::ImageButton(const QRect& frame, QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setGeometry(frame);
}

void ImageButton::setImageName(const QString& name)
{
    m_imageName = name;
    m_image = imageNamed(name);
    update();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = m_image.deviceIndependentSize();
    // A 32 x 16 image in a 20 x 20 button becomes 20 x 10, drawn at y = 5.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, m_image);
}

void ImageButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (isEnabled())
        setImageName(m_imageName + kHover);
}

void ImageButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (isEnabled())
        setImageName(without(m_imageName, kHover));
}

void ImageButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    if (isEnabled()) {
        // Both suffixes go, so the plain image shows even under the pointer until the next enter
        // event.
        setImageName(without(without(m_imageName, kDisabled), kHover));
        return;
    }
    // Hover is dropped first, so "a_hover" becomes "a_disabled"; a name already carrying the
    // disabled suffix is left as it is.
    const QString base = without(m_imageName, kHover);
    if (!base.contains(kDisabled))
        setImageName(base + kDisabled);
}
