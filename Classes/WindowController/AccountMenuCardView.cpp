/*
 * Draws the account card with its header and two rows at fixed coordinates, and restyles itself
 * when its palette changes. updateAvatar() shows the default artwork at once and may then start a
 * download. The answer is decoded on a background queue and handed to the main queue, where it is
 * shown only if the card still exists and still wants that address. A new address or the card's
 * destruction cancels the running download.
 */
#include "WindowController/AccountMenuCardView.h"

#include <QBuffer>
#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

#include "CustomUI/Text/ElidingLabel.h"
#include "Dispatch.h"
#include "ServerAddress.h"
#include "URLSession.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "WindowController/AccountMenuButton.h"

namespace {

constexpr qreal kCornerRadius = 12;
constexpr int kAvatarDiameter = 42;
const QRect kAvatarFrame(12, 15, kAvatarDiameter, kAvatarDiameter);
constexpr int kTextLeft = 62; // 8 after the avatar
constexpr int kTextWidth = 190;
const QRect kDivider(12, 69, 242, 1);
const QRect kMyAccountRow(12, 78, 240, 42); // 14 short of the card's trailing edge
const QRect kMemberCenterRow(12, 124, 240, 42);

// An avatar that stalls this long without a byte is dropped; one larger than this is refused.
constexpr std::chrono::seconds kAvatarIdleLimit(60);
constexpr qint64 kAvatarMaxBytes = 2 * 1024 * 1024;
// Pictures are kept at twice the circle's size for high-density screens.
constexpr int kAvatarPixels = 2 * kAvatarDiameter;

// Paints through an elliptical clip onto a transparent 84 by 84 square, so the corners stay clear;
// an invalid tint leaves the background clear as well. With stretch the image fills the square.
// Without it the whole image is fitted and centred: 200 by 100 becomes 84 by 42, placed at (0,
// 21).
QPixmap circle(const QColor& tint, const QImage& image, bool stretch)
{
    QPixmap result(kAvatarPixels, kAvatarPixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, kAvatarPixels, kAvatarPixels));
    painter.setClipPath(clip);
    if (tint.isValid())
        painter.fillRect(result.rect(), tint);
    if (!image.isNull()) {
        const QSize target = stretch ? QSize(kAvatarPixels, kAvatarPixels)
                                     : image.size().scaled(kAvatarPixels, kAvatarPixels, Qt::KeepAspectRatio);
        const QRect place(QPoint((kAvatarPixels - target.width()) / 2, (kAvatarPixels - target.height()) / 2), target);
        painter.drawImage(place, image);
    }
    painter.end();
    // Set only after painting, so the drawing above works in raw pixels. The 84-pixel result then
    // measures 42 in layout units, the avatar's diameter.
    result.setDevicePixelRatio(2);
    return result;
}

void styleLabel(ElidingLabel* label, int pixelSize, QFont::Weight weight)
{
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

AccountMenuCardView::AccountMenuCardView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accountMenuCard"));
    m_myAccountButton = new AccountMenuButton(localizedString("My Account"), QStringLiteral("accountMenuAccount"), this);
    m_myAccountButton->setObjectName(QStringLiteral("myAccountRow"));
    m_memberCenterButton =
        new AccountMenuButton(localizedString("Membership Center"), QStringLiteral("accountMenuMember"), this);
    m_memberCenterButton->setObjectName(QStringLiteral("memberCenterRow"));

    m_avatarContainerView = new QLabel(this);
    m_avatarContainerView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This grey disc lies under the avatar label and shows through wherever the picture leaves the
    // circle uncovered.
    m_avatarContainerView->setPixmap(circle(QColor(211, 212, 221), {}, true));
    m_avatarContainerView->setScaledContents(true);
    m_avatarImageView = new QLabel(m_avatarContainerView);
    m_avatarImageView->setObjectName(QStringLiteral("avatar"));
    m_avatarImageView->setScaledContents(true);
    m_displayNameLabel = new ElidingLabel(this);
    m_displayNameLabel->setObjectName(QStringLiteral("name"));
    styleLabel(m_displayNameLabel, 16, QFont::DemiBold);
    m_emailLabel = new ElidingLabel(this);
    m_emailLabel->setObjectName(QStringLiteral("email"));
    styleLabel(m_emailLabel, 12, QFont::Normal);
    m_dividerView = new QWidget(this);
    m_dividerView->setAutoFillBackground(true);

    m_avatarContainerView->setGeometry(kAvatarFrame);
    m_avatarImageView->setGeometry(0, 0, kAvatarDiameter, kAvatarDiameter);
    const int nameHeight = m_displayNameLabel->fontMetrics().height() + 2;
    m_displayNameLabel->setGeometry(kTextLeft, kAvatarFrame.top(), kTextWidth, nameHeight);
    const int emailHeight = m_emailLabel->fontMetrics().height() + 2;
    // QRect::bottom() is one less than top plus height, here 15 + 42 - 1 = 56. Adding 1 gives the
    // edge at 57, so the label ends level with the avatar.
    m_emailLabel->setGeometry(kTextLeft, kAvatarFrame.bottom() + 1 - emailHeight, kTextWidth, emailHeight);
    m_dividerView->setGeometry(kDivider);
    m_myAccountButton->setGeometry(kMyAccountRow);
    m_memberCenterButton->setGeometry(kMemberCenterRow);

    // Both calls need the child widgets made above, so they come last.
    updateAvatar(QString());
    updateAppearance();
}

AccountMenuCardView::~AccountMenuCardView()
{
    cancelAvatarDownload();
}

QColor AccountMenuCardView::backgroundColor() const
{
    return m_isDark ? QColor(32, 35, 55) : QColor(Qt::white);
}

QColor AccountMenuCardView::borderColor() const
{
    return m_isDark ? QColor(39, 43, 57) : QColor(231, 232, 240);
}

QColor AccountMenuCardView::shadowColor() const
{
    return m_isDark ? QColor(0, 3, 14, qRound(0.32 * 255)) : QColor(79, 81, 88, qRound(0.2 * 255));
}

qreal AccountMenuCardView::shadowBlurRadius() const
{
    return m_isDark ? 8 : 6;
}

void AccountMenuCardView::updateAppearance()
{
    // While this is set, changeEvent() ignores palette changes, so the restyling below cannot
    // start itself again.
    m_applyingAppearance = true;
    // The same rule as the application's appearance, applied to the palette this card inherits.
    m_isDark = palette().color(QPalette::Window).lightness() < 128;
    // borderColor() depends on m_isDark, which therefore has to be worked out first. Lightness
    // runs from 0 to 255, and exactly 128 still counts as light.
    QPalette divider = m_dividerView->palette();
    divider.setColor(QPalette::Window, borderColor());
    m_dividerView->setPalette(divider);
    // The texts are refreshed together with the colours, so a changed name or address appears once
    // this method runs.
    m_displayNameLabel->setText(m_displayName);
    setTextColor(m_displayNameLabel, m_isDark ? QColor(251, 251, 252) : QColor(22, 24, 33));
    m_emailLabel->setText(m_email);
    setTextColor(m_emailLabel, m_isDark ? QColor(194, 195, 203) : QColor(61, 67, 81));
    m_myAccountButton->updateAppearance(m_isDark);
    m_memberCenterButton->updateAppearance(m_isDark);
    m_applyingAppearance = false;
    update();
    // The shadow behind the card belongs to whoever carries it.
    if (parentWidget())
        parentWidget()->update();
}

void AccountMenuCardView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applyingAppearance)
        updateAppearance();
}

void AccountMenuCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel border on whole pixels, keeping it sharp and
    // inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, backgroundColor());
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(shape);
}

void AccountMenuCardView::cancelAvatarDownload()
{
    if (m_avatarDataTask) {
        m_avatarDataTask->cancel();
        // Dropping the task means a second call finds nothing to cancel.
        m_avatarDataTask.reset();
    }
}

void AccountMenuCardView::showAvatar(const QImage& image, bool isDefault)
{
    m_avatarImage = image;
    m_showsDefaultAvatar = isDefault;
    // The default artwork fills the circle; a user's picture keeps its proportions.
    m_avatarImageView->setPixmap(circle(QColor(), image, isDefault));
}

void AccountMenuCardView::updateAvatar(const QString& urlString)
{
    cancelAvatarDownload();
    // Late results are compared with this value, so recording the new address also discards a
    // picture of a different address that is still being decoded.
    m_avatarURLString = urlString.trimmed();
    // Every early return below, and any failed download or decode, leaves this artwork in place.
    showAvatar(imageNamed(QStringLiteral("accountMenuAvatar")), true);

    // Strict parsing marks a malformed address as invalid instead of trying to repair it.
    const QUrl url(m_avatarURLString, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    // Plain http would hand the address and the picture to anyone on the path; only this
    // machine is reached that way.
    if (!ServerAddress::isUsable(url))
        return;

    URLRequest request;
    request.url = url;
    request.idleTimeout = kAvatarIdleLimit;
    request.maxResponseBytes = kAvatarMaxBytes;
    const QString address = m_avatarURLString;
    // The handler can outlive the card, so it holds a pointer that turns null on destruction, not
    // a plain this.
    QPointer<AccountMenuCardView> card(this);
    // The status is not looked at: whatever arrives is shown if it decodes as a picture.
    m_avatarDataTask = URLSession::dataTask(request, [card, address](const URLResponse& response) {
        if (!response.hasAnswer() || response.body.isEmpty())
            return;
        const QByteArray body = response.body;
        // Decoding is kept off the main thread. The card is only passed along here and is not
        // dereferenced until the main queue, where widgets have to be used.
        DispatchQueue::global().async([card, address, body] {
            // Captured values are const inside this lambda, while QBuffer needs a pointer to a
            // modifiable array.
            QByteArray bytes = body;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Applies the orientation stored in the picture, so a photo saved on its side appears
            // upright; it has to be set before read().
            reader.setAutoTransform(true);
            QImage image = reader.read();
            if (image.isNull())
                return;
            // Only shrinks: 400 by 300 becomes 84 by 63, while a 40 by 40 picture is kept and
            // enlarged later by circle().
            if (image.width() > kAvatarPixels || image.height() > kAvatarPixels)
                image = image.scaled(kAvatarPixels, kAvatarPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            DispatchQueue::main().async([card, address, image] {
                // Checked on the main thread, where the card is also destroyed and its address
                // changed, so neither can happen between the test and the call.
                if (card && card->m_avatarURLString == address)
                    card->showAvatar(image, false);
            });
        });
    });
    // The task is stored before it is started, so cancelAvatarDownload() can already reach it.
    m_avatarDataTask->resume();
}
