#pragma once
// The frame one title label received when the titles were laid out, in the bar's coordinates.
// Hit testing and the selection bar use these records, not the labels' current frames.

#include <QRectF>

class QeSegmentedLayoutItem {
public:
    QeSegmentedLayoutItem() = default;
    explicit QeSegmentedLayoutItem(const QRectF& rect) : itemRect(rect) {}

    QRectF itemRect;
};
