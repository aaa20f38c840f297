#include "TableView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVariant>

#include <algorithm>

namespace {
const char* const kIdentifierProperty = "tableViewIdentifier";
} // namespace

TableView::TableView(QWidget* parent) : QWidget(parent) {}

TableView::~TableView() = default;

void TableView::setRowHeight(int height)
{
    m_rowHeight = qMax(1, height);
    reloadData();
}

void TableView::setColumns(const QStringList& columns)
{
    m_columns = columns;
    for (auto& live : m_live)
        recycle(live);
    m_live.clear();
    reloadData();
}

void TableView::setSelectedRow(int row)
{
    if (row < 0 || row >= m_count)
        row = -1;
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    emit selectionChanged(row);
}

void TableView::setIdentifier(QWidget* view, const QString& identifier)
{
    if (view)
        view->setProperty(kIdentifierProperty, identifier);
}

QString TableView::identifier(const QWidget* view)
{
    return view ? view->property(kIdentifierProperty).toString() : QString();
}

QWidget* TableView::makeView(const QString& identifier)
{
    auto it = m_pool.find(identifier);
    if (it == m_pool.end() || it->isEmpty())
        return nullptr;
    return it->takeLast();
}

void TableView::reloadData()
{
    m_count = m_dataSource ? qMax(0, m_dataSource->numberOfRows(*this)) : 0;
    if (m_selectedRow >= m_count)
        setSelectedRow(-1);
    const int height = m_count * m_rowHeight;
    if (this->height() != height)
        resize(width(), height); // lays out through resizeEvent
    layoutRows(true);
}

std::pair<int, int> TableView::visibleRowRange() const
{
    QRect shown = rect();
    if (QWidget* viewport = parentWidget())
        shown = shown.intersected(QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()));
    if (shown.isEmpty() || m_count == 0)
        return {0, -1};
    const int first = qBound(0, shown.top() / m_rowHeight, m_count - 1);
    // One more than the area shows, so that a row scrolling in is already made.
    const int last = qBound(0, shown.bottom() / m_rowHeight + 1, m_count - 1);
    return {first, last};
}

QWidget* TableView::rowViewAtRow(int row) const
{
    auto it = m_live.find(row);
    return it == m_live.end() ? nullptr : it->rowView;
}

QWidget* TableView::viewAtRow(int row, const QString& column) const
{
    auto it = m_live.find(row);
    return it == m_live.end() ? nullptr : it->cells.value(column);
}

QList<int> TableView::shownRows() const
{
    QList<int> rows = m_live.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TableView::recycle(LiveRow& live)
{
    for (QWidget* cell : std::as_const(live.cells)) {
        if (!cell)
            continue;
        cell->hide();
        m_pool[identifier(cell)].append(cell);
    }
    live.cells.clear();
    if (live.rowView) {
        live.rowView->hide();
        m_pool[identifier(live.rowView)].append(live.rowView);
        live.rowView = nullptr;
    }
}

void TableView::placeRow(int row, LiveRow& live)
{
    const QRect frame(0, row * m_rowHeight, width(), m_rowHeight);
    live.rowView->setGeometry(frame);
    const int columns = int(m_columns.size());
    int x = 0;
    for (int i = 0; i < columns; ++i) {
        QWidget* cell = live.cells.value(m_columns.at(i));
        const int w = i == columns - 1 ? width() - x : width() / columns;
        if (cell)
            cell->setGeometry(x, 0, w, m_rowHeight);
        x += w;
    }
}

void TableView::layoutRows(bool reconfigure)
{
    if (m_inPass)
        return;
    m_inPass = true;
    watchViewport();
    const auto [first, last] = visibleRowRange();
    // Rows that left the area, or every row when they are all asked again, go back to the pool.
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (reconfigure || it.key() < first || it.key() > last) {
            recycle(*it);
            it = m_live.erase(it);
        } else {
            placeRow(it.key(), *it);
            ++it;
        }
    }
    if (m_dataSource) {
        for (int row = first; row <= last; ++row) {
            if (m_live.contains(row))
                continue;
            LiveRow live;
            live.rowView = m_dataSource->rowViewForRow(*this, row);
            if (!live.rowView)
                continue;
            if (!m_allViews.contains(live.rowView))
                m_allViews.append(live.rowView);
            live.rowView->setParent(this);
            for (const QString& column : std::as_const(m_columns)) {
                QWidget* cell = m_dataSource->viewForRow(*this, column, row);
                if (!cell)
                    continue;
                if (!m_allViews.contains(cell))
                    m_allViews.append(cell);
                if (cell->parentWidget() != live.rowView)
                    cell->setParent(live.rowView);
                live.cells.insert(column, cell);
            }
            placeRow(row, live);
            for (QWidget* cell : std::as_const(live.cells))
                cell->show();
            live.rowView->show();
            m_live.insert(row, live);
        }
    }
    m_inPass = false;
}

void TableView::watchViewport()
{
    QWidget* viewport = parentWidget();
    if (viewport == m_watchedViewport)
        return;
    if (m_watchedViewport)
        m_watchedViewport->removeEventFilter(this);
    m_watchedViewport = viewport;
    if (viewport)
        viewport->installEventFilter(this);
}

bool TableView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedViewport && event->type() == QEvent::Resize) {
        layoutRows(false);
        emit visibleRectChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void TableView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    layoutRows(false);
    emit visibleRectChanged();
}

void TableView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutRows(false);
}

void TableView::mousePressEvent(QMouseEvent* event)
{
    if (m_allowsSelection && event->button() == Qt::LeftButton) {
        const int row = int(event->position().y()) / m_rowHeight;
        setSelectedRow(row);
    }
    QWidget::mousePressEvent(event);
}
