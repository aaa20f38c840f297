#pragma once
// A scroll area whose two scrollers are PvkScrolls that it places over the content itself on
// every layout: always (alwaysShowScroller) or only while the document is larger than the
// visible area. Every look property is handed on to both scrollers. The area's own scroll bars
// stay hidden but keep range and value; the PvkScrolls follow them and drive them. A new view
// shows a 10 px vertical scroller with a 4 px knob in "repairRecordScrollerColor". Main thread.

#include <QScrollArea>

#include <optional>

#include "PvkScroll.h"

class PvkScrollView : public QScrollArea {
    Q_OBJECT
public:
    using Gradient = PvkScroll::Gradient;

    explicit PvkScrollView(QWidget* parent);
    PvkScrollView(const QRect& frame, QWidget* parent);

    bool showVerticalScroller() const { return m_showVerticalScroller; }
    void setShowVerticalScroller(bool show);
    bool showHorizontalScroller() const { return m_showHorizontalScroller; }
    void setShowHorizontalScroller(bool show);
    std::optional<double> scrollerSize() const { return m_scrollerSize; }
    void setScrollerSize(std::optional<double> size);
    std::optional<VyTColor> scrollerFillColor() const { return m_scrollerFillColor; }
    void setScrollerFillColor(std::optional<VyTColor> color);
    std::optional<Gradient> scrollerFillGradient() const { return m_scrollerFillGradient; }
    void setScrollerFillGradient(std::optional<Gradient> gradient);
    std::optional<VyTColor> fillColor() const { return m_fillColor; }
    // When present it becomes the view's background; none leaves the background as it is.
    void setFillColor(std::optional<VyTColor> color);
    std::optional<Gradient> fillGradient() const { return m_fillGradient; }
    void setFillGradient(std::optional<Gradient> gradient) { m_fillGradient = std::move(gradient); }
    std::optional<VyTColor> fillBorderColor() const { return m_fillBorderColor; }
    void setFillBorderColor(std::optional<VyTColor> color);
    std::optional<double> fillBorderWidth() const { return m_fillBorderWidth; }
    void setFillBorderWidth(std::optional<double> width);
    std::optional<VyTColor> knobBorderColor() const { return m_knobBorderColor; }
    void setKnobBorderColor(std::optional<VyTColor> color);
    std::optional<double> knobBorderWidth() const { return m_knobBorderWidth; }
    void setKnobBorderWidth(std::optional<double> width);
    std::optional<double> knobRadius() const { return m_knobRadius; }
    void setKnobRadius(std::optional<double> radius);
    std::optional<double> knobSize() const { return m_knobSize; }
    void setKnobSize(std::optional<double> size);
    std::optional<VyTColor> knobFillColor() const { return m_knobFillColor; }
    void setKnobFillColor(std::optional<VyTColor> color);
    std::optional<Gradient> knobFillGradient() const { return m_knobFillGradient; }
    void setKnobFillGradient(std::optional<Gradient> gradient);
    bool alwaysShowScroller() const { return m_alwaysShowScroller; }
    // Stored only: takes effect at the next layout.
    void setAlwaysShowScroller(bool always) { m_alwaysShowScroller = always; }

    PvkScroll* hScroller() const { return m_hScroller; }
    PvkScroll* vScroller() const { return m_vScroller; }

    void configScrollView();
    // The base layout, then updateScroller().
    void tile();
    void updateScroller();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setUp();
    template <typename F>
    void forEachScroller(F&& f);

    bool m_showVerticalScroller = true;
    bool m_showHorizontalScroller = true;
    std::optional<double> m_scrollerSize;
    std::optional<VyTColor> m_scrollerFillColor;
    std::optional<Gradient> m_scrollerFillGradient;
    std::optional<VyTColor> m_fillColor;
    std::optional<Gradient> m_fillGradient;
    std::optional<VyTColor> m_fillBorderColor;
    std::optional<double> m_fillBorderWidth;
    std::optional<VyTColor> m_knobBorderColor;
    std::optional<double> m_knobBorderWidth;
    std::optional<double> m_knobRadius;
    std::optional<double> m_knobSize;
    std::optional<VyTColor> m_knobFillColor;
    std::optional<Gradient> m_knobFillGradient;
    bool m_alwaysShowScroller = true;
    PvkScroll* m_hScroller = nullptr;
    PvkScroll* m_vScroller = nullptr;
};
