#pragma once
// Soft shadows for a painter that has none: a shape's coverage blurred by a Gaussian
// (sigma = blur / 2, as a desktop toolkit's shadow blur reads) and tinted. Main thread or any
// thread that owns the images.

#include <QColor>
#include <QImage>
#include <QPainterPath>

namespace ShadowBlur {

// Blurs the alpha channel of an ARGB32 premultiplied image in place; colour channels end up as
// the alpha (a white mask), to be tinted by the caller.
void blurAlpha(QImage& image, double sigma);

// The shadow of path (in the coordinates of a target of size canvas), or with outside set, of
// everything outside path: blurred, tinted with color and moved by offset (y down). Same size as
// canvas, premultiplied ARGB.
QImage shadowImage(const QPainterPath& path, const QSize& canvas, const QColor& color, const QPointF& offset,
                   double blur, bool outside);

} // namespace ShadowBlur
