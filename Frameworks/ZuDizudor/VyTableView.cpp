/*
 * Shows rows supplied by a delegate in a QTableView that owns its item model. Column identifiers
 * and widths sit in two parallel lists whose index is also the model column, so columns must be
 * added before reloadData() builds the items. reloadData() empties the model, asks the delegate
 * for each row's view, flags and cell widgets, and sets the heights last. Colours set through
 * style sheets are resolved at the time of the call.
 */
#include "VyTableView.h"

#include <QHeaderView>
#include <QStandardItemModel>

#include "VyTableRowView.h"

VyTableView::VyTableView(QWidget* parent)
    : QTableView(parent)
    , m_model(new QStandardItemModel(this))
{
    setModel(m_model);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlternatingRowColors(false);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    horizontalHeader()->setSectionsMovable(false);
}

void VyTableView::setTableBackgroundColor(const VyTColor& color)
{
    // Appending keeps the border and grid rules already in the sheet, and a later rule wins over
    // an earlier one with the same selector. name() gives #RRGGBB, so alpha is dropped.
    setStyleSheet(styleSheet() + QStringLiteral("QTableView { background-color: %1; }").arg(color.color().name()));
}

void VyTableView::setResizingColumn(const QString& identifier)
{
    // An unknown identifier leaves no column stretching.
    for (int i = 0; i < m_columns.size(); ++i) {
        const bool resizing = m_columns[i] == identifier;
        horizontalHeader()->setSectionResizeMode(i, resizing ? QHeaderView::Stretch : QHeaderView::Fixed);
        // Gives a column that was stretched until now the width it was added with.
        if (!resizing)
            setColumnWidth(i, m_widths[i]);
    }
}

void VyTableView::setInteractionDisabled(bool disabled)
{
    // reloadData() reads this for the item flags, so items already in the model keep theirs until
    // the next reload.
    m_interactionDisabled = disabled;
    setSelectionMode(disabled ? QAbstractItemView::NoSelection : QAbstractItemView::ExtendedSelection);
    setFocusPolicy(disabled ? Qt::NoFocus : Qt::StrongFocus);
    if (disabled)
        clearSelection();
    horizontalHeader()->setSectionsClickable(!disabled);
}

void VyTableView::addTableColumn(const QString& identifier, int width)
{
    m_columns << identifier;
    m_widths << width;
    // The model has to grow first: the title and the width can only be set on a column that
    // exists.
    m_model->setColumnCount(int(m_columns.size()));
    m_model->setHeaderData(int(m_columns.size()) - 1, Qt::Horizontal, QString());
    setColumnWidth(int(m_columns.size()) - 1, width);
}

int VyTableView::columnWidthOf(const QString& identifier) const
{
    const qsizetype index = m_columns.indexOf(identifier);
    // The width on screen, which for the stretching column can differ from the one in m_widths.
    return index < 0 ? 0 : columnWidth(int(index));
}

void VyTableView::setColumnTitle(const QString& identifier, const QString& title)
{
    const qsizetype index = m_columns.indexOf(identifier);
    if (index >= 0)
        m_model->setHeaderData(int(index), Qt::Horizontal, title);
}

QString VyTableView::columnTitle(const QString& identifier) const
{
    const qsizetype index = m_columns.indexOf(identifier);
    return index < 0 ? QString() : m_model->headerData(int(index), Qt::Horizontal).toString();
}

void VyTableView::setHeaderFont(const QFont& font)
{
    for (int i = 0; i < m_columns.size(); ++i)
        m_model->setHeaderData(i, Qt::Horizontal, font, Qt::FontRole);
}

void VyTableView::setHeaderHeight(int height)
{
    horizontalHeader()->setFixedHeight(height);
}

int VyTableView::headerHeight() const
{
    return horizontalHeader()->height();
}

VyTColor VyTableView::rowColor(qint64 row) const
{
    if (row < 0 || row >= m_model->rowCount() || m_columns.isEmpty())
        return {};
    const QStandardItem* item = m_model->item(int(row), 0);
    // An unset background is a NoBrush brush whose colour would read as black, so it is reported
    // as no colour instead. Column 0 can speak for the row because reloadData() gives each cell of
    // a row the same background.
    if (!item || item->background().style() == Qt::NoBrush)
        return {};
    return VyTColor(item->background().color());
}

void VyTableView::setGridColor(const VyTColor& color)
{
    setShowGrid(true);
    QTableView::setGridStyle(Qt::SolidLine);
    setStyleSheet(styleSheet() + QStringLiteral("QTableView { gridline-color: %1; }").arg(color.color().name()));
}

void VyTableView::drawTableViewHeader()
{
    // The arg() with three strings fills %1 to %3 in one pass; the next one takes the lowest
    // marker left, %4. This replaces the header's whole sheet, so it can be called again after a
    // setting changes.
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; color: %2; border: none;"
                       " border-bottom: 1px solid %3; border-right: 1px solid %3; }"
                       " QHeaderView::section:first { padding-left: %4px; }")
            .arg(m_headerBackground.color().name(), m_headerText.color().name(), m_headerLine.color().name())
            .arg(m_firstTitleInset));
    horizontalHeader()->setDefaultAlignment(m_headerAlignment);
}

void VyTableView::drawTableViewBorder()
{
    setStyleSheet(styleSheet()
                  + QStringLiteral("QTableView { border: %1px solid %2; border-radius: %3px; }")
                        .arg(m_borderWidth)
                        .arg(m_borderColor.color().name())
                        .arg(m_cornerRadius));
}

void VyTableView::reloadData()
{
    // Without a delegate the count is 0, so the loop below, which uses the delegate unchecked,
    // does not run. A negative count is also taken as 0.
    const qint64 rows = m_tableDelegate ? std::max<qint64>(0, m_tableDelegate->numberOfRowsInTableView(this)) : 0;
    // Going through zero rows discards the old items, so no flag or colour from the last load
    // survives.
    m_model->setRowCount(0);
    m_model->setRowCount(int(rows));
    for (qint64 row = 0; row < rows; ++row) {
        VyTableRowView* rowView = m_tableDelegate->rowViewForRow(this, row);
        if (rowView) {
            // The row view becomes a child of the table and stays hidden: just its colour is used,
            // copied to the row's items below.
            rowView->setParent(this);
            rowView->hide();
            // Rows may share an identifier, so the row number is part of the key, as in "name#12".
            m_rowViews.insert(rowView->identifier() + QLatin1Char('#') + QString::number(row), rowView);
        }
        for (int column = 0; column < m_columns.size(); ++column) {
            auto* item = new QStandardItem();
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            // Disabled interaction comes first, and the delegate is then not asked.
            if (!m_interactionDisabled && m_tableDelegate->shouldSelectRow(this, row))
                flags |= Qt::ItemIsSelectable;
            if (!m_interactionDisabled && m_tableDelegate->shouldEditTableColumn(this, m_columns[column], row))
                flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            // A row view takes over the colouring: if its colour is invalid, the row gets no
            // background and the table's colours are not tried. Without a row view, rows 1, 3, 5
            // and so on take the alternate colour when alternation is on and that colour is valid;
            // otherwise m_rowBackground applies.
            if (rowView && rowView->effectiveColor().color().isValid())
                item->setBackground(rowView->effectiveColor().color());
            else if (!rowView && m_usesAlternatingRows && row % 2 == 1 && m_rowAlternate.color().isValid())
                item->setBackground(m_rowAlternate.color());
            else if (!rowView && m_rowBackground.color().isValid())
                item->setBackground(m_rowBackground.color());
            // The model takes ownership of the item.
            m_model->setItem(int(row), column, item);
            if (QWidget* cell = m_tableDelegate->viewForTableColumn(this, m_columns[column], row))
                setIndexWidget(m_model->index(int(row), column), cell);
        }
    }
    noteHeightOfRowsWithIndexesChanged();
}

void VyTableView::noteHeightOfRowsWithIndexesChanged()
{
    // Callable apart from reloadData(), hence its own check; without a delegate the rows keep
    // their heights.
    if (!m_tableDelegate)
        return;
    for (int row = 0; row < m_model->rowCount(); ++row)
        setRowHeight(row, int(m_tableDelegate->heightOfRow(this, row)));
}

VyTableRowView* VyTableView::rowViewAtRow(qint64 row) const
{
    // The '#' belongs to the suffix so that row 2 does not match row 12: "name#12" ends with "2"
    // but not with "#2".
    const QString suffix = QLatin1Char('#') + QString::number(row);
    for (auto it = m_rowViews.cbegin(); it != m_rowViews.cend(); ++it) {
        if (it.key().endsWith(suffix))
            return it.value();
    }
    return nullptr;
}

QWidget* VyTableView::viewAtColumn(const QString& identifier, qint64 row) const
{
    const qsizetype column = m_columns.indexOf(identifier);
    if (column < 0)
        return nullptr;
    // A row outside the model gives an invalid index, for which indexWidget() returns null.
    return indexWidget(m_model->index(int(row), int(column)));
}

VyTableRowView* VyTableView::reusableRowView(const QString& identifier, qint64 row) const
{
    // The key must be built exactly as in reloadData(); a pair that is not stored gives null.
    return m_rowViews.value(identifier + QLatin1Char('#') + QString::number(row));
}
