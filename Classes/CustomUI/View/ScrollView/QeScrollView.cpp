/*
 * Runs a pair of overlay scrollers in step with a scroll area's hidden scroll bars. The first show
 * in a window leads from event() to setupDefault(), which creates and couples the scrollers,
 * measures the header and ends in tile(). Later resizes, direction changes and setters call tile()
 * again, which reads the header offset and hidden flag they share. It can run before the scrollers
 * exist, so its null checks must stay.
 */
#include "QeScrollView.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTreeView>

#include <cmath>

#include "QeScroller.h"

namespace {

int headerHeight(const QHeaderView* header)
{
    // isHidden() is asked rather than isVisible(), because a header whose ancestors are not on
    // screen yet is not visible but still takes up its height.
    if (!header || header->isHidden())
        return 0;
    // The height the table gives its header when it lays it out.
    const int wanted = qMax(header->minimumHeight(), header->sizeHint().height());
    // The maximum wins over both other limits: minimum 20, hint 30 and maximum 25 give 25.
    return qMin(wanted, header->maximumHeight());
}

} // namespace

QeScrollView::QeScrollView(QWidget* parent) : QScrollArea(parent)
{
    setUp();
}

QeScrollView::QeScrollView(const QRect& frame, QWidget* parent) : QScrollArea(parent)
{
    setUp();
    setGeometry(frame);
}

void QeScrollView::setUp()
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    updateMargins();
}

void QeScrollView::updateMargins()
{
    // zeroWidth() is 7.0, so the viewport gives up 7 px on the vertical scroller's side, and 7 px
    // at the bottom unless the horizontal one is hidden.
    const int reserve = int(QeScroller::zeroWidth());
    const int bottom = m_isHiddenHorizontalScrollBar ? 0 : reserve;
    if (layoutDirection() == Qt::RightToLeft)
        setViewportMargins(reserve, 0, 0, bottom);
    else
        setViewportMargins(0, 0, reserve, bottom);
}

void QeScrollView::setIsHiddenHorizontalScrollBar(bool hidden)
{
    m_isHiddenHorizontalScrollBar = hidden;
    updateMargins();
    tile();
}

void QeScrollView::setHeaderOffset(qint64 offset)
{
    m_headerOffset = offset;
    tile();
}

// The state is copied before connecting, so nothing is written back to the area meanwhile, and the
// range comes before the value because setValue() clamps to it. The two value connections do not
// loop: setValue() emits only on a change, so the echo stops.
void QeScrollView::connectScroller(QeScroller* own, QScrollBar* area)
{
    own->setRange(area->minimum(), area->maximum());
    own->setPageStep(area->pageStep());
    own->setSingleStep(area->singleStep());
    own->setValue(area->value());
    connect(area, &QScrollBar::rangeChanged, own, [own, area](int min, int max) {
        own->setPageStep(area->pageStep());
        own->setSingleStep(area->singleStep());
        own->setRange(min, max);
    });
    connect(area, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    connect(own, &QScrollBar::valueChanged, area, &QScrollBar::setValue);
}

void QeScrollView::setupDefault()
{
    if (!m_vertical) {
        m_vertical = new QeScroller(Qt::Vertical, this);
        m_vertical->setIsZip(m_isZip);
        connectScroller(m_vertical, verticalScrollBar());
        // A child created while its parent is on screen stays hidden until shown. The horizontal
        // one gets its visibility from tile().
        m_vertical->show();
    }
    if (!m_horizontal) {
        m_horizontal = new QeScroller(Qt::Horizontal, this);
        connectScroller(m_horizontal, horizontalScrollBar());
    }
    m_headerOffset = tableHeaderOffsetFromSuperview();
    tile();
}

qint64 QeScrollView::tableHeaderOffsetFromSuperview() const
{
    QWidget* document = widget();
    if (!document)
        return 0;
    // The first table or tree in the document, the document itself included.
    QAbstractItemView* found = qobject_cast<QTableView*>(document);
    if (!found)
        found = qobject_cast<QTreeView*>(document);
    if (!found) {
        for (QAbstractItemView* view : document->findChildren<QAbstractItemView*>()) {
            if (qobject_cast<QTableView*>(view) || qobject_cast<QTreeView*>(view)) {
                found = view;
                break;
            }
        }
    }
    if (auto* table = qobject_cast<QTableView*>(found))
        return headerHeight(table->horizontalHeader());
    if (auto* tree = qobject_cast<QTreeView*>(found))
        return headerHeight(tree->header());
    return 0;
}

void QeScrollView::tile()
{
    // With an extent of 15, a 400 by 300 view and an offset of 24, the vertical scroller lies at x
    // 385, y 24, 276 high, and the horizontal one at y 284.
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (m_vertical) {
        const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - w;
        m_vertical->setGeometry(x, int(m_headerOffset), w, height() - int(m_headerOffset));
        m_vertical->raise();
    }
    if (m_horizontal) {
        m_horizontal->setVisible(!m_isHiddenHorizontalScrollBar);
        if (!m_isHiddenHorizontalScrollBar) {
            m_horizontal->setGeometry(0, height() - w - 1, width(), w);
            m_horizontal->raise();
        }
    }
}

void QeScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    tile();
}

bool QeScrollView::event(QEvent* event)
{
    const bool result = QScrollArea::event(event);
    // Showing the view again in the same window keeps the header offset, even one set by hand; a
    // new window measures it afresh.
    if (event->type() == QEvent::Show && window() != m_window) {
        m_window = window();
        setupDefault();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        updateMargins();
        tile();
    } else if (event->type() == QEvent::ChildAdded) {
        // Content the page adds later must stay under the scrollers.
        if (m_vertical)
            m_vertical->raise();
        if (m_horizontal && !m_isHiddenHorizontalScrollBar)
            m_horizontal->raise();
    }
    return result;
}
