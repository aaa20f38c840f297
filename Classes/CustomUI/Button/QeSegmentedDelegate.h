#pragma once
// Told which tab of a QeSegmentButton the user picked. The bar holds its delegate without owning
// it; a delegate that is a QObject is dropped when it is destroyed.

#include <QtGlobal>

class QeSegmentButton;

class QeSegmentedDelegate {
public:
    virtual ~QeSegmentedDelegate() = default;
    // The bar may be deleted from here; it touches nothing of itself afterwards.
    virtual void segmentedButton(QeSegmentButton* button, qint64 selectedSegment) = 0;
};
