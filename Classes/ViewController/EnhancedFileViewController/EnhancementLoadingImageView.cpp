/*
 * Turns a picture by painting it at a new angle on each tick. startAnimating moves the picture
 * from the view into m_rotatingLayer, adds an entry to the layer's animation table and starts a
 * repeating timer; each tick requests a paint, and paintEvent draws the layer at the angle
 * currentRotation works out from the clock. The table entry doubles as the running flag that a
 * second start and isAnimating test. stopAnimating undoes these steps.
 */
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <numbers>

#include "Dispatch.h"

namespace {

// Enough for a smooth turn of a small picture; each tick only asks for a paint.
constexpr std::chrono::milliseconds kFrameInterval{33};

} // namespace

EnhancementLoadingImageView::EnhancementLoadingImageView(QWidget* parent)
    : LayerImageView(parent)
{
    setImageScaling(Scaling::ProportionallyUpOrDown);
}

EnhancementLoadingImageView::EnhancementLoadingImageView(const QRect& frame, QWidget* parent)
    : EnhancementLoadingImageView(parent)
{
    setGeometry(frame);
}

EnhancementLoadingImageView::~EnhancementLoadingImageView()
{
    // The timer is null unless the view is spinning.
    if (m_frameTimer)
        m_frameTimer->cancel();
}

void EnhancementLoadingImageView::startAnimating()
{
    show();
    // Running the steps below again would reset beginTime and make the turn jump back to its
    // start.
    if (m_rotatingLayer.hasAnimation(m_rotationKey))
        return;
    const QImage picture = m_animationImage.isNull() ? image() : m_animationImage;
    if (picture.isNull())
        return;

    // From here on only the layer draws the picture.
    m_animationImage = picture;
    // While the view's own image is empty, m_animationImage keeps the picture for stopAnimating to
    // restore.
    setImage(QImage());
    m_rotatingLayer.contents = picture;
    m_rotatingLayer.inViewLayer = true;
    updateRotationGeometry();

    Animation rotation;
    rotation.keyPath = QStringLiteral("transform.rotation.z");
    rotation.fromValue = 0;
    rotation.toValue = -2 * std::numbers::pi; // one clockwise turn
    rotation.duration = 2.0;
    rotation.repeatsForever = true;
    rotation.beginTime = DispatchClock::current().now();
    m_rotatingLayer.animations.insert(m_rotationKey, rotation);

    // Should a tick run after the view is gone, the guarded pointer reads null and the tick does
    // nothing.
    QPointer<EnhancementLoadingImageView> self = this;
    m_frameTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), kFrameInterval, [self] {
        if (self)
            self->update();
    });
    m_frameTimer->start();
    update();
}

void EnhancementLoadingImageView::stopAnimating()
{
    m_rotatingLayer.animations.remove(m_rotationKey);
    if (m_frameTimer) {
        m_frameTimer->cancel();
        m_frameTimer.reset();
    }
    m_rotatingLayer.inViewLayer = false;
    m_rotatingLayer.contents = QImage();
    // A view that never spun holds nothing here, so its own image is not overwritten with an empty
    // one.
    if (!m_animationImage.isNull()) {
        setImage(m_animationImage);
        m_animationImage = QImage();
    }
    hide();
}

double EnhancementLoadingImageView::currentRotation() const
{
    const auto it = m_rotatingLayer.animations.constFind(m_rotationKey);
    if (it == m_rotatingLayer.animations.constEnd() || it->duration <= 0)
        return 0;
    const double elapsed = std::chrono::duration<double>(DispatchClock::current().now() - it->beginTime).count();
    // A clock that reads earlier than beginTime counts as the start of the turn, not as a negative
    // phase.
    double phase = std::max(0.0, elapsed) / it->duration;
    // Dropping the whole turns keeps the phase below 1: after 5 s at 2 s a turn, 2.5 becomes 0.5
    // and the angle is -pi.
    if (it->repeatsForever)
        phase -= std::floor(phase);
    else
        phase = std::min(phase, 1.0);
    return it->fromValue + (it->toValue - it->fromValue) * phase;
}

double EnhancementLoadingImageView::backingScaleFactor() const
{
    // The top-level widget has a window handle only once its native window exists; until then the
    // primary screen's ratio is used.
    if (const QWidget* top = window(); top && top->windowHandle())
        return top->devicePixelRatioF();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2.0;
}

void EnhancementLoadingImageView::updateRotationGeometry()
{
    // Geometry changes take effect at once: nothing here animates implicitly.
    m_rotatingLayer.anchorPoint = QPointF(0.5, 0.5);
    m_rotatingLayer.bounds = QRectF(QPointF(0, 0), QSizeF(size()));
    // The conversion to QRectF comes before center(): for a 40 by 40 view it gives (20, 20), while
    // QRect::center() would give (19, 19) and the picture would turn off-centre.
    m_rotatingLayer.position = QRectF(rect()).center();
    m_rotatingLayer.contentsScale = backingScaleFactor();
}

void EnhancementLoadingImageView::resizeEvent(QResizeEvent* event)
{
    LayerImageView::resizeEvent(event);
    updateRotationGeometry();
}

void EnhancementLoadingImageView::paintEvent(QPaintEvent* event)
{
    LayerImageView::paintEvent(event);
    if (!m_rotatingLayer.inViewLayer || m_rotatingLayer.contents.isNull())
        return;
    const RotatingLayer& layer = m_rotatingLayer;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the layer's position before rotating makes the picture turn about that
    // point, not about the view's corner.
    painter.translate(layer.position);
    // A negative angle is clockwise with y up; Qt's y grows downwards, so it turns the other way.
    painter.rotate(-currentRotation() * 180.0 / std::numbers::pi);
    const QRectF local(-layer.anchorPoint.x() * layer.bounds.width(), -layer.anchorPoint.y() * layer.bounds.height(),
                       layer.bounds.width(), layer.bounds.height());
    // An 80 pixel wide picture with a device pixel ratio of 2 counts as 40 units wide.
    const QSizeF pictureSize = QSizeF(layer.contents.size()) / layer.contents.devicePixelRatio();
    painter.drawImage(imageRect(local, pictureSize, Scaling::ProportionallyUpOrDown), layer.contents);
}
