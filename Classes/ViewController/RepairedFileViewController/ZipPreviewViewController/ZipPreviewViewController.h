#pragma once
// The read-only listing shown in place of a preview when the repaired source is a ZIP archive: one
// row per repaired output (name with icon, size, type, date modified). The rows come from the
// repaired model's outputs; the archive itself is not opened. Set files, name and size, then
// take view(). Main thread.
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

#include <ZuDizudor/VyTableRowView.h>
#include <ZuDizudor/VyTableView.h>

class FileModel;
class QLabel;
class QWidget;

class ZipPreviewViewController : public QObject, public VyTableViewDelegate, public VyTableRowViewDelegate {
    Q_OBJECT

public:
    explicit ZipPreviewViewController(QObject* parent = nullptr);
    ~ZipPreviewViewController() override;

    void setFiles(const QList<std::shared_ptr<FileModel>>& files) { m_files = files; }
    QList<std::shared_ptr<FileModel>> files() const { return m_files; }
    void setName(const QString& name) { m_name = name; }
    void setSize(const QString& size) { m_size = size; }

    // Built on first use.
    QWidget* view();
    VyTableView* tableView() const { return m_tableView; }

    static bool isDirctory(const QString& path);

    qint64 numberOfRowsInTableView(VyTableView* tableView) override;
    QWidget* viewForTableColumn(VyTableView* tableView, const QString& column, qint64 row) override;
    double heightOfRow(VyTableView*, qint64) override { return 40; }
    VyTableRowView* rowViewForRow(VyTableView* tableView, qint64 row) override;
    bool shouldSelectRow(VyTableView*, qint64) override { return false; }

private:
    void setupTableView();

    QList<std::shared_ptr<FileModel>> m_files;
    QString m_name;
    QString m_size;
    QPointer<QWidget> m_view;
    VyTableView* m_tableView = nullptr;
    QLabel* m_nameText = nullptr;
    QLabel* m_sizeText = nullptr;
};
