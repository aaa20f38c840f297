#pragma once
// A view-based table: the document widget of a scroll area, as tall as its rows, that makes a
// row view and one cell per column only for the rows its scroll area shows (plus one) and takes
// them back into a pool per identifier when they scroll away. Rows have one fixed height. The data
// source answers the count once per pass and then the views of each shown row; it gets its views
// from makeView(), which hands out a pooled view of that identifier or nothing. An optional
// single selection reports through selectionChanged. Main thread.
#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

class TableView;

class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRows(TableView& table) = 0;
    // The row's background view; the cells become its children, one per column, side by side.
    virtual QWidget* rowViewForRow(TableView& table, int row) = 0;
    virtual QWidget* viewForRow(TableView& table, const QString& column, int row) = 0;
};

class TableView : public QWidget
{
    Q_OBJECT

public:
    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    // Column identifiers, left to right, sharing the width equally; one column "main" at first.
    QStringList columns() const { return m_columns; }
    void setColumns(const QStringList& columns);
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    int selectedRow() const { return m_selectedRow; }
    void setSelectedRow(int row);

    // A pooled view of the identifier, or null: the caller makes one and names it with
    // setIdentifier(). Only for the data source during a pass.
    QWidget* makeView(const QString& identifier);
    static void setIdentifier(QWidget* view, const QString& identifier);
    static QString identifier(const QWidget* view);

    // Asks the count again and reconfigures every shown row.
    void reloadData();
    int numberOfRows() const { return m_count; }
    // The live row view of a row, or null when that row is not shown.
    QWidget* rowViewAtRow(int row) const;
    QWidget* viewAtRow(int row, const QString& column) const;
    QList<int> shownRows() const;
    // Views made so far, live and pooled, rows and cells.
    int allocatedViewCount() const { return int(m_allViews.size()); }
    // Rows the area shows now: the first and the last index (last < first when none).
    std::pair<int, int> visibleRowRange() const;

signals:
    void selectionChanged(int row);
    // The shown part moved (a scroll) or changed size: rows under a still pointer may differ.
    void visibleRectChanged();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LiveRow
    {
        QWidget* rowView = nullptr;
        QHash<QString, QWidget*> cells;
    };

    void layoutRows(bool reconfigure);
    void recycle(LiveRow& row);
    void placeRow(int row, LiveRow& live);
    void watchViewport();

    TableViewDataSource* m_dataSource = nullptr;
    int m_rowHeight = 44;
    QStringList m_columns{QStringLiteral("main")};
    bool m_allowsSelection = false;
    int m_selectedRow = -1;
    int m_count = 0;
    bool m_inPass = false;
    QHash<int, LiveRow> m_live;
    QHash<QString, QList<QWidget*>> m_pool;
    QList<QWidget*> m_allViews;
    QWidget* m_watchedViewport = nullptr;
};
