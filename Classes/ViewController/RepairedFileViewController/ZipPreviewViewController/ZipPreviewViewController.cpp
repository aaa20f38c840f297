/*
 * Builds a titled table on the first view() call and then answers the table's delegate calls from
 * m_files, one row per entry. The setters only store values: view() copies the name and size into
 * the labels once, so later values do not reach labels that already exist. Cells are created
 * afresh for each request, while row views are reused when the table offers one.
 */
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ZipPreviewViewController.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QVBoxLayout>

#include "Model/FileModel.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ImageTextTableCellView.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/TextTableCellView.h"

ZipPreviewViewController::ZipPreviewViewController(QObject* parent) : QObject(parent) {}

ZipPreviewViewController::~ZipPreviewViewController()
{
    // m_view is a QPointer, so if a parent widget has already destroyed the view this deletes
    // null, which does nothing.
    delete m_view;
}

bool ZipPreviewViewController::isDirctory(const QString& path)
{
    // Asks the file system, so a path that does not exist counts as not being a directory.
    return QFileInfo(path).isDir();
}

QWidget* ZipPreviewViewController::view()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("ZipPreviewViewController"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QHBoxLayout;
    titles->setContentsMargins(12, 8, 12, 8);
    m_nameText = new QLabel(m_view);
    m_nameText->setObjectName(QStringLiteral("nameText"));
    m_nameText->setTextFormat(Qt::PlainText);
    m_sizeText = new QLabel(m_view);
    m_sizeText->setObjectName(QStringLiteral("sizeText"));
    m_sizeText->setTextFormat(Qt::PlainText);
    titles->addWidget(m_nameText, 1);
    titles->addWidget(m_sizeText);
    layout->addLayout(titles);
    m_tableView = new VyTableView(m_view);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    layout->addWidget(m_tableView, 1);
    // The columns and the delegate have to be in place before reloadData() below.
    setupTableView();
    if (!m_name.isEmpty())
        m_nameText->setText(m_name);
    if (!m_size.isEmpty())
        m_sizeText->setText(m_size);
    m_tableView->reloadData();
    return m_view;
}

void ZipPreviewViewController::setupTableView()
{
    struct Column {
        QString identifier;
        QString title;
        int width;
    };
    const QString padded = QStringLiteral("  %1");
    // The starting widths add up to 626. viewForTableColumn() compares against these identifiers,
    // so a renamed one has to change there too.
    QList<Column> columns = {
        {QStringLiteral("name"), localizedString("Name"), 214},
        {QStringLiteral("size"), padded.arg(localizedString("Size")), 129},
        {QStringLiteral("type"), padded.arg(localizedString("Type")), 125},
        {QStringLiteral("date"), padded.arg(localizedString("Date Modified")), 158},
    };
    // Right-to-left readers get the columns mirrored; the date column takes up width changes.
    const QStringList languages = preferredLanguages();
    if (!languages.isEmpty() && languages.first().contains(QLatin1String("ar")))
        std::reverse(columns.begin(), columns.end());
    for (const Column& column : std::as_const(columns)) {
        m_tableView->addTableColumn(column.identifier, column.width);
        m_tableView->setColumnTitle(column.identifier, column.title);
    }
    m_tableView->setResizingColumn(QStringLiteral("date"));
    m_tableView->setTableDelegate(this);
    m_tableView->setTableBackgroundColor(ColorRepair::previewCellBgColor());
    m_tableView->setHeaderBackgroundColor(ColorRepair::previewCellBgColor());
    m_tableView->setBorderColor(ColorRepair::dividerLineColor2());
    m_tableView->setBorderWidth(1);
    m_tableView->setHeaderHeight(36);
    m_tableView->setHeaderLineColor(ColorRepair::fontColor4());
    m_tableView->setHeaderTextColor(ColorRepair::fontColor2());
    QFont font = m_tableView->font();
    font.setPointSize(12);
    m_tableView->setHeaderFont(font);
    m_tableView->setFirstColumnTitleInset(12);
    m_tableView->drawTableViewHeader();
    m_tableView->drawTableViewBorder();
    m_tableView->setInteractionDisabled(true);
}

qint64 ZipPreviewViewController::numberOfRowsInTableView(VyTableView*)
{
    return m_files.size();
}

VyTableRowView* ZipPreviewViewController::rowViewForRow(VyTableView* tableView, qint64 row)
{
    const QString identifier = QStringLiteral("VyTableRowView");
    // Background, identifier and delegate are set only on a newly made row view. The row number
    // and stripe are set on every call, because a reused view may have served another row.
    VyTableRowView* rowView = tableView->reusableRowView(identifier, row);
    if (!rowView) {
        rowView = new VyTableRowView;
        rowView->setBackgroundColor(ColorRepair::previewCellBgColor());
        rowView->setIdentifier(identifier);
        rowView->setDelegate(this);
    }
    rowView->setRow(row);
    // Rows 0, 2 and 4 get the stripe colour; rows 1 and 3 get a default-constructed VyTColor,
    // which replaces whatever a reused view had.
    rowView->setAlternateColor(row % 2 == 0 ? ColorRepair::buyComboBoxBgColor() : VyTColor());
    return rowView;
}

QWidget* ZipPreviewViewController::viewForTableColumn(VyTableView*, const QString& column, qint64 row)
{
    // An out-of-range row or a null entry gets no cell, so the file can be dereferenced below.
    if (row < 0 || row >= m_files.size() || !m_files.at(row))
        return nullptr;
    const auto& file = m_files.at(row);
    const QFileInfo info(file->filePath());
    if (column == QLatin1String("name")) {
        auto* cell = new ImageTextTableCellView;
        cell->setIdentifier(column);
        // Only the last suffix is dropped, and the type column shows that suffix: "report.tar.gz"
        // appears as "report.tar" with type "gz".
        cell->text()->setText(info.completeBaseName());
        const QImage icon = imageNamed(isDirctory(file->filePath()) ? QStringLiteral("preview.dec") : QStringLiteral("repairView.doc"));
        cell->icon()->setPixmap(QPixmap::fromImage(icon));
        return cell;
    }
    auto* cell = new TextTableCellView;
    cell->setIdentifier(column);
    if (column == QLatin1String("size")) {
        cell->text()->setText(file->fileSize());
    } else if (column == QLatin1String("type")) {
        cell->text()->setText(info.suffix());
    } else if (column == QLatin1String("date")) {
        // The date is read from disk each time the cell is made, unlike the size, which comes from
        // the model. A path that no longer exists shows the localized "Unknown".
        const bool readable = info.exists();
        cell->text()->setText(readable ? QLocale().toString(info.lastModified(), QLocale::ShortFormat)
                                       : localizedString("Unknown"));
    }
    return cell;
}
