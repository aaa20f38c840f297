/*
 * Shows one of three things in a rounded box: a thumbnail, a placeholder icon or the failure
 * message, with a play mark over video thumbnails. setContent() stores the images and picks the
 * visible parts, then layoutParts() places them and renders the thumbnail for the current size. A
 * resize goes through the same layout, so the stored original is rendered afresh rather than an
 * already scaled copy.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPreviewView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <ZuDizudor/VyTDarkMode.h>

#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPreviewFailureView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportVideoPlayView.h"

namespace {
// Thumbnails are rendered at twice the point size, as the bundle's images are.
constexpr qreal kScale = 2;
} // namespace

RepairHealthReportPreviewView::RepairHealthReportPreviewView(QWidget* parent)
    : TrackingAreaView(QRect(), parent)
    , m_displayImageView(new QLabel(this))
    , m_tempIcon(new QLabel(this))
    , m_videoPlayView(new RepairHealthReportVideoPlayView(this))
    , m_failureStateView(new RepairHealthReportPreviewFailureView(this))
{
    setBackgroundColor(RepairHealthReportPalette::previewBackground());
    setCornerRadius(8);
    setBorderColor(QColor(Qt::transparent));
    // The labels cover the view, so they must let the mouse through for its hover and press
    // callbacks to fire.
    for (QWidget* part : {static_cast<QWidget*>(m_displayImageView), static_cast<QWidget*>(m_tempIcon)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_displayImageView->setObjectName(QStringLiteral("displayImageView"));
    m_tempIcon->setObjectName(QStringLiteral("tempIcon"));
    m_tempIcon->setAlignment(Qt::AlignCenter);
    m_videoPlayView->setObjectName(QStringLiteral("videoPlayView"));
    m_failureStateView->setObjectName(QStringLiteral("failureStateView"));
    m_videoPlayView->hide();
    m_failureStateView->hide();
    m_tempIcon->hide();
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this] {
        setBackgroundColor(RepairHealthReportPalette::previewBackground());
        // Without a highlight the border has to stay transparent, so it is recoloured only while
        // highlighted.
        if (m_highlighted)
            setBorderColor(RepairHealthReportPalette::previewBorderColor());
    });
}

// Failure wins over everything else. Otherwise a drawable image hides the placeholder, and the
// play mark needs such an image: a video with only a placeholder shows the icon alone.
void RepairHealthReportPreviewView::setContent(const QImage& image, const QImage& placeholder, bool showsVideoPlayOverlay,
                                                bool showsFailureState)
{
    // A present image that cannot be drawn counts as none.
    m_image = image.isNull() || image.width() <= 0 || image.height() <= 0 ? QImage() : image;
    m_placeholder = placeholder;
    const bool shown = !m_image.isNull();
    m_displayImageView->setHidden(showsFailureState);
    m_tempIcon->setHidden(showsFailureState || shown || placeholder.isNull());
    m_videoPlayView->setVisible(shown && showsVideoPlayOverlay && !showsFailureState);
    m_failureStateView->setVisible(showsFailureState);
    QPixmap icon;
    if (!placeholder.isNull()) {
        // A 200 x 100 placeholder becomes 64 x 32 pixels, which the ratio of 2 shows as 32 x 16
        // points, centred in its label.
        icon = QPixmap::fromImage(placeholder.scaled(QSize(32, 32) * kScale, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        icon.setDevicePixelRatio(kScale);
    }
    m_tempIcon->setPixmap(icon);
    layoutParts();
}

// Switching off only makes the border transparent; its width stays as it was.
void RepairHealthReportPreviewView::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setBorderWidth(highlighted ? 1 : borderWidth());
    setBorderColor(highlighted ? RepairHealthReportPalette::previewBorderColor() : VyTColor(QColor(Qt::transparent)));
}

void RepairHealthReportPreviewView::resizeEvent(QResizeEvent* event)
{
    TrackingAreaView::resizeEvent(event);
    layoutParts();
}

// In a box of 230 x 60 the image gets 228 x 58, the icon sits at (99, 14) and the play mark at
// (101, 16). A failure text of two lines needs 52 and starts at y = 4.
void RepairHealthReportPreviewView::layoutParts()
{
    m_displayImageView->setGeometry(rect().adjusted(1, 1, -1, -1));
    m_tempIcon->setGeometry((width() - 32) / 2, (height() - 32) / 2, 32, 32);
    m_videoPlayView->move((width() - 28) / 2, (height() - 28) / 2);
    const int h = m_failureStateView->preferredHeight();
    m_failureStateView->setGeometry(12, (height() - h) / 2, qMax(0, width() - 24), h);
    renderThumbnail();
}

void RepairHealthReportPreviewView::renderThumbnail()
{
    const QSize size = m_displayImageView->size();
    if (m_image.isNull() || size.isEmpty()) {
        // Clears the label, or the previous file's thumbnail would remain.
        m_displayImageView->setPixmap(QPixmap());
        return;
    }
    // Stretched on both axes into a frame with rounded corners.
    QPixmap out(size * kScale);
    // With the ratio set, painting uses points: a 228 x 58 label is drawn in those units onto 456
    // x 116 pixels.
    out.setDevicePixelRatio(kScale);
    // A new pixmap's content is undefined, and the corners outside the clip are never painted.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 8, 8);
    p.setClipPath(clip);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), m_image);
    // Painting must finish before the pixmap is handed to the label.
    p.end();
    m_displayImageView->setPixmap(out);
}
