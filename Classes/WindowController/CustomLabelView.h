#pragma once
// A badge shape: rounded top-left (8) and bottom-right (6) corners, square others, filled and
// outlined with "proRepairColor7" / "proRepairColor8". Main thread.
#include <QPainterPath>

#include <ZuDizudor/VyTView.h>

class CustomLabelView : public VyTView
{
    Q_OBJECT

public:
    explicit CustomLabelView(QWidget* parent = nullptr);
    CustomLabelView(const QRect& frame, QWidget* parent);

    // The outline for a size, in the view's coordinates.
    static QPainterPath badgePath(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};
