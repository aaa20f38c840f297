/*
 * Feeds a ZipPreviewViewController with files from a temporary folder and reads back what its
 * table displays. Each path is wrapped in a FileModel, handed to the controller, and the resulting
 * cell widgets are then asked for their text. One case covers row contents and read-only
 * behaviour, the other the column order under a left-to-right and a right-to-left language. The
 * language provider is shared state outside the controller, so the fixture resets it after each
 * case.
 */
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ZipPreviewViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "Model/FileModel.h"
#include "TestSupport.h"
#include "Utilities/Localization.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ImageTextTableCellView.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/TextTableCellView.h"

namespace {

QString cellText(VyTableView* table, const char* column, int row)
{
    QWidget* cell = table->viewAtColumn(QString::fromLatin1(column), row);
    if (auto* text = qobject_cast<TextTableCellView*>(cell))
        return text->text()->text();
    if (auto* named = qobject_cast<ImageTextTableCellView*>(cell))
        return named->text()->text();
    return QStringLiteral("<none>");
}

std::shared_ptr<FileModel> model(const QString& path)
{
    auto file = FileModel::create();
    file->setFilePath(path);
    return file;
}

class ZipPreviewTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a language set by one case can't reach the next.
    void TearDown() override { setPreferredLanguagesProvider({}); }
};

TEST_F(ZipPreviewTest, ListsTheOutputsReadOnlyWithNameTypeAndDate)
{
    QTemporaryDir dir;
    // A folder with a dot in its name is split like a file: "pictures.d" is expected as name
    // "pictures" and type "d".
    ASSERT_TRUE(QDir(dir.path()).mkdir("pictures.d"));
    QFile plain(dir.filePath("README"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile doc(dir.filePath("report.final.DOCX"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();

    ZipPreviewViewController listing;
    listing.setFiles({model(dir.filePath("report.final.DOCX")), model(dir.filePath("pictures.d")),
                      model(dir.filePath("README")), model(dir.filePath("gone.<b>x.txt"))});
    listing.setName("archive");
    listing.setSize("12 KB");
    QWidget* view = listing.view();
    view->resize(700, 400);
    view->show();
    VyTableView* table = listing.tableView();
    EXPECT_EQ(table->columnIdentifiers(), (QStringList{"name", "size", "type", "date"}));
    EXPECT_EQ(view->findChild<QLabel*>("nameText")->text(), "archive");
    EXPECT_EQ(view->findChild<QLabel*>("sizeText")->text(), "12 KB");

    struct Row { const char* name; const char* type; bool dated; };
    // The split is at the last dot and keeps the case: "report.final.DOCX" gives "report.final"
    // and "DOCX". README has no dot, so its type is empty. The last path was not created on disk,
    // hence no date.
    const Row rows[] = {{"report.final", "DOCX", true}, {"pictures", "d", true}, {"README", "", true},
                        {"gone.<b>x", "txt", false}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cellText(table, "name", i), QString::fromLatin1(rows[i].name)) << i;
        EXPECT_EQ(cellText(table, "type", i), QString::fromLatin1(rows[i].type)) << i;
        // Compares two booleans: the cell must read "Unknown" exactly when the row has no date.
        // The date text itself isn't checked.
        EXPECT_EQ(cellText(table, "date", i) == localizedString("Unknown"), !rows[i].dated) << i;
        EXPECT_EQ(table->rowHeight(i), 40);
    }
    EXPECT_TRUE(ZipPreviewViewController::isDirctory(dir.filePath("pictures.d")));
    EXPECT_FALSE(ZipPreviewViewController::isDirctory(dir.filePath("nothing")));

    // Read-only: a click selects nothing and the table takes no focus; it still scrolls.
    const QRect cell = table->visualRect(table->model()->index(1, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(table->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(table->isEnabled());
}

TEST_F(ZipPreviewTest, RightToLeftReadersGetTheColumnsMirroredAndTheDateColumnStretches)
{
    for (const bool arabic : {false, true}) {
        // Set before the controller is built, so the columns are made under this language. The
        // flag is captured by value because the provider outlives the loop pass.
        setPreferredLanguagesProvider([arabic] { return QStringList{arabic ? "ar-SA" : "en-US"}; });
        ZipPreviewViewController listing;
        QWidget* view = listing.view();
        view->resize(900, 300);
        view->show();
        TestSupport::flushEvents();
        VyTableView* table = listing.tableView();
        const QStringList expected = arabic ? QStringList{"date", "type", "size", "name"}
                                            : QStringList{"name", "size", "type", "date"};
        EXPECT_EQ(table->columnIdentifiers(), expected);
        // The index of the date column is 3 from left to right and 0 when mirrored, so the stretch
        // check follows the identifier and not a fixed position.
        const int date = int(table->columnIdentifiers().indexOf("date"));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(i) == QHeaderView::Stretch, i == date) << arabic;
        }
    }
}

} // namespace
