#pragma once
// A table whose cells are widgets the delegate makes, with a drawn header and border: a
// QTableView over a plain item model whose rows the delegate counts, sizes and colours. The
// delegate answers per row and column identifier; reloadData() asks it again for everything.
// Rows the delegate does not let select stay unselectable, and no cell is editable. Main thread.
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include "VyTColor.h"

class QStandardItemModel;
class VyTableRowView;
class VyTableView;

class VyTableViewDelegate
{
public:
    virtual ~VyTableViewDelegate() = default;
    virtual qint64 numberOfRowsInTableView(VyTableView* tableView) = 0;
    // The cell's widget; the table takes ownership.
    virtual QWidget* viewForTableColumn(VyTableView* tableView, const QString& column, qint64 row) = 0;
    virtual double heightOfRow(VyTableView*, qint64) { return 24; }
    // The row's look, reused between reloads by its identifier; null: plain rows.
    virtual VyTableRowView* rowViewForRow(VyTableView*, qint64) { return nullptr; }
    virtual bool shouldSelectRow(VyTableView*, qint64) { return true; }
    virtual bool shouldEditTableColumn(VyTableView*, const QString&, qint64) { return false; }
};

class VyTableView : public QTableView {
    Q_OBJECT
public:
    explicit VyTableView(QWidget* parent = nullptr);

    void setTableDelegate(VyTableViewDelegate* delegate) { m_tableDelegate = delegate; }
    VyTableViewDelegate* tableDelegate() const { return m_tableDelegate; }

    // Columns by identifier, in order, with their widths.
    void addTableColumn(const QString& identifier, int width);
    QStringList columnIdentifiers() const { return m_columns; }
    int columnWidthOf(const QString& identifier) const;
    void setColumnTitle(const QString& identifier, const QString& title);
    QString columnTitle(const QString& identifier) const;
    void setHeaderFont(const QFont& font);

    // Header and frame look.
    void setHeaderBackgroundColor(const VyTColor& color) { m_headerBackground = color; }
    void setHeaderHeight(int height);
    void setHeaderTextColor(const VyTColor& color) { m_headerText = color; }
    void setHeaderLineColor(const VyTColor& color) { m_headerLine = color; }
    void setBorderColor(const VyTColor& color) { m_borderColor = color; }
    void setBorderWidth(double width) { m_borderWidth = width; }
    void setCornerRadius(double radius) { m_cornerRadius = radius; }
    void setGridColor(const VyTColor& color);
    void setTableBackgroundColor(const VyTColor& color);
    // Space before the first column's header title.
    void setFirstColumnTitleInset(int inset) { m_firstTitleInset = inset; }
    int firstColumnTitleInset() const { return m_firstTitleInset; }
    // Where the header titles sit (left and vertically centred by default).
    void setHeaderTitleAlignment(Qt::Alignment alignment) { m_headerAlignment = alignment; }
    Qt::Alignment headerTitleAlignment() const { return m_headerAlignment; }
    int headerHeight() const;
    VyTColor headerBackgroundColor() const { return m_headerBackground; }
    VyTColor headerTextColor() const { return m_headerText; }
    VyTColor headerLineColor() const { return m_headerLine; }
    VyTColor borderColor() const { return m_borderColor; }
    double borderWidth() const { return m_borderWidth; }
    // Row colours for rows the delegate gives no row view: the background, and on odd rows
    // (counted from zero) the alternate colour while alternating rows are on.
    void setRowBackgroundColor(const VyTColor& color) { m_rowBackground = color; }
    void setAlternateRowBackgroundColor(const VyTColor& color) { m_rowAlternate = color; }
    void setUsesAlternatingRowBackgroundColors(bool uses) { m_usesAlternatingRows = uses; }
    bool usesAlternatingRowBackgroundColors() const { return m_usesAlternatingRows; }
    // The colour a row is filled with after the last reload (invalid: the table's own).
    VyTColor rowColor(qint64 row) const;
    // The one column that takes up width changes; the others keep their widths.
    void setResizingColumn(const QString& identifier);
    // Disabled: no selection, no editing, no focus; the rows still scroll.
    void setInteractionDisabled(bool disabled);
    bool isInteractionDisabled() const { return m_interactionDisabled; }
    // Applies the header colours and the border to the widgets.
    void drawTableViewHeader();
    void drawTableViewBorder();

    void reloadData();
    // Asks the delegate for every row's height again.
    void noteHeightOfRowsWithIndexesChanged();
    VyTableRowView* rowViewAtRow(qint64 row) const;
    // The row view made earlier for this identifier and row, for the delegate to reuse; null
    // when there is none yet.
    VyTableRowView* reusableRowView(const QString& identifier, qint64 row) const;
    QWidget* viewAtColumn(const QString& identifier, qint64 row) const;

private:
    QPointer<QStandardItemModel> m_model;
    VyTableViewDelegate* m_tableDelegate = nullptr; // not owned
    QStringList m_columns;
    QList<int> m_widths;
    QHash<QString, VyTableRowView*> m_rowViews; // owned (children), by identifier and row
    VyTColor m_headerBackground;
    VyTColor m_headerText;
    VyTColor m_headerLine;
    VyTColor m_borderColor;
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
    int m_firstTitleInset = 0;
    Qt::Alignment m_headerAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    VyTColor m_rowBackground;
    VyTColor m_rowAlternate;
    bool m_usesAlternatingRows = false;
    bool m_interactionDisabled = false;
};
