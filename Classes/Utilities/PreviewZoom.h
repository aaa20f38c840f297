#pragma once
// The arithmetic of the photo preview's zoom and pan, as plain functions without widgets.
//
// Geometry is bottom-up, as the zoom was first drawn: a frame's origin is its lower-left corner
// in its container, y grows upwards. A zoomed picture is anchored at its frame's origin and
// spans zoomFactor x picture size; a frame whose picture is larger than the container moves
// between (container - zoomed) and 0 on that axis. toTopDown()/pointToBottomUp() turn these into
// Qt's top-down coordinates where a widget is placed or an event is read.
//
// The zoom slider's value v is the extent added to the fitted extent b (the container's width
// when the picture is relatively wider than it, else its height). Aspect ratios are compared by
// cross-multiplication, so an empty container divides nothing.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace PreviewZoom {

// The slider's maximum never exceeds this many points.
inline constexpr double maximumZoomResolution = 30000;

// iw / ih > bw / bh, without dividing.
bool isRelativelyWider(const QSizeF& picture, const QSizeF& box);

// The fitted extent b; 0 when the picture or the box has a side that is not above 0.
double base(const QSizeF& picture, const QSizeF& bounds);
// The slider's maximum for a base: landscape pictures reach three times the base (at most
// 30000), others twice it (30000 - b once 3b reaches 30000).
double maximum(const QSizeF& picture, double base);
// One zoom step: a hundredth of the slider's range.
double step(double maximum);

struct Reading
{
    int percent = 100; // "100%" ... "300%"
    bool zoomInEnabled = false;
    bool zoomOutEnabled = false;
};
// What the zoom bar shows for slider value v; none while there is no base or no range.
std::optional<Reading> reading(double base, double maximum, double value);
// The split panel's scale for slider value v (the percentage over 100); 1 without a base.
double splitScale(double base, double maximum, double value);

// Keeps a moved frame over its container: returns the rectangle with its origin pulled back so
// that a zoomed picture larger than the container covers it, and a smaller one sits at 0.
QRectF clamp(QRectF frame, const QSizeF& picture, double zoomWidth, double zoomHeight, const QSizeF& parent);

struct Applied
{
    double zoomFactor = 0;
    bool byWidth = false; // the limiting side was the width
    QRectF frame;         // the clamped frame, bottom-up
};
// One zoom: the picture's new zoom factor (b + v) / d and its frame moved by half of the
// picture's growth since lastValue, so that it grows about its centre. None for an empty picture.
std::optional<Applied> apply(const QSizeF& picture, const QSizeF& parent, const QRectF& frame, double base,
                             double value, double lastValue);
// The factor of a second picture shown beside the first: (b + v) over its side on the same
// axis; none when that side is not above 0.
std::optional<double> companionZoomFactor(const QSizeF& picture, bool byWidth, double base, double value);

// One drag step from last to point (container points, bottom-up) for a picture shown at
// zoomFactor in a frame inside a container: the frame's new rectangle, or none when nothing
// may move. At slider value 0 the frame goes back to the container's origin. The picture
// follows the pointer and each axis stops where the picture's edge meets the container's.
std::optional<QRectF> drag(const QPointF& point, const QPointF& last, const QSizeF& picture, double zoomFactor,
                           const QRectF& frame, double sliderValue, const QSizeF& parent);

// A bottom-up frame in a container of the given height as Qt's top-down rectangle (and back:
// the conversion is its own inverse).
QRectF toTopDown(const QRectF& frame, double parentHeight);
// A top-down point in a container of the given height as a bottom-up one (its own inverse).
QPointF pointToBottomUp(const QPointF& point, double parentHeight);

} // namespace PreviewZoom
