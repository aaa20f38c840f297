/*
 * Builds and paints a progress card whose centrepiece is a turning emblem. The card owns small
 * paint objects that are not widgets; the emblem widget reads their frames, colours and angles
 * whenever it paints. Motion comes from the clock: starting a run stores key angles and a begin
 * time, and the frame timer merely asks for a repaint, during which the angles are worked out.
 * Colour changes go through updateAppearance, which drops or outdates the cached images so that
 * the next paint rebuilds them. Children and paint objects must exist before appearance, layout or
 * animation code runs, so setupView comes first in the constructor.
 */
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QtMath>

#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

#include "Accessibility.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "Dispatch.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "CustomUI/View/ShadowBlur.h"
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>

namespace {

constexpr std::chrono::milliseconds kFrameInterval{16}; // 60 frames a second
// Side of the emblem square in points. The frames of the paint objects are laid out around its
// middle, (100, 100).
constexpr double kEmblemSide = 200;
constexpr double kBlurRadius = 12;
// Radians, about 75 degrees counter-clockwise. The slice's first key angle is this same constant,
// so starting a run does not make it jump.
constexpr double kSliceRestingRotation = -1.309;

QColor rgbF(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Channels run from 0 to 255 while alpha runs from 0 to 1, unlike rgbF above, where the four
// values share the 0 to 1 range.
QColor rgb255(int r, int g, int b, double a = 1)
{
    QColor c(r, g, b);
    c.setAlphaF(float(a));
    return c;
}

// The y of a cubic Bézier easing curve from (0, 0) to (1, 1) at x.
double easeInEaseOut(double x)
{
    constexpr double x1 = 0.5, y1 = 0, x2 = 0.5, y2 = 1;
    auto bezier = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // The curve is given by a parameter t, not by x, so t is first found by bisection; x rises
    // steadily with t, which makes that possible. Forty halvings narrow t to about 1e-12. For x =
    // 0.25 this gives t of about 0.202 and a result of about 0.106; x = 0.5 gives 0.5.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (bezier(t, x1, x2) < x)
            lo = t;
        else
            hi = t;
    }
    return bezier(t, y1, y2);
}

// Blurs a premultiplied ARGB image in place by a Gaussian of the given sigma (pixels), with
// transparent surroundings. Wide kernels run on a reduced copy (the content is a soft gradient,
// so nothing visible is lost) to keep the first paint quick.
void gaussianBlurPremultiplied(QImage& image, double sigma)
{
    // Below half a pixel the blur would hardly show, so the image is left untouched.
    if (sigma < 0.5 || image.isNull())
        return;
    const QSize fullSize = image.size();
    const qreal dpr = image.devicePixelRatio();
    // A sigma of 12 gives a reduction of 4: the work runs at a quarter of the width and height
    // with a sigma of 3 and a radius of 9, so 19 samples per pass. Sigmas under 6 are not reduced.
    const int reduction = std::max(1, int(sigma / 3));
    QImage work = reduction > 1
                      ? image.scaled(std::max(1, fullSize.width() / reduction), std::max(1, fullSize.height() / reduction),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      : image;
    // The loops below read and write scan lines as 32-bit QRgb values, so the format must be fixed
    // here whatever scaling returned.
    work = work.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double s = sigma / reduction;
    const int radius = int(std::ceil(3 * s));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * s * s)));
        sum += kernel[size_t(i + radius)];
    }
    // Scaling the weights to a sum of 1 keeps flat areas at their brightness, although the curve
    // is cut off at three sigmas.
    for (float& k : kernel)
        k /= sum;

    const int w = work.width(), h = work.height();
    // A Gaussian can be split into a horizontal and a vertical pass, so the cost grows with the
    // radius and not with its square. The first pass goes from src to tmp, and floats put off
    // rounding until the end.
    std::vector<float> src(size_t(w) * size_t(h) * 4), tmp(src.size(), 0.f);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(work.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            float* p = &src[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = float(qRed(line[x]));
            p[1] = float(qGreen(line[x]));
            p[2] = float(qBlue(line[x]));
            p[3] = float(qAlpha(line[x]));
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            // Samples beyond the edge are skipped without raising the other weights, which is the
            // same as reading transparent pixels there. The image therefore fades towards its
            // borders.
            const int from = std::max(-radius, -x), to = std::min(radius, w - 1 - x);
            for (int k = from; k <= to; ++k) {
                const float weight = kernel[size_t(k + radius)];
                const float* p = &src[(size_t(y) * size_t(w) + size_t(x + k)) * 4];
                acc[0] += weight * p[0];
                acc[1] += weight * p[1];
                acc[2] += weight * p[2];
                acc[3] += weight * p[3];
            }
            std::copy(acc, acc + 4, &tmp[(size_t(y) * size_t(w) + size_t(x)) * 4]);
        }
    // The vertical pass reads from tmp alone, so its results can go straight into the working
    // image without disturbing later rows.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(work.scanLine(y));
        const int from = std::max(-radius, -y), to = std::min(radius, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = from; k <= to; ++k) {
                const float weight = kernel[size_t(k + radius)];
                const float* p = &tmp[(size_t(y + k) * size_t(w) + size_t(x)) * 4];
                acc[0] += weight * p[0];
                acc[1] += weight * p[1];
                acc[2] += weight * p[2];
                acc[3] += weight * p[3];
            }
            auto channel = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int a = channel(acc[3]);
            // In premultiplied pixels no colour may exceed its alpha. The four channels are
            // rounded separately, so a colour could end up one above it, and the cap restores the
            // rule.
            line[x] = qRgba(std::min(channel(acc[0]), a), std::min(channel(acc[1]), a), std::min(channel(acc[2]), a), a);
        }
    }
    // The exact original size is asked for because the integer division may have dropped a
    // remainder: 210 pixels reduced by 4 become 52, and 52 times 4 is just 208.
    if (reduction > 1)
        work = work.scaled(fullSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    work.setDevicePixelRatio(dpr);
    image = work;
}

// The smallest rectangle holding every pixel of a premultiplied image that is not fully transparent.
QRect visiblePixels(const QImage& image)
{
    // The bounds start inside out, so the first visible pixel sets all four. If right is still -1
    // after the scan, nothing was visible and an empty rectangle is returned.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A widget has no window handle until its native window exists. Before that the primary screen's
// ratio stands in, and with no screen at all 2 is assumed.
double backingScaleFactor(const QWidget* widget)
{
    if (widget && widget->window() && widget->window()->windowHandle())
        return widget->window()->windowHandle()->devicePixelRatio();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // The palette is copied, changed and set again so that its other colours survive. Setting the
    // role without a group changes it for the active, inactive and disabled states together.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QFont systemFont(int size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

// The box is in points. It is multiplied by the image's own pixel ratio and the result is tagged
// with that ratio again, so a box of 88 by 74 with an image at ratio 2 yields 176 by 148 pixels
// shown at 88 by 74. With the aspect kept, one side may come out shorter. A null image gives a
// null pixmap.
QPixmap fittedPixmap(const QImage& image, const QSize& box, bool keepAspect)
{
    if (image.isNull())
        return {};
    const qreal dpr = image.devicePixelRatio();
    QImage scaled = image.scaled(box * dpr, keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(scaled);
}

// A one-line label that shortens its text (at the tail or in the middle) to fit, keeping the
// full text as its text.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        // The text is shortened during painting, so a new width or text takes effect at the next
        // repaint and text() still returns the full string.
        painter.drawText(rect(), int(alignment()), fontMetrics().elidedText(text(), m_mode, width()));
    }

private:
    Qt::TextElideMode m_mode;
};

// A label over or under the turning emblem, repainted with it at every frame (the emblem is not
// opaque, and it overlaps the title, the description and the background). On a dense screen what it
// draws is kept as an image, made again only when the text, picture, font, colours, size or scale
// change, so a frame costs one blend instead of laying out the text anew. (At one pixel a point,
// text drawn onto a transparent image blends a little differently from text drawn in place, so
// there the label draws itself.)
class EmblemLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const qreal scale = devicePixelRatioF();
        if (scale <= 1) {
            QLabel::paintEvent(event);
            return;
        }
        const QPixmap shown = pixmap();
        // This records what the drawing below depends on. An input used there but left out of here
        // would leave an outdated image on screen after it changed.
        const Look look{text(), font().key(), palette().color(foregroundRole()).rgba(), size(), scale, shown.cacheKey(),
                        int(alignment()), isEnabled(), wordWrap()};
        // A fresh Look has a scale of 0, and this branch is reached with a scale above 1, so the
        // first paint finds a difference and makes the image.
        if (!(look == m_look)) {
            // The size is in device pixels, and the ratio set next lets the drawing code go on
            // using points. A label of 120 by 38 at scale 2 gets 240 by 76 pixels.
            QImage image((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            // As a plain label draws itself: its picture, else its text, in its contents rectangle.
            QPainter painter(&image);
            painter.setFont(font());
            // Left and right are swapped here for right-to-left layouts, because the style
            // functions are given plain flags. Word wrap is a property of the label and has to be
            // added as a flag.
            const int align = int(QStyle::visualAlignment(layoutDirection(), alignment())) | (wordWrap() ? Qt::TextWordWrap : 0);
            if (!shown.isNull())
                style()->drawItemPixmap(&painter, contentsRect(), align, shown);
            else
                style()->drawItemText(&painter, contentsRect(), align, palette(), isEnabled(), text(), foregroundRole());
            // Painting ends before the image is handed to the member, so the two can share the
            // pixels.
            painter.end();
            m_image = image;
            m_look = look;
        }
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), m_image);
    }

private:
    // What the kept image was drawn from.
    struct Look {
        QString text;
        QString font;
        QRgb color = 0;
        QSize size;
        qreal scale = 0;
        qint64 picture = 0;
        int alignment = 0;
        bool enabled = false;
        bool wrapped = false;
        // The defaulted comparison covers the fields as they are declared, so a field added to
        // Look joins the check by itself.
        bool operator==(const Look&) const = default;
    };
    QImage m_image;
    Look m_look;
};

} // namespace

// The emblem's square: paints halos, ellipses, centre disc and slice; the centre icon, the
// percentage and the error image are its children, in that order, above them. The parts that do
// not turn (the halos; the disc with its shadow) are kept as two images, drawn again only when
// their look or the scale changes.
class CloudEnhancingEmblemView : public QWidget {
public:
    CloudEnhancingEmblemView(CloudVideoEnhancingView* card, QWidget* parent) : QWidget(parent), m_card(card)
    {
        // The square reaches 8 points over the title and 8 over the description, so mouse events
        // must go past it to what lies below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The time is read once per paint. If the parts or bands read the clock themselves, their
        // angles would differ slightly and a turning shape would show steps where two bands meet.
        const DispatchTime now = DispatchClock::current().now();
        const double scale = backingScaleFactor(this);
        // On a dense screen the three turning ellipses are drawn and put together at one pixel a
        // point and then enlarged: they are blurred far beyond a pixel, so this looks the same,
        // and blurring and turning an image cost per pixel.
        const bool joinedEllipses = scale > 1;
        // This must come before painting, since an ellipse with no image draws nothing. It costs
        // little on most frames: an ellipse whose size and scale are unchanged returns at once.
        for (CloudEnhancingAnimatedEllipseView* ellipse :
             {m_card->m_outerEllipseView.get(), m_card->m_middleEllipseView.get(), m_card->m_innerEllipseView.get()})
            ellipse->layout(joinedEllipses ? 1 : scale);
        updateStillLayers(scale);

        const QRect area = event->rect() & rect();
        if (joinedEllipses)
            paintEllipsesAtOnePixelAPoint(now, area);

        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Converts the limit from device rows to points: 90 at scale 1, 60 at 1.5 and 45 at 2. It
        // never falls below 1, which keeps the loop moving.
        const int band = std::max(1, int(kBandRows / std::max(1.0, scale)));
        for (int top = area.top(); top <= area.bottom(); top += band) {
            // QRect's bottom is the last row inside it, hence the + 1. With 200 rows and bands of
            // 45, the tops are 0, 45, 90, 135 and 180, and the last band is 20 high. The new clip
            // replaces that of the band before.
            painter.setClipRect(QRect(area.left(), top, area.width(), std::min(band, area.bottom() + 1 - top)));
            // The order sets the depth: halos at the back, then ellipses, disc and slice. The
            // layers are drawn whole for each band and the clip cuts them to it.
            painter.drawImage(QPointF(0, 0), m_halos);
            if (joinedEllipses) {
                // The target rectangle is in points and the source has one pixel for each, so the
                // painter enlarges the image by the screen's scale here.
                painter.drawImage(QRectF(QPointF(0, 0), QSizeF(m_ellipses.size())), m_ellipses);
            } else {
                m_card->m_outerEllipseView->paint(painter, now);
                m_card->m_middleEllipseView->paint(painter, now);
                m_card->m_innerEllipseView->paint(painter, now);
            }
            painter.drawImage(QPointF(0, 0), m_disc);
            m_card->m_rotatingSliceView->paint(painter, now, scale);
        }
    }

private:
    // Drawings are made in bands of fewer than 96 device rows: the raster engine then blends on
    // this thread, where a taller drawing wakes its helper threads, which at 60 frames a second
    // costs several times the drawing itself.
    static constexpr int kBandRows = 90;

    void paintEllipsesAtOnePixelAPoint(DispatchTime now, const QRect& area)
    {
        if (m_ellipses.size() != size())
            m_ellipses = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&m_ellipses);
        // Source mode replaces pixels where the default mode blends. Filling with a transparent
        // colour in the default mode would change nothing, and the ellipses of earlier frames
        // would pile up.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // At one pixel a point, points and device rows are the same, so the band limit needs no
        // conversion here.
        for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
            painter.setClipRect(QRect(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top)));
            m_card->m_outerEllipseView->paint(painter, now);
            m_card->m_middleEllipseView->paint(painter, now);
            m_card->m_innerEllipseView->paint(painter, now);
        }
    }

    void updateStillLayers(double scale)
    {
        const CloudEnhancingCenterBackgroundView& disc = *m_card->m_centerBackgroundView;
        // A change of look is noticed through the values in this key. The disc's gradient
        // positions and shadow offset are not among them; updateAppearance sets them together with
        // colours that are, so they are picked up along with those. A value that changes on its
        // own would have to be added.
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                                .arg(scale)
                                .arg(m_card->m_outerHaloView->fillColor().rgba())
                                .arg(m_card->m_innerHaloView->fillColor().rgba())
                                .arg(disc.gradientFrom.rgba())
                                .arg(disc.gradientTo.rgba())
                                .arg(disc.borderColor.rgba())
                                .arg(disc.shadowColor.rgba())
                                .arg(disc.shadowRadius);
        // The key does not hold the widget's size, so a resize is caught by comparing the size of
        // the kept image in device pixels.
        if (key == m_stillKey && m_halos.size() == size() * scale)
            return;
        // Gives the callback a transparent image the size of the emblem with the pixel ratio
        // already set, so it draws in the emblem's own points.
        auto layer = [&](const std::function<void(QPainter&)>& draw) {
            QImage image((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter);
            return image;
        };
        m_halos = layer([&](QPainter& p) {
            m_card->m_outerHaloView->paint(p);
            m_card->m_innerHaloView->paint(p);
        });
        // Disc and halos cannot share an image, because the turning ellipses are drawn between
        // them.
        m_disc = layer([&](QPainter& p) { disc.paint(p); });
        m_stillKey = key;
    }

    // Not owned. The card is also this widget's parent, and the paint objects reached through it
    // belong to the card.
    CloudVideoEnhancingView* m_card;
    QImage m_halos;
    QImage m_disc;
    // The turning ellipses of the frame being painted, one pixel a point (dense screens only).
    QImage m_ellipses;
    QString m_stillKey;
};

// ---- Rotation ---------------------------------------------------------------------------------

double CloudEnhancingRotationAnimation::valueAt(DispatchTime now) const
{
    // Without values there is no angle to give, so the answer is no rotation.
    if (values.isEmpty())
        return 0;
    const double elapsed = std::chrono::duration<double>(now - beginTime).count();
    // Before the begin time the first value holds. It is also the answer when the data cannot be
    // interpolated: no positive duration, a single value, or key times that do not match the
    // values in number.
    if (elapsed <= 0 || duration <= 0 || values.size() < 2 || keyTimes.size() != values.size())
        return values.first();
    // The remainder makes the animation repeat without end. With values 0, 6.283, 12.566 at key
    // times 0, 0.5, 1 and a duration of 4, an elapsed time of 5 seconds gives a fraction of 0.25.
    // That is halfway through the first stretch, where the easing returns 0.5, so the angle is
    // about 3.14.
    const double fraction = std::fmod(elapsed, duration) / duration;
    for (qsizetype i = 0; i + 1 < keyTimes.size(); ++i) {
        // The first stretch that ends at or after the fraction is the one in use, which relies on
        // key times in rising order.
        if (fraction > keyTimes.at(i + 1))
            continue;
        const double span = keyTimes.at(i + 1) - keyTimes.at(i);
        // Two equal key times make a stretch of no length. It counts as finished, which avoids a
        // division by zero and jumps to its end value.
        const double local = span > 0 ? (fraction - keyTimes.at(i)) / span : 1;
        // Easing applies to a stretch and not to the whole cycle, so the turn slows down and
        // speeds up again at the inner key times.
        return values.at(i) + (values.at(i + 1) - values.at(i)) * easeInEaseOut(std::clamp(local, 0.0, 1.0));
    }
    // Reached when the last key time lies below the current fraction; the final value is then held
    // until the cycle starts over.
    return values.last();
}

void CloudEnhancingRotationTarget::addAnimation(const QString& key, const CloudEnhancingRotationAnimation& animation)
{
    // Inserting under a key already present replaces that animation, so starting again does not
    // add up.
    m_animations.insert(key, animation);
}

// Returns a pointer into the stored animations, or null for an unknown key. Use it before
// animations are added or removed, as that may invalidate it.
const CloudEnhancingRotationAnimation* CloudEnhancingRotationTarget::animation(const QString& key) const
{
    auto it = m_animations.constFind(key);
    return it == m_animations.constEnd() ? nullptr : &it.value();
}

double CloudEnhancingRotationTarget::rotationAt(DispatchTime now) const
{
    if (m_animations.isEmpty())
        return m_restingRotation;
    // Animations are not combined: the first one stored decides the angle. startAnimating gives
    // each target a single key, so there is no choice to make.
    return m_animations.constBegin().value().valueAt(now);
}

// ---- Halo and centre disc ---------------------------------------------------------------------

void CloudEnhancingHaloView::paint(QPainter& painter) const
{
    // The painter is shared by several paint objects, so pen and brush are put back for the next
    // one.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fillColor);
    painter.drawEllipse(frame);
    painter.restore();
}

// These defaults equal the light colours that updateAppearance sets.
CloudEnhancingCenterBackgroundView::CloudEnhancingCenterBackgroundView()
    : gradientFrom(Qt::white), gradientTo(rgbF(0.9, 0.95, 1.0)), borderColor(rgbF(0.84, 0.86, 0.93)),
      shadowColor(rgbF(0.32, 0.56, 1.0, 0.25))
{
}

void CloudEnhancingCenterBackgroundView::paint(QPainter& painter) const
{
    if (frame.isEmpty())
        return;
    painter.save();
    QPainterPath disc;
    disc.addEllipse(frame);
    if (shadowColor.alpha() > 0) {
        // The shadow is drawn at one pixel a point, so it needs the target's size in points: in
        // device pixels a dense target's would be blurred over four times the area it shows.
        QRect device;
        if (const QPaintDevice* target = painter.device()) {
            // An image reports its width and height in pixels, so dividing by its ratio gives
            // points: 400 pixels at ratio 2 become 200. The minimum of 1 keeps the result from
            // growing for a ratio below that.
            const qreal ratio = std::max<qreal>(1, target->devicePixelRatioF());
            device = QRect(0, 0, int(std::ceil(target->width() / ratio)), int(std::ceil(target->height() / ratio)));
        }
        // The key lists what goes into the shadow image: the disc's frame, the colour, offset and
        // radius, and the target size. The blur is therefore repeated only after one of them
        // changes.
        const QString key = QStringLiteral("%1,%2,%3,%4|%5|%6,%7|%8|%9x%10")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(shadowColor.rgba())
                                .arg(shadowOffset.x())
                                .arg(shadowOffset.y())
                                .arg(shadowRadius)
                                .arg(device.width())
                                .arg(device.height());
        if (key != m_shadowKey) {
            m_shadow = ShadowBlur::shadowImage(disc, device.size(), shadowColor, shadowOffset, shadowRadius, false);
            m_shadowKey = key;
        }
        if (!m_shadow.isNull())
            painter.drawImage(QPointF(0, 0), m_shadow);
    }
    // First colour at the top, second at the bottom.
    QLinearGradient gradient(frame.center().x(), frame.top(), frame.center().x(), frame.bottom());
    gradient.setColorAt(gradientFromLocation, gradientFrom);
    gradient.setColorAt(gradientToLocation, gradientTo);
    // When the gradient starts further down, the part above stays in the first colour. In the dark
    // look the start is 0.355, which on a disc 128.8 high is about 45.7 points from the top.
    if (gradientFromLocation > 0)
        gradient.setColorAt(0, gradientFrom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(frame);
    if (borderWidth > 0) {
        // The border lies inside the disc, as a layer's border does.
        QPen pen(borderColor, borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so half of it would fall outside the disc. Moving the
        // outline in by half the width keeps the whole stroke inside; a width of 2 moves it by 1.
        const double inset = borderWidth / 2;
        painter.drawEllipse(frame.adjusted(inset, inset, -inset, -inset));
    }
    painter.restore();
}

// ---- Blurred ellipse --------------------------------------------------------------------------

CloudEnhancingAnimatedEllipseView::CloudEnhancingAnimatedEllipseView(const QSizeF& ellipseSize,
                                                                     const QList<QColor>& colors, double fillOpacity,
                                                                     double blurRadius)
    : m_ellipseSize(ellipseSize), m_colors(colors), m_fillOpacity(fillOpacity), m_blurRadius(blurRadius)
{
}

void CloudEnhancingAnimatedEllipseView::setColors(const QList<QColor>& colors)
{
    m_colors = colors;
    // An empty QSizeF has negative sides and so cannot match a laid-out frame. The next layout
    // call then renders again, while the old image stays in place until that happens.
    m_renderedSize = QSizeF();
}

void CloudEnhancingAnimatedEllipseView::setFillOpacity(double opacity)
{
    // The opacity replaces the alpha of the colours during rendering, so any alpha they carry has
    // no effect.
    m_fillOpacity = opacity;
    m_renderedSize = QSizeF();
}

// Renders the blurred ellipse once per size and scale; turning it later reuses the image. It must
// run before paint, and after a colour or opacity change it must run again for the change to show.
void CloudEnhancingAnimatedEllipseView::layout(double scale)
{
    if (frame.size() == m_renderedSize && scale == m_renderedScale)
        return;
    m_image = makeBlurredEllipseImage(frame.size(), scale);
    ++m_renderCount;
    m_renderedSize = frame.size();
    m_renderedScale = scale;
}

// The canvas is larger than the ellipse so the blur has room to fade. A canvas of 210 by 170
// around an ellipse of 162 by 122 leaves 24 points on each side, twice the blur radius of 12. The
// first and last colours form the gradient, so a list of one gives a flat fill.
QImage CloudEnhancingAnimatedEllipseView::makeBlurredEllipseImage(const QSizeF& canvasSize, double scale) const
{
    if (canvasSize.width() <= 0 || canvasSize.height() <= 0 || m_colors.isEmpty() || scale <= 0)
        return {};
    const int pw = std::max(1, int(std::lround(canvasSize.width() * scale)));
    const int ph = std::max(1, int(std::lround(canvasSize.height() * scale)));
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the blur below reads the pixels and replaces
        // the image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The image has no pixel ratio yet, so points are turned into pixels by scaling the
        // painter. The ratio is set after the blur; setting it earlier as well would scale the
        // drawing twice.
        painter.scale(scale, scale);
        const QRectF ellipse((canvasSize.width() - m_ellipseSize.width()) / 2,
                             (canvasSize.height() - m_ellipseSize.height()) / 2, m_ellipseSize.width(),
                             m_ellipseSize.height());
        QPainterPath clip;
        clip.addEllipse(ellipse);
        QColor first = m_colors.first(), last = m_colors.last();
        first.setAlphaF(float(m_fillOpacity));
        last.setAlphaF(float(m_fillOpacity));
        QLinearGradient gradient(ellipse.center().x(), ellipse.top(), ellipse.center().x(), ellipse.bottom());
        gradient.setColorAt(0, first);
        gradient.setColorAt(1, last);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawPath(clip);
    }
    // The blur works in pixels, so the radius grows with the scale. On dense screens the emblem
    // lays the ellipses out at scale 1, so 12 stays 12 there.
    gaussianBlurPremultiplied(image, m_blurRadius * scale);
    image.setDevicePixelRatio(scale);
    return image;
}

void CloudEnhancingAnimatedEllipseView::paint(QPainter& painter, DispatchTime now) const
{
    if (m_image.isNull())
        return;
    painter.save();
    // Moving the origin to the frame's centre first makes the rotation turn about that point; the
    // image is then drawn centred on the origin. With y pointing down, positive angles turn
    // clockwise.
    painter.translate(frame.center());
    painter.rotate(qRadiansToDegrees(rotationAt(now)));
    painter.drawImage(QRectF(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height()), m_image);
    painter.restore();
}

// ---- Rotating slice ---------------------------------------------------------------------------

CloudEnhancingRotatingAssetView::CloudEnhancingRotatingAssetView(const QString& resourceName,
                                                                 FallbackStyle fallbackStyle,
                                                                 const QColor& fallbackColor, double lineWidth)
    : m_fallbackStyle(fallbackStyle), m_fallbackColor(fallbackColor), m_lineWidth(lineWidth)
{
    setImage(imageNamed(resourceName));
}

void CloudEnhancingRotatingAssetView::setImage(const QImage& image)
{
    m_image = image;
    // Dropping the rendered copy makes the next paint draw the slice again from the new image.
    m_rendered = QImage();
    const QSizeF points = image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio();
    // An image of 2 points or less on either side counts as missing, and the drawn fallback shape
    // is used in its place.
    m_hasImage = !image.isNull() && points.width() > 2 && points.height() > 2;
}

QPainterPath CloudEnhancingRotatingAssetView::fallbackPath() const
{
    QPainterPath path;
    // The path is empty when a real image is in use. Otherwise it is given in the frame's own
    // coordinates, starting at (0, 0), as paint needs it.
    if (m_hasImage || frame.isEmpty())
        return path;
    const QRectF bounds(QPointF(0, 0), frame.size());
    if (m_fallbackStyle == FallbackStyle::ellipse) {
        path.addEllipse(bounds.adjusted(3, 3, -3, -3));
        return path;
    }
    const double radius = std::min(bounds.width(), bounds.height()) / 2 - 4;
    if (radius <= 0)
        return path;
    const QRectF circle(bounds.center() - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    // From -0.314 to 4.241 radians, counter-clockwise as seen.
    const double start = qRadiansToDegrees(-0.3141592653589793);
    // In degrees the arc starts at -18 and sweeps 261, which leaves a gap of 99. Positive angles
    // run counter-clockwise in QPainterPath, the opposite of the painter's rotation.
    const double sweep = qRadiansToDegrees(4.241150082346221 + 0.3141592653589793);
    path.arcMoveTo(circle, start);
    path.arcTo(circle, start, sweep);
    return path;
}

void CloudEnhancingRotatingAssetView::paint(QPainter& painter, DispatchTime now, double scale) const
{
    if (frame.isEmpty())
        return;
    // The slice is drawn once into an image of its frame, which then only turns.
    if (m_rendered.isNull() || m_renderedScale != scale || m_renderedSize != frame.size()) {
        QImage image((frame.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_hasImage) {
            const QSizeF points = QSizeF(m_image.size()) / m_image.devicePixelRatio();
            // Fits the image into the frame with its proportions kept; the leftover space is
            // shared equally between opposite sides.
            const QSizeF fitted = points.scaled(frame.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(QPointF((frame.width() - fitted.width()) / 2, (frame.height() - fitted.height()) / 2),
                               fitted),
                        m_image);
        } else {
            QPen pen(m_fallbackColor, m_lineWidth);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(fallbackPath());
        }
        p.end();
        m_rendered = image;
        // On a dense screen only the visible part turns: the same pixels for a fraction of the
        // work (where the image's own edge cuts the slice, that edge may fall one pixel apart).
        m_drawnPixels = scale > 1 ? visiblePixels(image).adjusted(-2, -2, 2, 2) & image.rect() : image.rect();
        m_drawnPart = m_drawnPixels == image.rect() ? image : image.copy(m_drawnPixels);
        m_renderedScale = scale;
        m_renderedSize = frame.size();
    }
    if (m_drawnPixels.isEmpty())
        return;
    // The part keeps its place in the whole image's frame.
    auto place = [](int pixel, int pixels, double points) {
        // Maps a pixel edge to points measured from the frame's centre. The image size was
        // rounded, 342.928 to 343 at scale 2, so the outer edges are set to exactly half the
        // frame. In between, pixel 100 of 343 over 171.464 points lands at about -35.74.
        return pixel <= 0 ? -points / 2 : pixel >= pixels ? points / 2 : -points / 2 + pixel * points / pixels;
    };
    const QRectF target(QPointF(place(m_drawnPixels.left(), m_rendered.width(), frame.width()),
                                place(m_drawnPixels.top(), m_rendered.height(), frame.height())),
                        QPointF(place(m_drawnPixels.right() + 1, m_rendered.width(), frame.width()),
                                place(m_drawnPixels.bottom() + 1, m_rendered.height(), frame.height())));
    painter.save();
    painter.translate(frame.center());
    painter.rotate(qRadiansToDegrees(rotationAt(now)));
    painter.drawImage(target, m_drawnPart);
    painter.restore();
}

// ---- The card ---------------------------------------------------------------------------------

CloudVideoEnhancingView::CloudVideoEnhancingView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cloudVideoEnhancingView"));
    setGeometry(frame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The next two calls use the children and paint objects that setupView creates, so it has to
    // come first. stopAnimating is called here to bring the parts to their resting angles.
    setupView();
    updateAppearance();
    stopAnimating();
    // Starts reading the desktop's reduce-motion setting, so that a run's start finds it known.
    (void)Accessibility::shouldReduceMotion();
    QPointer<CloudVideoEnhancingView> self = this;
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [self](bool) {
        if (self)
            self->updateAppearance();
    });
}

CloudVideoEnhancingView::~CloudVideoEnhancingView()
{
    // Cancelled before the members are destroyed, so the timer does not go on ticking for a card
    // that is being taken down.
    if (m_frameTimer)
        m_frameTimer->cancel();
}

QWidget* CloudVideoEnhancingView::emblemView() const
{
    return m_emblem;
}

void CloudVideoEnhancingView::setupView()
{
    m_stopButton = new VyTButton(this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_titleLabel = new EmblemLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // Created without a parent, like the centre icon and the error image. They join the emblem
    // further down, and the order in which they do decides how they are stacked.
    m_progressLabel = new EmblemLabel(QStringLiteral("0%"));
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_descriptionLabel = new EmblemLabel(this);
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    m_firstDetailTitle = new ElidingLabel(Qt::ElideRight, nullptr);
    m_firstDetailValue = new ElidingLabel(Qt::ElideMiddle, nullptr);
    m_secondDetailTitle = new ElidingLabel(Qt::ElideRight, nullptr);
    m_secondDetailValue = new ElidingLabel(Qt::ElideMiddle, nullptr);
    m_secondDetailValue->setObjectName(QStringLiteral("processedValueLabel"));
    m_thirdDetailTitle = new ElidingLabel(Qt::ElideRight, nullptr);
    m_thirdDetailValue = new ElidingLabel(Qt::ElideMiddle, nullptr);
    m_thirdDetailValue->setObjectName(QStringLiteral("elapsedTimeLabel"));
    m_errorImageView = new EmblemLabel;
    m_errorImageView->setObjectName(QStringLiteral("errorImageView"));
    m_separatorView = new QWidget(this);
    m_separatorView->setAutoFillBackground(true);

    const QColor sliceColor = rgbF(0.19, 0.52, 1.0, 0.9);
    m_outerEllipseView = std::make_unique<CloudEnhancingAnimatedEllipseView>(
        QSizeF(162, 122), QList<QColor>{rgbF(0.184, 0.412, 1.0)}, 0.6, kBlurRadius);
    m_middleEllipseView = std::make_unique<CloudEnhancingAnimatedEllipseView>(
        QSizeF(135, 108), QList<QColor>{rgbF(0.227, 0.2, 1.0), rgbF(0.769, 0.184, 1.0)}, 0.6, kBlurRadius);
    m_innerEllipseView = std::make_unique<CloudEnhancingAnimatedEllipseView>(
        QSizeF(106, 130), QList<QColor>{rgbF(0.165, 0.973, 1.0), rgbF(0.184, 0.729, 1.0)}, 0.8, kBlurRadius);
    m_rotatingSliceView = std::make_unique<CloudEnhancingRotatingAssetView>(
        QString::fromLatin1(AssetName::rotatingSlice), CloudEnhancingRotatingAssetView::FallbackStyle::arc, sliceColor,
        5);
    m_loadingBackgroundImageView = new EmblemLabel(this);
    m_loadingBackgroundImageView->setObjectName(QStringLiteral("loadingBackgroundImageView"));
    m_outerHaloView = std::make_unique<CloudEnhancingHaloView>(rgbF(0.188, 0.522, 1.0, 0.12));
    m_innerHaloView = std::make_unique<CloudEnhancingHaloView>(rgbF(0.188, 0.522, 1.0, 0.24));
    m_centerBackgroundView = std::make_unique<CloudEnhancingCenterBackgroundView>();
    m_centerIconView = new EmblemLabel;
    m_centerIconView->setObjectName(QStringLiteral("centerIconView"));

    // Back to front: background image, separator, title, emblem, description, details, button.
    m_loadingBackgroundImageView->lower();
    m_separatorView->stackUnder(m_stopButton);
    m_titleLabel->setFont(systemFont(20, QFont::DemiBold));
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_titleLabel->setWordWrap(true);

    m_emblem = new CloudEnhancingEmblemView(this, this);
    m_emblem->setObjectName(QStringLiteral("emblemView"));
    const QPointF centre(kEmblemSide / 2, kEmblemSide / 2);
    // Gives the frame of a part whose middle is offset from the emblem's middle. The outer
    // ellipse, 210 by 170 with offset (3, -7), is centred at (103, 93), so its frame starts at
    // (-2, 8).
    auto centred = [&](const QSizeF& size, const QPointF& offset) {
        return QRectF(centre + offset - QPointF(size.width() / 2, size.height() / 2), size);
    };
    m_outerHaloView->frame = centred(QSizeF(146, 146), {0, 0});
    m_innerHaloView->frame = centred(QSizeF(138, 138), {0, 0});
    m_outerEllipseView->frame = centred(QSizeF(210, 170), {3, -7});
    m_middleEllipseView->frame = centred(QSizeF(183, 156), {-17.5, 0});
    m_innerEllipseView->frame = centred(QSizeF(154, 178), {-3, 11});
    m_centerBackgroundView->frame = centred(QSizeF(128.8, 128.8), {0, 0});
    m_rotatingSliceView->frame = centred(QSizeF(171.464, 171.464), {0, 0});
    m_centerIconView->setParent(m_emblem);
    m_centerIconView->setGeometry(centred(QSizeF(88, 74), {0, 0}).toRect());
    m_centerIconView->setAlignment(Qt::AlignCenter);
    m_progressLabel->setParent(m_emblem);
    m_progressLabel->setFont(systemFont(32, QFont::DemiBold));
    m_progressLabel->setAlignment(Qt::AlignCenter);
    m_progressLabel->setGeometry(centred(QSizeF(120, 38), {0, 0}).toRect());
    m_errorImageView->setParent(m_emblem);
    m_errorImageView->setGeometry(centred(QSizeF(56, 56), {0, 0}).toRect());
    m_errorImageView->setAlignment(Qt::AlignCenter);
    m_errorImageView->setPixmap(fittedPixmap(imageNamed(QStringLiteral("enhanceView.failed")), QSize(56, 56), true));
    // Whether this image is hidden also serves as the record of failure: updateAppearance reads it
    // to choose the title's colour.
    m_errorImageView->hide();

    m_descriptionLabel->setFont(systemFont(12, QFont::Normal));
    m_descriptionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_descriptionLabel->setWordWrap(true);

    m_detailStack = new QWidget(this);
    m_detailStack->setObjectName(QStringLiteral("detailStack"));
    int y = 0;
    for (auto [title, value] : {std::pair{m_firstDetailTitle, m_firstDetailValue},
                                std::pair{m_secondDetailTitle, m_secondDetailValue},
                                std::pair{m_thirdDetailTitle, m_thirdDetailValue}}) {
        QWidget* row = makeDetailRow(title, value);
        row->setGeometry(0, y, 240, 16);
        // Rows are 16 high with gaps of 10, so they start at 0, 26 and 52. The loop leaves y at
        // 78, and taking off the last gap gives a height of 68.
        y += 16 + 10;
    }
    m_detailStack->resize(240, y - 10);

    m_stopButton->raise();
    layoutCard();
}

QWidget* CloudVideoEnhancingView::makeDetailRow(QLabel* title, QLabel* value)
{
    // The row is created inside the detail stack, which must therefore exist already. The two
    // labels are given to the row, which then owns them.
    auto* row = new QWidget(m_detailStack);
    title->setParent(row);
    value->setParent(row);
    title->setFont(systemFont(13, QFont::DemiBold));
    value->setFont(systemFont(13, QFont::Normal));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title->setGeometry(0, 0, 110, 16);
    // The title takes 110 points and a gap takes 8, which leaves 122 of the 240 for the value.
    value->setGeometry(110 + 8, 0, 240 - 118, 16);
    return row;
}

// Places the children from the title downwards, so it must run again whenever the title's text or
// the card's size changes. With a title 24 high, the emblem starts at 138, the description at 330
// and the details at 388, ending at 456.
void CloudVideoEnhancingView::layoutCard()
{
    const int w = width();
    const int h = height();
    m_separatorView->setGeometry(0, 0, 1, h);
    const int titleWidth = std::max(0, w - 24);
    // The title wraps, so its height depends on the width. The minimum of 24 keeps a line's room
    // for an empty title, so the parts below do not move up.
    const int titleHeight = std::max(24, m_titleLabel->heightForWidth(titleWidth));
    m_titleLabel->setGeometry((w - titleWidth) / 2, 122, titleWidth, titleHeight);
    // bottom() is the last row of the title, so + 1 gives the edge below it; the 8 then pulls the
    // emblem up over the title.
    const int emblemTop = m_titleLabel->geometry().bottom() + 1 - 8;
    const int emblemLeft = int(std::lround((w - kEmblemSide) / 2));
    m_emblem->setGeometry(emblemLeft, emblemTop, int(kEmblemSide), int(kEmblemSide));
    m_loadingBackgroundImageView->setGeometry((w - 280) / 2, emblemTop - 42, 280, 265);
    const int descriptionTop = emblemTop + int(kEmblemSide) - 8;
    m_descriptionLabel->setGeometry((w - 240) / 2, descriptionTop, 240, 34);
    m_detailStack->move((w - 240) / 2, descriptionTop + 34 + 24);
    // The button is placed from the card's bottom edge and not from the details above, so a longer
    // title does not move it.
    m_stopButton->setGeometry(12, h - 20 - 36, std::max(0, w - 24), 36);
}

void CloudVideoEnhancingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}

void CloudVideoEnhancingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateAppearance();
}

// Sets the colours and images that depend on dark mode, and also the title colour that depends on
// failure. It can be called repeatedly; the price is that the ellipses are blurred again at the
// next paint, because their setters discard what was rendered.
void CloudVideoEnhancingView::updateAppearance()
{
    const bool dark = VyTDarkMode::isDarkMode();
    m_isDark = dark;
    QPalette separator = m_separatorView->palette();
    separator.setColor(QPalette::Window, ColorRepair::dividerLineColor2().color(dark));
    m_separatorView->setPalette(separator);

    // The glow is stretched to its box without keeping proportions, unlike the centre icon below.
    m_loadingBackgroundImageView->setPixmap(
        fittedPixmap(imageNamed(QString::fromLatin1(AssetName::backgroundGlow), dark), QSize(280, 265), false));
    const QImage icon = imageNamed(QString::fromLatin1(AssetName::centerIcon), dark);
    m_centerIconView->setPixmap(fittedPixmap(icon, QSize(88, 74), true));
    m_centerIconView->setVisible(!icon.isNull());

    m_outerHaloView->setFillColor(dark ? rgbF(1, 1, 1, 0.06) : rgbF(0.188, 0.522, 1.0, 0.12));
    m_innerHaloView->setFillColor(dark ? rgbF(1, 1, 1, 0.12) : rgbF(0.188, 0.522, 1.0, 0.24));
    if (dark) {
        m_outerEllipseView->setColors({rgb255(7, 36, 110)});
        m_middleEllipseView->setColors({rgb255(64, 10, 122)});
        m_innerEllipseView->setColors({rgb255(29, 83, 122), rgb255(6, 82, 120)});
    } else {
        m_outerEllipseView->setColors({rgbF(0.184, 0.412, 1.0)});
        m_middleEllipseView->setColors({rgbF(0.227, 0.2, 1.0), rgbF(0.769, 0.184, 1.0)});
        m_innerEllipseView->setColors({rgbF(0.165, 0.973, 1.0), rgbF(0.184, 0.729, 1.0)});
    }
    m_outerEllipseView->setFillOpacity(0.6);
    m_middleEllipseView->setFillOpacity(0.6);
    m_innerEllipseView->setFillOpacity(dark ? 1.0 : 0.8);

    CloudEnhancingCenterBackgroundView& disc = *m_centerBackgroundView;
    // The disc's fields are changed directly, with no call to drop its cached layer. The emblem
    // notices at its next paint, when it compares colours and shadow radius with its key.
    if (dark) {
        disc.gradientFrom = rgb255(18, 27, 76);
        disc.gradientTo = rgb255(31, 42, 69);
        disc.gradientFromLocation = 0.355;
        disc.gradientToLocation = 1;
        disc.borderColor = rgb255(33, 38, 51);
        disc.shadowColor = rgb255(13, 17, 35, 0.15);
        disc.shadowRadius = 12.07;
        disc.shadowOffset = QPointF(0, 8.047);
    } else {
        disc.gradientFrom = Qt::white;
        disc.gradientTo = rgbF(0.9, 0.95, 1.0);
        disc.gradientFromLocation = 0;
        disc.gradientToLocation = 1;
        disc.borderColor = rgbF(0.84, 0.86, 0.93);
        disc.shadowColor = rgbF(0.32, 0.56, 1.0, 0.25);
        disc.shadowRadius = 8;
        disc.shadowOffset = QPointF(0, 2);
    }

    // Asks whether the error image would show if the emblem did. Plain isVisible would be false
    // while the card itself is hidden, and a failure set at that time would get the normal title
    // colour.
    const bool failed = m_errorImageView->isVisibleTo(m_emblem);
    setTextColor(m_titleLabel, failed ? ColorRepair::warnErrColor().color(dark) : ColorRepair::themeColor().color(dark));
    setTextColor(m_progressLabel, ColorRepair::themeColor().color(dark));
    setTextColor(m_descriptionLabel, ColorRepair::fontColor3().color(dark));
    for (QLabel* title : {m_firstDetailTitle, m_secondDetailTitle, m_thirdDetailTitle})
        setTextColor(title, ColorRepair::fontColor2().color(dark));
    for (QLabel* value : {m_firstDetailValue, m_secondDetailValue, m_thirdDetailValue})
        setTextColor(value, ColorRepair::fontColor1().color(dark));
    m_emblem->update();
}

// Prepares the card for a new run and undoes what showFailure changed. It neither starts nor stops
// the turning, which is left to startAnimating and stopAnimating.
void CloudVideoEnhancingView::reset(const QString& title, const QString& description, const QString& firstTitle,
                                    const QString& firstValue, const QString& secondTitle,
                                    const QString& secondValue, const QString& thirdTitle,
                                    const QString& thirdValue)
{
    m_titleLabel->setText(title);
    m_descriptionLabel->setText(description);
    m_firstDetailTitle->setText(firstTitle);
    m_firstDetailValue->setText(firstValue);
    m_secondDetailTitle->setText(secondTitle);
    m_secondDetailValue->setText(secondValue);
    m_thirdDetailTitle->setText(thirdTitle);
    m_thirdDetailValue->setText(thirdValue);
    m_progressLabel->setText(QStringLiteral("0%"));
    m_progressLabel->show();
    // Hidden before updateAppearance runs, because the title would otherwise keep the failure
    // colour.
    m_errorImageView->hide();
    m_stopButton->setText(localizedString("Stop"));
    VyTButtonCustom::setUIFillThemeColor(*m_stopButton);
    updateAppearance();
    // Comes after the new texts are set, since the title may now wrap to a different number of
    // lines.
    layoutCard();
}

void CloudVideoEnhancingView::updateProgress(qint64 percent)
{
    // Values outside the range are brought to its ends, so 137 shows as 100% and -5 as 0%.
    m_progressLabel->setText(QString::number(std::clamp<qint64>(percent, 0, 100)) + QLatin1Char('%'));
}

void CloudVideoEnhancingView::updateProcessedValue(const QString& value)
{
    m_secondDetailValue->setText(value);
}

void CloudVideoEnhancingView::updateElapsedTime(const QString& value)
{
    m_thirdDetailValue->setText(value);
}

void CloudVideoEnhancingView::showFailure(const QString& title, const QString&)
{
    // The turning ends first, so the error image stands over parts at their resting angles with no
    // timer running.
    stopAnimating();
    m_titleLabel->setText(title);
    // The percentage and the error image share the emblem's centre, so one is hidden as the other
    // is shown.
    m_progressLabel->hide();
    m_errorImageView->show();
    m_stopButton->setText(localizedString("Cancel"));
    VyTButtonCustom::setUIBorderThemeColor(*m_stopButton);
    updateAppearance();
    layoutCard();
}

void CloudVideoEnhancingView::startAnimating()
{
    // A second call during a run does nothing, so the begin time stays and the angles do not jump
    // back.
    if (m_isAnimating)
        return;
    // Set before the reduced-motion check, so the card counts as running even when nothing turns.
    // In that case there are no animations and no timer, and the parts stay at their resting
    // angles.
    m_isAnimating = true;
    layoutCard();
    if (Accessibility::shouldReduceMotion())
        return;
    // One begin time is shared by the four animations, which keeps them in step. It lies 20
    // milliseconds ahead, and until then the first key angle is shown.
    const DispatchTime begin = DispatchClock::current().now() + std::chrono::milliseconds(20);
    auto turn = [begin](QList<double> angles, QList<double> keyTimes) {
        CloudEnhancingRotationAnimation animation;
        animation.values = std::move(angles);
        animation.keyTimes = std::move(keyTimes);
        animation.duration = 4;
        animation.beginTime = begin;
        return animation;
    };
    // Angles are in radians over a cycle of 4 seconds, with 6.283 being one full turn. The outer
    // ellipse turns once, and the middle one runs the other way, one and a half turns and then one
    // more. The inner ellipse and the slice make two turns, so they end where they began and
    // repeat without a jump.
    m_outerEllipseView->addAnimation(QStringLiteral("cloud.outer.rotate"), turn({0, 6.283}, {0, 1}));
    m_middleEllipseView->addAnimation(QStringLiteral("cloud.middle.rotate"),
                                      turn({0, -9.425, -15.708}, {0, 0.49975, 1}));
    m_innerEllipseView->addAnimation(QStringLiteral("cloud.inner.rotate"), turn({0, 6.283, 12.566}, {0, 0.5, 1}));
    m_rotatingSliceView->addAnimation(QStringLiteral("cloud.slice.rotate"),
                                      turn({kSliceRestingRotation, 4.974, 11.257}, {0, 0.5, 1}));
    QPointer<QWidget> emblem = m_emblem;
    // The tick holds no state of its own: a late or missed one makes the motion coarser but not
    // slower, since angles follow the clock. It runs on the main queue because widgets belong to
    // that thread, and the guarded pointer covers an emblem that is already gone.
    m_frameTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), kFrameInterval, [emblem] {
        if (emblem)
            emblem->update();
    });
    m_frameTimer->start();
    m_emblem->update();
}

// Also works when nothing is running, as when the constructor calls it. A later startAnimating
// begins a new cycle from the first key angles.
void CloudVideoEnhancingView::stopAnimating()
{
    m_isAnimating = false;
    if (m_frameTimer) {
        m_frameTimer->cancel();
        m_frameTimer.reset();
    }
    // The names must match those used in startAnimating. An animation left behind would go on
    // deciding the angle, as rotationAt uses the resting angle only when none is stored.
    m_outerEllipseView->removeAnimation(QStringLiteral("cloud.outer.rotate"));
    m_middleEllipseView->removeAnimation(QStringLiteral("cloud.middle.rotate"));
    m_innerEllipseView->removeAnimation(QStringLiteral("cloud.inner.rotate"));
    m_rotatingSliceView->removeAnimation(QStringLiteral("cloud.slice.rotate"));
    m_outerEllipseView->setRestingRotation(0);
    m_middleEllipseView->setRestingRotation(0);
    m_innerEllipseView->setRestingRotation(0);
    m_rotatingSliceView->setRestingRotation(kSliceRestingRotation);
    // With the timer gone, this one repaint is what brings the resting angles to the screen.
    m_emblem->update();
}
