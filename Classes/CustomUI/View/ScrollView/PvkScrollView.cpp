/*
 * Replaces the built-in bars of a scroll area with two PvkScroll children laid over its edges. The
 * built-in bars stay switched off but still hold the range and value, and follow() ties each of
 * them to its visible counterpart in both directions. Most setters store a value and pass it to
 * both scrollers through forEachScroller. updateScroller does the placing and runs after resizes,
 * layout requests, range changes and changes of scroller size or visibility.
 */
#include "PvkScrollView.h"

#include <QEvent>
#include <QScrollBar>

#include "Utilities/ColorRepair.h"

namespace {

// The two-way link does not loop, because valueChanged is sent only when a value really changes.
// The connections made here end when either bar is destroyed.
void follow(QScrollBar* own, QScrollBar* area)
{
    // The range goes first, since setValue clamps to the range in force.
    own->setRange(area->minimum(), area->maximum());
    own->setPageStep(area->pageStep());
    own->setValue(area->value());
    QObject::connect(area, &QScrollBar::rangeChanged, own, [own, area](int min, int max) {
        // Range changes are signalled but step changes are not, so the steps are copied again on
        // this occasion.
        own->setPageStep(area->pageStep());
        own->setSingleStep(area->singleStep());
        own->setRange(min, max);
    });
    QObject::connect(area, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    QObject::connect(own, &QScrollBar::valueChanged, area, &QScrollBar::setValue);
}

} // namespace

PvkScrollView::PvkScrollView(QWidget* parent) : QScrollArea(parent)
{
    setUp();
}

PvkScrollView::PvkScrollView(const QRect& frame, QWidget* parent) : QScrollArea(parent)
{
    setGeometry(frame);
    setUp();
}

void PvkScrollView::setUp()
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Children of the scroll area itself, not of the viewport, so they do not move with the
    // document.
    m_hScroller = new PvkScroll(Qt::Horizontal, this);
    m_vScroller = new PvkScroll(Qt::Vertical, this);
    follow(m_hScroller, horizontalScrollBar());
    follow(m_vScroller, verticalScrollBar());
    // The setters called in there dereference both scrollers, so these must exist by now.
    configScrollView();
    // A document that grows or shrinks changes the ranges: the automatic mode re-decides then.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &PvkScrollView::updateScroller);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &PvkScrollView::updateScroller);
    updateScroller();
}

// The fields of PvkScroll are plain data and trigger no repaint, so both scrollers are updated
// here after the change.
template <typename F>
void PvkScrollView::forEachScroller(F&& f)
{
    f(*m_hScroller);
    f(*m_vScroller);
    m_hScroller->update();
    m_vScroller->update();
    update();
}

void PvkScrollView::configScrollView()
{
    setFrameShape(QFrame::NoFrame);
    setShowVerticalScroller(true);
    setShowHorizontalScroller(false);
    // Only the vertical scroller receives the 10; the horizontal one is switched off and keeps
    // size 0 until it is shown.
    setScrollerSize(10);
    setScrollerFillColor(VyTColor(Qt::transparent));
    setFillColor(VyTColor(Qt::transparent));
    setKnobBorderWidth(0);
    setKnobSize(4);
    setKnobFillColor(ColorRepair::repairRecordScrollerColor());
    setFillBorderColor(VyTColor(Qt::transparent));
    setFillBorderWidth(0);
}

void PvkScrollView::setShowVerticalScroller(bool show)
{
    m_showVerticalScroller = show;
    // A hidden scroller gets size 0, not an absent size: updateScroller then still places it, with
    // no width, in the always-show mode. m_scrollerSize keeps the real size for the next show.
    m_vScroller->scrollerSize = show ? m_scrollerSize : std::optional<double>(0);
    updateScroller();
    update();
}

void PvkScrollView::setShowHorizontalScroller(bool show)
{
    m_showHorizontalScroller = show;
    m_hScroller->scrollerSize = show ? m_scrollerSize : std::optional<double>(0);
    updateScroller();
    update();
}

void PvkScrollView::setScrollerSize(std::optional<double> size)
{
    m_scrollerSize = size;
    m_vScroller->scrollerSize = m_showVerticalScroller ? size : std::optional<double>(0);
    m_hScroller->scrollerSize = m_showHorizontalScroller ? size : std::optional<double>(0);
    updateScroller();
    update();
}

void PvkScrollView::setScrollerFillColor(std::optional<VyTColor> color)
{
    m_scrollerFillColor = color;
    forEachScroller([&](PvkScroll& s) { s.fillColor = color; });
}

void PvkScrollView::setScrollerFillGradient(std::optional<Gradient> gradient)
{
    m_scrollerFillGradient = gradient;
    forEachScroller([&](PvkScroll& s) { s.fillGradient = gradient; });
}

// An absent colour is stored but leaves the viewport's palette as it was.
void PvkScrollView::setFillColor(std::optional<VyTColor> color)
{
    m_fillColor = color;
    if (color) {
        QPalette p = viewport()->palette();
        p.setColor(QPalette::Window, color->color());
        p.setColor(QPalette::Base, color->color());
        viewport()->setPalette(p);
    }
    update();
}

// An absent value is stored but not passed on, so the scrollers keep their last border colour; the
// border width behaves the same way. The knob setters do pass absent values on.
void PvkScrollView::setFillBorderColor(std::optional<VyTColor> color)
{
    m_fillBorderColor = color;
    if (color)
        forEachScroller([&](PvkScroll& s) { s.fillBorderColor = color; });
}

void PvkScrollView::setFillBorderWidth(std::optional<double> width)
{
    m_fillBorderWidth = width;
    if (width)
        forEachScroller([&](PvkScroll& s) { s.fillBorderWidth = width; });
}

void PvkScrollView::setKnobBorderColor(std::optional<VyTColor> color)
{
    m_knobBorderColor = color;
    forEachScroller([&](PvkScroll& s) { s.knobBorderColor = color; });
}

void PvkScrollView::setKnobBorderWidth(std::optional<double> width)
{
    m_knobBorderWidth = width;
    forEachScroller([&](PvkScroll& s) { s.knobBorderWidth = width; });
}

void PvkScrollView::setKnobRadius(std::optional<double> radius)
{
    m_knobRadius = radius;
    forEachScroller([&](PvkScroll& s) { s.knobRadius = radius; });
}

void PvkScrollView::setKnobSize(std::optional<double> size)
{
    m_knobSize = size;
    forEachScroller([&](PvkScroll& s) { s.knobSize = size; });
}

void PvkScrollView::setKnobFillColor(std::optional<VyTColor> color)
{
    m_knobFillColor = color;
    forEachScroller([&](PvkScroll& s) { s.knobFillColor = color; });
}

void PvkScrollView::setKnobFillGradient(std::optional<Gradient> gradient)
{
    m_knobFillGradient = gradient;
    forEachScroller([&](PvkScroll& s) { s.knobFillGradient = gradient; });
}

void PvkScrollView::tile()
{
    updateScroller();
}

void PvkScrollView::updateScroller()
{
    // The scrollers are created in setUp, so a layout pass before that has nothing to place.
    if (!m_vScroller || !m_hScroller)
        return;
    const int W = width();
    const int H = height();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // Fractions are cut off, so 10.7 gives 10, and an absent size stays absent.
    const auto size = [](const PvkScroll* s) { return s->scrollerSize ? std::optional<int>(int(*s->scrollerSize)) : std::nullopt; };
    const std::optional<int> s = size(m_vScroller);
    const std::optional<int> t = size(m_hScroller);

    // In this mode the document's size plays no part: each scroller that has a size is placed.
    if (m_alwaysShowScroller) {
        int h2 = H;
        if (s) {
            // The horizontal bar is placed from this taller height. With H = 300 and both sizes
            // 10, its y is 302 - 10 - 1 = 291 left to right and 292 right to left; without a
            // vertical size it would be 289 or 290.
            h2 = H + 2;
            m_vScroller->setGeometry(rightToLeft ? 0 : W - *s, 0, *s, H + 2);
        }
        if (t) {
            // Right to left the bar starts at the left edge too, inside the view.
            const int y = rightToLeft ? h2 - *t : h2 - *t - 1;
            m_hScroller->setGeometry(0, y, W + 1, *t);
        }
        m_vScroller->raise();
        m_hScroller->raise();
        return;
    }

    QWidget* document = widget();
    // Without a document there is nothing to compare, so both scrollers stay as they are.
    if (!document)
        return;
    const QRect clip = viewport()->rect();
    // The document must be strictly taller than the viewport: at 300 in 300 the scroller is
    // hidden, at 301 it is shown.
    if (m_showVerticalScroller && s && document->height() > clip.height()) {
        // In a view 400 wide with size 10 the bar starts at x = 390, or at 0 when the layout runs
        // right to left.
        m_vScroller->setGeometry(rightToLeft ? 0 : W - *s, 0, *s, H);
        m_vScroller->show();
        m_vScroller->raise();
    } else {
        m_vScroller->hide();
    }
    if (m_showHorizontalScroller && t && document->width() > clip.width()) {
        m_hScroller->setGeometry(0, H - *t - 1, W - 1, *t);
        m_hScroller->show();
        m_hScroller->raise();
    } else {
        m_hScroller->hide();
    }
}

void PvkScrollView::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, because it resizes the viewport that updateScroller measures.
    QScrollArea::resizeEvent(event);
    tile();
}

bool PvkScrollView::event(QEvent* event)
{
    // Handled by the base class first, so that placement sees the finished layout. A change of
    // direction moves the vertical scroller to the other edge.
    const bool result = QScrollArea::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::LayoutDirectionChange:
    case QEvent::Show:
        tile();
        break;
    default:
        break;
    }
    return result;
}
