#pragma once
// The workspace's file table: one column of 152-wide rows under the preview, 84 high, each an
// EnhancedFileTableRowView holding an EnhancedFileTableCellView with the file's preview, size
// text and model icon. The controller is the table's data source; it reads the page's files
// through the page and hands the cells' check and delete actions back to it. Main thread.
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "CustomUI/View/TableView/TableView.h"

class EnhancedFileTableCellView;
class FileModel;
class QScrollArea;

class EnhancedFileTableController : public QObject, public TableViewDataSource
{
public:
    struct Page
    {
        std::function<qsizetype()> fileCount;
        std::function<std::shared_ptr<FileModel>(qsizetype)> fileAt;
        std::function<bool()> isImageType;
        // The first row's file shows its size in the size chooser.
        std::function<void(const FileModel&)> firstRowShown;
        std::function<void(qint64 row, bool on)> checkBoxAction;
        std::function<void(qint64 row)> deleteAction;
    };

    // Makes the scroll view and the table in parent.
    EnhancedFileTableController(Page page, QWidget* parent);
    ~EnhancedFileTableController() override;

    QScrollArea* scrollView() const { return m_scrollView; }
    TableView* table() const { return m_table; }
    EnhancedFileTableCellView* cellAtRow(int row) const;
    // The row's size text and model icon again from its file, after a choice of size or model:
    // nothing else of the row changes, and the size chooser keeps what is typed in it.
    void refreshChoices(int row) const;

    int numberOfRows(TableView& table) override;
    QWidget* rowViewForRow(TableView& table, int row) override;
    QWidget* viewForRow(TableView& table, const QString& column, int row) override;

    // "C" for a custom size, "1X" ... "4X", else "2X".
    static QString sizeText(const FileModel& file);
    // The model icon's name, empty when the icon is hidden (model 0).
    static QString modelIconName(qint32 selectedModel);
    // The first frame of the video at path, at most 320 on a side; null when none decodes. Kept
    // per path.
    static QImage videoThumbnail(const QString& path);

private:
    EnhancedFileTableCellView* makeCell(TableView& table);
    void fillCell(EnhancedFileTableCellView& cell, const FileModel& file, int row) const;
    static void showChoices(EnhancedFileTableCellView& cell, const FileModel& file);

    Page m_page;
    QScrollArea* m_scrollView = nullptr;
    TableView* m_table = nullptr;
};
