/*
 * Lays out a grid of widgets and recycles those that leave the visible rows. Scrolling, resizing
 * and reloads all end in layoutItems(), which asks the data source for the count, retires items to
 * a pool per identifier and then requests the missing ones. The data source gets its items from
 * makeItem(), which takes from that same pool. Factories must therefore be registered before the
 * first layout that needs them.
 */
#include "CustomUI/View/CollectionView/CollectionView.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "CustomUI/View/CollectionView/CollectionViewItem.h"

CollectionView::CollectionView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

// Items are children of the viewport, which deletes them; the pool, the live map and the full list
// only hold pointers.
CollectionView::~CollectionView() = default;

void CollectionView::registerItem(const QString& identifier, ItemFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

// Returns null for an identifier with no factory. The selected state is set on pooled items too,
// since they still carry the state of their former index.
CollectionViewItem* CollectionView::makeItem(const QString& identifier, qsizetype index)
{
    CollectionViewItem* item = nullptr;
    QList<CollectionViewItem*>& pool = m_pool[identifier];
    if (!pool.isEmpty()) {
        item = pool.takeLast();
        item->prepareForReuse();
    } else {
        const auto factory = m_factories.value(identifier);
        if (!factory)
            return nullptr;
        item = factory();
        item->setParent(viewport());
        item->m_reuseIdentifier = identifier;
        m_allItems.append(item);
    }
    item->m_index = index;
    item->setSelected(index == m_selectedIndex);
    return item;
}

void CollectionView::setItemSize(const QSize& size)
{
    m_itemSize = size;
    reloadData();
}

void CollectionView::setMinimumInteritemSpacing(int spacing)
{
    m_interitemSpacing = spacing;
    reloadData();
}

void CollectionView::setMinimumLineSpacing(int spacing)
{
    m_lineSpacing = spacing;
    reloadData();
}

void CollectionView::setSectionInset(const QMargins& insets)
{
    m_insets = insets;
    reloadData();
}

void CollectionView::reloadData()
{
    // The first call starts the timer and later ones in the same turn find the flag set. If
    // layoutIfNeeded() runs earlier, it clears the flag and the timer's call does nothing.
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] { layoutIfNeeded(); });
}

void CollectionView::layoutIfNeeded()
{
    if (!m_reloadPending)
        return;
    m_reloadPending = false;
    layoutItems(true);
}

void CollectionView::setItemsFillWidth(bool fill)
{
    m_itemsFillWidth = fill;
    layoutItems(true);
}

QSize CollectionView::laidOutItemSize() const
{
    if (!m_itemsFillWidth)
        return m_itemSize;
    const int room = viewport()->width() - m_insets.left() - m_insets.right();
    return QSize(std::max(m_itemSize.width(), room), m_itemSize.height());
}

int CollectionView::columns() const
{
    if (m_itemsFillWidth)
        return 1;
    const int step = m_itemSize.width() + m_interitemSpacing;
    // One spacing is added because n columns have only n - 1 gaps: 320 pixels of room with
    // 100-pixel items and a spacing of 10 give 330 / 110 = 3 columns.
    const int room = viewport()->width() - m_insets.left() - m_insets.right() + m_interitemSpacing;
    return std::max(1, step > 0 ? room / step : 1);
}

QRect CollectionView::frameOfIndex(qsizetype index) const
{
    const int cols = columns();
    const int row = int(index / cols);
    const int col = int(index % cols);
    const int x = m_insets.left() + col * (m_itemSize.width() + m_interitemSpacing);
    // Subtracting the scroll value turns content coordinates into viewport coordinates, which the
    // items' geometry uses.
    const int y = m_insets.top() + row * (m_itemSize.height() + m_lineSpacing) - verticalScrollBar()->value();
    return QRect(QPoint(x, y), laidOutItemSize());
}

void CollectionView::updateScrollRange()
{
    const int cols = columns();
    // Rounds up, so a partly filled row counts: 7 items in 3 columns make 9 / 3 = 3 rows.
    const qsizetype rows = (m_count + cols - 1) / cols;
    const qsizetype content = m_insets.top() + m_insets.bottom() + rows * m_itemSize.height()
                              + std::max<qsizetype>(0, rows - 1) * m_lineSpacing;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, m_itemSize.height() / 4));
    verticalScrollBar()->setRange(0, int(std::max<qsizetype>(0, content - viewport()->height())));
}

void CollectionView::layoutItems(bool reconfigureAll)
{
    // Setting the scroll range can clamp the scroll value, which comes back here through
    // scrollContentsBy(); the flag stops that nested pass.
    if (m_inLayout)
        return;
    m_inLayout = true;
    const qsizetype count = m_dataSource ? std::max<qsizetype>(0, m_dataSource->numberOfItems()) : 0;
    if (count != m_count)
        reconfigureAll = true;
    m_count = count;
    if (m_selectedIndex >= m_count)
        m_selectedIndex = -1;
    updateScrollRange();

    const int cols = columns();
    const int rowStep = std::max(1, m_itemSize.height() + m_lineSpacing);
    // With no top inset, 100-pixel rows, a line spacing of 10, a scroll value of 250, a 300-pixel
    // viewport and 3 columns, the first row is 250 / 110 = 2 and the last is 549 / 110 + 1 = 5, so
    // indexes 6 to 17 are live.
    const int top = verticalScrollBar()->value() - m_insets.top();
    const qsizetype firstRow = std::max(0, top / rowStep);
    // The visible rows plus one, so a small scroll finds its next row made already.
    const qsizetype lastRow = std::max(0, top + viewport()->height() - 1) / rowStep + 1;
    const qsizetype first = std::min(m_count, firstRow * cols);
    const qsizetype end = std::min(m_count, (lastRow + 1) * cols);

    // Retiring comes before creating, so the items freed here can be reused by makeItem() in the
    // same pass.
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (reconfigureAll || it.key() < first || it.key() >= end) {
            CollectionViewItem* item = it.value();
            item->hide();
            item->m_index = -1;
            m_pool[item->m_reuseIdentifier].append(item);
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype index = first; index < end; ++index) {
        CollectionViewItem* item = m_live.value(index);
        if (!item && m_dataSource) {
            item = m_dataSource->itemForIndex(*this, index);
            // An index without an item stays out of the live map and is asked for again at the
            // next pass.
            if (!item)
                continue;
            m_live.insert(index, item);
        }
        item->setGeometry(frameOfIndex(index));
        item->show();
    }
    m_inLayout = false;
}

CollectionViewItem* CollectionView::itemAtIndex(qsizetype index) const
{
    return m_live.value(index);
}

QList<CollectionViewItem*> CollectionView::visibleItems() const
{
    QList<CollectionViewItem*> items = m_live.values();
    // A QHash has no order, so the items are sorted by index.
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->index() < b->index(); });
    return items;
}

void CollectionView::scrollToIndex(qsizetype index)
{
    layoutIfNeeded();
    if (index < 0 || index >= m_count)
        return;
    // Adding the scroll value back gives the content position. Taking off the top inset leaves
    // that margin above the row, and setValue() clamps the result for the last rows.
    const QRect frame = frameOfIndex(index).translated(0, verticalScrollBar()->value());
    verticalScrollBar()->setValue(frame.top() - m_insets.top());
}

void CollectionView::setSelectedIndex(qsizetype index)
{
    if (!m_selectable || index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    for (CollectionViewItem* item : std::as_const(m_live))
        item->setSelected(item->index() == index);
    emit selectionChanged(index);
}

void CollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutItems(false);
}

void CollectionView::scrollContentsBy(int, int)
{
    // The deltas are not needed: the layout reads the scroll bar and places each live item anew.
    layoutItems(false);
}

void CollectionView::mousePressEvent(QMouseEvent* event)
{
    for (CollectionViewItem* item : std::as_const(m_live)) {
        if (item->geometry().contains(event->position().toPoint())) {
            setSelectedIndex(item->index());
            break;
        }
    }
    QAbstractScrollArea::mousePressEvent(event);
}
