#pragma once
// The look of a gradient button face: fill stops and direction, ring stops and direction, drawn
// as a rounded rectangle with a ring of the given width inside its edge. Directions are unit
// square points with the origin at the top-left (y grows downwards). Main thread (painting).
#include <QColor>
#include <QList>
#include <QPointF>

class QPainter;
class QRectF;

struct GradientFill {
    QList<QColor> fill;
    QPointF fillStart{0.5, 0};
    QPointF fillEnd{0.5, 1};
    QList<QColor> border;
    QPointF borderStart{0.5, 0};
    QPointF borderEnd{0.5, 1};

    static constexpr QPointF leftToRightStart{0, 0.5};
    static constexpr QPointF leftToRightEnd{1, 0.5};
    static constexpr QPointF topToBottomStart{0.5, 0};
    static constexpr QPointF topToBottomEnd{0.5, 1};

    void paint(QPainter& painter, const QRectF& bounds, double cornerRadius, double ringWidth) const;
};
