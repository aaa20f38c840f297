/*
 * Turns a slider value into a percentage, a zoom factor and a frame position for a picture in its
 * container. The fitted extent from base sets the slider's range in maximum, and both feed the
 * percentage, while apply adds the slider value to the fitted extent and passes the moved frame
 * through clamp. No state is kept here: the caller holds the frame, zoom factor and last slider
 * value between calls to apply and drag. Sizes and ranges used as divisors are checked to be above
 * 0 first.
 */
#include "Utilities/PreviewZoom.h"

#include <algorithm>
#include <cmath>

namespace PreviewZoom {

namespace {

bool positive(const QSizeF& size)
{
    return size.width() > 0 && size.height() > 0;
}

} // namespace

bool isRelativelyWider(const QSizeF& picture, const QSizeF& box)
{
    return picture.width() * box.height() > box.width() * picture.height();
}

double base(const QSizeF& picture, const QSizeF& bounds)
{
    if (!positive(picture) || !positive(bounds))
        return 0;
    // A 400 by 200 picture in a 300 by 300 box compares 120000 with 60000, so the width limits it
    // and the base is 300.
    return isRelativelyWider(picture, bounds) ? bounds.width() : bounds.height();
}

double maximum(const QSizeF& picture, double base)
{
    if (!(base > 0))
        return 0;
    if (picture.width() > picture.height())
        return std::min(maximumZoomResolution, 3 * base);
    // Base plus range stays within 30000: base 9000 gives a range of 18000, and base 12000 gives
    // 18000 as well.
    return 3 * base < maximumZoomResolution ? 2 * base : maximumZoomResolution - base;
}

double step(double maximum)
{
    return maximum > 0 ? maximum / 100 : 0;
}

std::optional<Reading> reading(double base, double maximum, double value)
{
    if (!(base > 0) || !(maximum > 0))
        return std::nullopt;
    // With base 300 and maximum 900, value 450 gives 600 * 0.5 / 300 + 1, which reads as 200%.
    const double percentage = ((maximum - base) * (value / maximum) / base + 1) * 100;
    Reading r;
    r.percent = int(std::trunc(percentage));
    // A value a hair below the top reads as the top.
    if (r.percent == 299)
        r.percent = 300;
    // Pictures that are not landscape end at 200% or less, so the value must be compared with the
    // maximum too.
    r.zoomInEnabled = r.percent != 300 && value != maximum;
    r.zoomOutEnabled = r.percent != 100;
    return r;
}

double splitScale(double base, double maximum, double value)
{
    if (!(base > 0) || !(maximum > 0))
        return 1;
    return (value / maximum) * (maximum - base) / base + 1;
}

QRectF clamp(QRectF frame, const QSizeF& picture, double zw, double zh, const QSizeF& parent)
{
    const double iw = picture.width(), ih = picture.height();
    const double pw = parent.width(), ph = parent.height();
    double x = std::min(frame.x(), 0.0);
    double y = std::min(frame.y(), 0.0);
    // A gap beyond the picture's far edge on its longer axis re-anchors both axes. With a 300 by
    // 200 parent and a 600 by 300 landscape zoom at (-350, -50), the right edge is at 250, so the
    // origin becomes (-300, -100).
    if (iw > ih && pw > x + zw) {
        x = pw - zw;
        y = zh < ph ? 0 : ph - zh;
    } else if (iw <= ih && ph > y + zh) {
        y = ph - zh;
        x = zw < pw ? 0 : pw - zw;
    }
    // This catches what the first pass left: a picture pushed wholly past the origin, or a larger
    // one that still leaves a gap.
    if (zw < std::abs(x) || (pw > x + zw && zw > pw))
        x = zw < pw ? 0 : pw - zw;
    if (zh < std::abs(y) || (ph > y + zh && zh > ph))
        y = zh < ph ? 0 : ph - zh;
    frame.moveTo(x, y);
    return frame;
}

std::optional<Applied> apply(const QSizeF& picture, const QSizeF& parent, const QRectF& frame, double base,
                             double value, double lastValue)
{
    const double iw = picture.width(), ih = picture.height();
    if (!positive(picture))
        return std::nullopt;
    Applied applied;
    applied.byWidth = isRelativelyWider(picture, parent);
    const double d = applied.byWidth ? iw : ih;
    applied.zoomFactor = (base + value) / d;
    const double zw = applied.zoomFactor * iw;
    const double zh = applied.zoomFactor * ih;
    const double dv = value - lastValue;
    const double growth = std::abs(dv);
    // Growing moves the origin back by half the growth, shrinking moves it forward. A 400 by 200
    // picture in a 300 by 200 parent, going from value 0 to 300 at base 300, has factor 1.5 and
    // moves from (0, 0) to (-150, -75).
    const double s = growth * (dv > 0 ? -0.5 : 0.5);
    double x = frame.x(), y = frame.y();
    if (iw > ih) {
        x += s;
        if (zh > parent.height()) {
            const double shift = ih * growth / iw * 0.5;
            y += dv > 0 ? -shift : shift;
        }
    } else {
        y += s;
        if (zw > parent.width()) {
            const double shift = iw * growth / ih * 0.5;
            x += dv > 0 ? -shift : shift;
        }
    }
    applied.frame = clamp(QRectF(x, y, frame.width(), frame.height()), picture, zw, zh, parent);
    return applied;
}

std::optional<double> companionZoomFactor(const QSizeF& picture, bool byWidth, double base, double value)
{
    const double side = byWidth ? picture.width() : picture.height();
    if (!(side > 0))
        return std::nullopt;
    // Sharing the axis and the sum gives both pictures the same extent there: 600 over a width of
    // 800 is 0.75.
    return (base + value) / side;
}

std::optional<QRectF> drag(const QPointF& point, const QPointF& last, const QSizeF& picture, double zoomFactor,
                           const QRectF& frame, double sliderValue, const QSizeF& parent)
{
    if (!positive(picture) || !(zoomFactor > 0) || !positive(frame.size()) || !positive(parent))
        return std::nullopt;
    if (sliderValue == 0)
        return QRectF(QPointF(0, 0), frame.size());
    // Each axis: the picture moves with the pointer, its near edge never past the container's
    // origin and its far edge never inside the container; a picture smaller than the container
    // stays at 0 on that axis.
    const auto axis = [](double origin, double delta, double zoomed, double container) {
        // This must come before std::clamp, whose lower bound would otherwise be above its upper
        // bound of 0.
        if (zoomed <= container)
            return 0.0;
        return std::clamp(origin + delta, container - zoomed, 0.0);
    };
    const QPointF delta = point - last;
    const double x = axis(frame.x(), delta.x(), zoomFactor * picture.width(), parent.width());
    const double y = axis(frame.y(), delta.y(), zoomFactor * picture.height(), parent.height());
    return QRectF(x, y, frame.width(), frame.height());
}

QRectF toTopDown(const QRectF& frame, double parentHeight)
{
    // The height is subtracted because the origin moves from the lower to the upper corner: y 20
    // with height 50 in a parent of 200 becomes 130.
    return QRectF(frame.x(), parentHeight - frame.y() - frame.height(), frame.width(), frame.height());
}

QPointF pointToBottomUp(const QPointF& point, double parentHeight)
{
    return QPointF(point.x(), parentHeight - point.y());
}

} // namespace PreviewZoom
