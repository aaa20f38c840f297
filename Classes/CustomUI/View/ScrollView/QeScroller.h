#pragma once
// A scroller without a visible track whose knob is an 8 px rounded bar along the far edge:
// translucent grey (alpha 0.1, 0.2 while the pointer is over the scroller), or opaque light blue
// for a vertical scroller in archive mode (isZip). Hovering changes no pixels by itself: the new
// colour shows at the next redraw. Main thread.

#include <QColor>
#include <QScrollBar>

class QeScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit QeScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    bool isZip() const { return m_isZip; }
    void setIsZip(bool isZip) { m_isZip = isZip; }
    bool isHighlighted() const { return m_highlight; }
    // The bounds are wider than tall.
    bool isHoriz() const { return width() > height(); }

    // The width scroll views reserve for their scrollers while laying out their content.
    static double zeroWidth() { return 7.0; }

    QRectF baseKnobRect() const;
    QRectF knobRect() const;
    QColor knobColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_isZip = false;
    bool m_highlight = false;
};
