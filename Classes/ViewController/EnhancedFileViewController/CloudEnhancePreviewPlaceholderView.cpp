/*
 * Shows a thumbnail or a generic picture and sweeps a scan bar over it, with the bar's position
 * computed from the time elapsed since the start. placeScanBar does this for both the timer's
 * ticks and the layout, so late or skipped ticks do not make the sweep drift. The timer and the
 * ScanAnimation are set and cleared together. The constructor creates the child views, which the
 * other methods then use without testing them.
 */
#include "ViewController/EnhancedFileViewController/CloudEnhancePreviewPlaceholderView.h"

#include <QLabel>
#include <QPointer>

#include <cmath>

#include "CustomUI/View/ScanView.h"
#include "Dispatch.h"
#include "Utilities/ImageNamed.h"

namespace {
constexpr std::chrono::milliseconds kScanFrame{16};
}

// The remainder of the elapsed time makes the sweep repeat. With a toValue of -441 and a duration
// of 2, 3 s after the start leaves 1 s, a fraction of 0.5 and an offset of -220.5; at exactly 2 s
// the offset is back at fromValue.
double CloudEnhancePreviewPlaceholderView::ScanAnimation::valueAt(DispatchTime now) const
{
    const double elapsed = std::chrono::duration<double>(now - beginTime).count();
    // Also keeps a zero duration out of the division below.
    if (elapsed <= 0 || duration <= 0)
        return fromValue;
    const double fraction = std::fmod(elapsed, duration) / duration;
    return fromValue + (toValue - fromValue) * fraction;
}

CloudEnhancePreviewPlaceholderView::CloudEnhancePreviewPlaceholderView(QWidget* parent) : QWidget(parent)
{
    setupView();
}

// The delegated constructor has made the children before the geometry is set, as resizeEvent lays
// them out.
CloudEnhancePreviewPlaceholderView::CloudEnhancePreviewPlaceholderView(const QRect& frame, QWidget* parent)
    : CloudEnhancePreviewPlaceholderView(parent)
{
    setGeometry(frame);
}

CloudEnhancePreviewPlaceholderView::~CloudEnhancePreviewPlaceholderView()
{
    if (m_scanTimer)
        m_scanTimer->cancel();
}

void CloudEnhancePreviewPlaceholderView::setupView()
{
    setObjectName(QStringLiteral("cloudEnhancePreviewPlaceholderView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(236, 236, 243));
    setPalette(background);

    m_thumbnailImageView = new QLabel(this);
    m_thumbnailImageView->setObjectName(QStringLiteral("thumbnailImageView"));
    m_thumbnailImageView->setAlignment(Qt::AlignCenter);
    m_thumbnailImageView->hide();
    m_placeholderImageView = new QLabel(this);
    m_placeholderImageView->setObjectName(QStringLiteral("placeholderImageView"));
    m_placeholderImageView->setAlignment(Qt::AlignCenter);
    const QImage picture = imageNamed(QStringLiteral("file.video"));
    if (!picture.isNull()) {
        const qreal dpr = picture.devicePixelRatio();
        // Scaled in device pixels and then marked with the ratio: at a ratio of 2 the picture is
        // fitted into 160 × 160 pixels and drawn within 80 × 80.
        QImage fitted = picture.scaled(Layout::placeholderSize * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(dpr);
        m_placeholderImageView->setPixmap(QPixmap::fromImage(fitted));
    }
    m_scanView = new ScanView(this);
    m_scanView->setObjectName(QStringLiteral("scanView"));
    m_scanView->hide();
    layoutViews();
}

void CloudEnhancePreviewPlaceholderView::layoutViews()
{
    m_thumbnailImageView->setGeometry(rect());
    const QSize p = Layout::placeholderSize;
    m_placeholderImageView->setGeometry((width() - p.width()) / 2, (height() - p.height()) / 2, p.width(), p.height());
    placeScanBar();
}

void CloudEnhancePreviewPlaceholderView::placeScanBar()
{
    // The design's offset points up; the view's y grows downwards.
    const double offset = m_scanAnimation ? m_scanAnimation->valueAt(DispatchClock::current().now()) : 0;
    // The sign is turned round, so an offset of -220.5 puts the bar at y = 221. Without a sweep it
    // rests at the top.
    m_scanView->setGeometry(0, int(std::lround(-offset)), width(), Layout::scanHeight);
}

void CloudEnhancePreviewPlaceholderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
    showScaledThumbnail();
}

// Scales from the stored original, not from the pixmap on show, so shrinking and then enlarging
// the view loses no detail. A null image or an empty view clears the label instead.
void CloudEnhancePreviewPlaceholderView::showScaledThumbnail()
{
    if (m_thumbnail.isNull() || size().isEmpty()) {
        m_thumbnailImageView->clear();
        return;
    }
    const qreal dpr = devicePixelRatioF();
    QImage fitted = m_thumbnail.scaled(size() * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(dpr);
    m_thumbnailImageView->setPixmap(QPixmap::fromImage(fitted));
}

void CloudEnhancePreviewPlaceholderView::updateThumbnail(const QImage& image)
{
    // Stored first, because showScaledThumbnail reads the member.
    m_thumbnail = image;
    showScaledThumbnail();
    m_thumbnailImageView->setVisible(!image.isNull());
    m_placeholderImageView->setVisible(image.isNull());
}

// The caller gets the same object the view uses, and its share keeps it alive after
// stopScanAnimation.
std::shared_ptr<const CloudEnhancePreviewPlaceholderView::ScanAnimation>
CloudEnhancePreviewPlaceholderView::startScanAnimation()
{
    layoutViews();
    if (m_scanTimer)
        m_scanTimer->cancel();
    m_scanTimer.reset();
    m_scanAnimation.reset();
    m_scanView->show();
    // Brings the bar above the thumbnail and the placeholder, which are its siblings.
    m_scanView->raise();

    auto animation = std::make_shared<ScanAnimation>();
    animation->fromValue = 0;
    // A view 400 high gives -441: the bar's own height of 41 is added so that it is wholly out of
    // sight before it jumps back to the top.
    animation->toValue = -(height() + Layout::scanHeight);
    animation->beginTime = DispatchClock::current().now();
    m_scanAnimation = animation;
    placeScanBar();
    QPointer<CloudEnhancePreviewPlaceholderView> self = this;
    m_scanTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), kScanFrame, [self] {
        // A tick may find the view gone or the sweep stopped, and then does nothing.
        if (self && self->m_scanAnimation)
            self->placeScanBar();
    });
    m_scanTimer->start();
    return animation;
}

void CloudEnhancePreviewPlaceholderView::stopScanAnimation()
{
    if (m_scanTimer)
        m_scanTimer->cancel();
    m_scanTimer.reset();
    m_scanAnimation.reset();
    m_scanView->hide();
    // With the sweep cleared, this puts the hidden bar back at the top.
    placeScanBar();
}
